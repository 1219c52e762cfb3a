// tessaly-import from the shell, as whoever moves many schools runs it: the
// exit statuses (0 done, 1 refused or failed, 2 a wrong call), the preview
// in Chinese, --dry-run writing nothing, an import into the default
// database, a given file, a server, from an old backup archive.
#include "importtool.h"
#include "oldfiles.h"
#include "testsupport.h"

#include "backup/backup.h"
#include "platform/fileservices.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace OldFiles;

namespace {

class ImportToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    old = dir.filePath(u"vindero.mdb"_qs);
    OldSchool::write(old, OldSchool::school(20, 5));
    // The default place is the user's: a home of the test's own, and no
    // server service.
    env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_qs, dir.filePath(u"home"_qs));
    env.insert(u"PGSERVICEFILE"_qs, dir.filePath(u"no-service.conf"_qs));
    QDir().mkpath(dir.filePath(u"home"_qs));
  }
  ToolRun run(const QStringList &args) const { return runImportTool(args, env); }
  static qint64 students(const QString &db) {
    Connection c;
    c.open(db);
    Statement s(c, u"SELECT count(*) FROM 学员基本信息"_qs);
    s.step();
    return s.column(0).toLongLong();
  }
  QTemporaryDir dir;
  QString old;
  QProcessEnvironment env;
};

TEST_F(ImportToolTest, AWrongCallIsTwo) {
  for (const QStringList &args : {QStringList{}, QStringList{u"--dry-run"_qs}, QStringList{old, u"--bogus"_qs},
                                  QStringList{old, u"--conflicts=maybe"_qs}, QStringList{old, old},
                                  QStringList{old, u"--into"_qs}}) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << args.join(u' ').toStdString();
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(u"用法"_qs));
  }
}

// A refusal says in Chinese what the file is, exits with 1 and leaves the
// database as it was, byte for byte; a dry run previews in Chinese and
// writes nothing, not even a database that is not there yet.
TEST_F(ImportToolTest, RefusalsAndDryRunsWriteNothing) {
  const QString db = dir.filePath(u"学校.mdb"_qs);
  Schema::createDatabase(db);
  const QByteArray before = bytesOf(db);
  const QString notes = dir.filePath(u"说明.mdb"_qs);
  writeBytes(notes, "这不是数据库，只是一些字。\n");
  ToolRun r = run({notes, u"--into"_qs, db});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(QString::fromUtf8(r.err).contains(u"文本文件"_qs)) << r.text().toStdString();
  EXPECT_EQ(bytesOf(db), before);
  r = run({dir.filePath(u"没有这个文件.mdb"_qs), u"--into"_qs, db});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(isChinese(QString::fromUtf8(r.err))) << r.text().toStdString();
  EXPECT_EQ(bytesOf(db), before);

  // A table whose definition is damaged: the file is refused, naming it.
  auto tables = OldSchool::school(20, 5);
  const QString damaged = dir.filePath(u"损坏.mdb"_qs);
  OldSchool::write(damaged, tables);
  QByteArray bytes = bytesOf(damaged);
  const JetWriter::Definition students = JetWriter::definitionOf(bytes, OldSchool::table(tables, u"学员基本信息"_qs));
  ASSERT_GE(students.page, 0);
  bytes[students.page + 51] = 1; // a kept index the definition does not have
  writeBytes(damaged, bytes);
  r = run({damaged, u"--into"_qs, db});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(QString::fromUtf8(r.err).contains(u"表“学员基本信息”的定义已损坏"_qs)) << r.text().toStdString();
  EXPECT_EQ(bytesOf(db), before);

  // Refused into a database that was not there: none is left behind, nor
  // the folders made for it (the default place's among them).
  const QString fresh = dir.filePath(u"新学校/分校/vindero.mdb"_qs);
  for (const QStringList &args : {QStringList{notes, u"--into"_qs, fresh}, QStringList{damaged, u"--into"_qs, fresh},
                                  QStringList{damaged}}) {
    r = run(args);
    EXPECT_EQ(r.status, 1) << r.text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"新学校"_qs))) << args.join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"home/Tessadb"_qs))) << args.join(u' ').toStdString();
  }

  r = run({old, u"--dry-run"_qs, u"--into"_qs, db});
  EXPECT_EQ(r.status, 0) << r.text().toStdString();
  const QString said = QString::fromUtf8(r.out);
  for (const QString &words : {u"学员基本信息 32 行 → 学员基本信息：新增 32 位（其中给新编号 3 位）"_qs, u"字段对应"_qs,
                               u"记数 1 行：不导入：本系统的每日计数照旧"_qs,
                               u"住址（文本）→ 学员基本信息.住址"_qs, u"违反规则或需要留意的行"_qs, u"只是预览（--dry-run），什么也没有写入"_qs})
    EXPECT_TRUE(said.contains(words)) << words.toStdString() << "\n" << said.toStdString();
  EXPECT_FALSE(said.contains(u"不导入：不导入"_qs)) << said.toStdString();
  EXPECT_EQ(bytesOf(db), before);
  const QString missing = dir.filePath(u"新学校/vindero.mdb"_qs);
  r = run({old, u"--dry-run"_qs, u"--into"_qs, missing});
  EXPECT_EQ(r.status, 0) << r.text().toStdString();
  EXPECT_FALSE(QFileInfo::exists(missing));
}

// Into the default database (made on the way, as the program's first start
// makes it), a given file, a server; an archive; and again, everything
// being there already.
TEST_F(ImportToolTest, ImportsIntoTheDefaultAFileAServerFromAnArchive) {
  ToolRun r = run({old});
  EXPECT_EQ(r.status, 0) << r.text().toStdString();
  const QString home = dir.filePath(u"home/Tessadb/vindero.mdb"_qs);
  EXPECT_EQ(students(home), 32);
  EXPECT_TRUE(QString::fromUtf8(r.out).contains(u"已导入（第 1 批）：学员基本信息 新增 32"_qs)) << r.text().toStdString();
  r = run({old, u"--conflicts=both"_qs});
  EXPECT_EQ(r.status, 0) << r.text().toStdString();
  EXPECT_TRUE(QString::fromUtf8(r.out).contains(u"学员基本信息 跳过 32"_qs)) << r.text().toStdString();
  EXPECT_EQ(students(home), 32);

  const QString conninfo = PgServer::instance().newDatabase();
  r = run({old, u"--server"_qs, conninfo});
  EXPECT_EQ(r.status, 0) << r.text().toStdString();
  {
    Connection c;
    c.openServer(conninfo);
    Statement s(c, u"SELECT count(*) FROM tessaly.\"学员基本信息\""_qs);
    s.step();
    EXPECT_EQ(s.column(0).toLongLong(), 32);
  }

  FileServices::setArchiveRegister(dir.filePath(u"marks"_qs));
  TBackupFile w;
  const QString archive = dir.filePath(u"旧备份.bck"_qs);
  ASSERT_TRUE(w.Backup({old}, archive));
  const QString into = dir.filePath(u"另一所学校.mdb"_qs);
  r = run({archive, u"--into"_qs, into});
  EXPECT_EQ(r.status, 0) << r.text().toStdString();
  EXPECT_TRUE(QString::fromUtf8(r.out).contains(u"备份中的"_qs)) << r.text().toStdString();
  EXPECT_EQ(students(into), 32);
}

} // namespace
