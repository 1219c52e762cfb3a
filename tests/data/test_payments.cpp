#include "data/datamodule.h"
#include "data/payments.h"
#include "data/transfer.h"
#include "testsupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using Money::Fen;

TEST(Money, TypedAmounts) {
  const std::pair<const char16_t *, std::optional<Fen>> cases[] = {
      {u"1200", 120000},       {u"1200.5", 120050},    {u"1200.50", 120050}, {u"0.01", 1},
      {u".5", 50},             {u"1,200.00", 120000},  {u"￥80", 8000},       {u" 80 元", 8000},
      {u"１２３．４", 12340},  {u"0", 0},              {u"1.005", {}},       {u"-5", {}},
      {u"12a", {}},            {u"", {}},              {u".", {}},           {u"1.2.3", {}},
      {u"1e3", {}},            {u"9999999999999", {}}, {u"0x10", {}},        {u"１,０００．５", 100050},
  };
  for (const auto &[typed, fen] : cases)
    EXPECT_EQ(Money::parse(QString::fromUtf16(typed)), fen) << QString::fromUtf16(typed).toStdString();
  EXPECT_EQ(Money::plain(120050), u"1200.50"_qs);
  EXPECT_EQ(Money::plain(-5), u"-0.05"_qs);
  EXPECT_EQ(Money::text(-8000), u"-￥80.00"_qs);
  EXPECT_EQ(Money::text(0), u"￥0.00"_qs);
}

// A comma stands only between groups of three digits; anywhere else the
// amount is mistyped and refused, never read as another number. Blanks only
// beside the currency sign and 元.
TEST(Money, CommasOnlyBetweenGroupsOfThree) {
  const std::pair<const char16_t *, std::optional<Fen>> cases[] = {
      {u"1,200", 120000},         {u"1,200.50", 120050}, {u"12,345,678", 1234567800}, {u"￥1,200", 120000},
      {u"１，２００．５", 120050}, {u"999,999", 99999900}, {u"1,20", {}},             {u"12,5", {}},
      {u",120", {}},              {u"1,,200", {}},       {u"1200,", {}},             {u"1,2000", {}},
      {u"1234,567", {}},          {u"1.2,5", {}},        {u"1,200,", {}},            {u",", {}},
      {u"1，20", {}},             {u"12 5", {}},         {u"￥ 1,200 元", 120000},
  };
  for (const auto &[typed, fen] : cases)
    EXPECT_EQ(Money::parse(QString::fromUtf16(typed)), fen) << QString::fromUtf16(typed).toStdString();
}

TEST(ReceiptNumber, DigitsOfTheSequence) {
  const QDate d(2026, 12, 13);
  EXPECT_EQ(Payments::receiptNumber(d, 1), u"202612130001"_qs);
  EXPECT_EQ(Payments::receiptNumber(d, 9999), u"202612139999"_qs);
  EXPECT_EQ(Payments::receiptNumber(d, 10000), u"2026121310000"_qs);
  EXPECT_EQ(Payments::sequenceOf(u"2026121310000"_qs, d), 10000);
  EXPECT_EQ(Payments::sequenceOf(u"202612140001"_qs, d), 0);
}

// Money as reports print it: the yuan in groups of three, and read back
// by the program as the same amount.
TEST(Money, FiguresInGroupsOfThree) {
  const std::pair<Fen, const char16_t *> cases[] = {
      {0, u"￥0.00"},           {5, u"￥0.05"},           {99999, u"￥999.99"},        {100000, u"￥1,000.00"},
      {319960000, u"￥3,199,600.00"}, {-8000, u"-￥80.00"}, {-123456789, u"-￥1,234,567.89"},
      {Money::kMaxPayment, u"￥100,000,000.00"},
  };
  for (const auto &[fen, shown] : cases) {
    EXPECT_EQ(Money::figure(fen), QString::fromUtf16(shown));
    EXPECT_EQ(Money::parse(Money::figure(std::abs(fen))), std::abs(fen)) << fen;
  }
}

const QDateTime kDay(QDate(2026, 12, 13), QTime(9, 30));

class PaymentsTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数,培训费,资料费) VALUES('电脑班',30,1000.5,200),('会计班',20,800,99.9)"_qs);
    db.exec(u"INSERT INTO 学员基本信息(姓名,编号,参加班次,是否自备资料) VALUES"
            "('张三','20261213001','电脑班',false),('李四','20261213002','电脑班',true),"
            "('王五','20261213003','会计班',null),('赵六','20261213004','没有的班',null)"_qs);
    db.open(c);
  }
  Payments::Payment pay(const QString &student, Fen amount, const QString &item = u"培训费"_qs, bool refund = false,
                        const QString &note = {}) {
    return Payments::record(c, {student, item, u"现金"_qs, u"小王"_qs, note, amount, refund});
  }
  int stored() { return db.scalar(u"SELECT count(*) FROM 缴费记录"_qs).toInt(); }
  TempDb db{GetParam()};
  FixedClock clock{kDay};
  Connection c;
};

TEST_P(PaymentsTest, WhatIsDuePaidAndOwed) {
  Payments::Account a = Payments::account(c, u"20261213001"_qs);
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.name, u"张三"_qs);
  EXPECT_EQ(a.tuitionDue, 100050);
  EXPECT_EQ(a.materialsDue, 20000);
  EXPECT_EQ(a.owed(), 120050);
  pay(u"20261213001"_qs, 50000);
  pay(u"20261213001"_qs, 10);
  pay(u"20261213001"_qs, 20000, u"资料费"_qs);
  a = Payments::account(c, u"20261213001"_qs);
  EXPECT_EQ(a.paidTotal(), 70010);
  EXPECT_EQ(a.owed(), 50040);
  EXPECT_EQ(a.owedOn(u"培训费"_qs), 50040);
  EXPECT_EQ(a.owedOn(u"资料费"_qs), 0);
  EXPECT_EQ(a.payments.size(), 3);
  // Stored as whole fen: no engine rounds a cent.
  EXPECT_EQ(db.scalar(u"SELECT sum(金额分) FROM 缴费记录"_qs).toLongLong(), 70010);
  if (GetParam() == Engine::SQLite) {
    EXPECT_EQ(db.scalar(u"SELECT DISTINCT typeof(金额分) FROM 缴费记录"_qs).toString(), u"integer"_qs);
  }

  // Own materials: only the tuition is due; a fee like 99.9 is 9990 fen.
  EXPECT_EQ(Payments::account(c, u"20261213002"_qs).due(), 100050);
  EXPECT_EQ(Payments::account(c, u"20261213003"_qs).due(), 89990);
  // A class that is not planned asks nothing; an unknown number is not found.
  a = Payments::account(c, u"20261213004"_qs);
  EXPECT_TRUE(a.found);
  EXPECT_FALSE(a.classFound);
  EXPECT_EQ(a.due(), 0);
  EXPECT_FALSE(Payments::account(c, u"nobody"_qs).found);
}

TEST_P(PaymentsTest, ReceiptNumbersAreNeverGivenTwice) {
  EXPECT_EQ(pay(u"20261213001"_qs, 100).receipt, u"202612130001"_qs);
  EXPECT_EQ(pay(u"20261213002"_qs, 100).receipt, u"202612130002"_qs);
  clock.set(kDay.addDays(1));
  EXPECT_EQ(pay(u"20261213001"_qs, 100).receipt, u"202612140001"_qs);
  // The clock set back to a day already numbered: that day's numbers go on.
  clock.set(kDay.addSecs(3600));
  const Payments::Payment p = pay(u"20261213001"_qs, 100);
  EXPECT_EQ(p.receipt, u"202612130003"_qs);
  EXPECT_EQ(p.day, kDay.date());
  EXPECT_EQ(p.time, u"10:30:00"_qs);
  // A voided payment keeps its number.
  Payments::voidPayment(c, u"202612130003"_qs, u"输错了"_qs, u"小王"_qs);
  EXPECT_EQ(pay(u"20261213001"_qs, 100).receipt, u"202612130004"_qs);
  // The 10,000th of a day takes five digits, and the next follows it.
  db.exec(u"INSERT INTO %1(收据号,编号,项目,金额分,作废,日期) VALUES('202612139999','20261213001','其他',1,0,'2026-12-13')"_qs
              .arg(db.table(u"缴费记录"_qs)));
  EXPECT_EQ(pay(u"20261213001"_qs, 100).receipt, u"2026121310000"_qs);
  EXPECT_EQ(pay(u"20261213001"_qs, 100).receipt, u"2026121310001"_qs);
  // The engine itself refuses a second row with a number already given.
  EXPECT_THROW(db.exec(u"INSERT INTO %1(收据号,编号,金额分,作废) VALUES('202612130001','x',1,0)"_qs
                           .arg(db.table(u"缴费记录"_qs))),
               EDatabaseError);
}

TEST_P(PaymentsTest, RefusedEntriesWriteNothing) {
  pay(u"20261213001"_qs, 50000);
  const std::pair<Payments::Entry, const char16_t *> refused[] = {
      {{u"20261213001"_qs, u"培训费"_qs, u"现金"_qs, {}, u"退学"_qs, 50001, true}, u"超过"},
      {{u"20261213001"_qs, u"资料费"_qs, u"现金"_qs, {}, u"退学"_qs, 1, true}, u"超过"},
      {{u"20261213001"_qs, u"培训费"_qs, u"现金"_qs, {}, u"  "_qs, 100, true}, u"原因"},
      {{u"20261213001"_qs, u"培训费"_qs, u"现金"_qs, {}, {}, 0, false}, u"大于零"},
      {{u"20261213001"_qs, u"培训费"_qs, u"现金"_qs, {}, {}, Money::kMaxPayment + 1, false}, u"太大"},
      {{u"20261213001"_qs, u"学费"_qs, u"现金"_qs, {}, {}, 100, false}, u"项目"},
      {{u"20261213001"_qs, u"培训费"_qs, u"赊账"_qs, {}, {}, 100, false}, u"收款方式"},
      {{u"nobody"_qs, u"培训费"_qs, u"现金"_qs, {}, {}, 100, false}, u"找不到"},
      {{QString(), u"培训费"_qs, u"现金"_qs, {}, {}, 100, false}, u"找不到"},
  };
  for (const auto &[entry, said] : refused) {
    try {
      Payments::record(c, entry);
      ADD_FAILURE() << "taken: " << entry.amount << " " << entry.item.toStdString();
    } catch (const EUserError &e) {
      EXPECT_TRUE(e.text().contains(QString::fromUtf16(said))) << e.text().toStdString();
    }
  }
  EXPECT_EQ(stored(), 1);
  EXPECT_FALSE(c.inTransaction());
  // Refunds up to what was paid on the item, in parts.
  EXPECT_EQ(pay(u"20261213001"_qs, 30000, u"培训费"_qs, true, u"退学"_qs).amount, -30000);
  pay(u"20261213001"_qs, 20000, u"培训费"_qs, true, u"退学"_qs);
  EXPECT_THROW(pay(u"20261213001"_qs, 1, u"培训费"_qs, true, u"退学"_qs), EUserError);
  EXPECT_EQ(Payments::account(c, u"20261213001"_qs).paidTotal(), 0);
}

TEST_P(PaymentsTest, AVoidStaysListedAndCountsForNothing) {
  const QString first = pay(u"20261213001"_qs, 50000).receipt;
  const QString second = pay(u"20261213001"_qs, 30000).receipt;
  const QString refund = pay(u"20261213001"_qs, 60000, u"培训费"_qs, true, u"退学"_qs).receipt;
  // Voiding either payment would leave more refunded than paid.
  try {
    Payments::voidPayment(c, first, u"输错了"_qs, u"小王"_qs);
    ADD_FAILURE() << "voided";
  } catch (const EUserError &e) {
    EXPECT_TRUE(e.text().contains(u"请先作废该项目的退款"_qs)) << e.text().toStdString();
  }
  EXPECT_THROW(Payments::voidPayment(c, refund, u" "_qs, u"小王"_qs), EUserError); // no reason
  Payments::voidPayment(c, refund, u"退错了"_qs, u"小王"_qs);
  EXPECT_THROW(Payments::voidPayment(c, refund, u"再来"_qs, u"小王"_qs), EUserError); // void already
  Payments::voidPayment(c, first, u"输错了"_qs, u"小李"_qs);
  EXPECT_THROW(Payments::voidPayment(c, u"000"_qs, u"x"_qs, {}), EUserError);

  const Payments::Account a = Payments::account(c, u"20261213001"_qs);
  EXPECT_EQ(a.payments.size(), 3);
  EXPECT_EQ(a.paidTotal(), 30000);
  const auto voided = Payments::find(c, first);
  ASSERT_TRUE(voided);
  EXPECT_TRUE(voided->voided);
  EXPECT_EQ(voided->voidReason, u"输错了"_qs);
  EXPECT_EQ(voided->voidPerson, u"小李"_qs);
  EXPECT_EQ(voided->voidTime, u"2026-12-13 09:30:00"_qs);
  EXPECT_EQ(voided->amount, 50000); // the amount as it was taken stays
  EXPECT_FALSE(Payments::find(c, second)->voided);
}

TEST_P(PaymentsTest, AStudentWithPaymentsIsNotDeleted) {
  DialogScript dialogs;
  TDM dm(db.location());
  pay(u"20261213001"_qs, 100);
  Payments::voidPayment(c, u"202612130001"_qs, u"输错了"_qs, {}); // a void is still a record
  TableDataSet &students = *dm.stuinf_table;
  ASSERT_EQ(students.asString(u"编号"_qs), u"20261213001"_qs);
  try {
    students.remove();
    ADD_FAILURE() << "deleted";
  } catch (const EUserError &e) {
    EXPECT_EQ(e.text(), Payments::keepsPaymentsText(u"张三"_qs));
  }
  EXPECT_EQ(students.asString(u"编号"_qs), u"20261213001"_qs);
  // Whoever deletes it, the engine itself refuses.
  try {
    db.exec(u"DELETE FROM %1 WHERE 编号='20261213001'"_qs.arg(db.table(u"学员基本信息"_qs)));
    ADD_FAILURE() << "deleted by hand";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.sentence().contains(u"缴费记录"_qs)) << e.what();
  }
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 4);
  // One without payments goes as before.
  students.next();
  ASSERT_EQ(students.asString(u"编号"_qs), u"20261213002"_qs);
  students.remove();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 3);
}

TEST_P(PaymentsTest, HostileTextAndForeignNumbersAreKeptAsTheyAre) {
  // What is typed is stored as typed: quotes, a statement, control characters.
  const QString note = u"a'b\"; DROP TABLE 学员基本信息;--\n\t\x01 𠮷"_qs;
  const QString receipt = pay(u"20261213001"_qs, 100, u"培训费"_qs, false, note).receipt;
  EXPECT_EQ(Payments::find(c, receipt)->note, note.trimmed());
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 4);
  // Numbers another program wrote into the day: letters, a sequence too
  // large to be ours. The sequence goes on from its own.
  for (const char *foreign : {"202612130007x", "2026121399999999999999", "202612139223372036854775807"})
    db.exec(u"INSERT INTO %1(收据号,编号,项目,金额分,作废) VALUES('%2','x','其他',1,0)"_qs.arg(db.table(u"缴费记录"_qs),
                                                                                         QString::fromLatin1(foreign)));
  EXPECT_EQ(pay(u"20261213001"_qs, 100).receipt, u"202612130002"_qs);
}

INSTANTIATE_TEST_SUITE_P(Engines, PaymentsTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

// A file or a server database made before payments gets their table (and
// its guard) when it is opened, and keeps everything else.
TEST(PaymentsTable, AddedToADatabaseMadeBeforeIt) {
  for (Engine engine : {Engine::SQLite, Engine::PostgreSQL}) {
    TempDb db(engine);
    db.exec(u"INSERT INTO 学员基本信息(姓名,编号) VALUES('张三','20261213001')"_qs);
    if (engine == Engine::SQLite) {
      db.exec(u"DROP TABLE 缴费记录"_qs);
      db.exec(u"DROP TRIGGER 缴费_学员不删"_qs);
    } else {
      db.exec(u"DROP VIEW public.\"缴费记录\"; DROP TABLE tessaly.\"缴费记录\"; "
              "DROP FUNCTION tessaly.student_keeps_payments() CASCADE"_qs);
    }
    {
      TDM dm(db.location());
      Payments::record(dm.ADOConnection1, {u"20261213001"_qs, u"培训费"_qs, u"现金"_qs, {}, {}, 100, false});
    }
    EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 缴费记录"_qs).toInt(), 1);
    EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 1);
    EXPECT_THROW(db.exec(u"DELETE FROM %1"_qs.arg(db.table(u"学员基本信息"_qs))), EDatabaseError);
  }
}

// A file whose payments table was changed by hand (a column gone) is refused
// with the reason, and left as it is.
TEST(PaymentsTable, AFileWithoutItsColumnsIsRefusedAndUntouched) {
  TempDb db;
  db.exec(u"ALTER TABLE 缴费记录 DROP COLUMN 作废原因"_qs);
  QFile f(db.path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();
  try {
    TDM dm(db.location());
    ADD_FAILURE() << "opened";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.sentence().contains(u"表“缴费记录”缺少字段“作废原因”"_qs)) << e.what();
  }
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

// Payments go with the school's data to the server and back (a backup in
// server mode is such a copy), exactly, voids and all.
TEST(PaymentsTable, TravelsToTheServerAndBack) {
  TempDb file, server(Engine::PostgreSQL);
  file.exec(u"INSERT INTO 学员基本信息(姓名,编号) VALUES('张三','20261213001')"_qs);
  {
    FixedClock clock(kDay);
    Connection c;
    file.open(c);
    Payments::record(c, {u"20261213001"_qs, u"培训费"_qs, u"微信"_qs, u"小王"_qs, {}, 123456789, false});
    Payments::record(c, {u"20261213001"_qs, u"培训费"_qs, u"现金"_qs, {}, u"退学"_qs, 1, true});
    Payments::voidPayment(c, u"202612130002"_qs, u"输错了"_qs, u"小王"_qs);
  }
  const QString sql = u"SELECT 收据号, 金额分, 收款方式, 日期, 作废, 作废原因 FROM 缴费记录 ORDER BY 收据号"_qs;
  const QStringList before{file.row(sql), file.row(sql + u" DESC"_qs)};
  Connection s;
  server.open(s);
  Transfer::fileToServer(file.path, s, true);
  EXPECT_EQ((QStringList{server.row(sql), server.row(sql + u" DESC"_qs)}), before);
  // Copied again over the payments the server has: replaced, not refused.
  Transfer::fileToServer(file.path, s, false);
  EXPECT_EQ(server.scalar(u"SELECT count(*) FROM 缴费记录"_qs).toInt(), 2);
  const QString back = file.dir.filePath(u"back.mdb"_qs);
  Transfer::serverToFile(s, back);
  Connection b;
  b.open(back);
  Statement read(b, sql);
  ASSERT_TRUE(read.step());
  EXPECT_EQ(read.column(1).toLongLong(), 123456789);
  EXPECT_EQ(Payments::account(b, u"20261213001"_qs).paidTotal(), 123456789);
}

} // namespace
