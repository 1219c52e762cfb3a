// The restore window on the real program: an archive verified and listed,
// the database restored from it and shown at once by every window, and a
// volume that is not beside the first found through the prompts.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "backup/backup.h"
#include "backup/backupform.h"
#include "backup/restoreform.h"
#include "classes/kaibanjihua.h"
#include "data/datamodule.h"
#include "platform/fileservices.h"
#include "students/stuinf.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Fixture for the restore tests: a temporary database holding one 开班计划 row, 备份时的班 with 30 places,
// the archive register redirected into the temporary folder, and the real program started on that
// database with its main window shown; members are destroyed in reverse order, so the program goes
// before the temporary database it has open.
class RestoreWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    FileServices::setArchiveRegister(db.dir.filePath(u"marks"_qs));
    // The row is inserted before the program starts, so every test backs up a database that
    // already names 备份时的班.
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('备份时的班',30)"_qs);
    program = startProgram(db.path, false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->show();
  }
  TempDb db;
  DialogScript dialogs;
  // Pins the time to 2026-12-12 09:30, which is why the restore window reports a backup date of
  // 2026-12-12.
  FixedClock clock{QDateTime(QDate(2026, 12, 12), QTime(9, 30))};
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
  WindowSeams seams;
  // Each file or folder dialog takes the next answer from the front of this list, so answers must
  // be queued in the order the dialogs will appear.
  QStringList &answers = seams.answers; // what the file dialogs answer, in turn
  // Records every file dialog the program asks for, so a test can check whether it asked to open a
  // file or to choose a folder.
  QList<Dialogs::FileRequest> &requests = seams.requests;
};

TEST_F(RestoreWindowTest, TheRestoredDatabaseShowsInEveryWindow) {
  // Back up with the backup window, then go on working.
  const QString archive = db.dir.filePath(u"备份/周五.bck"_qs);
  // The backup folder under the temporary directory does not exist yet and has to be created
  // before the archive is written there.
  QDir().mkpath(QFileInfo(archive).absolutePath());
  answers << archive;
  // N11 opens the backup window; ToolButton1Click takes the queued archive path and BitBtn1Click
  // writes the archive.
  form->findChild<QAction *>(u"N11"_qs)->trigger();
  backup_form->ToolButton1Click();
  backup_form->BitBtn1Click();
  ASSERT_TRUE(dialogs.texts().last().startsWith(u"数据备份成功!"_qs)) << dialogs.texts().join(u'|').toStdString();
  backup_form->close();
  // The class is renamed after the backup, so a successful restore has to bring back the older
  // name, not leave the current one.
  DM->kaibanjihua_table->first();
  DM->kaibanjihua_table->edit();
  DM->kaibanjihua_table->setValue(u"班次名称"_qs, u"备份后改的名"_qs);
  DM->kaibanjihua_table->post();
  form->updateStatusText();
  ASSERT_TRUE(form->statusPanel(0)->text().contains(u"备份后改的名"_qs));

  // 数据恢复: choose, verify, restore.
  answers << archive;
  form->findChild<QAction *>(u"N12"_qs)->trigger();
  Trestore_form *w = restore_form;
  ASSERT_TRUE(w->isVisible());
  QTest::mouseClick(w->ToolButton1, Qt::LeftButton);
  EXPECT_EQ(requests.last().kind, Dialogs::FileRequest::Open);
  ASSERT_EQ(w->files_list->topLevelItemCount(), 1);
  EXPECT_EQ(w->files_list->topLevelItem(0)->text(3), u"完整"_qs);
  EXPECT_EQ(w->title_label->text(), u"数据库备份日期:2026-12-12"_qs);
  EXPECT_TRUE(w->result_label->text().startsWith(u"备份完整"_qs));
  ASSERT_TRUE(w->database_button->isEnabled());
  // Earlier messages are cleared so that exactly two remain afterwards: the Yes/No confirmation,
  // answered Yes, and then the result message.
  dialogs.clearAsked();
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->database_button, Qt::LeftButton);
  ASSERT_EQ(dialogs.asked().size(), 2u) << dialogs.texts().join(u'|').toStdString();
  EXPECT_EQ(dialogs.asked()[0].buttons, Dialogs::Yes | Dialogs::No);
  EXPECT_TRUE(dialogs.texts()[1].startsWith(u"数据库已从备份恢复!"_qs));
  // This reads the database file directly; the checks below test what the open windows show from
  // memory.
  EXPECT_EQ(db.scalar(u"SELECT 班次名称 FROM 开班计划"_qs).toString(), u"备份时的班"_qs);
  // Every window shows the restored file at once.
  EXPECT_EQ(DM->kaibanjihua_table->asString(u"班次名称"_qs), u"备份时的班"_qs);
  EXPECT_TRUE(form->statusPanel(0)->text().contains(u"备份时的班"_qs)) << form->statusPanel(0)->text().toStdString();
  EXPECT_TRUE(stuinf_form->banji_label->text().contains(u"备份时的班"_qs));
  EXPECT_EQ(kaibanjihua_form->Label7->text(), u"共开了1个班次"_qs);
  // And it goes on working: an enrolment is stored in the restored file.
  DM->stuinf_table->append();
  DM->stuinf_table->setValue(u"姓名"_qs, u"恢复后"_qs);
  DM->stuinf_table->setValue(u"电话"_qs, u"1"_qs);
  DM->stuinf_table->post();
  // The new row is read back from the file, so this proves the append went into the restored
  // database.
  EXPECT_EQ(db.scalar(u"SELECT 参加班次 FROM 学员基本信息 WHERE 姓名='恢复后'"_qs).toString(), u"备份时的班"_qs);
}

TEST_F(RestoreWindowTest, AVolumeElsewhereIsAskedForAndDamageIsSaid) {
  // Two million letters from a fixed seed give the same content on every run, and it is far larger
  // than the 600000-byte volume limit, so the archive spans more than one volume.
  QByteArray content(2'000'000, '\0');
  QRandomGenerator g(5);
  for (char &c : content)
    c = char('a' + g.bounded(26));
  const QString src = db.dir.filePath(u"src/名单.dat"_qs);
  QDir().mkpath(QFileInfo(src).absolutePath());
  {
    QFile f(src);
    f.open(QIODevice::WriteOnly);
    f.write(content);
  }
  TBackupFile writer;
  writer.MaxSize = 600000;
  // Agrees to every request for a new volume, so the backup continues without stopping.
  writer.OnNeedDisk = [](TBackupFile &, quint16, bool &go) { go = true; };
  const QString archive = db.dir.filePath(u"disk/名单.bck"_qs);
  QDir().mkpath(QFileInfo(archive).absolutePath());
  ASSERT_TRUE(writer.Backup({src}, archive));
  // The second volume is on another "disk".
  const QString elsewhere = db.dir.filePath(u"other"_qs);
  QDir().mkpath(elsewhere);
  // Moving volume 2 into another folder makes the restore window ask where it is; the second
  // queued answer, given to a folder request, points there.
  ASSERT_TRUE(QFile::rename(db.dir.filePath(u"disk/名单.002"_qs), elsewhere + u"/名单.002"_qs));

  answers << archive << elsewhere;
  form->findChild<QAction *>(u"N12"_qs)->trigger();
  Trestore_form *w = restore_form;
  dialogs.clearAsked();
  QTest::mouseClick(w->ToolButton1, Qt::LeftButton);
  ASSERT_FALSE(dialogs.asked().empty());
  EXPECT_TRUE(dialogs.texts()[0].contains(u"第2卷"_qs)) << dialogs.texts().join(u'|').toStdString();
  EXPECT_EQ(requests.last().kind, Dialogs::FileRequest::Folder);
  EXPECT_EQ(w->files_list->topLevelItem(0)->text(3), u"完整"_qs) << w->result_label->text().toStdString()
                                                                 << dialogs.texts().join(u'|').toStdString();
  // Restored to a folder, with its date.
  const QString out = db.dir.filePath(u"out"_qs);
  QDir().mkpath(out);
  // Restoring reads the volumes again, so both the output folder and the folder holding volume 2
  // are queued once more.
  answers << out << elsewhere;
  QTest::mouseClick(w->folder_button, Qt::LeftButton);
  QFile back(out + u"/名单.dat"_qs);
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(back.readAll(), content);
  EXPECT_EQ(FileServices::dosDateTime(out + u"/名单.dat"_qs), FileServices::dosDateTime(src));

  // Without the second volume the window says which one is missing, and the
  // database cannot be restored from it.
  answers << archive;
  dialogs.clearAsked();
  // The prompt for volume 2 is cancelled, so the check must report that volume as missing and mark
  // the entry as not 完整.
  dialogs.answer(Dialogs::Cancel);
  QTest::mouseClick(w->ToolButton1, Qt::LeftButton);
  EXPECT_TRUE(w->result_label->text().contains(u"找不到备份的第2卷"_qs)) << w->result_label->text().toStdString();
  EXPECT_NE(w->files_list->topLevelItem(0)->text(3), u"完整"_qs);
  EXPECT_FALSE(w->database_button->isEnabled());
}

TEST_F(RestoreWindowTest, ACutFileIsNeverRestoredAndOnlyADatabaseIsOffered) {
  // Writes the content to src/<name>, backs it up with a default writer into arch/<name>.bck and
  // returns the archive path; the result of Backup is not checked here.
  auto archiveOf = [&](const QString &name, const QByteArray &content) {
    const QString src = db.dir.filePath(u"src/"_qs + name);
    QDir().mkpath(QFileInfo(src).absolutePath());
    QFile f(src);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    f.close();
    TBackupFile writer;
    const QString a = db.dir.filePath(u"arch/"_qs + name + u".bck"_qs);
    QDir().mkpath(QFileInfo(a).absolutePath());
    writer.Backup({src}, a);
    return a;
  };
  QByteArray digits(166'449, '0');
  QRandomGenerator g(3);
  for (char &c : digits)
    c = char('0' + g.bounded(10));
  // A zeroed chunk length: the record ends early where it stands.
  const QString cut = archiveOf(u"list.txt"_qs, digits);
  {
    QFile f(cut);
    f.open(QIODevice::ReadWrite);
    QByteArray b = f.readAll();
    // Offset of the first chunk length: fixed-size fields plus the UTF-8 byte length of the
    // absolute source path, so the offset follows wherever the temporary folder lies.
    int at = 12 + 4 + int(QFileInfo(db.dir.filePath(u"src/list.txt"_qs)).absoluteFilePath().toUtf8().size()) + 4 + 4;
    for (int k = 0; k < 2; ++k)
      at += 4 + std::abs(*reinterpret_cast<const qint32 *>(b.constData() + at));
    b.replace(at, 4, QByteArray(4, '\0'));
    f.seek(0);
    f.write(b);
  }
  answers << cut;
  form->findChild<QAction *>(u"N12"_qs)->trigger();
  Trestore_form *w = restore_form;
  QTest::mouseClick(w->ToolButton1, Qt::LeftButton);
  ASSERT_EQ(w->files_list->topLevelItemCount(), 1);
  EXPECT_NE(w->files_list->topLevelItem(0)->text(3), u"完整"_qs);
  QApplication::setActiveWindow(w);
  expectOneRound(w, w->ToolButton1);
  EXPECT_FALSE(w->database_button->isEnabled()); // a text file is never offered as the database
  EXPECT_FALSE(w->result_label->text().contains(u"可以用其中"_qs)) << w->result_label->text().toStdString();
  const QString out = db.dir.filePath(u"out"_qs);
  QDir().mkpath(out);
  answers << out;
  dialogs.clearAsked();
  QTest::mouseClick(w->folder_button, Qt::LeftButton);
  // Only one message appears, and it must not say the file was restored; the output folder, hidden
  // files included, stays empty, so no partial file is left behind.
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_FALSE(dialogs.texts()[0].contains(u"已恢复"_qs)) << dialogs.texts()[0].toStdString();
  EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());

  // A file named like the database that is not one: refused, with the archive
  // named and another backup suggested, not the menu the user is in.
  const QString fake = archiveOf(u"vindero.mdb"_qs, "not a database at all");
  answers << fake;
  QTest::mouseClick(w->ToolButton1, Qt::LeftButton);
  ASSERT_TRUE(w->database_button->isEnabled());
  dialogs.clearAsked();
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->database_button, Qt::LeftButton);
  ASSERT_EQ(dialogs.asked().size(), 2u);
  // The second message is the result shown after the Yes confirmation.
  const QString said = dialogs.texts()[1];
  EXPECT_TRUE(said.contains(QFileInfo(fake).fileName())) << said.toStdString();
  EXPECT_TRUE(said.contains(u"换一份备份"_qs)) << said.toStdString();
  EXPECT_FALSE(said.contains(u"菜单“数据恢复”"_qs)) << said.toStdString();
}

} // namespace
