// The archive reader, verify and restore: round trips through the writer at
// every level and across volumes, every kind of damaged or hostile archive
// told apart, and a restore that never leaves half a database.
#include "backup/archivereader.h"
#include "backup/backup.h"
#include "backup/restore.h"
#include "data/schema.h"
#include "data/snapshot.h"
#include "platform/fileservices.h"
#include "archivebytes.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// ArchiveTest supplies the writer `w`, backup() and the path helpers. This fixture adds a recorder
// for any message box raised during a verify or a restore.
class RestoreTest : public ArchiveTest {
protected:
  DialogScript dialogs;
};

TEST_F(RestoreTest, RoundTripsAtEveryLevelAndAcrossVolumes) {
  // 3000000 incompressible bytes plus 500000 text bytes give between 2800000 and 4200000 stored
  // bytes at every level. With 1400000-byte volumes that always means exactly 3 volumes.
  const QByteArray big = randomBytes(3'000'000, 7) + textBytes(500'000);
  const QString one = path(u"src/Vindero.MDB"_qs), two = path(u"src/空.txt"_qs), three = path(u"src/名单.txt"_qs);
  writeFile(one, big);
  writeFile(two, {});
  // 16385 bytes is one byte over 16384, so this file needs two chunks, the second holding a single
  // byte.
  writeFile(three, textBytes(16385));
  // Four levels times two volume settings give eight archives, and each one is verified and then
  // extracted.
  for (TCompressionLevel level : {clFastest, clNone, clDefault, clMax}) {
    for (qint32 maxSize : {0, 1400000}) {
      SCOPED_TRACE(QStringLiteral("level %1, volumes of %2").arg(level).arg(maxSize).toStdString());
      w.CompressionLevel = level;
      w.MaxSize = maxSize;
      w.BackupTitle = u"数据库备份日期:2026-12-12"_qs;
      const QString a = backup({one, two, three});
      ArchiveReader r(a);
      ASSERT_TRUE(Restore::verify(r)) << (r.problem() ? r.problem()->message.toStdString() : "");
      EXPECT_EQ(r.title(), u"数据库备份日期:2026-12-12"_qs);
      EXPECT_EQ(r.fileCount(), 3);
      ASSERT_EQ(r.entries().size(), 3);
      EXPECT_EQ(r.entries()[0].name.toStdString(), QFileInfo(one).absoluteFilePath().toLower().toStdString());
      EXPECT_EQ(r.entries()[0].size, big.size());
      EXPECT_EQ(r.entries()[0].dosDate, FileServices::dosDateTime(one));
      EXPECT_EQ(r.volumes().size(), maxSize ? 3 : 1);
      const QString out = path(u"extracted"_qs);
      QDir(out).removeRecursively();
      QDir().mkpath(out);
      EXPECT_EQ(Restore::extractAll(a, out).size(), 3);
      // Entry names are lowercased paths, so the file extracts under its lowercase base name.
      EXPECT_EQ(fileBytes(out + u"/vindero.mdb"_qs), big);
      EXPECT_EQ(fileBytes(out + u"/空.txt"_qs), QByteArray());
      EXPECT_EQ(fileBytes(out + u"/名单.txt"_qs), textBytes(16385));
      // DOS timestamps store seconds in steps of two, so the check compares halved seconds.
      EXPECT_EQ(QFileInfo(out + u"/vindero.mdb"_qs).lastModified().toSecsSinceEpoch() / 2,
                QFileInfo(one).lastModified().toSecsSinceEpoch() / 2); // the date set back, to DOS's two seconds
    }
  }
}

TEST_F(RestoreTest, ParallelWriterGivesTheBytesOfASingleThread) {
  const QString src = path(u"src/mixed.bin"_qs);
  writeFile(src, textBytes(700'000) + randomBytes(300'000, 3) + textBytes(100));
  QList<QPair<QString, int>> events[2];
  QByteArray archives[2];
  // Index 0 holds the single-thread run and index 1 the threads=0 run; the archive and the
  // progress sequence must match byte for byte.
  for (int threads : {1, 0}) {
    w.CompressionThreads = threads;
    w.MaxSize = 400000;
    w.OnProgress = [&, threads](TBackupFile &, const QString &f, TPercentage p, bool &) {
      events[threads == 0] << qMakePair(f, int(p));
    };
    const QString a = backup({src}, QStringLiteral("out/t%1.bck").arg(threads));
    // A 400000-byte limit splits this data into three volumes; they are concatenated so one
    // comparison covers all of them.
    archives[threads == 0] = fileBytes(a) + fileBytes(ArchiveReader::volumeName(a, 2)) +
                             fileBytes(ArchiveReader::volumeName(a, 3));
  }
  EXPECT_EQ(archives[0], archives[1]);
  EXPECT_EQ(events[0], events[1]);
  // More than 60 events shows progress is reported per chunk, not once per file.
  EXPECT_GT(events[0].size(), 60);
}

TEST_F(RestoreTest, DamagedForeignAndHostileArchivesAreToldApart) {
  const QString src = path(u"src/data.bin"_qs);
  writeFile(src, digits(100'000, 11));
  w.MaxSize = 0;
  const QString good = backup({src}, u"good/a.bck"_qs);
  const QByteArray g = fileBytes(good);
  // 90000 random bytes over 40000-byte volumes need at least three volumes, so volume 2 exists and
  // can be deleted.
  w.MaxSize = 40000;
  writeFile(path(u"src/big.bin"_qs), randomBytes(90'000, 5));
  const QString multi = backup({path(u"src/big.bin"_qs)}, u"multi/m.bck"_qs);

  const QByteArray okChunk = deflated(textBytes(100));
  struct Case {
    const char *what;
    std::function<QString()> make; // the first volume's path
    ArchiveReader::Fault fault;
    const char16_t *says;
  };
  int n = 0;
  auto file = [&](const QByteArray &b) {
    // Each damaged archive gets its own numbered file, so no case overwrites another's input.
    const QString p = path(QStringLiteral("bad/%1.bck").arg(++n));
    writeFile(p, b);
    return p;
  };
  const Case cases[] = {
      {"a missing volume", [&] { QFile::remove(ArchiveReader::volumeName(multi, 2)); return multi; },
       ArchiveReader::Fault::MissingVolume, u"找不到备份的第2卷"},
      {"a truncated volume", [&] { return file(g.left(g.size() - 5000)); }, ArchiveReader::Fault::TruncatedVolume,
       u"截断"},
      {"a damaged chunk",
       [&] {
         QByteArray b = g;
         // Flipping bits in the middle of the only file damages a compressed chunk while the
         // structure around it stays intact.
         b[b.size() / 2] = char(b[b.size() / 2] ^ 0x55);
         return file(b);
       },
       ArchiveReader::Fault::DamagedChunk, u"数据块已损坏"},
      {"no end marker (a cancelled backup)", [&] { return file(g.left(g.size() - 4)); },
       ArchiveReader::Fault::NoEndMarker, u"没有结束标记"},
      {"the header alone", [&] { return file(header()); }, ArchiveReader::Fault::NoEndMarker, u"没有结束标记"},
      {"not an archive: text", [&] { return file("这不是备份文件，只是一段文字。\n"); }, ArchiveReader::Fault::NotAnArchive,
       u"不是备份文件"},
      {"not an archive: random bytes", [&] { return file(randomBytes(5000, 9)); }, ArchiveReader::Fault::NotAnArchive,
       u"不是备份文件"},
      {"not an archive: a database", [&] {
         TempDb db;
         return file(fileBytes(db.path));
       },
       ArchiveReader::Fault::NotAnArchive, u"不是备份文件"},
      {"a negative title length", [&] { return file(le32(-5) + QByteArray(100, 'x')); },
       ArchiveReader::Fault::NotAnArchive, u"不是备份文件"},
      {"a name of 2 GB", [&] { return file(header() + le32(0x7fffffff) + "abc"); }, ArchiveReader::Fault::NotAnArchive,
       u"不是备份文件"},
      {"a name length past the end",
       [&] { return file(header() + record("/a") + "EC2" + QByteArray(1, '\0') + le32(0) + le32(9999) + "/b"); },
       ArchiveReader::Fault::BadStructure, u"文件名长度"},
      {"a chunk length past the end",
       [&] { return file(header() + record("/a") + "EC2" + QByteArray(1, '\0') + le32(9000) + "xyz"); },
       ArchiveReader::Fault::TruncatedVolume, u"截断"},
      {"a chunk length beyond 16384",
       [&] { return file(header() + record("/a") + "EC2" + QByteArray(1, '\0') + le32(-2000000000) + "xyz"); },
       ArchiveReader::Fault::DamagedChunk, u"超出范围"},
      {"a chunk that inflates to more than 16384 bytes",
       [&] { return file(header() + record("/a") + "EC2" + QByteArray(1, '\0') + deflated(textBytes(20000)) + le32(0) + le32(0)); },
       ArchiveReader::Fault::DamagedChunk, u"超过16384字节"},
      {"NEXT:DISK where a file record should be",
       [&] { return file(header() + le32(12) + "NEXT:DISK002"); }, ArchiveReader::Fault::BadStructure, u"换卷记录"},
      {"NEXT:DISK naming the wrong volume",
       [&] {
         return file(header() + record("/a") + "EC2" + QByteArray(1, '\0') + okChunk + le32(0) + le32(12) + "NEXT:DISK007");
       },
       ArchiveReader::Fault::BadStructure, u"换卷记录"},
      {"no segment marker", [&] { return file(header() + record("/a") + "XYZ!" + le32(0) + le32(0)); },
       ArchiveReader::Fault::NotAnArchive, u"不是备份文件"},
      {"bytes after the end marker", [&] { return file(g + "junk"); }, ArchiveReader::Fault::BadStructure,
       u"结束标记之后"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QString first = c.make();
    ArchiveReader r(first);
    EXPECT_FALSE(Restore::verify(r));
    ASSERT_TRUE(r.problem().has_value());
    EXPECT_EQ(r.problem()->fault, c.fault) << r.problem()->message.toStdString();
    EXPECT_TRUE(r.problem()->message.contains(QString::fromUtf16(c.says))) << r.problem()->message.toStdString();
    // Faults found inside the data must say where (偏移, "offset"). A foreign file or a missing
    // volume has no position to report.
    if (c.fault != ArchiveReader::Fault::NotAnArchive && c.fault != ArchiveReader::Fault::MissingVolume) {
      EXPECT_TRUE(r.problem()->message.contains(u"偏移"_qs)) << r.problem()->message.toStdString();
    }
    // A record the damage falls in is not whole, and is not extracted: an
    // existing file of that name stays as it was.
    for (int i = 0; i < r.entries().size(); ++i) {
      if (r.entries()[i].whole)
        continue;
      writeFile(path(u"bad/out.bin"_qs), "before");
      EXPECT_THROW(Restore::extract(first, i, path(u"bad/out.bin"_qs)), EUserError);
      EXPECT_EQ(fileBytes(path(u"bad/out.bin"_qs)), QByteArray("before"));
    }
  }
  // What a cancelled backup holds up to its end is still readable.
  const QString cutPath = file(g.left(g.size() - 4));
  ArchiveReader cut(cutPath);
  Restore::verify(cut);
  ASSERT_EQ(cut.entries().size(), 1);
  EXPECT_TRUE(cut.entries()[0].whole);
  Restore::extract(cutPath, 0, path(u"bad/cut.bin"_qs));
  EXPECT_EQ(fileBytes(path(u"bad/cut.bin"_qs)), digits(100'000, 11));
}

// The release and reopen callbacks only count their calls, so a test can check whether a restore
// let go of the database file.
class DatabaseRestoreTest : public RestoreTest {
protected:
  void SetUp() override {
    RestoreTest::SetUp();
    // This row exists at backup time, so a restore can be recognised by finding exactly this
    // school.
    db.exec(u"INSERT INTO 学校列表 VALUES('备份时的学校')"_qs);
  }
  QString backupDatabase() {
    // A single volume, so the whole archive is one file under db/.
    w.MaxSize = 0;
    return backup({db.path}, u"db/db.bck"_qs);
  }
  QByteArray dbHash() const { return QCryptographicHash::hash(fileBytes(db.path), QCryptographicHash::Sha256); }
  TempDb db;
  int released = 0, reopened = 0;
  std::function<void()> release = [this] { ++released; };
  std::function<void()> reopen = [this] { ++reopened; };
};

TEST_F(DatabaseRestoreTest, RestoreReplacesTheFileAndKeepsASafetyCopy) {
  const QString a = backupDatabase();
  // This row is added after the backup, so the restore must remove it, while the safety copy must
  // keep it.
  db.exec(u"INSERT INTO 学校列表 VALUES('备份后的学校')"_qs);
  const QByteArray before = fileBytes(db.path);
  ArchiveReader r(a);
  ASSERT_TRUE(Restore::verify(r));
  const int index = Restore::databaseRecord(r.entries(), db.path);
  ASSERT_EQ(index, 0);
  // The restore calls release once before it replaces the file and reopen once after, and it
  // returns the path of the safety copy.
  const QString safety = Restore::restoreDatabase(a, index, db.path, {}, release, reopen);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(db.scalar(u"SELECT group_concat(学校) FROM 学校列表"_qs).toString(), u"备份时的学校"_qs);
  EXPECT_EQ(fileBytes(safety), before);
  EXPECT_TRUE(safety.endsWith(u".bak"_qs));
  EXPECT_EQ(QFileInfo(safety).absolutePath(), QFileInfo(db.path).absolutePath());
  // Nothing of the program's own is left beside it.
  for (const QString &f : QDir(QFileInfo(db.path).absolutePath()).entryList(QDir::Files | QDir::Hidden))
    EXPECT_FALSE(f.endsWith(u".tmp"_qs)) << f.toStdString();
}

// A certificate handed out stays in the register whatever backup is
// restored: one issued after the backup, and one voided since, are today's.
TEST_F(DatabaseRestoreTest, ARestoreKeepsTodaysRegisterOfCertificates) {
  const QString row = u"INSERT INTO 证书(证书号,年份,序号,编号,姓名,班次名称,发证日期,作废,补发次数) "
                      "VALUES('TS2026-%1',2026,%2,'S%2','学员%2','电脑班','2026-06-30',0,0)"_qs;
  // Certificate 1 exists at backup time; certificate 2 is issued afterwards, and certificate 1 is
  // then voided.
  db.exec(row.arg(u"000001"_qs).arg(1));
  const QString a = backupDatabase();
  db.exec(row.arg(u"000002"_qs).arg(2));
  db.exec(u"UPDATE 证书 SET 作废 = 1, 作废原因 = '写错' WHERE 序号 = 1"_qs);
  // The restore brings back the backup's school list but keeps today's certificates: both numbers,
  // with the later void flag.
  Restore::restoreDatabase(a, 0, db.path, {}, release, reopen);
  EXPECT_EQ(db.list(u"SELECT 证书号 || ':' || 作废 FROM 证书 ORDER BY 序号"_qs),
            QStringList({u"TS2026-000001:1"_qs, u"TS2026-000002:0"_qs}));
  EXPECT_EQ(db.scalar(u"SELECT group_concat(学校) FROM 学校列表"_qs).toString(), u"备份时的学校"_qs);
  // And the register still refuses a deletion.
  EXPECT_THROW(db.exec(u"DELETE FROM 证书"_qs), EDatabaseError);
}

TEST_F(DatabaseRestoreTest, AFailedRestoreLeavesTheDatabaseByteForByte) {
  const QString a = backupDatabase();
  const QByteArray archive = fileBytes(a);
  struct Case {
    const char *what;
    std::function<QString()> make; // the archive to restore from
    // The default is empty; the cases in the table leave it unset.
    std::function<void()> reopenFails = {};
  };
  // Writes an archive of a fresh temporary database after `change`, giving a database that lacks
  // part of the expected schema.
  auto archiveOf = [&](const QString &name, const std::function<void(TempDb &)> &change) {
    TempDb other;
    change(other);
    TBackupFile writer;
    const QString p = path(u"db/"_qs + name);
    writer.Backup({other.path}, p);
    return p;
  };
  const Case cases[] = {
      {"a damaged archive",
       [&] {
         QByteArray b = archive;
         b[b.size() / 2] = char(b[b.size() / 2] ^ 0x55);
         writeFile(path(u"db/damaged.bck"_qs), b);
         return path(u"db/damaged.bck"_qs);
       }},
      {"an archive of something that is no database",
       [&] {
         writeFile(path(u"db/notes.txt"_qs), "just notes");
         TBackupFile writer;
         writer.Backup({path(u"db/notes.txt"_qs)}, path(u"db/notes.bck"_qs));
         return path(u"db/notes.bck"_qs);
       }},
      {"a database that lacks a table", [&] { return archiveOf(u"lacks.bck"_qs, [](TempDb &d) { d.exec(u"DROP TABLE 支出"_qs); }); }},
      {"a database that is not ours",
       [&] { return archiveOf(u"foreign.bck"_qs, [](TempDb &d) { d.exec(u"DROP TABLE tessaly_access"_qs); }); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray before = dbHash();
    const QString from = c.make();
    // Every case must be rejected before the file is touched: the hash stays the same and release
    // is never called. `released` accumulates, so the check covers all earlier cases too.
    EXPECT_THROW(Restore::restoreDatabase(from, 0, db.path, {}, release, reopen), EUserError);
    EXPECT_EQ(dbHash(), before);
    EXPECT_EQ(released, 0); // found before the program let go of the file
  }
  // The new file is refused once it is in place: the old one goes back.
  const QByteArray before = dbHash();
  int opens = 0;
  try {
    // The first reopen, on the restored file, throws. The restore must put the old file back and
    // reopen a second time, which is why opens ends at 2.
    Restore::restoreDatabase(a, 0, db.path, {}, release, [&] {
      if (++opens == 1)
        throw EUserError(u"打不开"_qs);
    });
    // Reached only if the restore returned normally despite the failed reopen.
    ADD_FAILURE();
  } catch (const EUserError &) {
  }
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(dbHash(), before);
}

TEST_F(DatabaseRestoreTest, AConsistentCopyWhileAnotherProgramWrites) {
  // Another program enrols in a loop, each row its own transaction, while
  // the backup copies the file.
  std::atomic<bool> stop{false};
  std::atomic<int> written{0}, failed{0};
  db.exec(u"CREATE TABLE IF NOT EXISTS 测试(x)"_qs);
  // Each insert is its own transaction, with a short pause between inserts, so commits keep
  // landing while the backup reads.
  std::thread writer([&] {
    Connection c;
    c.open(db.path);
    while (!stop) {
      try {
        c.exec(QStringLiteral("INSERT INTO 学员基本信息(姓名,编号) VALUES('写入者','%1')").arg(written.load()));
        ++written;
      } catch (const EDatabaseError &) {
        ++failed;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  // Waiting for 50 commits sets a floor: the copy must hold at least `before` rows.
  while (written < 50)
    std::this_thread::yield();
  const int before = written;
  // The writer reads a snapshot taken through Snapshot::take instead of the live file; the
  // snapshot must pass integrity_check even with commits in progress.
  w.SourceFor = [&](const QString &p) {
    const QString copy = path(u"snap.db"_qs);
    Snapshot::take(p, copy);
    return copy;
  };
  const QString a = backupDatabase();
  stop = true;
  writer.join();
  // The backup must never block the other writer badly enough to make an insert fail.
  EXPECT_EQ(failed, 0);
  const QString out = path(u"restored.mdb"_qs);
  Restore::extract(a, 0, out);
  Connection c;
  c.open(out);
  Statement check(c, u"PRAGMA integrity_check"_qs);
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.column(0).toString(), u"ok"_qs);
  Statement count(c, u"SELECT count(*) FROM 学员基本信息 WHERE 姓名='写入者'"_qs);
  ASSERT_TRUE(count.step());
  EXPECT_GE(count.column(0).toInt(), before);
}

TEST_F(DatabaseRestoreTest, AKillAtAnyMomentLeavesTheOldFileOrTheNew) {
  // Big enough that the restore takes a while to kill in the middle of.
  {
    Connection c;
    c.open(db.path);
    Transaction tx(c);
    Statement s(c, u"INSERT INTO 支出(支出项目) VALUES(?)"_qs);
    // 40000 rows in one transaction make the file large enough for a kill to land in the middle of
    // a restore.
    for (int i = 0; i < 40000; ++i) {
      s.reset();
      s.bind(1, QStringLiteral("第%1笔支出的说明文字").arg(i));
      s.step();
    }
    tx.commit();
  }
  const QString a = backupDatabase();
  // A change after the backup makes the old and new files differ, so each outcome is recognisable
  // by its hash.
  db.exec(u"UPDATE 学校列表 SET 学校='之后改的学校'"_qs);
  const QByteArray oldBytes = fileBytes(db.path);
  const QByteArray oldHash = dbHash();
  QByteArray newHash;
  {
    const QString out = path(u"new.mdb"_qs);
    Restore::extract(a, 0, out);
    newHash = QCryptographicHash::hash(fileBytes(out), QCryptographicHash::Sha256);
  }
  int sawOld = 0, sawNew = 0;
  for (int delayUs : {0, 2000, 5000, 10000, 20000, 40000, 80000, 200000}) {
    SCOPED_TRACE(delayUs);
    // Each round starts from the old bytes, so every kill happens during a restore of the same
    // data.
    writeFile(db.path, oldBytes);
    const pid_t child = fork();
    if (child == 0) {
      try {
        // The child's no-op callbacks stand in for the program; _exit skips the parent's exit
        // handlers and test teardown inherited through fork.
        Restore::restoreDatabase(a, 0, db.path, {}, [] {}, [] {});
      } catch (...) {
      }
      _exit(0);
    }
    usleep(useconds_t(delayUs));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const QByteArray now = dbHash();
    // Whatever point the kill lands at, the file must be one of the two whole versions, never a
    // mixture.
    EXPECT_TRUE(now == oldHash || now == newHash);
    sawOld += now == oldHash;
    sawNew += now == newHash;
    // The program starts on it, and a left-over temporary file goes.
    Schema::ensureDatabase(db.path);
    Connection c;
    EXPECT_NO_THROW(Schema::openAndCheck(c, db.path));
  }
  EXPECT_GT(sawOld + sawNew, 0);
}

TEST_F(RestoreTest, CommandLineToolVerifiesListsAndExtracts) {
  const QString src = path(u"src/data.bin"_qs);
  writeFile(src, textBytes(50'000));
  const QString a = backup({src});
  // Runs the tool and returns its exit status, decoding its output as UTF-8 when the caller asks
  // for it.
  auto run = [](const QStringList &args, QString *output = nullptr) {
    QByteArray bytes;
    const int status = runArchiveTool(args, &bytes);
    if (output)
      *output = QString::fromUtf8(bytes);
    return status;
  };
  QString text;
  EXPECT_EQ(run({u"verify"_qs, a}, &text), 0);
  EXPECT_TRUE(text.contains(u"备份完整"_qs)) << text.toStdString();
  EXPECT_EQ(run({u"list"_qs, a}, &text), 0);
  EXPECT_TRUE(text.contains(u"data.bin"_qs));
  EXPECT_EQ(run({u"extract"_qs, a, path(u"cli"_qs)}), 0);
  EXPECT_EQ(fileBytes(path(u"cli/data.bin"_qs)), textBytes(50'000));
  QByteArray b = fileBytes(a);
  // Cutting the last 4 bytes removes the end marker: verify exits with 1 and names the fault.
  b.chop(4);
  writeFile(path(u"cut.bck"_qs), b);
  EXPECT_EQ(run({u"verify"_qs, path(u"cut.bck"_qs)}, &text), 1);
  EXPECT_TRUE(text.contains(u"没有结束标记"_qs));
  // With no archive argument the tool exits with 2, which keeps usage errors apart from a failed
  // verify.
  EXPECT_EQ(run({u"verify"_qs}), 2);
}

} // namespace
