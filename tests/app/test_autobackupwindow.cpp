// Automatic backups in the running program: set in 系统设置 → 自动备份, taken
// at the first start of a day and after the hours set (the program's clock),
// shown in the status bar, offered at exit, said once when the drive is not
// there, and on a server the server's data as a database file.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "backup/archivereader.h"
#include "backup/autobackupform.h"
#include "backup/restore.h"
#include "data/datamodule.h"
#include "testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "platform/settings.h"
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class AutoBackupWindowTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    AppSettings().remove(QStringLiteral("autobackup"));
    db.exec(u"INSERT INTO 学校列表 VALUES('一中')"_qs);
    folder = db.dir.filePath(u"usb"_qs);
    QDir().mkpath(folder);
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->show();
  }
  QStringList archives() const { return QDir(folder).entryList({u"tessaly-*.bck"_qs}, QDir::Files, QDir::Name); }
  // 系统设置 → 自动备份, shown.
  Tautobackup_form *openSettings() {
    Dialogs::setModalRunner([](QDialog *d) {
      d->show();
      return 0;
    });
    form->findChild<QAction *>(u"N31"_qs)->trigger();
    Dialogs::setModalRunner(nullptr);
    return form->findChild<Tautobackup_form *>(u"autobackup_form"_qs);
  }
  // Sets the window's fields as a user does, and OK.
  void configure(bool atStart, int hours, bool atExit) {
    Tautobackup_form *w = openSettings();
    ASSERT_TRUE(w && w->isVisible());
    w->folder_edit->setText(folder);
    w->start_check->setChecked(atStart);
    w->exit_check->setChecked(atExit);
    w->hours_edit->setValue(hours);
    // No interval reads as what it means: no backups while running.
    if (hours == 0) {
      EXPECT_EQ(w->hours_edit->text(), u"不自动"_qs);
    }
    QTest::mouseClick(w->ok_button, Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
  }
  // What the program does as it starts, and what the minute's timer asks;
  // the backup either takes is waited for.
  void startAgain() {
    autobackup_runner->started();
    autobackup_runner->wait();
  }
  void checkTheHours() {
    autobackup_runner->check();
    autobackup_runner->wait();
  }
  TempDb db{GetParam()};
  FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(8, 0))};
  DialogScript dialogs;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
  QString folder;
};

TEST_P(AutoBackupWindowTest, TakenWhenDueShownAndOfferedAtExit) {
  configure(true, 3, false);
  EXPECT_EQ(AutoBackup::load().folder, folder);
  // The first start of the day takes one; the status bar says when.
  startAgain();
  ASSERT_EQ(archives(), QStringList{u"tessaly-20261213-080000.bck"_qs}) << dialogs.texts().join(u'|').toStdString();
  EXPECT_EQ(form->statusPanel(3)->text(), u"上次备份：2026-12-13 08:00"_qs);
  // The archive holds the database, whole, under its fixed name.
  ArchiveReader r(QDir(folder).filePath(archives()[0]));
  ASSERT_TRUE(Restore::verify(r));
  const QString out = db.dir.filePath(u"out.mdb"_qs);
  Restore::extract(QDir(folder).filePath(archives()[0]), 0, out);
  Connection c;
  c.open(out);
  Statement s(c, u"SELECT 学校 FROM 学校列表"_qs);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column(0).toString(), u"一中"_qs);

  // A second start the same day: none. Three hours on: one.
  startAgain();
  EXPECT_EQ(archives().size(), 1);
  clock.set(QDateTime(QDate(2026, 12, 13), QTime(10, 59)));
  checkTheHours();
  EXPECT_EQ(archives().size(), 1);
  clock.set(QDateTime(QDate(2026, 12, 13), QTime(11, 0)));
  checkTheHours();
  EXPECT_EQ(archives().size(), 2);
  EXPECT_TRUE(dialogs.asked().empty()) << dialogs.texts().join(u'|').toStdString(); // quietly, while all is well

  // Two days later, at exit: offered, one key takes it.
  clock.set(QDateTime(QDate(2026, 12, 15), QTime(18, 0)));
  dialogs.answer(Dialogs::Yes); // 确实要退出本系统!
  dialogs.answer(Dialogs::Yes); // 现在备份吗?
  form->close();
  ASSERT_EQ(dialogs.asked().size(), 2u) << dialogs.texts().join(u'|').toStdString();
  EXPECT_TRUE(dialogs.texts()[1].contains(u"超过一天"_qs)) << dialogs.texts()[1].toStdString();
  EXPECT_EQ(archives().size(), 3);
}

// A start of the day while the backup at the first start is not set up is
// no first start for it: set up later that day, the next start takes one.
TEST_P(AutoBackupWindowTest, TheFirstStartIsNotedOnlyWhenItsBackupWasDue) {
  startAgain(); // the morning's start: nothing set up yet
  EXPECT_TRUE(archives().isEmpty());
  EXPECT_FALSE(AutoBackup::lastStartDay().isValid());
  clock.set(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
  configure(true, 0, false);
  startAgain(); // the first start since it was set up
  EXPECT_EQ(archives(), QStringList{u"tessaly-20261213-100000.bck"_qs}) << dialogs.texts().join(u'|').toStdString();
  EXPECT_EQ(AutoBackup::lastStartDay(), QDate(2026, 12, 13));
  startAgain(); // and that was the day's
  EXPECT_EQ(archives().size(), 1);
  clock.set(QDateTime(QDate(2026, 12, 14), QTime(8, 0)));
  startAgain();
  EXPECT_EQ(archives().size(), 2);
}

// An archive of ours that no longer reads back whole is named in the status
// bar, and is not counted among those kept; once it is gone, the bar says so.
TEST_P(AutoBackupWindowTest, ADamagedArchiveIsToldInTheStatusBar) {
  configure(false, 0, true);
  AutoBackup::Settings s = AutoBackup::load();
  s.keep = 1;
  AutoBackup::save(s);
  ASSERT_TRUE(autobackup_runner->takeNow());
  autobackup_runner->wait();
  ASSERT_EQ(archives().size(), 1);
  const QString first = QDir(folder).filePath(archives()[0]);
  {
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() / 2);
  }
  clock.set(QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
  ASSERT_TRUE(autobackup_runner->takeNow());
  autobackup_runner->wait();
  EXPECT_EQ(archives().size(), 2); // the damaged one stays beside the one kept
  const QString said = form->statusPanel(3)->text();
  EXPECT_TRUE(said.startsWith(u"上次备份：2026-12-13 09:00"_qs)) << said.toStdString();
  EXPECT_TRUE(said.contains(u"1个备份已损坏"_qs)) << said.toStdString();
  EXPECT_TRUE(said.contains(QFileInfo(first).fileName())) << said.toStdString();
  EXPECT_TRUE(dialogs.asked().empty()) << dialogs.texts().join(u'|').toStdString();
  QFile::remove(first);
  EXPECT_EQ(AutoBackupRunner::statusText(), u"上次备份：2026-12-13 09:00"_qs);
}

TEST_P(AutoBackupWindowTest, AMissingDriveIsSaidOnceAndTheExitGoesOn) {
  configure(false, 0, true);
  QDir(folder).removeRecursively(); // the stick was taken out
  dialogs.clearAsked();
  dialogs.answer(Dialogs::Yes); // 确实要退出本系统!
  form->close();
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(dialogs.asked().size(), 2u) << dialogs.texts().join(u'|').toStdString();
  EXPECT_TRUE(dialogs.texts()[1].contains(u"不存在"_qs)) << dialogs.texts()[1].toStdString();
  EXPECT_EQ(form->statusPanel(3)->text(), u"还没有经过校验的备份"_qs);
}

TEST_P(AutoBackupWindowTest, TheSettingsWindowsKeyboardRoundComesBack) {
  Tautobackup_form *w = openSettings();
  ASSERT_TRUE(w && w->isVisible());
  QApplication::setActiveWindow(w);
  const QList<QWidget *> fields{w->folder_edit, w->folder_button, w->exit_check, w->start_check,
                                w->hours_edit,  w->keep_edit,     w->level_combo};
  expectOneRound(w, w->folder_edit, fields);
  // A folder left empty with a time chosen is said, and nothing is saved.
  w->folder_edit->clear();
  w->exit_check->setChecked(true);
  QTest::mouseClick(w->ok_button, Qt::LeftButton);
  EXPECT_EQ(dialogs.texts().last(), u"请选择备份文件夹!"_qs);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(AutoBackup::load().atExit);
}

INSTANTIATE_TEST_SUITE_P(Engines, AutoBackupWindowTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return info.param == Engine::SQLite ? "File" : "Server"; });

} // namespace
