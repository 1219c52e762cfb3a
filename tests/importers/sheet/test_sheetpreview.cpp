// The verdict on every row of a sheet, checked against a table on the file
// and on a server: values as they would be stored, refusals and doubts by
// the rules of typing a student at the front desk.
#include "sheetfixtures.h"

#include "data/connection.h"
#include "importers/sheet/preview.h"
#include "students/idnumber.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace SheetImport;

namespace {

QString id18(const QString &first17) { return first17 + IdNumber::checkCharacter(first17); }

struct Expected {
  const char *name;                  // 姓名 as stored ("" for none)
  QMap<QString, QVariant> values;    // other columns that must be so
  QStringList absent;                // columns that must be null
  bool refused;
  QStringList words;                 // each must be in one note
  int notes;                         // how many notes in all
};

class SheetPreviewTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('电脑1期班',3),('会计2期班',NULL),('英语班',1)"_qs);
    db.exec(u"INSERT INTO 学员基本信息(姓名,编号,身份证号,电话,参加班次) VALUES"
            "('老张','20261201001','%1','13900000000','电脑1期班'),"
            "('王五','20261201002',NULL,'13700000000','电脑1期班')"_qs.arg(SheetFixtures::idB()));
    db.open(c);
  }
  TempDb db{GetParam()};
  FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(9, 0))};
  Connection c;
};

Cell t(const QString &s) { return s.isEmpty() ? Cell() : Cell::ofText(s); }

TEST_P(SheetPreviewTest, EveryRowAsItWouldBeStoredWithWhatIsWrongOrDoubtful) {
  const QString idA = SheetFixtures::idA(), idB = SheetFixtures::idB();
  const QString wrongCheck = idA.left(17) + (idA[17] == u'0' ? u'1' : u'0');
  const QString idJan15 = id18(u"11010519900115123"_qs);
  Book b;
  b.appendRow(0, {t(u"学员名单"_qs)});
  b.appendRow(1, {t(u"姓名"_qs), t(u"性别"_qs), t(u"出生日期"_qs), t(u"身份证号码"_qs), t(u"联系电话"_qs), t(u"班次"_qs), t(u"序号"_qs)});
  b.appendRow(2, {t(u"张三"_qs), t(u"男"_qs), Cell::ofDate(QDate(1990, 1, 1)), t(idA), t(u"13800138000"_qs), t(u"电脑1期班"_qs), Cell::ofReal(1)});
  b.appendRow(3, {t(u"李四"_qs), Cell(), Cell(), t(idB), Cell::ofReal(13600000000.0), Cell(), Cell::ofReal(2)});
  b.appendRow(4, {t(u"王五"_qs), t(u"男"_qs), t(u"1992年7月"_qs), Cell::ofReal(4.40306199207204e17), t(u"13700000000"_qs), t(u"电脑1期班"_qs)});
  b.appendRow(5, {t(u"赵六"_qs), t(u"女"_qs), Cell::ofDate(QDate(1990, 1, 1)), t(idA), Cell(), t(u"电脑１期班"_qs)});
  b.appendRow(6, {Cell(), t(u"男"_qs), Cell(), Cell(), t(u"13500000000"_qs), t(u"不存在的班"_qs)});
  b.appendRow(7, {t(u"钱七"_qs), t(u"男"_qs), Cell::ofDate(QDate(1990, 1, 2)), t(wrongCheck), t(u"13400000000"_qs), t(u"英语班"_qs)});
  b.appendRow(8, {t(u"孙八"_qs), t(u"男"_qs), t(u"1990年1月"_qs), t(idJan15), t(u"13300000000"_qs), t(u"英语班"_qs)});
  b.appendRow(9, {t(u"姓名"_qs), t(u"性别"_qs), t(u"出生日期"_qs), t(u"身份证号码"_qs), t(u"联系电话"_qs), t(u"班次"_qs)});
  b.appendRow(10, {Cell(), Cell(), Cell(), Cell(), Cell(), Cell(), Cell::ofReal(9)}); // a number in a column left out
  const Mapping m = guessMapping(b, findTitleRow(b));
  ASSERT_EQ(m.titleRow, 1);
  ASSERT_EQ(m.columnOf(Field::ClassName), 5);

  const QString birth = u"出生年月"_qs;
  const QList<Expected> table{
      {"张三", {{u"性别"_qs, u"男"_qs}, {birth, QDate(1990, 1, 1)}, {u"身份证号"_qs, idA}, {u"参加班次"_qs, u"电脑1期班"_qs}}, {}, false, {}, 0},
      {"李四", {{u"性别"_qs, u"女"_qs}, {birth, QDate(1985, 3, 15)}, {u"电话"_qs, u"13600000000"_qs}, {u"参加班次"_qs, u"会计2期班"_qs}}, {},
       false, {u"按身份证号填为女"_qs, u"按身份证号填为 1985-03-15"_qs, u"与已有学员老张（编号20261201001，电脑1期班）的身份证号相同"_qs}, 3},
      {"王五", {{birth, QDate(1992, 7, 1)}}, {u"身份证号"_qs}, true,
       {u"后几位已经丢失"_qs, u"与已有学员王五（编号20261201002，电脑1期班）的姓名和联系电话相同"_qs, u"只写了年月"_qs}, 3},
      {"赵六", {{u"参加班次"_qs, u"电脑1期班"_qs}}, {u"电话"_qs}, false,
       {u"身份证号表明性别是男，表中写的是女"_qs, u"必添项“联系电话”是空的"_qs, u"与表中第 3 行的身份证号相同"_qs, u"名额3，这是第4人"_qs}, 4},
      {"", {{u"电话"_qs, u"13500000000"_qs}}, {u"参加班次"_qs}, true,
       {u"班次“不存在的班”不在开班计划中"_qs, u"必添项“姓名”是空的"_qs}, 2},
      {"钱七", {{birth, QDate(1990, 1, 2)}, {u"身份证号"_qs, wrongCheck}}, {}, false, {u"校验码"_qs}, 1},
      {"孙八", {{birth, QDate(1990, 1, 15)}, {u"参加班次"_qs, u"英语班"_qs}}, {}, false, {u"名额1，这是第2人"_qs}, 1},
  };

  Target target;
  target.className = u"会计2期班"_qs;
  QList<Preview> previews;
  for (const auto how : {PreviewOptions::LookUp::RowByRow, PreviewOptions::LookUp::ReadThrough}) {
    PreviewOptions o;
    o.lookUp = how;
    previews << buildPreview(b, m, target, c, {}, o);
  }
  // Asked row by row or read through, the verdicts are the same.
  ASSERT_EQ(previews[0].rows.size(), previews[1].rows.size());
  for (int i = 0; i < previews[0].rows.size(); ++i) {
    EXPECT_EQ(previews[0].rows[i].values, previews[1].rows[i].values) << i;
    EXPECT_EQ(previews[0].rows[i].notes, previews[1].rows[i].notes) << i;
  }
  const Preview &p = previews[0];
  ASSERT_EQ(p.rows.size(), table.size()); // the repeated titles and the row of nothing are no students
  for (int i = 0; i < table.size(); ++i) {
    const Expected &e = table[i];
    const RowVerdict &v = p.rows[i];
    SCOPED_TRACE((QString::fromUtf8(e.name) + u": "_qs + v.text()).toStdString());
    EXPECT_EQ(v.sheetRow, i + 2);
    const QVariantMap columns = v.columns();
    EXPECT_EQ(columns.value(u"姓名"_qs).toString(), QString::fromUtf8(e.name));
    for (auto it = e.values.begin(); it != e.values.end(); ++it) EXPECT_EQ(columns.value(it.key()), it.value()) << it.key().toStdString();
    for (const QString &col : e.absent) EXPECT_FALSE(columns.contains(col)) << col.toStdString();
    EXPECT_EQ(v.refused(), e.refused);
    EXPECT_EQ(v.notes.size(), e.notes);
    for (const QString &w : e.words) EXPECT_TRUE(v.text().contains(w)) << w.toStdString();
    EXPECT_FALSE(columns.contains(u"编号"_qs)); // the import numbers them
  }
  EXPECT_EQ(p.refused, 2);
  EXPECT_EQ(p.doubtful, 4);
  EXPECT_EQ(p.importable(), (QVector<int>{0, 1, 3, 5, 6}));
  EXPECT_EQ(p.missingClasses, QStringList{u"不存在的班"_qs});
  ASSERT_EQ(p.problems.size(), 1);
  EXPECT_TRUE(p.problems[0].contains(u"不在开班计划中"_qs));
  // Nothing was written, and no class was made.
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 2);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 开班计划"_qs).toInt(), 3);
}

TEST_P(SheetPreviewTest, WithoutAClassTheRowsAreRefusedAndWithoutBirthDatesTheNumberGivesThem) {
  Book b;
  b.appendRow(0, {t(u"姓名"_qs), t(u"身份证"_qs), t(u"电话"_qs)});
  b.appendRow(1, {t(u"张三"_qs), t(SheetFixtures::idA()), t(u"13800138000"_qs)});
  const Mapping m = proposeMapping(b);
  Preview p = buildPreview(b, m, Target{}, c);
  ASSERT_EQ(p.rows.size(), 1);
  EXPECT_TRUE(p.rows[0].refused());
  EXPECT_TRUE(p.rows[0].text().contains(u"没有班次"_qs));
  // Into the class chosen: the birth date and sex the number gives, without
  // a doubt (the sheet has no such columns), said once for the sheet.
  p = buildPreview(b, m, Target{u"电脑1期班"_qs}, c);
  ASSERT_EQ(p.rows.size(), 1);
  EXPECT_FALSE(p.rows[0].refused());
  EXPECT_TRUE(p.rows[0].notes.isEmpty()) << p.rows[0].text().toStdString();
  EXPECT_EQ(p.rows[0].value(Field::Birth), QDate(1990, 1, 1));
  EXPECT_EQ(p.rows[0].value(Field::Sex), u"男"_qs);
  EXPECT_TRUE(p.problems.join(u'|').contains(u"按身份证号填写"_qs));
  // Stopped on the way, it says so.
  p = buildPreview(b, m, Target{u"电脑1期班"_qs}, c, [](qint64, qint64) { return false; });
  EXPECT_TRUE(p.cancelled);
}

TEST_P(SheetPreviewTest, AWorkbookFromOutsideReadMappedAndJudged) {
  // students.xlsx as openpyxl wrote it, through the reader.
  const Book b = SheetImport::read(SheetFixtures::file(u"students.xlsx"_qs));
  ASSERT_TRUE(b.ok()) << b.result.sentence.toStdString();
  const Mapping m = proposeMapping(b);
  EXPECT_EQ(m.titleRow, 2); // below the merged title and the note
  EXPECT_TRUE(m.problems().isEmpty());
  const Preview p = buildPreview(b, m, Target{}, c);
  ASSERT_EQ(p.rows.size(), 6) << p.problems.join(u'|').toStdString();
  const RowVerdict &zhang = p.rows[0];
  EXPECT_FALSE(zhang.refused()) << zhang.text().toStdString();
  EXPECT_EQ(zhang.value(Field::Address), u"人民路12号"_qs);
  EXPECT_EQ(zhang.value(Field::Postcode), u"210000"_qs);
  EXPECT_EQ(zhang.value(Field::Mobile), u"13912345678"_qs);
  EXPECT_EQ(zhang.value(Field::OwnMaterials), true);
  EXPECT_EQ(zhang.value(Field::Education), u"高中"_qs);
  const RowVerdict &li = p.rows[1];
  EXPECT_EQ(li.value(Field::Name), u"李四"_qs);
  EXPECT_EQ(li.value(Field::Phone), u"02586612345"_qs);
  EXPECT_EQ(li.value(Field::Education), u"大学"_qs);
  EXPECT_EQ(li.value(Field::Birth), QDate(1985, 3, 15));
  EXPECT_TRUE(p.rows[2].refused()); // 王五: openpyxl wrote his number with 16 digits
  EXPECT_TRUE(p.rows[3].refused()); // 赵六: "1.10105E+17"
  EXPECT_EQ(p.rows[3].value(Field::Birth), QDate(2001, 3, 5));
  EXPECT_TRUE(p.rows[4].text().contains(u"与表中第 4 行的身份证号相同"_qs)) << p.rows[4].text().toStdString();
  EXPECT_EQ(p.rows[4].value(Field::Birth), QDate(2001, 3, 5)); // "20010305"
  EXPECT_TRUE(p.rows[5].refused()); // 孙八's class does not exist
  EXPECT_EQ(p.missingClasses, QStringList{u"不存在的班"_qs});
}

TEST_P(SheetPreviewTest, ALargeSheetReadOnSeveralThreadsGivesTheVerdictsOfOne) {
  // Rows of every kind, many times over, with a merge down the class column.
  const QString idA = SheetFixtures::idA(), idB = SheetFixtures::idB();
  Book b;
  b.appendRow(0, {t(u"姓名"_qs), t(u"性别"_qs), t(u"出生年月"_qs), t(u"身份证号"_qs), t(u"电话"_qs), t(u"班次"_qs)});
  b.merges << Merge{1, 5, 40, 5};
  for (int r = 1; r <= 9000; ++r) {
    const int k = r % 7;
    b.appendRow(r, {t(u"学员%1"_qs.arg(r % 4000)), t(k == 1 ? u"女"_qs : u"男"_qs),
                    k == 2 ? t(u"1990年%1月"_qs.arg(r % 12 + 1)) : Cell::ofReal(32874 + r % 900),
                    k == 3 ? Cell::ofReal(1.10105199001011e17) : t(k == 4 ? idB : idA),
                    k == 5 ? Cell() : t(u"138%1"_qs.arg(r % 5000, 8, 10, QLatin1Char('0'))),
                    r <= 40 && r > 1 ? Cell() : t(k == 6 ? u"没有的班"_qs : u"电脑1期班"_qs)});
  }
  const Mapping m = proposeMapping(b);
  PreviewOptions one, four;
  one.threads = 1;
  four.threads = 4;
  const Preview a = buildPreview(b, m, Target{}, c, {}, one), z = buildPreview(b, m, Target{}, c, {}, four);
  ASSERT_EQ(a.rows.size(), 9000);
  ASSERT_EQ(z.rows.size(), a.rows.size());
  for (int i = 0; i < a.rows.size(); ++i) {
    ASSERT_EQ(z.rows[i].sheetRow, a.rows[i].sheetRow);
    ASSERT_EQ(z.rows[i].values, a.rows[i].values) << i;
    ASSERT_EQ(z.rows[i].notes, a.rows[i].notes) << i;
  }
  EXPECT_EQ(z.refused, a.refused);
  EXPECT_EQ(z.doubtful, a.doubtful);
  EXPECT_EQ(a.rows[20].value(Field::ClassName), u"电脑1期班"_qs); // merged down from row 1
  EXPECT_GT(a.refused, 2000);
}

// A class written once and merged down the rows of its students goes with
// each of them, whatever the merged cells below it keep hidden, and no
// column moves: in every format, as each program writes it.
TEST_P(SheetPreviewTest, AClassMergedDownItsRowsGoesWithEachOfThem) {
  const Book xlsx = SheetImport::read(SheetFixtures::file(u"merged.xlsx"_qs));
  ASSERT_TRUE(xlsx.ok()) << xlsx.result.sentence.toStdString();
  const Preview p = buildPreview(xlsx, proposeMapping(xlsx), Target{}, c);
  ASSERT_EQ(p.rows.size(), 4);
  QStringList classes;
  for (const RowVerdict &v : p.rows) classes << v.value(Field::ClassName).toString();
  EXPECT_EQ(classes, (QStringList{u"电脑1期班"_qs, u"电脑1期班"_qs, u"电脑1期班"_qs, u"会计2期班"_qs}));
  EXPECT_EQ(p.refused, 0);

  // The school's list of sheetfiles.py: each row as 班次, 是否自备资料, 备注.
  const QStringList expected{u"电脑1期班 是 老学员"_qs, u"电脑1期班 否 推荐人：张一"_qs, u"电脑1期班 是 插班"_qs,
                             u"电脑1期班 否 -"_qs,      u"会计2期班 是 -"_qs, u"会计2期班 否 补缴"_qs};
  for (const QString &name : {u"schoollist.ods"_qs, u"schoollist.xls"_qs, u"lo/schoollist.ods"_qs, u"lo/schoollist.xls"_qs,
                             u"lo/schoollist.xlsx"_qs}) {
    SCOPED_TRACE(name.toStdString());
    const Book b = SheetImport::read(SheetFixtures::file(name));
    ASSERT_TRUE(b.ok()) << b.result.sentence.toStdString();
    const Mapping m = proposeMapping(b);
    const Preview list = buildPreview(b, m, Target{}, c);
    QStringList got;
    for (const RowVerdict &v : list.rows) {
      const QString remark = v.value(Field::Remark).toString();
      got << QStringLiteral("%1 %2 %3")
                 .arg(v.value(Field::ClassName).toString(), v.value(Field::OwnMaterials).toBool() ? u"是"_qs : u"否"_qs,
                      remark.isEmpty() ? u"-"_qs : remark);
      EXPECT_EQ(v.value(Field::Phone).toString().left(10), u"1380000000"_qs) << v.text().toStdString();
    }
    QStringList want = expected;
    if (name == u"lo/schoollist.xls"_qs) want[1] = u"电脑1期班 否 -"_qs; // no text stored for 备注's formula
    EXPECT_EQ(got.join(u" | ").toStdString(), want.join(u" | ").toStdString());
    EXPECT_EQ(list.refused, 0) << list.problems.join(u'|').toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SheetPreviewTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

} // namespace
