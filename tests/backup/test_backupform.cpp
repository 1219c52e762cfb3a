// The backup window's flow, every box and the save dialog answered by the seam.
#include "layoutreader.h"
#include "backup/backup.h"
#include "backup/backupform.h"
#include "data/connection.h"
#include "platform/fileservices.h"
#include "testsupport.h"

#include <QButtonGroup>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Each test gets a temporary database holding one school and a form built on its path. Two seams
// are replaced before the window shows: the removable-drive check, and the save dialog. The dialog
// hook records each request and returns `chosen`, so a test sets its answer first and then clicks.
class BackupFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The archive register goes into the temporary directory before the form is constructed, so no
    // test touches a shared register.
    FileServices::setArchiveRegister(db.dir.filePath(u"marks"_qs));
    db.exec(u"INSERT INTO 学校列表 VALUES('一中')"_qs);
    w = std::make_unique<Tbackup_form>(db.path);
    // A path counts as removable exactly when it starts with `removable`. The lambda reads the
    // member through `this` at each call, so a test that reassigns `removable` after SetUp still
    // changes the outcome.
    w->isRemovable = [this](const QString &p) { return p.startsWith(removable); };
    // Every request is kept in `requests` for later inspection. An empty `chosen` plays the part
    // of a cancelled dialog: the form then takes over no settings.
    Dialogs::setFileAnswerer([this](const Dialogs::FileRequest &r) {
      requests << r;
      return chosen;
    });
    w->show();
  }
  // The hook captures `this`; clearing it keeps a later test from calling into a destroyed
  // fixture.
  void TearDown() override { Dialogs::setFileAnswerer(nullptr); }
  // ToolButton1 is the button that opens the save dialog, so the form's settings are taken over at
  // this click.
  void choose(const QString &path) {
    chosen = path;
    QTest::mouseClick(w->ToolButton1, Qt::LeftButton);
  }
  TempDb db;
  // The remark text and its date are derived from this clock, which keeps the expected strings
  // constant from one run to the next.
  FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(9, 0))};
  // Records every message box the form raises; answers queued with answer() are consumed in order.
  DialogScript dialogs;
  std::unique_ptr<Tbackup_form> w;
  // By default only paths under this prefix count as removable, so the temporary directory does
  // not.
  QString chosen, removable = u"/media/"_qs;
  QList<Dialogs::FileRequest> requests;
};

TEST_F(BackupFormTest, ShowsTheDatabaseAndTheRemark) {
  EXPECT_EQ(w->windowTitle(), u"备份当前数据库"_qs);
  ASSERT_EQ(w->dbsource_listbox->count(), 1);
  EXPECT_EQ(w->dbsource_listbox->item(0)->text(), db.path);
  EXPECT_EQ(w->beizhu_edit->text(), u"数据库备份日期:2026-12-11"_qs);
  EXPECT_FALSE(w->ProgressBar1->isVisible());
  EXPECT_EQ(w->Backupfile1->BackupMode(), bmIncremental);
  EXPECT_TRUE(w->Backupfile1->SetArchiveFlag);
  // With no target chosen yet, a backup click only shows the request to pick a path.
  QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(dialogs.texts(), QStringList{u"请选择备份路径与文件名!"_qs});
}

TEST_F(BackupFormTest, SettingsAreTakenOverOnlyWhenATargetIsChosen) {
  w->press_items->button(3)->setChecked(true); // 不压缩
  w->mode_items->button(0)->setChecked(true);  // 全部备份
  // Radio changes are made first, then the dialog is cancelled. The compression must still be
  // clFastest, which shows the buttons alone do not reach Backupfile1.
  choose(QString());                            // cancelled: nothing changes
  EXPECT_TRUE(w->backuppath_edit->text().isEmpty());
  EXPECT_EQ(w->Backupfile1->CompressionLevel, clFastest);
  const QString target = db.dir.filePath(u"a.bck"_qs);
  choose(target);
  EXPECT_EQ(requests.last().filter, u"Backup archives (*.bck)"_qs);
  EXPECT_EQ(requests.last().defaultSuffix, u"bck"_qs);
  // The form does its own overwrite handling, so the dialog is asked not to confirm.
  EXPECT_FALSE(requests.last().confirmOverwrite);
  EXPECT_EQ(w->backuppath_edit->text(), target);
  EXPECT_EQ(w->Backupfile1->CompressionLevel, clNone);
  EXPECT_EQ(w->Backupfile1->BackupMode(), bmAll);
  // A non-removable target means no volume limit, hence 0.
  EXPECT_EQ(w->Backupfile1->MaxSize, 0);
  EXPECT_EQ(w->Backupfile1->BackupTitle, u"数据库备份日期:2026-12-11"_qs);
  // Button 2 maps to clMax; the level stays clNone until the next choose() copies the radios
  // again.
  w->press_items->button(2)->setChecked(true); // after the choice: no effect
  EXPECT_EQ(w->Backupfile1->CompressionLevel, clNone);
  choose(target);
  EXPECT_EQ(requests.last().directory, target); // starts from the last choice
  // Radio index to level; every pair goes through a fresh choose() because that click is the only
  // point where the radios are read.
  const std::pair<int, TCompressionLevel> map[] = {{0, clFastest}, {1, clDefault}, {2, clMax}, {3, clNone}};
  for (auto [item, level] : map) {
    w->press_items->button(item)->setChecked(true);
    choose(target);
    EXPECT_EQ(w->Backupfile1->CompressionLevel, level);
  }
  // A removable target: the message, then volumes of 1400000 bytes.
  dialogs.clearAsked();
  // The prefix makes this path removable, which brings up the insert-disk prompt and sets volumes
  // of 1400000 bytes.
  choose(removable + u"stick/a.bck"_qs);
  EXPECT_EQ(dialogs.texts(), QStringList{u"请插入一张空白新磁盘!"_qs});
  EXPECT_EQ(w->Backupfile1->MaxSize, 1400000);
}

TEST_F(BackupFormTest, BackupOfTheOpenDatabaseIsCompleteAndIncrementalRepeats) {
  // A posted change, on a connection that stays open, as the program's does.
  Connection live;
  // A second connection stays open while the form backs up, so the copy must still include a row
  // written through another handle.
  live.open(db.path);
  live.exec(u"INSERT INTO 学校列表 VALUES('刚保存的学校')"_qs);
  w->mode_items->button(1)->setChecked(true);
  const QString target = db.dir.filePath(u"备份.bck"_qs);
  choose(target);
  QList<int> bar;
  // The form's own handler is kept and called first, so the bar state recorded afterwards is the
  // one the form set; -1 marks a hidden bar.
  const auto progress = w->Backupfile1->OnProgress;
  w->Backupfile1->OnProgress = [&](TBackupFile &s, const QString &f, TPercentage p, bool &c) {
    progress(s, f, p, c);
    bar << (w->ProgressBar1->isVisible() ? w->ProgressBar1->value() : -1);
    if (p < 100) {
      EXPECT_EQ(w->Label1->text(), target);
    }
  };
  QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_TRUE(dialogs.texts()[0].startsWith(u"数据备份成功!数据压缩率 = "_qs));
  EXPECT_TRUE(dialogs.texts()[0].endsWith(u" %"_qs));
  EXPECT_EQ(bar.first(), 0);
  // The last event, at 100, hides the bar and clears Label1.
  EXPECT_EQ(bar.last(), -1); // hidden by the closing 100
  EXPECT_TRUE(w->Label1->text().isEmpty());
  // The copy in the archive is a whole database, under the file's own name
  // and date, and it opens with the posted row.
  const Archive r = readArchive(target);
  ASSERT_EQ(r.records.size(), 1);
  // Record names are the lowercased absolute path, and the date is the file's DOS timestamp.
  EXPECT_EQ(QString::fromUtf8(r.records[0].name), QFileInfo(db.path).absoluteFilePath().toLower());
  EXPECT_EQ(r.records[0].date, FileServices::dosDateTime(db.path));
  EXPECT_EQ(r.totalSize, r.records[0].content.size());
  const QString copy = db.dir.filePath(u"restored.mdb"_qs);
  QFile out(copy);
  out.open(QIODevice::WriteOnly);
  out.write(r.records[0].content);
  out.close();
  Connection c;
  c.open(copy);
  Statement s(c, u"SELECT count(*) FROM 学校列表 WHERE 学校='刚保存的学校'"_qs);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column(0).toInt(), 1);
  Statement check(c, u"PRAGMA integrity_check"_qs);
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.column(0).toString(), u"ok"_qs);

  // Unchanged since: the second incremental backup holds no record, rate 0.
  dialogs.clearAsked();
  QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(dialogs.texts(), QStringList{u"数据备份成功!数据压缩率 = 0 %"_qs});
  EXPECT_TRUE(readArchive(target).records.isEmpty());
}

TEST_F(BackupFormTest, FailureShowsTheWritersBoxThenTheWindowsMessage) {
  // Every write to /dev/full fails with "no space", so the writer's own error box comes first,
  // followed by the form's failure message.
  choose(u"/dev/full"_qs);
  QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(dialogs.texts(), (QStringList{u"Cannot write to archive"_qs, u"数据备份失败!"_qs}));
  QFile f(db.path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)); // the database is untouched
}

} // namespace

namespace {
TEST_F(BackupFormTest, ABackupCancelledAtTheNextDiskLeavesNoArchiveBehind) {
  // A database bigger than one diskette, random enough not to shrink.
  db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
          "INSERT INTO 学校列表 SELECT hex(randomblob(400)) FROM n"_qs);
  // Making the temporary directory the removable prefix turns the target into a volume-split
  // backup.
  removable = db.dir.path();
  const QString target = db.dir.filePath(u"a.bck"_qs);
  // Answers are used in the order the boxes appear: the insert-disk prompt at choose(), then the
  // prompt for disk 2 and the failure message during the backup.
  dialogs.answer(Dialogs::Ok);     // 请插入一张空白新磁盘!
  choose(target);
  dialogs.answer(Dialogs::Cancel); // the prompt for disk 2
  dialogs.answer(Dialogs::Ok);     // 数据备份失败!
  QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
  EXPECT_TRUE(dialogs.texts().last().startsWith(u"数据备份失败!"_qs)) << dialogs.texts().join(u'|').toStdString();
  // The failure message must mention that the partial archive was deleted; the next check confirms
  // the file is gone.
  EXPECT_TRUE(dialogs.texts().last().contains(u"已删除"_qs));
  EXPECT_FALSE(QFileInfo::exists(target)); // no half archive to take for a backup later
}
} // namespace
