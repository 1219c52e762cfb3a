// Engine failures become sentences in the user's words, the engine's own
// text kept as the detail.
#include "data/connection.h"
#include "data/errors.h"
#include "testsupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The kind follows the code, and for SQLITE_ERROR the message text. For example, "no such column:
// 年龄" gives NoSuchColumn with 年龄 quoted in the sentence, and an unrecognized message falls back to
// General.
TEST(EngineErrors, EachClassOfFailureHasItsSentence) {
  struct Case {
    int code;
    const char *engine;
    ErrorKind kind;
    const char16_t *says; // part of the sentence
  };
  const Case cases[] = {
      {SQLITE_BUSY, "database is locked", ErrorKind::Busy, u"另一个程序"},
      {SQLITE_LOCKED, "database table is locked", ErrorKind::Busy, u"另一个程序"},
      {SQLITE_CORRUPT, "database disk image is malformed", ErrorKind::Corrupt, u"已损坏"},
      {SQLITE_NOTADB, "file is not a database", ErrorKind::NotADatabase, u"不是数据库文件"},
      {SQLITE_FULL, "database or disk is full", ErrorKind::DiskFull, u"磁盘已满"},
      {SQLITE_READONLY, "attempt to write a readonly database", ErrorKind::ReadOnly, u"不允许写入"},
      {SQLITE_CANTOPEN, "unable to open database file", ErrorKind::CantOpen, u"无法打开"},
      {SQLITE_IOERR_WRITE, "disk I/O error", ErrorKind::IoError, u"读写"},
      {SQLITE_ERROR, "no such column: 年龄", ErrorKind::NoSuchColumn, u"字段“年龄”不存在"},
      {SQLITE_ERROR, "table 支出 has no column named 备注", ErrorKind::NoSuchColumn, u"字段“备注”不存在"},
      {SQLITE_ERROR, "near \">\": syntax error", ErrorKind::Syntax, u"“>”附近"},
      {SQLITE_ERROR, "incomplete input", ErrorKind::Syntax, u"写法不正确"},
      {SQLITE_ERROR, "unrecognized token: \"'abc\"", ErrorKind::Syntax, u"写法不正确"},
      {SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: 学员基本信息.年级", ErrorKind::ValueMisfit,
       u"字段“年级”不能为空"},
      {SQLITE_MISMATCH, "datatype mismatch", ErrorKind::ValueMisfit, u"不适合该字段"},
      {SQLITE_TOOBIG, "string or blob too big", ErrorKind::TooBig, u"值太大"},
      {SQLITE_INTERRUPT, "interrupted", ErrorKind::Interrupted, u"已取消"},
      {SQLITE_AUTH, "not authorized", ErrorKind::NotAllowed, u"只能读取"},
      {SQLITE_ERROR, "something new", ErrorKind::General, u"无法完成"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.engine);
    const EDatabaseError e = EngineErrors::fromSqlite(c.code, QString::fromUtf8(c.engine), u"/home/a/Tessadb/vindero.mdb"_qs);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_TRUE(e.sentence().contains(QString::fromUtf16(c.says))) << e.sentence().toStdString();
    // The engine's text is kept unchanged as the detail.
    EXPECT_EQ(e.detail(), QString::fromUtf8(c.engine));
    // The sentence itself carries no English engine words.
    EXPECT_FALSE(e.sentence().contains(QString::fromUtf8(c.engine)));
  }
}

TEST(EngineErrors, RealEngineFailuresArriveTranslated) {
  TempDb db;
  Connection c;
  c.open(db.path);
  try {
    // Preparing the statement is what fails, so ADD_FAILURE is reached only if the constructor
    // does not throw.
    Statement s(c, u"select 年龄 from 学员基本信息"_qs);
    ADD_FAILURE();
  } catch (const EDatabaseError &e) {
    EXPECT_EQ(e.kind(), ErrorKind::NoSuchColumn);
    EXPECT_EQ(e.detail(), u"no such column: 年龄"_qs);
  }
  try {
    Statement s(c, u"select * from 学员基本信息 where 姓名>"_qs);
    ADD_FAILURE();
  } catch (const EDatabaseError &e) {
    EXPECT_EQ(e.kind(), ErrorKind::Syntax);
  }
  Connection other;
  other.open(db.path);
  // The second connection holds an exclusive lock. With a 20 ms busy timeout the insert on c gives
  // up quickly and must come back as Busy.
  other.exec(u"BEGIN EXCLUSIVE"_qs);
  c.exec(u"PRAGMA busy_timeout=20"_qs);
  try {
    c.exec(u"INSERT INTO 支出(经手人) VALUES('x')"_qs);
    ADD_FAILURE();
  } catch (const EDatabaseError &e) {
    EXPECT_EQ(e.kind(), ErrorKind::Busy);
  }
}

} // namespace
