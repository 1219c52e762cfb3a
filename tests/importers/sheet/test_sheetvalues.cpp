// A cell as it would be stored in each student field, and the mapping of a
// sheet's titles to the fields: tables of what sheets really hold.
#include "sheetfixtures.h"

#include "importers/sheet/mapping.h"
#include "importers/sheet/values.h"
#include "testsupport.h"

#include "platform/settings.h"

#include <gtest/gtest.h>

using namespace SheetImport;

namespace {

Cell text(const char *s) { return Cell::ofText(QString::fromUtf8(s)); }
Cell date(int y, int m, int d) { return Cell::ofDate(QDate(y, m, d)); }

struct Converted {
  QVariant value;
  Notes notes;
};
Converted convert(Field f, const Cell &c) {
  Converted r;
  r.value = Values::convert(f, c, r.notes);
  return r;
}

TEST(SheetValues, DatesAsSheetsHoldThem) {
  FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
  struct Case {
    Cell cell;
    QDate date;
    bool monthOnly;
  };
  const Case cases[] = {
      {date(2001, 3, 5), QDate(2001, 3, 5), false},
      {Cell::ofReal(36955), QDate(2001, 3, 5), false},             // an Excel serial
      {Cell::ofInt(36955), QDate(2001, 3, 5), false},              // an .xls integer
      {Cell::ofReal(36955.75), QDate(2001, 3, 5), false},          // with its time of day
      {Cell::ofReal(20010305), QDate(2001, 3, 5), false},          // yyyymmdd typed as a number
      {text("2001-3-5"), QDate(2001, 3, 5), false},
      {text("2001/03/05"), QDate(2001, 3, 5), false},
      {text("2001.3.5"), QDate(2001, 3, 5), false},
      {text("2001年3月5日"), QDate(2001, 3, 5), false},
      {text("２００１年３月５号"), QDate(2001, 3, 5), false},        // full-width, 号 for 日
      {text("20010305"), QDate(2001, 3, 5), false},
      {text("2001-03-05 00:00:00"), QDate(2001, 3, 5), false},
      {text("36955"), QDate(2001, 3, 5), false},                   // a serial kept as text
      {text("1990年3月"), QDate(1990, 3, 1), true},
      {text("1990.3"), QDate(1990, 3, 1), true},
      {text("1990-12"), QDate(1990, 12, 1), true},
      {Cell::ofReal(1990.3), QDate(1990, 3, 1), true},             // 1990.3 typed as a number
      {Cell::ofReal(1990.12), QDate(1990, 12, 1), true},
      {Cell::ofReal(199003), QDate(1990, 3, 1), true},
      {Cell::ofReal(59), QDate(1900, 2, 28), false},               // before the 29 February that never was
      {Cell::ofReal(61), QDate(1900, 3, 1), false},
      {text("2001-2-30"), QDate(), false},
      {text("1990"), QDate(), false},
      {Cell::ofReal(1990), QDate(), false},                        // a year alone, not serial 1990
      {text("三月五日"), QDate(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Book::displayText(c.cell).toStdString());
    const Values::DateReading r = Values::readDate(c.cell);
    EXPECT_EQ(r.date, c.date);
    EXPECT_EQ(r.monthOnly, c.monthOnly);
  }
  // As stored: a birth date after today or before 1900 is doubted and left out.
  Converted future = convert(Field::Birth, text("2030-1-1"));
  EXPECT_TRUE(future.value.isNull());
  ASSERT_EQ(future.notes.size(), 1);
  EXPECT_EQ(future.notes[0].kind, Note::Doubt);
  Converted bad = convert(Field::Birth, text("不详"));
  EXPECT_TRUE(bad.value.isNull());
  EXPECT_TRUE(bad.notes.value(0).text.contains(u"不是能认出的日期"_qs));
  EXPECT_TRUE(convert(Field::Birth, text("无")).notes.isEmpty()); // a placeholder for nothing
}

TEST(SheetValues, IdentityNumbersKeptOnlyWhenEveryDigitIsThere) {
  const QString a = SheetFixtures::idA();
  struct Case {
    Cell cell;
    QString stored; // empty: none
    bool refused;
    const char *words;
  };
  const Case cases[] = {
      {Cell::ofText(a), a, false, ""},
      {Cell::ofText(u"'"_qs + a), a, false, ""},                              // Excel's text mark
      {Cell::ofText(a.left(6) + u" "_qs + a.mid(6, 8) + u" "_qs + a.mid(14)), a, false, ""},
      {Cell::ofText(QString(a).replace(u'1', QChar(0xFF11))), a, false, ""},  // full-width digits
      {Cell::ofText(u"11010519900101123x"_qs), u"11010519900101123X"_qs, false, ""},
      {Cell::ofInt(a.toLongLong()), a, false, ""},                            // the file wrote all 18 digits
      {Cell::ofReal(110105199001011.0), u"110105199001011"_qs, false, ""},    // an old 15-digit number is whole
      {Cell::ofReal(1.10105e17), {}, true, "1.10105E+17"},                    // as Excel shows it
      {Cell::ofReal(110105199001011232.0), {}, true, "只保留数字的前15位"},   // a double: not all of it
      {Cell::ofReal(a.toDouble()), {}, true, "后几位已经丢失"},
      {text("1.10105E+17"), {}, true, "1.10105E+17"},                         // a CSV Excel saved
      {text("1.10105199001011E+17"), {}, true, "后几位已经丢失"},
      {text("11010519900101123Y"), {}, true, "末位X以外的字符"},
      {text("1101051990010112345"), {}, true, "位数太多"},
      {date(1990, 1, 1), {}, true, "不是号码"},
      {text("无"), {}, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Book::displayText(c.cell).toStdString());
    const Converted r = convert(Field::Identity, c.cell);
    EXPECT_EQ(r.value.toString(), c.stored);
    const bool refused = std::any_of(r.notes.begin(), r.notes.end(), [](const Note &n) { return n.kind == Note::Refusal; });
    EXPECT_EQ(refused, c.refused);
    if (*c.words) {
      EXPECT_TRUE(r.notes.value(0).text.contains(QString::fromUtf8(c.words))) << r.notes.value(0).text.toStdString();
    }
  }
  // A number of other length is kept and doubted, as typing it would be.
  const Converted shortId = convert(Field::Identity, text("1101051990"));
  EXPECT_EQ(shortId.value.toString(), u"1101051990"_qs);
  ASSERT_EQ(shortId.notes.size(), 1);
  EXPECT_EQ(shortId.notes[0].kind, Note::Doubt);
}

TEST(SheetValues, TextsSexesSchoolingYesNoAndDigits) {
  struct Case {
    Field field;
    Cell cell;
    QVariant stored;
    int doubts;
  };
  const Case cases[] = {
      {Field::Name, text(" 李　四 "), u"李四"_qs, 0},  // spaced out to line up
      {Field::Name, text("Anna  Lee"), u"Anna Lee"_qs, 0},
      {Field::Address, text("人民路１２号　３单元"), u"人民路12号 3单元"_qs, 0},
      {Field::Remark, text("老学员，复训"), u"老学员，复训"_qs, 0}, // Chinese commas stay
      {Field::Sex, text("男"), u"男"_qs, 0},
      {Field::Sex, text("女性"), u"女"_qs, 0},
      {Field::Sex, text("F"), u"女"_qs, 0},
      {Field::Sex, text("未知"), QVariant(), 1},
      {Field::Education, text("本科"), u"大学"_qs, 0},
      {Field::Education, text("大专"), u"大专"_qs, 0},
      {Field::Education, text("初中毕业"), u"初中"_qs, 0},
      {Field::Education, text("研究生"), u"硕士"_qs, 0},
      {Field::Education, text("私塾"), QVariant(), 1},
      {Field::OwnMaterials, text("是"), true, 0},
      {Field::OwnMaterials, text("√"), true, 0},
      {Field::OwnMaterials, text("否"), false, 0},
      {Field::OwnMaterials, Cell::ofBool(true), true, 0},
      {Field::OwnMaterials, Cell::ofInt(1), true, 0},     // xlwt's TRUE as FreeXL reads it
      {Field::OwnMaterials, text("看情况"), false, 1},
      {Field::Phone, text("13800138000"), u"13800138000"_qs, 0},
      {Field::Phone, text("０２５－８６６１２３４５"), u"02586612345"_qs, 0},
      {Field::Phone, text("(025) 8661 2345"), u"02586612345"_qs, 0},
      {Field::Phone, Cell::ofReal(13800138000.0), u"13800138000"_qs, 0},
      {Field::Phone, text("138-0013-8000转12"), u"138-0013-8000转12"_qs, 1},
      {Field::Mobile, Cell::ofReal(13912345678.0), u"13912345678"_qs, 0},
      {Field::Postcode, Cell::ofReal(210000), u"210000"_qs, 0},
      {Field::Postcode, Cell::ofReal(10010), u"10010"_qs, 1}, // its leading 0 lost
      {Field::ClassName, text("电脑１期班"), u"电脑1期班"_qs, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE((fieldInfo(c.field).label + u' ' + Book::displayText(c.cell)).toStdString());
    const Converted r = convert(c.field, c.cell);
    EXPECT_EQ(r.value, c.stored);
    EXPECT_EQ(r.notes.size(), c.doubts);
    for (const Note &n : r.notes) EXPECT_EQ(n.kind, Note::Doubt);
  }
}

Book bookOf(const QList<QStringList> &rows) {
  Book b;
  int r = 0;
  for (const QStringList &row : rows) {
    Cells cells;
    for (const QString &t : row) cells << (t.isEmpty() ? Cell() : Cell::ofText(t));
    b.appendRow(r++, cells);
  }
  return b;
}

TEST(SheetMapping, TitlesFoundBelowASheetsOwnTitleAndMatchedByTheirUsualNames) {
  const Book b = bookOf({{u"2024年春季班学员名单"_qs},
                         {u"制表：教务处"_qs, QString(), u"2024-3-1"_qs},
                         {u"序号"_qs, u"学员姓名"_qs, u"性 别"_qs, u"生日"_qs, u"身份证号码（18位）"_qs, u"联系电话*"_qs,
                          u"手机号"_qs, u"住址"_qs, u"邮政编码"_qs, u"文化程度"_qs, u"学校"_qs, u"备注"_qs, u"自备资料"_qs,
                          u"班级"_qs, u"紧急联系人电话"_qs, u"学号"_qs},
                         {u"1"_qs, u"张三"_qs}});
  EXPECT_EQ(findTitleRow(b), 2);
  const Mapping m = guessMapping(b, 2);
  const QList<Field> expected{Field::None,     Field::Name,     Field::Sex,       Field::Birth,  Field::Identity, Field::Phone,
                              Field::Mobile,   Field::Address,  Field::Postcode,  Field::Education, Field::School, Field::Remark,
                              Field::OwnMaterials, Field::ClassName, Field::None, Field::None};
  EXPECT_EQ(QList<Field>(m.fields.begin(), m.fields.end()), expected);
  EXPECT_TRUE(m.problems().isEmpty());

  // The short names too, and a title that only holds a field's word.
  const Book other = bookOf({{u"名字"_qs, u"出生年月"_qs, u"证件号码"_qs, u"电话"_qs, u"家庭住址"_qs, u"学历"_qs,
                              u"毕业院校"_qs, u"参加班次"_qs, u"是否自备资料"_qs, u"家长电话"_qs}});
  const Mapping o = guessMapping(other, findTitleRow(other));
  EXPECT_EQ(o.fields.value(0), Field::Name);
  EXPECT_EQ(o.fields.value(2), Field::Identity);
  EXPECT_EQ(o.fields.value(3), Field::Phone);      // the name beats a title holding its word
  EXPECT_EQ(o.fields.value(9), Field::None);
  EXPECT_EQ(o.fields.value(8), Field::OwnMaterials);

  // No row names two fields: the first of two values or more.
  const Book plain = bookOf({{u"花名册"_qs}, {u"甲"_qs, u"乙"_qs}, {u"张三"_qs, u"138"_qs}});
  EXPECT_EQ(findTitleRow(plain), 1);
  EXPECT_FALSE(guessMapping(plain, 1).problems().isEmpty());
}

TEST(SheetMapping, StaffChangeItAndTheSameTitlesGetItOfferedAgain) {
  AppSettings().remove(u"sheetimport"_qs);
  const Book b = bookOf({{u"姓名"_qs, u"电话"_qs, u"备注"_qs}, {u"张三"_qs, u"138"_qs, u"x"_qs}});
  Mapping m = proposeMapping(b);
  EXPECT_FALSE(m.remembered);
  EXPECT_EQ(m.columnOf(Field::Remark), 2);
  m.set(2, Field::Address); // 备注 holds addresses in this school's sheets
  m.set(1, Field::Mobile);
  m.set(0, Field::Mobile);  // one column a field: taken from column 1
  EXPECT_EQ(m.fields[1], Field::None);
  m.set(1, Field::Phone);
  m.set(0, Field::Name);
  rememberMapping(m);

  // A sheet with the same titles (written a little differently).
  const Book again = bookOf({{u"课程"_qs}, {u"姓 名"_qs, u"电话"_qs, u"备注："_qs}, {u"李四"_qs, u"139"_qs, u"y"_qs}});
  const Mapping offered = proposeMapping(again);
  EXPECT_TRUE(offered.remembered);
  EXPECT_EQ(offered.titleRow, 1);
  EXPECT_EQ(offered.fields, m.fields);
  EXPECT_FALSE(AppSettings().value(u"sheetimport/order"_qs).toStringList().isEmpty());
  // Other titles are guessed afresh.
  const Book other = bookOf({{u"姓名"_qs, u"手机"_qs}, {u"王五"_qs, u"137"_qs}});
  EXPECT_FALSE(proposeMapping(other).remembered);
  AppSettings().remove(u"sheetimport"_qs);
}

} // namespace
