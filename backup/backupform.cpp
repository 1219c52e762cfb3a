/*
 * Runs a backup of the current database from a small window. FormShow fills in the database path
 * and a dated note. ToolButton1Click takes the target file and copies the window's choices into
 * Backupfile1. BitBtn1Click runs Backupfile1, which calls SourceFor as it measures sizes, so the
 * database is read from a snapshot copy in a temporary file. That copy lives in m_snapshot until
 * the backup ends; the window then reports the compression rate, or deletes the unfinished
 * volumes.
 */
#include "backupform.h"

#include "backup.h"
#include "data/snapshot.h"
#include "platform/clock.h"
#include "platform/fileservices.h"
#include "platform/dialogs.h"
#include "platform/elidededit.h"
#include "platform/guard.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStorageInfo>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// The first window built is registered here; the destructor clears it only when it is that same
// window.
Tbackup_form *backup_form = nullptr;

namespace {
const char *kTip = "background: #ffffe1";

// Button ids are the item indexes, laid out row by row in `columns` columns: four items in one
// column fill rows 0 to 3, and two items in two columns share row 0. The first button starts
// checked, so checkedId() is never -1 before the user clicks.
QGroupBox *radioGroup(QWidget *parent, const char *name, const QString &caption, const QStringList &items,
                      int columns, QButtonGroup *&group) {
  auto *box = new QGroupBox(caption, parent);
  box->setObjectName(QString::fromLatin1(name));
  auto *grid = new QGridLayout(box);
  grid->setContentsMargins(6, 2, 6, 2);
  grid->setVerticalSpacing(0);
  group = new QButtonGroup(box);
  for (int i = 0; i < items.size(); ++i) {
    auto *r = new QRadioButton(items[i], box);
    group->addButton(r, i);
    grid->addWidget(r, i / columns, i % columns);
  }
  group->button(0)->setChecked(true);
  return box;
}
} // namespace

bool Tbackup_form::onRemovableMedia(const QString &path) {
  // The device that holds the target's folder, as the kernel lists it: a
  // floppy, or a block device marked removable (USB sticks, card readers).
  const QStorageInfo storage(QFileInfo(path).absolutePath());
  // A mount QStorageInfo cannot resolve, or one whose device is not under /dev/ (tmpfs, a network
  // share), counts as fixed.
  if (!storage.isValid())
    return false;
  QString dev = QString::fromLocal8Bit(storage.device());
  if (!dev.startsWith(u"/dev/"))
    return false;
  // Resolving links turns a name like /dev/disk/by-uuid/... into the real node, e.g. /dev/sdb1,
  // and mid(5) drops "/dev/" to leave "sdb1".
  dev = QFileInfo(dev).canonicalFilePath().mid(5);
  if (dev.startsWith(u"fd"))
    return true;
  // A partition's removable flag stands on its disk: sdb1 → sdb, mmcblk0p1 → mmcblk0.
  for (QString disk = dev; !disk.isEmpty(); disk.chop(1)) {
    QFile f(QStringLiteral("/sys/block/%1/removable").arg(disk));
    if (f.open(QIODevice::ReadOnly))
      return f.readAll().trimmed() == "1";
  }
  return false;
}

// isRemovable starts as onRemovableMedia. When it is empty, ToolButton1Click sets no volume limit.
Tbackup_form::Tbackup_form(const QString &databasePath, QWidget *parent)
    : FormBase(QStringLiteral("backup_form"), QStringLiteral("备份当前数据库"), QSize(404, 235), parent),
      isRemovable(&Tbackup_form::onRemovableMedia), m_databasePath(databasePath) {
  if (!backup_form)
    backup_form = this;
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  press_rg = radioGroup(this, "press_rg", QStringLiteral("压缩"),
                        {QStringLiteral("最快速度"), QStringLiteral("默认"), QStringLiteral("最大压缩比"), QStringLiteral("不压缩")},
                        1, press_items);
  press_rg->setGeometry(6, 4, 96, 118);

  Label11 = new QLabel(QStringLiteral("当前数据库"), this);
  Label11->setObjectName(QStringLiteral("Label11"));
  Label11->setGeometry(110, 8, 70, 16);
  dbsource_listbox = new QListWidget(this);
  dbsource_listbox->setObjectName(QStringLiteral("dbsource_listbox"));
  dbsource_listbox->setGeometry(190, 6, 208, 20);
  dbsource_listbox->setFrameShape(QFrame::NoFrame);
  dbsource_listbox->setStyleSheet(QString::fromLatin1(kTip));
  dbsource_listbox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dbsource_listbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dbsource_listbox->setTextElideMode(Qt::ElideMiddle); // the whole path, its middle left out when long
  Label11->setBuddy(dbsource_listbox);

  Label2 = new QLabel(QStringLiteral("备份到:"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(110, 44, 70, 16);
  backuppath_edit = new ElidedPathEdit(this);
  backuppath_edit->setObjectName(QStringLiteral("backuppath_edit"));
  backuppath_edit->setReadOnly(true);
  backuppath_edit->setFrame(false);
  backuppath_edit->setGeometry(190, 42, 180, 20);
  Label2->setBuddy(backuppath_edit);
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setGeometry(372, 38, 28, 28);
  ToolButton1 = new QToolButton;
  ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
  ToolButton1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  ToolButton1->setAutoRaise(true);
  ToolButton1->setAccessibleName(QStringLiteral("选择备份文件"));
  ToolBar1->addWidget(ToolButton1);
  connect(ToolButton1, &QToolButton::clicked, this, [this] { guarded(this, [this] { ToolButton1Click(); }); });

  Label3 = new QLabel(QStringLiteral("备份文件备注"), this);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setGeometry(110, 80, 78, 16);
  beizhu_edit = new QLineEdit(this);
  beizhu_edit->setObjectName(QStringLiteral("beizhu_edit"));
  beizhu_edit->setReadOnly(true);
  beizhu_edit->setFrame(false);
  beizhu_edit->setStyleSheet(QString::fromLatin1(kTip));
  beizhu_edit->setGeometry(190, 78, 208, 20);
  Label3->setBuddy(beizhu_edit);

  mode_rg = radioGroup(this, "mode_rg", QStringLiteral("备份模式"),
                       {QStringLiteral("全部备份"), QStringLiteral("只备份增加的部分")}, 2, mode_items);
  mode_rg->setGeometry(6, 126, 392, 44);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DriveFDIcon), QStringLiteral("&B备份"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setGeometry(230, 178, 80, 26);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded(this, [this] { BitBtn1Click(); }); });
  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_BrowserStop), QStringLiteral("&C关闭"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2->setGeometry(316, 178, 80, 26);
  BitBtn2->setAutoDefault(false);
  connect(BitBtn2, &QPushButton::clicked, this, &Tbackup_form::BitBtn2Click);

  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(6, 194, 220, 14);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setGeometry(0, 235 - 16, 404, 16);
  ProgressBar1->hide();

  setTabOrder(backuppath_edit, ToolButton1);
  setTabOrder(ToolButton1, beizhu_edit);
  setTabOrder(beizhu_edit, press_items->button(0));
  setTabOrder(press_items->button(0), mode_items->button(0));
  setTabOrder(mode_items->button(0), BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);
  setTabOrder(BitBtn2, dbsource_listbox);

  // These defaults hold only until a target is chosen. BitBtn1Click refuses to run without a path,
  // and ToolButton1Click resets the mode and level whenever it sets one. SetArchiveFlag stays true
  // even after setBackupMode(bmAll), so archive marks are cleared in both modes.
  Backupfile1 = new TBackupFile(this);
  Backupfile1->setObjectName(QStringLiteral("Backupfile1"));
  Backupfile1->setBackupMode(bmIncremental);
  Backupfile1->CompressionLevel = clFastest;
  Backupfile1->RestoreMode = rmAll;
  Backupfile1->MaxSize = 0;
  Backupfile1->SetArchiveFlag = true;
  Backupfile1->RestoreFullPath = false;
  Backupfile1->SaveFileID = false;
  Backupfile1->OnProgress = [this](TBackupFile &, const QString &f, TPercentage p, bool &) {
    Backupfile1Progress(f, p);
  };
  // The database is archived as one committed state, however busy the
  // other programs that write it are: a copy taken by the engine is read in
  // its place.
  takeSnapshot = [this](const QString &target) { Snapshot::take(m_databasePath, target); };
  // Any file other than the database returns an empty path and is read from disk. The database is
  // matched by its path or by the same file identity, for example through a link.
  Backupfile1->SourceFor = [this](const QString &path) -> QString {
    const FileServices::Identity id = FileServices::identity(path);
    if (path != m_databasePath && !(id.valid() && id == FileServices::identity(m_databasePath)))
      return {};
    // Each call replaces the previous copy. The temporary file is kept open in m_snapshot only
    // long enough to reserve a unique name; it is then closed and the snapshot is written over it.
    // A thrown EUserError propagates out of Backup to BitBtn1Click's caller.
    m_snapshot = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tessaly-snapshot-XXXXXX"));
    if (!m_snapshot->open())
      throw EUserError(QStringLiteral("无法在临时文件夹 %1 中建立数据库的副本（磁盘已满或没有写入权限）。")
                           .arg(QDir::toNativeSeparators(QDir::tempPath())));
    m_snapshot->close();
    takeSnapshot(m_snapshot->fileName());
    return m_snapshot->fileName();
  };
}

Tbackup_form::~Tbackup_form() {
  if (backup_form == this)
    backup_form = nullptr;
}

void Tbackup_form::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  // Spontaneous shows, such as a restore from minimized, leave the fields as they are; only a
  // show() made by the program refills them.
  if (!e->spontaneous())
    FormShow();
}

void Tbackup_form::FormShow() {
  dbsource_listbox->clear();
  dbsource_listbox->addItem(m_databasePath);
  dbsource_listbox->item(0)->setToolTip(m_databasePath);
  dbsource_listbox->setToolTip(m_databasePath);
  // This note becomes BackupTitle only when a target is picked, so the date is the one shown at
  // that moment.
  beizhu_edit->setText(QStringLiteral("数据库备份日期:") + Clock::today().toString(u"yyyy-MM-dd"));
}

void Tbackup_form::ToolButton1Click() {
  const QString path = Dialogs::saveFileName(
      this, {QStringLiteral("备份到"), backup_filename, QStringLiteral("Backup archives (*.bck)"), QStringLiteral("bck"),
             false});
  if (path.isEmpty())
    return;
  if (isRemovable && isRemovable(path)) {
    Dialogs::plain(this, QStringLiteral("请插入一张空白新磁盘!"));
    // On removable media, volumes are limited to 1400000 bytes, and the writer asks for the next
    // disk when one fills.
    Backupfile1->MaxSize = 1400000;
  } else {
    Backupfile1->MaxSize = 0;
  }
  Backupfile1->BackupTitle = beizhu_edit->text();
  // Id 1 is the second radio button, "只备份增加的部分".
  Backupfile1->setBackupMode(mode_items->checkedId() == 1 ? bmIncremental : bmAll);
  // The radio buttons are ordered fastest, default, maximum, none, while the enum is clFastest,
  // clNone, clDefault, clMax. This table maps between the two: button 3 ("不压缩") gives clNone.
  static const TCompressionLevel levels[] = {clFastest, clDefault, clMax, clNone};
  Backupfile1->CompressionLevel = levels[std::clamp(press_items->checkedId(), 0, 3)];
  Backupfile1->SaveFileID = false;
  backuppath_edit->setText(path);
  backup_filename = path;
}

void Tbackup_form::BitBtn1Click() {
  if (backuppath_edit->text().isEmpty()) {
    Dialogs::plain(this, QStringLiteral("请选择备份路径与文件名!"));
    return;
  }
  // The writer calls processEvents, so this button can be clicked during a backup. Without this
  // check, Backup's immediate false would be taken as a failure, and DiscardVolumes would delete
  // the volumes still being written.
  if (Backupfile1->running())
    return; // a second backup never starts while one runs
  QStringList files;
  for (int i = 0; i < dbsource_listbox->count(); ++i)
    files << dbsource_listbox->item(i)->text();
  // The snapshot copy is dropped whether Backup returns or throws.
  auto dropCopy = qScopeGuard([this] { m_snapshot.reset(); });
  if (Backupfile1->Backup(files, backup_filename)) {
    if (afterBackup)
      guarded(this, [this] { afterBackup(backup_filename); });
    Dialogs::plain(this, QStringLiteral("数据备份成功!数据压缩率 = %1 %").arg(Backupfile1->CompressionRate()));
  }
  else if (Backupfile1->DiscardVolumes() > 0)
    Dialogs::plain(this, QStringLiteral("数据备份失败!\n没有完成的备份文件已删除，以免以后被当作备份。"));
  else
    Dialogs::plain(this, QStringLiteral("数据备份失败!"));
}

void Tbackup_form::BitBtn2Click() { close(); }

void Tbackup_form::Backupfile1Progress(const QString &, int Percent) {
  // The writer sends 100 once it has finished, successful or not. That hides the bar and clears
  // the file name; every other value shows both.
  ProgressBar1->setVisible(Percent < 100);
  if (Percent < 100)
    ProgressBar1->setValue(Percent);
  Label1->setText(Percent < 100 ? backup_filename : QString());
}
