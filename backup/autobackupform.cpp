/*
 * Runs automatic backups for the main window and provides the dialog that edits their settings.
 * AutoBackupRunner takes each backup with AutoBackup::take on a low-priority thread of its own. It
 * does so at the day's first start from started(), from the once-a-minute check() while running,
 * and at exit from exiting(). done() records each outcome on the runner's thread and emits
 * finished and statusChanged. One backup runs at a time, and wait() drains it while still
 * delivering its finished handler. Tautobackup_form loads the stored settings when shown by the
 * program, saves them on OK, and takes one on demand through the runner, waiting for it to end.
 */
#include "autobackupform.h"

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/guard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

// Global pointer to the runner; the destructor clears it only while it still points here.
AutoBackupRunner *autobackup_runner = nullptr;

// ------------------------------------------------------ AutoBackupRunner

AutoBackupRunner::AutoBackupRunner(const QString &databasePath, std::function<void(const QString &)> snapshot,
                                   QWidget *parent)
    : QObject(parent), m_databasePath(databasePath), m_snapshot(std::move(snapshot)), m_parent(parent),
      m_timer(new QTimer(this)) {
  // One minute: the hour interval is tested this often, so a due backup starts at most about a
  // minute late.
  m_timer->setInterval(60 * 1000);
  connect(m_timer, &QTimer::timeout, this, &AutoBackupRunner::check);
}

AutoBackupRunner::~AutoBackupRunner() {
  // A running backup ends before the runner goes, since its finished handler uses this.
  wait();
  if (autobackup_runner == this)
    autobackup_runner = nullptr;
}

void AutoBackupRunner::started() {
  // The interval counts from this start; without a valid m_lastTaken dueWhileRunning never fires.
  m_lastTaken = Clock::now();
  const AutoBackup::Settings s = AutoBackup::load();
  const QDate today = Clock::today();
  // The day's first start is noted only when its backup was due: a school
  // that sets the backup up later in the day gets one at its next start.
  if (AutoBackup::dueAtStart(s, today)) {
    AutoBackup::noteStart(today);
    takeNow();
  }
  m_timer->start();
  emit statusChanged(statusText());
}

void AutoBackupRunner::check() {
  // Settings are reloaded on each tick, so what the form saves takes effect without a restart.
  if (!running() && AutoBackup::dueWhileRunning(AutoBackup::load(), Clock::now(), m_lastTaken))
    takeNow();
}

bool AutoBackupRunner::takeNow() {
  if (running())
    return false;
  const AutoBackup::Settings s = AutoBackup::load();
  const QDateTime when = Clock::now();
  m_lastTaken = when; // a failure is said once, not every minute after
  // Shared by the worker lambda, which fills it, and the finished handler, which reads it once the
  // thread has ended.
  auto outcome = std::make_shared<AutoBackup::Outcome>();
  // Settings, path and snapshot are captured by value, so the worker reads no member of the
  // runner.
  m_thread = QThread::create([=, path = m_databasePath, snapshot = m_snapshot] {
    *outcome = AutoBackup::take(s, path, snapshot, when);
  });
  // With this as context the handler runs on the runner's thread, queued from the ending worker.
  // It clears m_thread before done(), so wait() can end and a later takeNow() can start another.
  connect(m_thread, &QThread::finished, this, [this, outcome, when] {
    m_thread->deleteLater();
    m_thread = nullptr;
    done(*outcome, when);
  });
  m_thread->start(QThread::LowPriority);
  return true;
}

void AutoBackupRunner::wait() {
  // Loops until the finished handler has cleared m_thread. processEvents keeps windows painted
  // while keyboard and mouse input stays queued.
  while (m_thread) {
    m_thread->wait(50);
    QCoreApplication::sendPostedEvents(this); // the finished signal's handler
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

void AutoBackupRunner::done(const AutoBackup::Outcome &o, const QDateTime &when) {
  // Only a counted backup moves the last-verified time and replaces the damaged list; a failure
  // leaves both and is told once, here.
  if (o.ok) {
    AutoBackup::setLastVerified(when, o.archive);
    AutoBackup::setDamaged(o.damaged);
  } else {
    Dialogs::error(m_parent, o.message);
  }
  emit finished(o);
  emit statusChanged(statusText());
}

void AutoBackupRunner::exiting() {
  // Stopped first so no tick starts a backup during exit.
  m_timer->stop();
  wait();
  const AutoBackup::Settings s = AutoBackup::load();
  // Chosen at exit: taken without asking and waited for, so the program does not end mid-write.
  if (s.on() && s.atExit) {
    takeNow();
    wait();
    return;
  }
  // Offered where automatic backups were set up: a school that has not
  // chosen a folder exits as it always did.
  if (s.folder.isEmpty() || !AutoBackup::worthOfferingAtExit(Clock::now()))
    return;
  const QDateTime last = AutoBackup::lastVerified();
  const QString when = last.isValid() ? QStringLiteral("上次经过校验的备份是 %1 做的，已经超过一天了。").arg(last.toString(u"yyyy-MM-dd hh:mm"))
                                      : QStringLiteral("还没有经过校验的备份。");
  // Only Yes takes the backup; any other answer exits at once.
  if (Dialogs::message(m_parent, {Dialogs::Icon::Question, QStringLiteral("CorvaneTessaly"),
                                  when + QStringLiteral("\n现在备份吗?（按 Y 备份，按 N 直接退出）"), Dialogs::Yes | Dialogs::No}) !=
      Dialogs::Yes)
    return;
  takeNow();
  wait();
}

QString AutoBackupRunner::statusText() {
  const QDateTime last = AutoBackup::lastVerified();
  // Three cases: a verified backup, no folder set, or a folder set with nothing verified yet.
  QString text = last.isValid() ? QStringLiteral("上次备份：%1").arg(last.toString(u"yyyy-MM-dd hh:mm"))
                 : AutoBackup::load().folder.isEmpty() ? QStringLiteral("未设置自动备份")
                                                       : QStringLiteral("还没有经过校验的备份");
  // Damaged archives of ours are told until they are gone from the folder.
  QStringList damaged;
  for (const QString &path : AutoBackup::damaged())
    if (QFileInfo::exists(path))
      damaged << QFileInfo(path).fileName();
  if (!damaged.isEmpty())
    text += QStringLiteral("；%1个备份已损坏，没有算作备份：%2").arg(damaged.size()).arg(damaged.join(u'，'));
  return text;
}

// ------------------------------------------------------ Tautobackup_form

Tautobackup_form::Tautobackup_form(AutoBackupRunner *runner, QWidget *parent)
    : FormBase(QStringLiteral("autobackup_form"), QStringLiteral("自动备份"), QSize(460, 260), parent), m_runner(runner) {
  auto *form = new QFormLayout;
  folder_edit = new QLineEdit;
  folder_edit->setObjectName(QStringLiteral("folder_edit"));
  folder_button = new QPushButton(QStringLiteral("选择…"));
  folder_button->setObjectName(QStringLiteral("folder_button"));
  folder_button->setAutoDefault(false);
  auto *folderRow = new QHBoxLayout;
  folderRow->addWidget(folder_edit, 1);
  folderRow->addWidget(folder_button);
  auto *folderLabel = new QLabel(QStringLiteral("备份文件夹(&D)"));
  folderLabel->setBuddy(folder_edit);
  form->addRow(folderLabel, folderRow);
  exit_check = new QCheckBox(QStringLiteral("退出程序时(&X)"));
  exit_check->setObjectName(QStringLiteral("exit_check"));
  start_check = new QCheckBox(QStringLiteral("每天第一次启动时(&S)"));
  start_check->setObjectName(QStringLiteral("start_check"));
  hours_edit = new QSpinBox;
  hours_edit->setObjectName(QStringLiteral("hours_edit"));
  hours_edit->setRange(0, 24 * 7);
  hours_edit->setSpecialValueText(QStringLiteral("不自动"));
  hours_edit->setSuffix(QStringLiteral(" 小时"));
  auto *when = new QVBoxLayout;
  when->addWidget(exit_check);
  when->addWidget(start_check);
  auto *hoursRow = new QHBoxLayout;
  auto *hoursLabel = new QLabel(QStringLiteral("运行时每隔(&H)"));
  hoursLabel->setBuddy(hours_edit);
  hoursRow->addWidget(hoursLabel);
  hoursRow->addWidget(hours_edit);
  hoursRow->addStretch(1);
  when->addLayout(hoursRow);
  form->addRow(QStringLiteral("何时备份"), when);
  keep_edit = new QSpinBox;
  keep_edit->setObjectName(QStringLiteral("keep_edit"));
  keep_edit->setRange(1, 1000);
  keep_edit->setSuffix(QStringLiteral(" 份"));
  form->addRow(QStringLiteral("保留(&K)"), keep_edit);
  level_combo = new QComboBox;
  level_combo->setObjectName(QStringLiteral("level_combo"));
  // In TCompressionLevel's order.
  level_combo->addItems({QStringLiteral("最快"), QStringLiteral("不压缩"), QStringLiteral("标准"), QStringLiteral("最大")});
  form->addRow(QStringLiteral("压缩(&C)"), level_combo);
  auto *note = new QLabel(QStringLiteral("每份备份写完后都会完整读回校验，校验通过才算数；只删除本程序自己命名的旧备份。"));
  note->setWordWrap(true);
  form->addRow(note);

  now_button = new QPushButton(QStringLiteral("立即备份(&N)"));
  now_button->setObjectName(QStringLiteral("now_button"));
  ok_button = new QPushButton(QStringLiteral("确定"));
  ok_button->setObjectName(QStringLiteral("ok_button"));
  ok_button->setDefault(true);
  cancel_button = new QPushButton(QStringLiteral("取消"));
  cancel_button->setObjectName(QStringLiteral("cancel_button"));
  for (QPushButton *b : {now_button, cancel_button})
    b->setAutoDefault(false);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(now_button);
  buttons->addStretch(1);
  buttons->addWidget(ok_button);
  buttons->addWidget(cancel_button);
  auto *lay = new QVBoxLayout(this);
  lay->addLayout(form);
  lay->addStretch(1);
  lay->addLayout(buttons);
  connect(folder_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { folderClick(); }); });
  connect(ok_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { okClick(); }); });
  connect(now_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { nowClick(); }); });
  connect(cancel_button, &QPushButton::clicked, this, &QWidget::close);
}

void Tautobackup_form::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  // Spontaneous shows come from the window system, such as restoring a minimized window, and keep
  // what the user typed. Only a show by the program reloads the stored settings.
  if (e->spontaneous())
    return;
  const AutoBackup::Settings s = AutoBackup::load();
  folder_edit->setText(s.folder);
  exit_check->setChecked(s.atExit);
  start_check->setChecked(s.atFirstStart);
  hours_edit->setValue(s.everyHours);
  keep_edit->setValue(s.keep);
  level_combo->setCurrentIndex(s.level);
}

AutoBackup::Settings Tautobackup_form::settings() const {
  AutoBackup::Settings s;
  s.folder = folder_edit->text().trimmed();
  s.atExit = exit_check->isChecked();
  s.atFirstStart = start_check->isChecked();
  s.everyHours = hours_edit->value();
  s.keep = keep_edit->value();
  // The combo's index is stored as the level, so its items must stay in TCompressionLevel's order.
  s.level = level_combo->currentIndex();
  return s;
}

void Tautobackup_form::folderClick() {
  const QString folder = Dialogs::folderName(this, {QStringLiteral("备份到哪个文件夹？"),
                                                    folder_edit->text().isEmpty() ? QDir::homePath() : folder_edit->text()});
  if (!folder.isEmpty())
    folder_edit->setText(folder);
}

void Tautobackup_form::okClick() {
  const AutoBackup::Settings s = settings();
  // The same schedule test as Settings::on() without the folder: a schedule with no folder is
  // refused rather than saved switched off.
  if ((s.atExit || s.atFirstStart || s.everyHours > 0) && s.folder.isEmpty()) {
    Dialogs::plain(this, QStringLiteral("请选择备份文件夹!"));
    return;
  }
  AutoBackup::save(s);
  // The status line shows at once whether a folder is now set.
  emit m_runner->statusChanged(AutoBackupRunner::statusText());
  close();
}

void Tautobackup_form::nowClick() {
  const AutoBackup::Settings s = settings();
  if (s.folder.isEmpty()) {
    Dialogs::plain(this, QStringLiteral("请选择备份文件夹!"));
    return;
  }
  // Saved first because takeNow() reads the settings from the store, not from the form.
  AutoBackup::save(s);
  AutoBackup::Outcome got;
  const QMetaObject::Connection c =
      connect(m_runner, &AutoBackupRunner::finished, this, [&got](const AutoBackup::Outcome &o) { got = o; });
  const bool started = m_runner->takeNow();
  // wait() returns only after done() has emitted finished, so got then holds this backup's
  // outcome.
  m_runner->wait();
  disconnect(c);
  if (!started)
    return; // one was running already
  if (got.ok) // a failure has been said by the runner
    Dialogs::plain(this, QStringLiteral("备份完成并已校验：%1").arg(QDir::toNativeSeparators(got.archive)));
}
