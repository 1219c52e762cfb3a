/*
 * Checks how the database file is created, opened and refused. A delivered file opens every data
 * set with the expected columns, chooser rows and indexes, and keeps the password only hashed. A
 * file missing a later index gets it on opening. A file that is damaged, foreign, locked or
 * unreadable is refused with a Chinese sentence naming its path and reason, and its bytes stay as
 * they were. Further tests cover an unwritable folder, a file standing where the folder should be,
 * and the removal of stale temporary files left by an interrupted first start.
 */
#include "data/datamodule.h"
#include "data/schema.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(Schema, DeliveredFileHasTheTablesAndTheChooserRows) {
  TempDb db;
  TDM dm(db.path);
  for (DataSet *ds : dm.dataSets())
    EXPECT_TRUE(ds->active()) << ds->objectName().toStdString();
  EXPECT_EQ(dm.stuinf_table->fields().size(), 15);
  EXPECT_EQ(dm.kaibanjihua_table->fields().size(), 7);
  EXPECT_EQ(dm.kaibanjihua_table->fields()[0].name, u"班次名称"_qs);
  EXPECT_EQ(dm.zhichu_table->fields().size(), 4);
  // Between them the two chooser tables hold every student column once.
  QStringList names;
  // Each student column appears in exactly one of the two chooser tables, so their sorted union
  // equals the schema's list.
  for (TableDataSet *t : {dm.xianshifield_table, dm.kexuanfield_table})
    for (t->first(); !t->eof(); t->next())
      names << t->asString(u"字段名"_qs);
  names.sort();
  QStringList all = Schema::studentColumns();
  all.sort();
  EXPECT_EQ(names, all);
  EXPECT_FALSE(dm.xianshifield_table->isEmpty());
  // The class/student link and the lookups (the find box's telephones
  // among them) have their indexes.
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='学员基本信息'"_qs).toInt(),
            6);
  // The password is kept only as a salted hash.
  QFile f(db.path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The plain password must appear nowhere in the raw bytes of the file.
  EXPECT_FALSE(f.readAll().contains(Schema::kPassword));
}

TEST(Schema, AFileWithoutTheLaterIndexesGetsThemOnce) {
  TempDb db;
  // Dropped to stand for a file made before this index; opening must add it back, and only once.
  db.exec(u"DROP INDEX 学员_身份证号"_qs);
  { TDM dm(db.path); }
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM sqlite_master WHERE name='学员_身份证号'"_qs).toInt(), 1);
}

TEST(Schema, ReopeningKeepsTheData) {
  TempDb db;
  {
    TDM dm(db.path);
    dm.xuexiaoliebiao_table->append();
    dm.xuexiaoliebiao_table->setValue(u"学校"_qs, u"第一中学"_qs);
    dm.xuexiaoliebiao_table->post();
  }
  EXPECT_FALSE(Schema::ensureDatabase(db.path)); // exists: not created again
  TDM dm(db.path);
  EXPECT_EQ(dm.xuexiaoliebiao_table->asString(u"学校"_qs), u"第一中学"_qs);
}

// Overwrites the given bytes at an offset and leaves the rest of the file as it was, to damage a
// file in place.
void writeBytes(const QString &path, qint64 at, const QByteArray &b) {
  QFile f(path);
  f.open(QIODevice::ReadWrite);
  f.seek(at);
  f.write(b);
}

TEST(Schema, RefusedFilesNameThePathAndTheReasonInChineseAndStayUntouched) {
  struct Case {
    const char *what;
    std::function<void(TempDb &)> damage;
    const char16_t *reason;
    // Cases that depend on file permissions set this to false and are skipped for root.
    bool asRootToo = true;
  };
  const Case cases[] = {
      {"wrong password", [](TempDb &d) { d.exec(u"UPDATE tessaly_access SET check_hash='00'"_qs); }, u"密码"},
      {"missing table", [](TempDb &d) { d.exec(u"DROP TABLE 支出"_qs); }, u"缺少表“支出”"},
      {"missing column",
       [](TempDb &d) { d.exec(u"ALTER TABLE 开班计划 DROP COLUMN 总人数"_qs); }, u"缺少字段“总人数”"},
      {"not ours", [](TempDb &d) { d.exec(u"DROP TABLE tessaly_access"_qs); }, u"不是本系统"},
      {"not a database", [](TempDb &d) { writeBytes(d.path, 0, QByteArray(4096, 'x')); }, u"不是数据库文件"},
      {"damaged", [](TempDb &d) { writeBytes(d.path, 100, QByteArray(200, '\xff')); }, u"已损坏"},
      {"a folder in place of the file",
       [](TempDb &d) {
         QFile::remove(d.path);
         QDir().mkdir(d.path);
       },
       u"文件夹"},
      {"a file the user may not read",
       [](TempDb &d) { QFile::setPermissions(d.path, QFileDevice::WriteOwner); }, u"权限", false},
      {"a column of another version that must be filled",
       [](TempDb &d) {
         d.exec(u"CREATE TABLE 学校列表2(学校 TEXT, 年级 TEXT NOT NULL); DROP TABLE 学校列表;"
                "ALTER TABLE 学校列表2 RENAME TO 学校列表"_qs);
       },
       u"另一个版本"},
      {"locked by another program", [](TempDb &) {}, u"另一个程序"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.asRootToo && geteuid() == 0)
      continue; // root reads everything
    TempDb db;
    c.damage(db);
    Connection locker;
    // The lock case damages nothing: it is recognised by its name and gets a second connection
    // holding an exclusive transaction, with the busy timeout cut to 100 ms so the open gives up
    // quickly.
    const bool lock = QString::fromLatin1(c.what).startsWith(u"locked");
    if (lock) {
      locker.open(db.path);
      locker.exec(u"BEGIN EXCLUSIVE"_qs);
      Connection::setDefaultBusyTimeout(100);
    }
    QFile f(db.path);
    f.open(QIODevice::ReadOnly);
    // Bytes taken before the attempt, compared afterwards to show that the refusal left the file
    // untouched.
    const QByteArray before = f.readAll();
    f.close();
    try {
      TDM dm(db.path);
      ADD_FAILURE() << "opened";
    } catch (const EDatabaseError &e) {
      EXPECT_TRUE(e.sentence().startsWith(u"无法打开数据库文件 "_qs + QDir::toNativeSeparators(db.path) + u"："_qs))
          << e.what();
      EXPECT_TRUE(e.sentence().contains(QString::fromUtf16(c.reason))) << e.what();
      // The engine's English, if any, is the detail, never the sentence.
      if (!e.detail().isEmpty()) {
        EXPECT_FALSE(e.sentence().contains(e.detail())) << e.what();
      }
      // Takes the text from the full-width colon on, which is the reason after the path; it must
      // hold no run of three Latin letters.
      const QString reason = e.sentence().mid(e.sentence().indexOf(u'：'));
      EXPECT_FALSE(reason.contains(QRegularExpression(u"[A-Za-z]{3}"_qs))) << e.what();
    }
    if (lock) {
      // Restores the default timeout for the cases that follow.
      Connection::setDefaultBusyTimeout(8000);
      locker.exec(u"ROLLBACK"_qs);
    }
    // Even after a refusal, ensureDatabase must not create anything over the existing path.
    EXPECT_FALSE(Schema::ensureDatabase(db.path));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before);
    // Gives the permissions back so the next steps and the temporary directory's cleanup can reach
    // the file.
    QFile::setPermissions(db.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
}

TEST(Schema, FolderThatCannotTakeTheJournalIsRefusedAtStart) {
  TempDb db;
  // With the folder unwritable the file still exists but has nowhere to put a journal; opening
  // must fail at once as read-only, not at the first save.
  LockedFolder locked(QFileInfo(db.path).absolutePath());
  ASSERT_TRUE(locked.ok()) << "cannot make a folder unwritable here";
  try {
    TDM dm(db.path);
    ADD_FAILURE() << "opened, and the first save would fail";
  } catch (const EDatabaseError &e) {
    EXPECT_EQ(e.kind(), ErrorKind::ReadOnly);
    EXPECT_TRUE(e.sentence().contains(u"不允许写入"_qs)) << e.what();
  }
}

TEST(Schema, LeftOversOfAKilledFirstStartAreRemoved) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"Tessadb/vindero.mdb"_qs);
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QString old = QFileInfo(path).absolutePath() + u"/.vindero.mdb.0badf00d.tmp"_qs;
  const QString young = QFileInfo(path).absolutePath() + u"/.vindero.mdb.12345678.tmp"_qs;
  const QString other = QFileInfo(path).absolutePath() + u"/.notes.tmp"_qs;
  for (const QString &p : {old, young, other}) {
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write("half");
  }
  {
    QFile f(old);
    f.open(QIODevice::ReadWrite);
    // Backdated an hour so it counts as stale; the young file keeps its fresh time and survives.
    f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
  }
  // The database file is missing, so ensureDatabase creates it and returns true.
  EXPECT_TRUE(Schema::ensureDatabase(path));
  EXPECT_FALSE(QFile::exists(old));
  EXPECT_TRUE(QFile::exists(young)); // perhaps another program's first start, this minute
  EXPECT_TRUE(QFile::exists(other)); // not ours
}

TEST(Schema, UnwritableFolderIsReported) {
  QTemporaryDir dir;
  LockedFolder locked(dir.path());
  ASSERT_TRUE(locked.ok());
  const QString path = dir.filePath(u"Tessadb/vindero.mdb"_qs);
  try {
    Schema::createDatabase(path);
    ADD_FAILURE();
  } catch (const EDatabaseError &e) {
    // The message names the path that could not be created.
    EXPECT_TRUE(e.message().contains(path));
  }
}

TEST(Schema, FolderInTheWayIsReported) {
  QTemporaryDir dir;
  QFile blocker(dir.filePath(u"Tessadb"_qs)); // a file where the folder should be
  blocker.open(QIODevice::WriteOnly);
  blocker.close();
  const QString path = dir.filePath(u"Tessadb/vindero.mdb"_qs);
  // The file named Tessadb stops the folder from being made, so nothing may appear at the database
  // path.
  EXPECT_THROW(Schema::createDatabase(path), EDatabaseError);
  EXPECT_FALSE(QFile::exists(path));
}

} // namespace
