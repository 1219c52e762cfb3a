/*
 * Runs the restore window. Choosing an archive verifies it at once: Restore::verify reads it
 * through an ArchiveReader, then showReport fills the title, the file list and the result text,
 * and picks the record the database can be restored from. Each long action calls setBusy(true) and
 * sets a scope guard that calls setBusy(false), so the buttons come back even when a Restore call
 * throws. The action also passes Reading's options, so progress, volume prompts and 取消 reach the
 * reader. 取消 is only a flag, set by the close button or Escape and read by the progress callback
 * after each chunk.
 */
#include "restoreform.h"

#include "archivereader.h"
#include "platform/dialogs.h"
#include "platform/elidededit.h"
#include "platform/guard.h"
#include "restore.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

Trestore_form *restore_form = nullptr;

Trestore_form::Trestore_form(const QString &databasePath, std::function<void()> release, std::function<void()> reopen,
                             QWidget *parent)
    : FormBase(QStringLiteral("restore_form"), QStringLiteral("数据恢复"), QSize(460, 330), parent),
      m_databasePath(databasePath), m_release(std::move(release)), m_reopen(std::move(reopen)) {
  // Only the first form built takes the global pointer, and the destructor clears it only when it
  // still points at this form, so a second form never takes over or clears the first one's
  // pointer.
  if (!restore_form)
    restore_form = this;

  Label1 = new QLabel(QStringLiteral("备份文件"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(8, 10, 60, 16);
  archive_edit = new ElidedPathEdit(this);
  archive_edit->setObjectName(QStringLiteral("archive_edit"));
  archive_edit->setGeometry(72, 8, 348, 20);
  Label1->setBuddy(archive_edit);
  ToolButton1 = new QToolButton(this);
  ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
  ToolButton1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  ToolButton1->setAutoRaise(true);
  ToolButton1->setGeometry(426, 6, 26, 24);
  ToolButton1->setAccessibleName(QStringLiteral("选择备份文件"));
  ToolButton1->setToolTip(QStringLiteral("选择备份文件（第一卷，.bck）"));
  connect(ToolButton1, &QToolButton::clicked, this, [this] { guarded(this, [this] { ToolButton1Click(); }); });

  Label2 = new QLabel(QStringLiteral("备份备注"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(8, 36, 60, 16);
  title_label = new QLabel(this);
  title_label->setObjectName(QStringLiteral("title_label"));
  title_label->setGeometry(72, 36, 380, 16);

  files_list = new QTreeWidget(this);
  files_list->setObjectName(QStringLiteral("files_list"));
  files_list->setGeometry(8, 58, 444, 140);
  files_list->setRootIsDecorated(false);
  files_list->setHeaderLabels({QStringLiteral("文件"), QStringLiteral("日期"), QStringLiteral("大小"), QStringLiteral("状态")});
  files_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  files_list->header()->setStretchLastSection(false);
  files_list->setColumnWidth(1, 120);
  files_list->setColumnWidth(2, 80);
  files_list->setColumnWidth(3, 70);
  files_list->setAccessibleName(QStringLiteral("备份中的文件"));
  files_list->setTextElideMode(Qt::ElideMiddle);

  result_label = new QLabel(this);
  result_label->setObjectName(QStringLiteral("result_label"));
  result_label->setGeometry(8, 202, 444, 48);
  result_label->setWordWrap(true);
  result_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // All four buttons share one row at y 258, height 26. With autoDefault off, none of them becomes
  // the default button that Enter would press.
  auto button = [this](const char *name, const QString &text, int x, int w) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, 258, w, 26);
    b->setAutoDefault(false);
    return b;
  };
  verify_button = button("verify_button", QStringLiteral("校验(&V)"), 8, 80);
  database_button = button("database_button", QStringLiteral("恢复数据库(&R)"), 94, 110);
  folder_button = button("folder_button", QStringLiteral("恢复到文件夹(&F)…"), 210, 124);
  close_button = button("close_button", QStringLiteral("关闭(&C)"), 372, 80);
  connect(verify_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { verifyClick(); }); });
  connect(database_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { databaseClick(); }); });
  connect(folder_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { folderClick(); }); });
  connect(close_button, &QPushButton::clicked, this, &Trestore_form::closeClick);
  copyin_button = new QPushButton(QStringLiteral("从数据库文件复制到服务器…"), this);
  copyin_button->setObjectName(QStringLiteral("copyin_button"));
  copyin_button->setGeometry(8, 288, 200, 24);
  copyin_button->setAutoDefault(false);
  copyout_button = new QPushButton(QStringLiteral("把服务器数据复制到数据库文件…"), this);
  copyout_button->setObjectName(QStringLiteral("copyout_button"));
  copyout_button->setGeometry(214, 288, 238, 24);
  copyout_button->setAutoDefault(false);
  // The server buttons stay hidden until setServerCopies supplies their callbacks.
  copyin_button->hide();
  copyout_button->hide();
  connect(copyin_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { copyInClick(); }); });
  connect(copyout_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { copyOutClick(); }); });

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  // The bar runs along the bottom edge at full width: 330 is the form height given to FormBase,
  // less the bar's 16.
  ProgressBar1->setGeometry(0, 330 - 16, 460, 16);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->hide();
  // This must come after every widget exists, since setBusy touches the buttons and the list. With
  // no archive and no record yet, the verify, database and folder buttons start disabled.
  setBusy(false);
  // This is the default, and callers may replace it. It captures this, so it uses the path,
  // release and reopen the form holds when it is called.
  restoreDatabase = [this](const QString &archive, int index, const Restore::Options &options) {
    return Restore::restoreDatabase(archive, index, m_databasePath, options, m_release, m_reopen);
  };
}

Trestore_form::~Trestore_form() {
  if (restore_form == this)
    restore_form = nullptr;
}

// The options of one reading: progress shown, the events processed, 取消.
struct Trestore_form::Reading {
  // w is the form that shows progress. total is the size of the chosen archive file, taken as
  // 100%.
  Trestore_form &w;
  qint64 total;
  Restore::Options options() {
    Restore::Options o;
    o.locateVolume = [this](int volume, const QString &expected) { return w.askForVolume(volume, expected); };
    o.progress = [this](qint64 bytes) {
      // The percentage is content bytes × 100 / total, capped at 100 because content read across
      // volumes can exceed the first file's size. For example, 500,000 of 2,000,000 bytes gives
      // 25. A total of 0 skips the bar so nothing is divided by zero.
      if (total > 0)
        w.ProgressBar1->setValue(int(std::min<qint64>(100, bytes * 100 / total)));
      // Processing events here lets the 取消 button and Escape be handled during a long read.
      // Returning false once m_cancel is set stops the reading after its current chunk.
      QCoreApplication::processEvents();
      return !w.m_cancel;
    };
    return o;
  }
};

void Trestore_form::setBusy(bool busy) {
  m_busy = busy;
  // The flag is cleared on entering and on leaving busy, so a 取消 from one run never stops the
  // next.
  m_cancel = false;
  ProgressBar1->setVisible(busy);
  ProgressBar1->setValue(0);
  close_button->setText(busy ? QStringLiteral("取消(&C)") : QStringLiteral("关闭(&C)"));
  for (QWidget *w : {static_cast<QWidget *>(ToolButton1), static_cast<QWidget *>(verify_button)})
    w->setEnabled(!busy);
  const bool chosen = !archive_filename.isEmpty();
  // This overrides the loop above: verify also needs a chosen archive.
  verify_button->setEnabled(!busy && chosen);
  // These depend on the last report, which is why setBusy(false) after a verify is what enables
  // them.
  database_button->setEnabled(!busy && m_databaseRecord >= 0);
  folder_button->setEnabled(!busy && files_list->topLevelItemCount() > 0);
}

QString Trestore_form::askForVolume(int volume, const QString &expected) {
  // As the writer asked for each further disk: insert it, then OK; a volume
  // that is still not there is looked for in a folder the user chooses.
  const auto answer = Dialogs::message(
      this, {Dialogs::Icon::Information, QStringLiteral("CorvaneTessaly"),
             QStringLiteral("请插入备份的第%1卷（%2），然后按“确定”继续。").arg(volume).arg(QFileInfo(expected).fileName()),
             Dialogs::Ok | Dialogs::Cancel});
  // An empty path is returned when the user cancels either dialog.
  if (answer != Dialogs::Ok)
    return {};
  // If the volume has appeared where it was expected, that path is used as it is. Otherwise the
  // same file name is looked for in a folder the user picks.
  if (QFileInfo(expected).isFile())
    return expected;
  const QString folder = Dialogs::folderName(
      this, {QStringLiteral("第%1卷（%2）在哪个文件夹？").arg(volume).arg(QFileInfo(expected).fileName()),
             QFileInfo(expected).absolutePath()});
  return folder.isEmpty() ? QString() : QDir(folder).filePath(QFileInfo(expected).fileName());
}

void Trestore_form::ToolButton1Click() {
  const QString path = Dialogs::openFileName(
      this, {QStringLiteral("选择备份文件"), archive_filename, QStringLiteral("备份文件 (*.bck);;所有文件 (*)"), {}});
  // Cancelling the file dialog keeps the archive chosen before.
  if (path.isEmpty())
    return;
  archive_filename = path;
  archive_edit->setText(path);
  verifyClick();
}

void Trestore_form::showReport(const ArchiveReader &r) {
  title_label->setText(r.title());
  files_list->clear();
  const QLocale locale;
  // Items are added in the order of the entries, so an item's top-level index is its record index;
  // folderClick relies on this.
  for (const ArchiveReader::Entry &e : r.entries()) {
    auto *item = new QTreeWidgetItem(files_list);
    item->setText(0, e.name);
    item->setToolTip(0, e.name);
    // An entry without a valid date shows "—".
    item->setText(1, e.date().isValid() ? e.date().toString(u"yyyy-MM-dd hh:mm:ss") : QStringLiteral("—"));
    item->setText(2, locale.formattedDataSize(e.size, 1, QLocale::DataSizeTraditionalFormat));
    item->setText(3, e.whole ? QStringLiteral("完整") : e.problem);
    item->setForeground(3, e.whole ? palette().text() : QBrush(Qt::red));
  }
  if (files_list->topLevelItemCount() > 0)
    files_list->setCurrentItem(files_list->topLevelItem(0));
  m_databaseRecord = Restore::databaseRecord(r.entries(), m_databasePath);
  // A database record that is not whole counts as none, and the restore button stays disabled.
  if (m_databaseRecord >= 0 && !r.entries()[m_databaseRecord].whole)
    m_databaseRecord = -1;
  QString text;
  if (!r.problem())
    text = QStringLiteral("备份完整：%1个文件，所有数据块都已校验。").arg(r.entries().size());
  else
    text = r.problem()->message;
  // The record's name is added to either message, so it shows even when another file of the
  // archive is damaged.
  if (m_databaseRecord >= 0)
    text += QStringLiteral("\n可以用其中的 %1 恢复数据库。").arg(Restore::fileNameOf(r.entries()[m_databaseRecord]));
  result_label->setText(text);
  result_label->setStyleSheet(r.problem() ? QStringLiteral("color: #b00000") : QString());
}

void Trestore_form::verifyClick() {
  if (archive_filename.isEmpty())
    return;
  setBusy(true);
  // The guard runs after showReport, so the buttons are enabled from the new report, and it runs
  // even if reading throws.
  auto done = qScopeGuard([this] { setBusy(false); });
  ArchiveReader r(archive_filename);
  Reading reading{*this, QFileInfo(archive_filename).size()};
  // The bool from verify is not checked. The report shows whatever the reader holds when verify
  // returns, including its problem.
  Restore::verify(r, reading.options());
  showReport(r);
}

void Trestore_form::databaseClick() {
  if (m_databaseRecord < 0)
    return;
  // The old Windows version's database cannot become today's file, but its
  // data can be imported.
  if (offerImport && offerImport(archive_filename, m_databaseRecord))
    return;
  if (Dialogs::warning(this,
                       QStringLiteral("恢复会用备份中的数据库替换当前的数据库，备份之后输入的内容将不在恢复后的数据库中。\n"
                                      "当前的数据库会先另存为一个安全副本。\n请先关闭其他前台电脑上的本程序。确定要恢复吗?"),
                       Dialogs::Yes | Dialogs::No) != Dialogs::Yes)
    return;
  setBusy(true);
  auto done = qScopeGuard([this] { setBusy(false); });
  Reading reading{*this, QFileInfo(archive_filename).size()};
  // Returns the path of the safety copy. afterRestore is reached only if this call did not throw.
  const QString safety = restoreDatabase(archive_filename, m_databaseRecord, reading.options());
  if (afterRestore)
    guarded(this, [this] { afterRestore(archive_filename); });
  Dialogs::plain(this, QStringLiteral("数据库已从备份恢复!\n原来的数据库另存为 %1。").arg(QDir::toNativeSeparators(safety)));
}

void Trestore_form::folderClick() {
  // This is the record index, because showReport lists entries in order.
  const int index = files_list->indexOfTopLevelItem(files_list->currentItem());
  if (index < 0)
    return;
  const QString folder = Dialogs::folderName(this, {QStringLiteral("恢复到哪个文件夹？"), QDir::homePath()});
  if (folder.isEmpty())
    return;
  ArchiveReader::Entry entry;
  entry.name = files_list->topLevelItem(index)->text(0);
  // The folder name comes from the listed name alone, passed through fileNameOf to get a file
  // name.
  const QString target = QDir(folder).filePath(Restore::fileNameOf(entry));
  // QFileInfo::exists follows links, so a dangling link would report false. isSymLink catches that
  // case, so replacing a link still asks first.
  if ((QFileInfo::exists(target) || QFileInfo(target).isSymLink()) &&
      Dialogs::warning(this, QStringLiteral("%1 已经存在，要替换它吗?").arg(QDir::toNativeSeparators(target)),
                       Dialogs::Yes | Dialogs::No) != Dialogs::Yes)
    return;
  setBusy(true);
  auto done = qScopeGuard([this] { setBusy(false); });
  Reading reading{*this, QFileInfo(archive_filename).size()};
  Restore::extract(archive_filename, index, target, reading.options());
  Dialogs::plain(this, QStringLiteral("文件已恢复到 %1!").arg(QDir::toNativeSeparators(target)));
}

void Trestore_form::setServerCopies(std::function<qint64(const QString &)> copyIn,
                                    std::function<qint64(const QString &)> copyOut) {
  m_copyIn = std::move(copyIn);
  m_copyOut = std::move(copyOut);
  // Each button's visibility follows whether its callback is set, so passing an empty function
  // hides it again.
  copyin_button->setVisible(bool(m_copyIn));
  copyout_button->setVisible(bool(m_copyOut));
}

void Trestore_form::copyInClick() {
  const QString file = Dialogs::openFileName(
      this, {QStringLiteral("选择数据库文件"), QDir::homePath(), QStringLiteral("数据库文件 (*.mdb);;所有文件 (*)"), {}});
  if (file.isEmpty())
    return;
  setBusy(true);
  auto done = qScopeGuard([this] { setBusy(false); });
  // The callback returns the number of rows copied, which the message reports.
  const qint64 rows = m_copyIn(file);
  Dialogs::plain(this, QStringLiteral("已把 %1 中的 %2 行数据复制到服务器!").arg(QDir::toNativeSeparators(file)).arg(rows));
}

void Trestore_form::copyOutClick() {
  const QString file = Dialogs::saveFileName(
      this, {QStringLiteral("复制到数据库文件"), QDir::home().filePath(QStringLiteral("vindero.mdb")),
             QStringLiteral("数据库文件 (*.mdb)"), QStringLiteral("mdb"), true});
  if (file.isEmpty())
    return;
  setBusy(true);
  auto done = qScopeGuard([this] { setBusy(false); });
  const qint64 rows = m_copyOut(file);
  Dialogs::plain(this, QStringLiteral("已把服务器上的 %1 行数据复制到 %2!").arg(rows).arg(QDir::toNativeSeparators(file)));
}

void Trestore_form::reject() {
  // While busy, Escape or the close box only asks to stop: the form stays open until the reading
  // returns and setBusy(false) runs.
  if (m_busy) {
    m_cancel = true;
    return;
  }
  FormBase::reject();
}

void Trestore_form::closeClick() {
  if (m_busy) {
    // closeClick works like reject: only when not busy does the button close the form.
    m_cancel = true; // 取消: the reading stops after its current chunk
    return;
  }
  close();
}
