/*
 * Runs an import window's long work on a worker thread while a nested event loop keeps the window
 * answering, and provides the shared widgets every import window uses. ImportWork::withConnection
 * wraps the work so it opens its own database connection on that thread. ImportWork::onThread runs
 * it and carries any exception back to the caller. ImportProgress wraps that run with a progress
 * bar, a phase text and a shared cancel flag that the work polls through report(). ImportHistory
 * lists past batches and undoes one through the Run callback its window supplies, so the undo goes
 * through the same busy state and progress bar as any other work.
 */
#include "importwork.h"

#include "data/audit.h"
#include "data/connection.h"
#include "data/operators.h"
#include "platform/dialogs.h"
#include "platform/formbase.h"

#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

namespace ImportWork {

// `where.server` chooses between a server connection string and a file path; both calls check the
// database as well as opening it.
void open(Connection &c, const Location &where) {
  if (where.server)
    Schema::openServerAndCheck(c, where.conninfo);
  else
    Schema::openAndCheck(c, where.path);
}

// The caller is blocked here but not frozen, because the nested loop below keeps handling events
// until the thread finishes.
void onThread(const std::function<void()> &work) {
  std::exception_ptr failure;
  // `failure` is captured by reference and filled on the worker thread. An exception cannot unwind
  // across threads, so it is stored as an exception_ptr and rethrown on the calling thread.
  QThread *thread = QThread::create([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // The nested loop handles clicks, timers and repaints while the work runs. That is how the
  // progress ticker moves and how 取消 can set the cancel flag mid-work.
  QEventLoop loop;
  QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
  thread->start();
  loop.exec();
  // `finished` can be seen before the thread's function has fully returned; waiting here makes the
  // delete below wait for the thread to end.
  thread->wait();
  delete thread;
  if (failure)
    std::rethrow_exception(failure);
}

std::function<void()> withConnection(const Location &where, const std::function<void(Connection &)> &work) {
  // The acting operator is read when the function is made, on the calling thread, not later on the
  // worker. The work is therefore audited under whoever was logged in when it started.
  return [where, work, login = Operators::actingLogin(), name = Operators::actingName()] {
    Connection c;
    open(c, where);
    // The audit watch is set on the new connection before `work` runs, so every write the work
    // makes is recorded.
    Audit::watch(c, login, name);
    work(c);
  };
}

void onThread(const Location &where, const std::function<void(Connection &)> &work) { onThread(withConnection(where, work)); }

} // namespace ImportWork

namespace {
// Each history row keeps its batch number in column 0 under this role, so the selection and undo
// use the number rather than the shown text.
constexpr int kBatchRole = Qt::UserRole; // a batch's number
// Marks a row whose batch has already been undone; setBusy and undoClick both refuse such a row.
constexpr int kUndoneRole = Qt::UserRole + 1;
} // namespace

ImportHistory::ImportHistory(std::optional<Import::Kind> kind, Run run, const std::atomic<bool> *cancel, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_run(std::move(run)), m_cancel(cancel) {
  history_list = ImportWork::list(this, "history_list", QStringLiteral("以往的导入"),
                                  {QStringLiteral("批次"), QStringLiteral("时间"), QStringLiteral("操作员"), QStringLiteral("来源"),
                                   QStringLiteral("结果"), QStringLiteral("状态")});
  history_list->setColumnWidth(0, 40);
  history_list->setColumnWidth(1, 120);
  history_list->setColumnWidth(2, 70);
  history_list->setColumnWidth(3, 160);
  history_list->setColumnWidth(4, 200);
  undo_button = FormBase::pushButton(this, "undo_button", QStringLiteral("撤销这次导入(&U)"), QRect());
  FormBase::onClick(undo_button, this, [this] { undoClick(); });
  // Changing the selection re-runs setBusy with the busy state unchanged, only to re-evaluate
  // whether the newly chosen batch can be undone.
  connect(history_list, &QTreeWidget::currentItemChanged, this, [this] { setBusy(m_busy); });
}

QTreeWidget *ImportWork::list(QWidget *parent, const char *name, const QString &accessible, const QStringList &headers) {
  auto *l = new QTreeWidget(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setAccessibleName(accessible);
  l->setRootIsDecorated(false);
  l->setHeaderLabels(headers);
  l->setUniformRowHeights(true);
  l->setAllColumnsShowFocus(true);
  return l;
}

QWidget *ImportWork::page(QTabWidget *tabs, const char *name, const QString &title) {
  auto *w = new QWidget;
  w->setObjectName(QString::fromLatin1(name));
  tabs->addTab(w, title);
  return w;
}

QLabel *ImportWork::resultLabel(QWidget *window, const QRect &at) {
  auto *l = new QLabel(window);
  l->setObjectName(QStringLiteral("result_label"));
  l->setGeometry(at);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

void ImportHistory::setBusy(bool busy) {
  m_busy = busy;
  using Operators::Action;
  const bool allowed = Operators::allowed(Action::Import);
  const QTreeWidgetItem *batch = history_list->currentItem();
  // Undo needs four things: the window idle, the Import permission, a selected row, and a batch
  // not yet undone.
  undo_button->setEnabled(!busy && allowed && batch && !batch->data(0, kUndoneRole).toBool());
  undo_button->setToolTip(allowed ? QString() : Operators::refusal(Action::Import));
}

void ImportHistory::refresh(Connection &c) {
  // Remembers the selected batch by its number so the same batch stays selected after the list is
  // rebuilt; -1 means nothing was selected.
  const qint64 current = history_list->currentItem() ? history_list->currentItem()->data(0, kBatchRole).toLongLong() : -1;
  history_list->clear();
  for (const Import::BatchInfo &b : Import::batches(c)) {
    // With a kind given, only batches whose stored kind name matches it are listed; with none,
    // every batch is shown.
    if (m_kind && b.kind != Import::kindName(*m_kind))
      continue;
    auto *item = new QTreeWidgetItem(history_list);
    item->setData(0, kBatchRole, b.number);
    item->setData(0, kUndoneRole, b.undone());
    item->setText(0, QString::number(b.number));
    item->setText(1, b.time);
    item->setText(2, b.who);
    item->setText(3, QStringLiteral("%1 %2").arg(b.kind, b.source));
    item->setToolTip(3, b.source);
    item->setText(4, b.counts.text());
    item->setToolTip(4, b.counts.text());
    item->setText(5, b.undone() ? QStringLiteral("已于 %1 由 %2 撤销").arg(b.undoneAt, b.undoneBy) : QStringLiteral("有效"));
    // If no batch was selected before, the first row added is selected. That happens when the
    // count has just reached 1.
    if (b.number == current || (current < 0 && history_list->topLevelItemCount() == 1))
      history_list->setCurrentItem(item);
  }
  setBusy(m_busy);
}

QString ImportHistory::undoClick() {
  const QTreeWidgetItem *item = history_list->currentItem();
  if (!item || item->data(0, kUndoneRole).toBool())
    return {};
  const qint64 number = item->data(0, kBatchRole).toLongLong();
  if (Dialogs::warning(this,
                       QStringLiteral("撤销第 %1 批导入会删除它新增的行，并把它替换过的行恢复原样（%2）。\n"
                                      "导入之后又被改动过的行不会被覆盖：那样的话撤销会被拒绝并说明原因。确定要撤销吗?")
                           .arg(number)
                           .arg(item->text(4)),
                       Dialogs::Yes | Dialogs::No) != Dialogs::Yes)
    return {};
  Import::Counts done;
  try {
    // The undo runs through the window's own runner, so the window turns busy and shows progress.
    // `m_cancel` lets 取消 stop it.
    m_run(QStringLiteral("正在撤销…"), [&](Connection &c) { done = Import::undo(c, number, m_cancel); });
  } catch (const EDatabaseError &e) {
    // Only an interruption, such as a cancel or a refusal because rows changed after the import,
    // is shown as a sentence; any other database error propagates to the caller.
    if (e.kind() != ErrorKind::Interrupted)
      throw;
    emit undone(e.sentence());
    return e.sentence();
  }
  QStringList words;
  for (const auto &[table, n] : done.tables)
    words << QStringLiteral("%1 删除 %2 行、恢复 %3 行").arg(table).arg(n.added).arg(n.replaced);
  const QString text = QStringLiteral("已撤销第 %1 批导入：%2。").arg(number).arg(words.join(u"；"));
  emit undone(text);
  Dialogs::plain(this, text);
  return text;
}

ImportProgress::ImportProgress(QWidget *window, const QRect &barAt, const QRect &phaseAt) : QObject(window) {
  phase = new QLabel(window);
  phase->setObjectName(QStringLiteral("phase_label"));
  phase->setGeometry(phaseAt);
  bar = new QProgressBar(window);
  bar->setObjectName(QStringLiteral("ProgressBar1"));
  bar->setGeometry(barAt);
  bar->setRange(0, 100);
  bar->setAccessibleName(QStringLiteral("进度"));
  bar->hide();
  m_ticker = new QTimer(this);
  m_ticker->setInterval(100);
  connect(m_ticker, &QTimer::timeout, this, &ImportProgress::tick);
}

// Called from the worker thread; the fields are atomics so the ticker on the window's thread can
// read them. Returning false tells the work to stop.
bool ImportProgress::report(qint64 doneNow, qint64 totalNow) {
  done = doneNow;
  total = totalNow;
  return !cancel.load();
}

void ImportProgress::tick() {
  const qint64 t = total.load(), d = done.load();
  // A total of zero or less means the work has not yet said how much there is, so the bar switches
  // to its busy animation instead of showing a percentage.
  if (t <= 0) {
    bar->setRange(0, 0); // how much there is is not known yet
    return;
  }
  bar->setRange(0, 100);
  // Worked example: done 250 of 1000 gives 25. The clamp keeps the bar within 0 to 100 if `done`
  // ever exceeds `total`.
  bar->setValue(int(std::clamp<qint64>(d * 100 / t, 0, 100)));
}

void ImportProgress::run(const QString &phaseText, const std::function<void()> &work,
                         const std::function<void(bool)> &setBusy) {
  // The cancel flag and the counters are cleared before each run, so an earlier 取消 or an earlier
  // total does not carry over into this work.
  cancel = false;
  done = 0;
  total = 0;
  phase->setText(phaseText);
  bar->setRange(0, 0);
  bar->show();
  bar->raise();
  setBusy(true);
  m_ticker->start();
  std::exception_ptr failure;
  // The failure is held rather than left to propagate, so the bar, the ticker and the busy state
  // are always restored before it is rethrown.
  try {
    ImportWork::onThread(work);
  } catch (...) {
    failure = std::current_exception();
  }
  // One last tick shows the final counters before the ticker stops.
  tick();
  m_ticker->stop();
  bar->hide();
  phase->clear();
  setBusy(false);
  if (failure)
    std::rethrow_exception(failure);
}
