// Automatic backups: when one is due (with the program's clock), an archive
// counted only once read back whole, the rotation among foreign files and a
// damaged archive of ours, a missing folder and a full disk.
#include "backup/archivereader.h"
#include "backup/autobackup.h"
#include "data/snapshot.h"
#include "platform/fileservices.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include "platform/settings.h"
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class AutoBackupTest : public ::testing::Test {
protected:
  void SetUp() override {
    AppSettings().remove(QStringLiteral("autobackup"));
    folder = db.dir.filePath(u"drive"_qs);
    QDir().mkpath(folder);
    s.folder = folder;
    s.atExit = true;
  }
  AutoBackup::Outcome take(const QDateTime &when) {
    return AutoBackup::take(s, db.path, [this](const QString &target) { Snapshot::take(db.path, target); }, when);
  }
  QStringList files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
  TempDb db;
  QString folder;
  AutoBackup::Settings s;
};

TEST_F(AutoBackupTest, WhenABackupIsDue) {
  const QDateTime morning(QDate(2026, 12, 13), QTime(8, 0));
  s.atFirstStart = true;
  EXPECT_TRUE(AutoBackup::dueAtStart(s, morning.date()));
  AutoBackup::noteStart(morning.date());
  EXPECT_FALSE(AutoBackup::dueAtStart(s, morning.date())); // the second start of the day
  EXPECT_TRUE(AutoBackup::dueAtStart(s, morning.date().addDays(1)));
  s.atFirstStart = false;
  EXPECT_FALSE(AutoBackup::dueAtStart(s, morning.date().addDays(1)));
  // Every three hours while running, from the last one taken.
  s.everyHours = 3;
  EXPECT_FALSE(AutoBackup::dueWhileRunning(s, morning.addSecs(2 * 3600 + 3599), morning));
  EXPECT_TRUE(AutoBackup::dueWhileRunning(s, morning.addSecs(3 * 3600), morning));
  s.folder.clear(); // no folder: nothing is ever due
  EXPECT_FALSE(AutoBackup::dueWhileRunning(s, morning.addDays(1), morning));
  // The offer at exit: none taken yet, or the last one older than a day.
  EXPECT_TRUE(AutoBackup::worthOfferingAtExit(morning));
  AutoBackup::setLastVerified(morning, u"x"_qs);
  EXPECT_FALSE(AutoBackup::worthOfferingAtExit(morning.addSecs(23 * 3600)));
  EXPECT_TRUE(AutoBackup::worthOfferingAtExit(morning.addSecs(25 * 3600)));
}

TEST_F(AutoBackupTest, AnArchiveCountsOnlyOnceReadBackWhole) {
  db.exec(u"INSERT INTO 学校列表 VALUES('一中')"_qs);
  const QDateTime when(QDate(2026, 12, 13), QTime(9, 30, 5));
  const AutoBackup::Outcome o = take(when);
  ASSERT_TRUE(o.ok) << o.message.toStdString();
  EXPECT_EQ(o.archive, QDir(folder).filePath(u"tessaly-20261213-093005.bck"_qs));
  EXPECT_EQ(files(), QStringList{u"tessaly-20261213-093005.bck"_qs}); // nothing half written beside it
  EXPECT_EQ(int(QFileInfo(o.archive).permissions() & (QFile::ReadGroup | QFile::ReadOther)) != 0,
            (FileServices::userFileMode() & 044) != 0); // the user's ordinary permissions
  ArchiveReader r(o.archive);
  ASSERT_TRUE(r.read());
  EXPECT_EQ(r.entries()[0].name, QFileInfo(db.path).absoluteFilePath().toLower());

  // A snapshot that fails, or an archive that does not read back whole, is
  // no backup: said once, nothing left under our names.
  const AutoBackup::Outcome failed = AutoBackup::take(
      s, db.path, [](const QString &target) {
        QFile f(target);
        f.open(QIODevice::WriteOnly);
        throw EUserError(u"副本失败"_qs);
      },
      when.addSecs(60));
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.message.startsWith(u"自动备份没有完成"_qs)) << failed.message.toStdString();
  EXPECT_EQ(files(), QStringList{u"tessaly-20261213-093005.bck"_qs});
  // Written, then damaged on the drive before it is read back.
  const AutoBackup::Outcome damaged = AutoBackup::take(
      s, db.path, [this](const QString &target) { Snapshot::take(db.path, target); }, when.addSecs(120),
      [](const QString &archive) {
        QFile f(archive);
        f.open(QIODevice::ReadWrite);
        f.seek(f.size() / 2);
        f.write("\xff\xff\xff\xff");
      });
  EXPECT_FALSE(damaged.ok);
  EXPECT_TRUE(damaged.message.contains(u"读回时不完整"_qs)) << damaged.message.toStdString();
  EXPECT_EQ(files(), QStringList{u"tessaly-20261213-093005.bck"_qs});
}

TEST_F(AutoBackupTest, RotationRemovesOnlyOurOldestAndNeverTheNewestVerified) {
  // Foreign files and names almost ours: never touched.
  const QStringList foreign{u"notes.txt"_qs, u"tessaly-2026.bck"_qs, u"other-20261201-080000.bck"_qs,
                            u"tessaly-20261201-080000.bck.bak"_qs};
  for (const QString &f : foreign) {
    QFile x(QDir(folder).filePath(f));
    x.open(QIODevice::WriteOnly);
    x.write("not ours");
  }
  // Five whole archives of ours, then three newer ones damaged on the drive
  // (bytes changed in the middle, cut short, emptied).
  s.keep = 100;
  QStringList ours;
  for (int day = 1; day <= 8; ++day) {
    const AutoBackup::Outcome o = take(QDateTime(QDate(2026, 12, day), QTime(8, 0)));
    ASSERT_TRUE(o.ok) << o.message.toStdString();
    ours << QFileInfo(o.archive).fileName();
  }
  const std::function<void(QFile &)> damage[] = {
      [](QFile &f) {
        f.seek(f.size() / 2);
        f.write("\xff\xff\xff\xff");
      },
      [](QFile &f) { f.resize(f.size() / 2); },
      [](QFile &f) { f.resize(0); },
  };
  QStringList damaged;
  for (int i = 0; i < 3; ++i) {
    QFile f(QDir(folder).filePath(ours[5 + i]));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    damage[i](f);
    damaged << f.fileName();
  }
  s.keep = 3;
  const AutoBackup::Outcome o = take(QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
  ASSERT_TRUE(o.ok) << o.message.toStdString();
  // Three whole ones kept, the new one among them; a damaged one stands in
  // for none of them, and is neither removed nor counted: it is told.
  QStringList expected = foreign + QStringList{ours[3], ours[4]} + QStringList{ours[5], ours[6], ours[7]} +
                         QStringList{QFileInfo(o.archive).fileName()};
  expected.sort();
  EXPECT_EQ(files(), expected);
  EXPECT_EQ(o.removed, (QStringList{QDir(folder).filePath(ours[0]), QDir(folder).filePath(ours[1]),
                                    QDir(folder).filePath(ours[2])}));
  EXPECT_EQ(o.damaged, damaged);
  for (const QString &name : {ours[3], ours[4], QFileInfo(o.archive).fileName()})
    EXPECT_TRUE(ArchiveReader(QDir(folder).filePath(name)).read()) << name.toStdString();
  // With only one to keep and the newest verified older than the others,
  // the verified one stays.
  const AutoBackup::Rotation r = AutoBackup::rotate(folder, 1, QDir(folder).filePath(ours[3]));
  EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(ours[3])));
  EXPECT_FALSE(r.removed.contains(QDir(folder).filePath(ours[3])));
  EXPECT_EQ(r.damaged, damaged);
  for (const QString &f : foreign)
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(f))) << f.toStdString();
}

TEST_F(AutoBackupTest, AMissingDriveAndAFullDiskAreSaidAndLeaveNothing) {
  s.folder = db.dir.filePath(u"not-plugged-in"_qs);
  const AutoBackup::Outcome missing = take(QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.message.contains(u"不存在"_qs)) << missing.message.toStdString();
  // A disk that fills up while the archive is written: files may grow no
  // further than 64 KiB in this process for the moment.
  s.folder = folder;
  db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
          "INSERT INTO 学校列表 SELECT printf('%0200d', i) FROM n"_qs);
  const QString copy = db.dir.filePath(u"copy.mdb"_qs);
  Snapshot::take(db.path, copy); // the copy is made before the limit
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  s.level = 1; // clNone: the archive is as big as the database
  const AutoBackup::Outcome full =
      AutoBackup::take(s, db.path, [&](const QString &target) { // no byte written for the copy
        ::link(QFile::encodeName(copy).constData(), QFile::encodeName(target).constData());
      }, QDateTime(QDate(2026, 12, 13), QTime(9, 5)));
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_FALSE(full.ok);
  EXPECT_TRUE(full.message.contains(u"磁盘已满"_qs)) << full.message.toStdString();
  EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();
}

} // namespace
