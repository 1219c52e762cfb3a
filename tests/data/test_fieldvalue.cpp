/*
 * Tests the conversions of stored values. toStorage turns a written value into what a column of
 * the given FieldType stores, or throws an EDatabaseError that names the text and the column.
 * fromStorage and toText read a stored value back. isTrue and trueSql must agree, in the program
 * and in the engine, on which stored values count as true.
 */
#include "data/errors.h"
#include "data/fieldvalue.h"
#include "data/connection.h"
#include "testsupport.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {
// A stored value holding "!" marks a refusal; an invalid QVariant is the expected stored value
// itself, as for an empty date.
struct Case {
  FieldType type;
  QVariant written;
  QVariant stored; // invalid: refused
};

TEST(FieldValue, TextConvertsToTheColumnsType) {
  // Dates are normalized to yyyy-mm-dd and impossible days are refused. Currency is rounded to
  // four places (0.123456 gives 0.1235). Commas are allowed only between groups of three digits,
  // and booleans are stored as 1 or 0.
  const Case cases[] = {
      {FieldType::Date, u"1980-01-01"_qs, u"1980-01-01"_qs},
      {FieldType::Date, u"2026/3/7"_qs, u"2026-03-07"_qs},
      {FieldType::Date, QDate(2026, 12, 11), u"2026-12-11"_qs},
      {FieldType::Date, u""_qs, QVariant()},
      {FieldType::Date, u"明天"_qs, QVariant(u"!"_qs)},
      {FieldType::Date, u"2026-02-30"_qs, QVariant(u"!"_qs)},
      {FieldType::Integer, u" 42 "_qs, qint64(42)},
      {FieldType::Integer, u"四十"_qs, QVariant(u"!"_qs)},
      {FieldType::Currency, u"￥1,234.5"_qs, 1234.5},
      {FieldType::Currency, u"0.123456"_qs, 0.1235},
      {FieldType::Currency, u"abc"_qs, QVariant(u"!"_qs)},
      // A comma only between groups of three digits, as in the 缴费 page.
      {FieldType::Currency, u"12,345,678.25"_qs, 12345678.25},
      {FieldType::Currency, u"-1,200"_qs, -1200.0},
      {FieldType::Currency, u"1,20"_qs, QVariant(u"!"_qs)},
      {FieldType::Currency, u"12,5"_qs, QVariant(u"!"_qs)},
      {FieldType::Currency, u",120"_qs, QVariant(u"!"_qs)},
      {FieldType::Currency, u"1,,200"_qs, QVariant(u"!"_qs)},
      {FieldType::Currency, u"1200,"_qs, QVariant(u"!"_qs)},
      {FieldType::Float, u"1.2,5"_qs, QVariant(u"!"_qs)},
      {FieldType::Boolean, u"True"_qs, qint64(1)},
      {FieldType::Boolean, false, qint64(0)},
      {FieldType::Boolean, u"maybe"_qs, QVariant(u"!"_qs)},
      {FieldType::Text, qint64(7), u"7"_qs},
  };
  for (const Case &c : cases) {
    const Field f{u"列"_qs, c.type};
    SCOPED_TRACE(c.written.toString().toStdString());
    // The "!" marker is compared as a value, so only those cases expect the throw.
    if (c.stored == QVariant(u"!"_qs)) {
      EXPECT_THROW(FieldValue::toStorage(f, c.written), EDatabaseError);
    } else {
      EXPECT_EQ(FieldValue::toStorage(f, c.written), c.stored);
    }
  }
}

TEST(FieldValue, RefusalNamesTheTextAndTheColumn) {
  try {
    FieldValue::toStorage({u"日期"_qs, FieldType::Date}, u"昨天"_qs);
    FAIL();
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.message().contains(u"昨天"_qs));
    EXPECT_TRUE(e.message().contains(u"日期"_qs));
  }
}

TEST(FieldValue, ReadBackTypedAndAsText) {
  EXPECT_EQ(FieldValue::fromStorage({u"d"_qs, FieldType::Date}, u"1980-01-01"_qs), QVariant(QDate(1980, 1, 1)));
  // A stored 1 or 0 is read back as a boolean and shown as "True" or "False".
  EXPECT_EQ(FieldValue::toText(FieldValue::fromStorage({u"b"_qs, FieldType::Boolean}, qint64(1))), u"True"_qs);
  EXPECT_EQ(FieldValue::toText(FieldValue::fromStorage({u"b"_qs, FieldType::Boolean}, qint64(0))), u"False"_qs);
  EXPECT_EQ(FieldValue::toText(QDate(2026, 1, 2)), u"2026-01-02"_qs);
  EXPECT_EQ(FieldValue::typeFromDeclaration(u"CURRENCY"_qs), FieldType::Currency);
  EXPECT_EQ(FieldValue::typeFromDeclaration(u"DATE"_qs), FieldType::Date);
}
} // namespace

// One reading of a stored yes/no, the same in the program and in the
// engine's statements (the class statistics count by it).
TEST(FieldValue, TrueIsReadOneWayInTheProgramAndInTheEngine) {
  TempDb db;
  db.exec(u"CREATE TABLE yn(v)"_qs);
  struct Stored {
    const char *sql;
    bool expected;
  };
  // Each value is inserted as a literal into a column with no declared type, so it keeps its own
  // form. For example '0.5' and ' TRUE ' count as true, while '' and 'abc' count as false.
  const Stored cases[] = {{"NULL", false},   {"0", false},      {"1", true},      {"-1", true},    {"2", true},
                        {"0.0", false},    {"0.5", true},     {"'True'", true}, {"'true'", true}, {"' TRUE '", true},
                        {"'False'", false}, {"'1'", true},    {"'-1'", true},   {"'0'", false},   {"''", false},
                        {"'abc'", false},  {"'是'", true},    {"'否'", false},  {"'yes'", true},  {"'t'", true}};
  Connection c;
  c.open(db.path);
  for (const Stored &k : cases) {
    SCOPED_TRACE(k.sql);
    db.exec(u"DELETE FROM yn"_qs);
    db.exec(QStringLiteral("INSERT INTO yn VALUES(%1)").arg(QString::fromUtf8(k.sql)));
    Statement raw(c, u"SELECT v FROM yn"_qs);
    ASSERT_TRUE(raw.step());
    // The same raw value is judged three ways that must agree: isTrue, fromStorage as Boolean, and
    // the engine evaluating trueSql, which yields 1 or 0.
    EXPECT_EQ(FieldValue::isTrue(raw.column(0)), k.expected);
    EXPECT_EQ(FieldValue::fromStorage({u"v"_qs, FieldType::Boolean}, raw.column(0)).toBool(), k.expected);
    Statement engine(c, QStringLiteral("SELECT %1 FROM yn").arg(FieldValue::trueSql(u"v"_qs, false)));
    ASSERT_TRUE(engine.step());
    EXPECT_EQ(engine.column(0).toLongLong(), k.expected ? 1 : 0);
  }
}
