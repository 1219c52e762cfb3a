/*
 * Builds the test copies of the old program's database as JetWriter tables: schema() gives the
 * seven empty tables, school() fills them with fixed edge-case rows and then rows drawn from a
 * std::mt19937 seeded with `seed`, and the helpers after it reshape a set of tables into the
 * variants of a real file. The random values come from that one generator in the order the code
 * calls it, so adding or moving a call changes every value after it. table() and columnIndex()
 * look up by name and throw when nothing matches, and write() always goes through
 * JetWriter::writeChecked.
 */
#include "oldschool.h"

#include <random>
#include <stdexcept>

namespace OldSchool {

using namespace JetWriter;

namespace {
// Short builders so each row below reads as one list; yuan() takes ten-thousandths, so
// yuan(12000000) is 1200.0000 and yuan(-50) is -0.0050.
Value t(const QString &s) { return Value::text(s); }
Value d(int y, int m, int day, const QTime &time = QTime(0, 0)) { return Value::date(QDate(y, m, day), time); }
Value yuan(qint64 tenThousandths) { return Value::money(tenThousandths); }
Value n(qint64 v) { return Value::integer(v); }
Value null() { return Value::null(); }

const QStringList kSurnames = {u"王"_qs, u"李"_qs, u"张"_qs, u"刘"_qs, u"陈"_qs, u"杨"_qs, u"赵"_qs, u"黄"_qs, u"周"_qs, u"吴"_qs,
                               u"徐"_qs, u"孙"_qs, u"胡"_qs, u"朱"_qs, u"高"_qs, u"林"_qs, u"何"_qs, u"郭"_qs, u"马"_qs, u"欧阳"_qs};
const QStringList kGiven = {u"伟"_qs, u"芳"_qs, u"娜"_qs, u"秀英"_qs, u"敏"_qs, u"静"_qs, u"丽"_qs, u"强"_qs, u"磊"_qs, u"军"_qs,
                            u"洋"_qs, u"勇"_qs, u"艳"_qs, u"杰"_qs, u"娟"_qs, u"涛"_qs, u"明"_qs, u"超"_qs, u"秀兰"_qs, u"霞"_qs};
// The last entry is an empty string, so about one random student in ten gets an empty 教育程度 text
// rather than a NULL.
const QStringList kEducation = {u"学前班"_qs, u"小学"_qs, u"初中"_qs, u"高中"_qs, u"大学"_qs, u"硕士"_qs, u"博士"_qs, u"中专"_qs, u"大专"_qs, {}};
const QStringList kSchools = {u"北京大学"_qs, u"清华大学"_qs, u"南京师范大学"_qs, u"武汉理工大学"_qs, u"第一中学"_qs,
                              u"实验小学"_qs, u"职业技术学院"_qs, u"广播电视大学"_qs, u"师范专科学校"_qs, u"卫生学校"_qs};
const QStringList kStreets = {u"人民路"_qs, u"解放路"_qs, u"中山路"_qs, u"建设路"_qs, u"和平街"_qs, u"光明巷"_qs};
const QStringList kCities = {u"南京市鼓楼区"_qs, u"苏州市姑苏区"_qs, u"无锡市梁溪区"_qs, u"扬州市广陵区"_qs, u"镇江市京口区"_qs};
const QStringList kSubjects = {u"计算机基础"_qs, u"办公自动化"_qs, u"会计电算化"_qs, u"英语口语"_qs, u"平面设计"_qs};
const QStringList kItems = {u"购买教材"_qs, u"水电费"_qs, u"房租"_qs, u"教师课酬"_qs, u"办公用品"_qs, u"电脑维修"_qs, u"广告费"_qs};
const QStringList kHandlers = {u"李会计"_qs, u"王老师"_qs, u"张校长"_qs, u"陈出纳"_qs};

// A remark of `chars` characters, Chinese with digits and punctuation.
QString remark(int chars, std::mt19937 &rng) {
  static const QString words = u"学员上课认真，按时交作业。已缴纳部分学费，余款下月补齐。家长要求周末上课；联系电话变更。"_qs
                               u"资料已领取（第二册缺货）。补考通过，成绩优秀！"_qs;
  QString s;
  while (s.size() < chars) {
    // The start stays below size - 10, so every slice is a full ten characters; about one slice in
    // seven is followed by a number of up to four digits.
    s += words.mid(int(rng() % (words.size() - 10)), 10);
    if (rng() % 7 == 0)
      s += QString::number(rng() % 10000);
  }
  // The loop overshoots by up to fourteen characters, which left() trims: for chars 25, three
  // slices make 30 characters, cut to 25. A chars of 0 or less gives an empty string.
  return s.left(chars);
}
} // namespace

// Text lengths are in characters; only 是否自备资料 depends on `yesNoColumn`. Every row later added to a
// table must list its values in this column order.
QVector<Table> schema(bool yesNoColumn) {
  return {
      {u"学员基本信息"_qs,
       {{u"编号"_qs, Type::Text, 11},
        {u"姓名"_qs, Type::Text, 20},
        {u"性别"_qs, Type::Text, 2},
        {u"出生年月"_qs, Type::DateTime},
        {u"教育程度"_qs, Type::Text, 10},
        {u"毕业院校"_qs, Type::Text, 50},
        {u"身份证号"_qs, Type::Text, 18},
        {u"住址"_qs, Type::Text, 100},
        {u"邮编"_qs, Type::Text, 6},
        {u"电话"_qs, Type::Text, 20},
        {u"手机"_qs, Type::Text, 20},
        {u"备注"_qs, Type::Memo},
        {u"是否自备资料"_qs, yesNoColumn ? Type::Bool : Type::Int},
        {u"参加班次"_qs, Type::Text, 50},
        {u"培训科目"_qs, Type::Text, 50}},
       {}},
      {u"记数"_qs, {{u"日期"_qs, Type::Text, 8}, {u"计数"_qs, Type::Long}}, {}},
      {u"学校列表"_qs, {{u"学校"_qs, Type::Text, 50}}, {}},
      {u"可选字段"_qs, {{u"字段名"_qs, Type::Text, 20}}, {}},
      {u"显示字段"_qs, {{u"字段名"_qs, Type::Text, 20}}, {}},
      {u"开班计划"_qs,
       {{u"班次名称"_qs, Type::Text, 50},
        {u"开始时间"_qs, Type::DateTime},
        {u"结束日期"_qs, Type::DateTime},
        {u"结束时间"_qs, Type::DateTime},
        {u"培训费"_qs, Type::Money},
        {u"资料费"_qs, Type::Money},
        {u"总人数"_qs, Type::Int}},
       {}},
      {u"支出"_qs,
       {{u"支出项目"_qs, Type::Text, 50}, {u"金额"_qs, Type::Money}, {u"日期"_qs, Type::DateTime}, {u"经手人"_qs, Type::Text, 20}},
       {}},
  };
}

// The edge cases come first in each table:
//  学员基本信息 1: born 1900-01-01, a remark of 600 characters with line
//     breaks, quotes and characters GBK lacks (䶮, 한), 是否自备资料 -1;
//  2: in Latin letters only (Access's compressed text), born 2099-12-31, a
//     remark of 300 letters, 0;  3: NULL wherever a NULL can stand;
//  4: a remark of 3000 characters (two long-value pages chained);
//  5: a remark of 12000 characters (six pages);  6: no 编号 (the old
//     program's 1000th student of a day);  7: 编号 with a Chinese numeral;
//  8: 编号 of row 1 again;  9: 是否自备资料 1, words where digits belong;
//  10: 是否自备资料 5, 电话 "无";
//  11: born on 2000-02-29 at 13:45:30;  12: empty texts, not NULL.
//  开班计划 1: whole fees;  2: 1234.5650 and 99.9949 (fractions of a fen),
//     no 结束日期;  3: no 班次名称, -0.0050;  4: the name of 1 again;
//     5: 0.0049 and no 资料费.
//  支出 1: at 14:30:15;  2: 0.0150 on 1900-01-01;  3: on 2099-12-31 at
//     23:59:59, no 经手人;  4: a refund of -200.
QVector<Table> school(int students, quint32 seed, bool yesNoColumn) {
  // One generator for every table, so the student rows' values also depend on how many class rows
  // were drawn before them.
  std::mt19937 rng(seed);
  QVector<Table> tables = schema(yesNoColumn);
  Table &st = table(tables, u"学员基本信息"_qs);
  Table &cl = table(tables, u"开班计划"_qs);
  Table &ex = table(tables, u"支出"_qs);
  // With a Yes/No column any non-zero value is yes, so the -1, 1 and 5 of the Integer variant all
  // become true.
  auto own = [&](qint64 v) { return yesNoColumn ? Value::boolean(v != 0) : n(v); };

  // Class plans: the edge cases, then one per 40 students.
  const int classes = std::max(1, students / 40);
  QStringList names;
  // The five edge-case classes come first; the generated classes follow from the sixth row on.
  cl.rows.append({t(u"2003秋季电脑班"_qs), d(2003, 9, 1), d(2003, 12, 31), d(2003, 8, 15), yuan(12000000), yuan(1500000), n(40)});
  cl.rows.append({t(u"会计上岗证培训（周末班）"_qs), d(2003, 10, 1), null(), d(2003, 9, 20), yuan(12345650), yuan(999949), n(30)});
  cl.rows.append({t(QString()), d(2003, 10, 8), d(2003, 11, 8), d(2003, 10, 1), yuan(-50), yuan(0), n(0)});
  cl.rows.append({t(u"2003秋季电脑班"_qs), d(2004, 3, 1), d(2004, 6, 30), d(2004, 2, 20), yuan(13000000), yuan(1500000), n(45)});
  cl.rows.append({t(u"英语口语提高班"_qs), d(2004, 3, 8), d(2004, 5, 8), d(2004, 3, 1), yuan(49), null(), null()});
  for (int c = 0; c < classes; ++c) {
    // Generated classes start nine days apart from 2001-03-01, end 60 days later, and take a 结束时间
    // a week before the start.
    const QDate start = QDate(2001, 3, 1).addDays(c * 9);
    const QString name = QStringLiteral("%1年第%2期%3班").arg(start.year()).arg(c + 1).arg(kSubjects[c % kSubjects.size()]);
    names << name;
    // 培训费 is 800 yuan plus 50 times (rng % 40): rng % 40 = 3 gives 950 yuan, stored as 9500000;
    // 资料费 is a multiple of 5 yuan up to 145, 总人数 30 to 59.
    cl.rows.append({t(name), Value::date(start), Value::date(start.addDays(60)), Value::date(start.addDays(-7)),
                    yuan(qint64(800 + rng() % 40 * 50) * 10000), yuan(qint64(rng() % 30) * 50000), n(30 + rng() % 30)});
  }

  // Students: the edge cases, then the rest.
  const QString longRemark = remark(560, rng) + u"\r\n第二行：“引号”和\"英文引号\"，刘䶮、한국어。\n"_qs + remark(20, rng);
  QString latin;
  for (int i = 0; i < 300; ++i)
    latin += QChar(u'a' + i % 26);
  // 11000 Chinese characters followed by 20 copies of a 49-character Latin sentence: 11980
  // characters.
  QString veryLong = remark(11000, rng) + QStringLiteral(" The end of a long remark, in Latin letters too. ").repeated(20);
  st.rows.append({t(u"20031205001"_qs), t(u"刘䶮"_qs), t(u"男"_qs), d(1900, 1, 1), t(u"博士"_qs), t(u"北京大学"_qs),
                  t(u"11010819000101001X"_qs), t(u"北京市海淀区中关村大街1号 Room 305"_qs), t(u"100080"_qs), t(u"01062751234"_qs),
                  t(u"13800138000"_qs), t(longRemark), own(-1), t(u"2003秋季电脑班"_qs), t(u"计算机基础"_qs)});
  st.rows.append({t(u"20031205002"_qs), t(u"Zhang Wei"_qs), t(u"女"_qs), d(2099, 12, 31), t(u"大学"_qs), t(u"Beijing No.4 High School"_qs),
                  t(u"320102209912310021"_qs), t(u"Building 7, No. 3 Road"_qs), t(u"210000"_qs), t(u"02584001234"_qs),
                  t(u"13912345678"_qs), t(latin), own(0), t(u"会计上岗证培训（周末班）"_qs), t(u"Office 2003"_qs)});
  // A Yes/No value lives in the row's null mask and has no NULL, so that variant writes no
  // instead.
  st.rows.append({t(u"20031205003"_qs), t(u"王五"_qs), null(), null(), null(), null(), null(), null(), null(), null(), null(),
                  null(), yesNoColumn ? own(0) : null(), null(), null()});
  st.rows.append({t(u"20031205004"_qs), t(u"赵六"_qs), t(u"男"_qs), d(1985, 6, 15), t(u"高中"_qs), t(u"第一中学"_qs),
                  t(u"320102198506150011"_qs), t(u"南京市鼓楼区中山路1号"_qs), t(u"210008"_qs), t(u"02583001234"_qs),
                  t(u"13800000004"_qs), t(remark(3000, rng)), own(-1), t(u"2003秋季电脑班"_qs), t(u"计算机基础"_qs)});
  st.rows.append({t(u"20031205005"_qs), t(u"孙七"_qs), t(u"女"_qs), d(1990, 1, 31), t(u"大专"_qs), t(u"职业技术学院"_qs),
                  t(u"32010219900131002X"_qs), t(u"苏州市姑苏区人民路88号"_qs), t(u"215000"_qs), t(u"051265001234"_qs),
                  t(u"13800000005"_qs), t(veryLong), own(0), t(u"2003秋季电脑班"_qs), t(u"计算机基础"_qs)});
  st.rows.append({null(), t(u"周八"_qs), t(u"男"_qs), d(1988, 8, 8), t(u"初中"_qs), null(), null(), null(), null(),
                  t(u"02583008888"_qs), null(), t(u"当天第1000位学员，旧版没有给编号"_qs), own(-1), t(u"2003秋季电脑班"_qs), null()});
  st.rows.append({t(u"2003120五00"_qs), t(u"吴九"_qs), t(u"女"_qs), d(1979, 9, 9), null(), null(), null(), null(), null(),
                  t(u"02583009999"_qs), null(), null(), own(0), t(u"2003秋季电脑班"_qs), null()});
  st.rows.append({t(u"20031205001"_qs), t(u"郑十"_qs), t(u"男"_qs), d(1980, 1, 1), null(), null(), null(), null(), null(),
                  t(u"02583001010"_qs), null(), null(), own(-1), t(u"2003秋季电脑班"_qs), null()});
  // Words instead of digits in 身份证号, 邮编 and 手机; both branches give 1 when the column is Integer.
  st.rows.append({t(u"20031205009"_qs), t(u"冯十一"_qs), t(u"女"_qs), d(1981, 2, 3), null(), null(), t(u"暂无"_qs), null(), t(u"不详"_qs),
                  t(u"02583001111"_qs), t(u"同上"_qs), null(), yesNoColumn ? own(1) : n(1), t(u"英语口语提高班"_qs), null()});
  st.rows.append({t(u"20031205010"_qs), t(u"陈十二"_qs), t(u"男"_qs), d(1982, 3, 4), null(), null(), null(), null(), null(),
                  t(u"无"_qs), null(), null(), yesNoColumn ? own(1) : n(5), t(u"英语口语提高班"_qs), null()});
  st.rows.append({t(u"20031205011"_qs), t(u"褚十三①"_qs), t(u"女"_qs), d(2000, 2, 29, QTime(13, 45, 30)), t(u"小学"_qs), t(u"实验小学"_qs),
                  null(), t(u"扬州市广陵区ㄅㄆㄇ路3号"_qs), null(), t(u"051487001313"_qs), null(), t(u"短"_qs), own(0),
                  t(u"英语口语提高班"_qs), null()});
  // Empty strings in every text column, distinct from the NULLs of row 3.
  st.rows.append({t(u"20031205012"_qs), t(QString()), t(QString()), d(1999, 12, 31), t(QString()), t(QString()), t(QString()),
                  t(QString()), t(QString()), t(QString()), t(QString()), t(QString()), own(0), t(QString()), t(QString())});
  for (int i = 0; i < students; ++i) {
    // Fifty students a day from 2001-03-01, numbered 001 to 050 after the date: i = 123 gives day
    // 2001-03-03 and number 20010303024.
    const QDate day = QDate(2001, 3, 1).addDays(i / 50);
    const QString number = day.toString(u"yyyyMMdd") + QStringLiteral("%1").arg(i % 50 + 1, 3, 10, QLatin1Char('0'));
    // Birth dates fall from 1950-01-01 to 21999 days later.
    const QDate born = QDate(1950, 1, 1).addDays(qint64(rng() % 22000));
    const bool male = rng() % 2;
    // 3201, two random digits, the birth date, three digits, and a last character that is X about
    // one time in eleven, else a digit.
    QString id = QStringLiteral("3201%1%2").arg(rng() % 100, 2, 10, QLatin1Char('0')).arg(born.toString(u"yyyyMMdd"));
    id += QStringLiteral("%1").arg(rng() % 1000, 3, 10, QLatin1Char('0')) + (rng() % 11 == 0 ? u"X"_qs : QString::number(rng() % 10));
    const int kind = int(rng() % 100);
    // About 70% NULL, 20% a short remark of 5 to 24 characters, 8% of 100, and 2% of 256 to 655
    // characters.
    const Value rem = kind < 70 ? null() : kind < 90 ? t(remark(5 + int(rng() % 20), rng)) : kind < 98 ? t(remark(100, rng))
                                                                                            : t(remark(256 + int(rng() % 400), rng));
    // With an Integer column the values cycle -1, 0, NULL over the students; with Yes/No every
    // third student is yes.
    const int ownKind = i % 3;
    st.rows.append({t(number), t(kSurnames[int(rng() % kSurnames.size())] + kGiven[int(rng() % kGiven.size())] +
                                 (rng() % 3 ? kGiven[int(rng() % kGiven.size())] : QString())),
                    t(male ? u"男"_qs : u"女"_qs), Value::date(born), t(kEducation[int(rng() % kEducation.size())]),
                    t(kSchools[int(rng() % kSchools.size())]), t(id),
                    t(kCities[int(rng() % kCities.size())] + kStreets[int(rng() % kStreets.size())] + QString::number(1 + rng() % 300) +
                      u"号"_qs),
                    t(QStringLiteral("2%1").arg(rng() % 100000, 5, 10, QLatin1Char('0'))),
                    t(QStringLiteral("025%1").arg(rng() % 100000000, 8, 10, QLatin1Char('0'))),
                    rng() % 4 ? t(QStringLiteral("13%1").arg(rng() % 1000000000, 9, 10, QLatin1Char('0'))) : null(), rem,
                    yesNoColumn ? own(ownKind == 0) : ownKind == 0 ? n(-1) : ownKind == 1 ? n(0) : null(),
                    t(names[std::min(i / 40, int(names.size()) - 1)]), t(kSubjects[i % kSubjects.size()])});
  }

  // The edge-case expenses first; the generated ones come after them.
  ex.rows.append({t(u"购买教材"_qs), yuan(3565000), d(2003, 9, 2, QTime(14, 30, 15)), t(u"李会计"_qs)});
  ex.rows.append({t(u"水电费"_qs), yuan(150), d(1900, 1, 1), t(u"张三"_qs)});
  ex.rows.append({t(u"房租"_qs), yuan(120000000), d(2099, 12, 31, QTime(23, 59, 59)), null()});
  ex.rows.append({t(u"退还学费"_qs), yuan(-2000000), d(2003, 10, 15), t(u"陈出纳"_qs)});
  // One expense per 20 students, dated over a cycle of 1000 days from 2001-03-01; amounts are
  // whole fen up to 4999.99 yuan.
  for (int i = 0; i < students / 20; ++i)
    ex.rows.append({t(kItems[int(rng() % kItems.size())]), yuan(qint64(rng() % 500000) * 100),
                    Value::date(QDate(2001, 3, 1).addDays(i % 1000)), t(kHandlers[int(rng() % kHandlers.size())])});

  Table &sc = table(tables, u"学校列表"_qs);
  for (const QString &s : kSchools)
    sc.rows.append({t(s)});
  // A name mixing Korean and Chinese, then a NULL row, after the ten regular schools.
  sc.rows.append({t(u"延边한국어学校"_qs)});
  sc.rows.append({null()});

  table(tables, u"记数"_qs).rows.append({t(u"20031205"_qs), n(17)});
  // The shown fields go to 显示字段 and every other student column, in column order, to 可选字段, so
  // together the two lists name each column of 学员基本信息 once.
  const QStringList shown{u"编号"_qs, u"姓名"_qs, u"性别"_qs, u"电话"_qs, u"参加班次"_qs};
  for (const QString &f : shown)
    table(tables, u"显示字段"_qs).rows.append({t(f)});
  for (const Column &c : st.columns)
    if (!shown.contains(c.name))
      table(tables, u"可选字段"_qs).rows.append({t(c.name)});
  return tables;
}

// Returns a reference into `tables`, which stays valid only while the vector is not resized; with
// a duplicated name the first match wins.
Table &table(QVector<Table> &tables, const QString &name) {
  for (Table &t : tables)
    if (t.name == name)
      return t;
  throw std::runtime_error("no table " + name.toStdString());
}

// The first column with that name; the index matches the value's position in every row.
int columnIndex(const Table &t, const QString &name) {
  for (int i = 0; i < t.columns.size(); ++i)
    if (t.columns[i].name == name)
      return i;
  throw std::runtime_error("no column " + name.toStdString());
}

// Removes each table of that name; no table of that name is not an error.
void dropTable(QVector<Table> &tables, const QString &name) {
  tables.removeIf([&](const Table &t) { return t.name == name; });
}

// `fill` goes into every existing row so each row keeps one value per column.
void addColumn(Table &t, const Column &c, const Value &fill) {
  t.columns.append(c);
  for (Row &r : t.rows)
    r.append(fill);
}

// Only the name changes; type and values stay as they were. An unknown `from` throws through
// columnIndex().
void renameColumn(Table &t, const QString &from, const QString &to) { t.columns[columnIndex(t, from)].name = to; }

// The column becomes Text of 50 characters and each non-NULL value its text: a DateTime keeps only
// its date (36585.57 gives 2000-02-29), Money shows four decimals (12345650 gives 1234.5650), and
// integers and yes/no values give their number.
void retypeAsText(Table &t, const QString &column) {
  const int k = columnIndex(t, column);
  const Type was = t.columns[k].type;
  t.columns[k].type = Type::Text;
  t.columns[k].length = 50;
  for (Row &r : t.rows) {
    Value &v = r[k];
    // NULL stays NULL in the new text column.
    if (v.kind == Value::Kind::Null)
      continue;
    QString s;
    if (was == Type::DateTime)
      s = QDate(1899, 12, 30).addDays(qint64(v.d)).toString(u"yyyy-MM-dd");
    else if (v.kind == Value::Kind::Money)
      s = QString::number(double(v.i) / 10000.0, 'f', 4);
    else if (v.kind == Value::Kind::Text)
      s = v.s;
    else
      s = QString::number(v.i);
    v = Value::text(s);
  }
}

// The old program's password, a creation time in 2003, and a deleted row left after every 97th
// row.
Options fileOptions() {
  Options o;
  o.password = kPassword;
  o.created = QDateTime(QDate(2003, 8, 15), QTime(16, 20, 5));
  o.deletedEvery = 97; // the rows a school deleted over the years
  return o;
}

// Every file the tests write is read back by mdb-export before they use it.
void write(const QString &path, const QVector<Table> &tables, const Options &options) { writeChecked(path, tables, options); }

} // namespace OldSchool
