// Reading the old Windows version's database: what a chosen file is (the
// old program's, another Access file, no database, cut or damaged), what of
// its seven tables cannot be taken, its rows converted to today's values
// exactly, an old backup archive's database, and the Access files made by
// Access itself refused safely.
#include "oldfiles.h"

#include "backup/backup.h"
#include "data/schema.h"
#include "importers/mdb/jetformat.h"
#include "platform/fileservices.h"
#include "platform/usererror.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

using namespace OldFiles;
using OldFile::Gap;
using OldFile::OldTable;
using OldFile::RowProblem;
using OldFile::Verdict;

namespace {

class OldFileTest : public ::testing::Test {
protected:
  QString path(const QString &name) const { return dir.filePath(name); }
  // The school's file of `students` students (and the edge cases) written
  // and read back by mdb-export.
  QString school(int students, const QString &name = QStringLiteral("vindero.mdb")) {
    tables = OldSchool::school(students);
    const QString p = path(name);
    OldSchool::write(p, tables);
    return p;
  }
  // `good` changed by `damage`, written as `name` and read whole.
  OldFile::Contents readDamaged(const QByteArray &good, const std::function<void(QByteArray &)> &damage, const QString &name) {
    QByteArray bad = good;
    damage(bad);
    writeBytes(path(name), bad);
    return OldFile::readAll(path(name), options());
  }
  static bool hasGap(const OldFile::Inspection &in, Gap::Kind kind, const QString &table, const QString &column) {
    for (const Gap &g : in.gaps)
      if (g.kind == kind && g.table == table && g.column == column && isChinese(g.sentence))
        return true;
    return false;
  }
  static QString gapsOf(const OldFile::Inspection &in) {
    QStringList l;
    for (const Gap &g : in.gaps)
      l << g.sentence;
    return l.join(u'\n');
  }
  QTemporaryDir dir;
  QVector<JetWriter::Table> tables;
};

// What each kind of file is said to be. Files are read whole (as for the
// preview): a page that cannot be read is found only then.
TEST_F(OldFileTest, EveryKindOfFileIsToldApart) {
  const QString good = school(150);
  const QByteArray goodBytes = bytesOf(good);
  auto variant = [&](const QString &name, const std::function<void(QVector<JetWriter::Table> &)> &change,
                     JetWriter::Options options = OldSchool::fileOptions()) {
    QVector<JetWriter::Table> t = OldSchool::school(150);
    change(t);
    const QString p = path(name);
    OldSchool::write(p, t, options);
    return p;
  };
  auto bytes = [&](const QString &name, const QByteArray &b) {
    writeBytes(path(name), b);
    return path(name);
  };
  QByteArray jet3 = goodBytes;
  qToLittleEndian<quint32>(0, jet3.data() + 0x14);
  const QVector<int> studentPages = biggestTablePages(goodBytes);
  ASSERT_GT(studentPages.size(), 3);
  JetWriter::Options otherPassword = OldSchool::fileOptions();
  otherPassword.password = QStringLiteral("abc123");
  JetWriter::Options noPassword = OldSchool::fileOptions();
  noPassword.password.clear();
  const QString today = path(u"今天的.mdb"_qs);
  Schema::createDatabase(today);
  QDir().mkpath(path(u"文件夹.mdb"_qs));

  struct Case {
    QString file;
    Verdict verdict;
    const char *words; // in the sentence
  };
  const Case cases[] = {
      {good, Verdict::SchoolFile, "是旧版学员管理系统的数据库"},
      {variant(u"没有支出.mdb"_qs, [](auto &t) { OldSchool::dropTable(t, u"支出"_qs); }), Verdict::SchoolFile, "旧版学员管理系统的数据库"},
      {variant(u"别的密码.mdb"_qs, [](auto &) {}, otherPassword), Verdict::SchoolFile, "密码不是旧版程序的密码"},
      {variant(u"没有密码.mdb"_qs, [](auto &) {}, noPassword), Verdict::SchoolFile, "没有旧版程序的数据库密码"},
      {variant(u"别人的.mdb"_qs,
               [](auto &t) {
                 for (const char16_t *n : {u"学员基本信息", u"开班计划"})
                   OldSchool::dropTable(t, QString::fromUtf16(n));
               }),
       Verdict::OtherAccess, "没有旧版学员管理系统的表"},
      {bytes(u"jet3.mdb"_qs, jet3), Verdict::AccessJet3, "Access 97"},
      {bytes(u"截断.mdb"_qs, goodBytes.left(goodBytes.size() - 1000)), Verdict::Truncated, "被截断"},
      {bytes(u"少了几页.mdb"_qs, goodBytes.left(goodBytes.size() - 3 * 4096)), Verdict::Damaged, "已损坏"},
      {bytes(u"清零一页.mdb"_qs, zeroPage(goodBytes, studentPages[2])), Verdict::Damaged, "已损坏"},
      {bytes(u"文件头清零.mdb"_qs, zeroPage(goodBytes, 0)), Verdict::Damaged, "已损坏"},
      {bytes(u"只有头.mdb"_qs, goodBytes.left(4096)), Verdict::Truncated, "被截断"},
      {bytes(u"空.mdb"_qs, {}), Verdict::Empty, "空文件"},
      {bytes(u"名单.mdb"_qs, u"编号,姓名\r\n20031205001,张三\r\n"_qs.toUtf8().repeated(50)), Verdict::Text, "文本文件"},
      {bytes(u"全是零.mdb"_qs, QByteArray(8192, '\0')), Verdict::NotAccess, "全是零"},
      {bytes(u"压缩.mdb"_qs, QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + QByteArray(500, '\x01')), Verdict::Zip, "压缩文件"},
      {bytes(u"随机.mdb"_qs, QByteArray(5000, '\x01') + QByteArray(3, '\0')), Verdict::NotAccess, "不是 Access 数据库文件"},
      {today, Verdict::TodaysFile, "本程序现在使用的数据库文件"},
      {path(u"不存在.mdb"_qs), Verdict::Unreadable, "无法读取"},
      {path(u"文件夹.mdb"_qs), Verdict::Unreadable, "不是一个普通文件"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    const OldFile::Contents read = OldFile::readAll(c.file, options());
    const OldFile::Inspection &in = read.result.inspection;
    EXPECT_EQ(int(in.verdict), int(c.verdict)) << in.sentence.toStdString() << "\n" << in.detail.toStdString();
    EXPECT_TRUE(in.sentence.contains(QString::fromUtf8(c.words))) << in.sentence.toStdString();
    EXPECT_TRUE(in.sentence.contains(QFileInfo(c.file).fileName()) || c.verdict == Verdict::Unreadable) << in.sentence.toStdString();
    EXPECT_EQ(read.result.ok(), c.verdict == Verdict::SchoolFile) << read.result.sentence.toStdString();
    if (!read.result.ok()) {
      EXPECT_TRUE(isChinese(read.result.sentence));
    }
  }
}

// A table definition that cannot be what Access wrote, one or two bytes of
// it changed, is damage: the file is refused whole, naming the table, and
// none of its rows stand. mdb-schema and mdb-export read every one of these
// without failing: 支出 as 支出项目 and three columns named "", "摲䨠瑥䐠B"
// and "" (a name's length two longer); 学员基本信息 as 14 columns from 性别
// on, all DateTime (a kept index more); 支出 with no columns, or with two
// named 金额; 学员基本信息 without 出生年月 (a column number past the rest).
TEST_F(OldFileTest, ADamagedTableDefinitionRefusesTheFileNamingTheTable) {
  const QByteArray good = bytesOf(school(40));
  const JetWriter::Definition st = JetWriter::definitionOf(good, OldSchool::table(tables, u"学员基本信息"_qs));
  const JetWriter::Definition ex = JetWriter::definitionOf(good, OldSchool::table(tables, u"支出"_qs));
  ASSERT_GE(st.page, 0);
  ASSERT_GE(ex.page, 0);
  using Damage = std::function<void(QByteArray &)>;
  auto flip = [](qsizetype at, uchar bits) -> Damage { return [=](QByteArray &b) { b[at] = char(uchar(b[at]) ^ bits); }; };
  auto put16 = [](qsizetype at, quint16 v) -> Damage { return [=](QByteArray &b) { qToLittleEndian(v, b.data() + at); }; };
  auto rename = [](qsizetype at, const QString &to) -> Damage { // a name of the same length
    return [=](QByteArray &b) { std::memcpy(b.data() + at + 2, to.utf16(), size_t(to.size()) * 2); };
  };
  struct Case {
    const char *what;
    const char16_t *table;
    Damage damage;
  };
  const Case cases[] = {
      {"a name's length two longer", u"支出", flip(ex.names[0], 0x02)},
      {"a name's length zero: a column without a name", u"学员基本信息", flip(st.names[9], 0x04)},
      {"a name's length 256 more", u"学员基本信息", flip(st.names[14] + 1, 0x01)},
      {"a name running past the definition's page", u"支出", put16(ex.names[3], 0x0ff0)},
      {"a kept index that is not there", u"学员基本信息", flip(st.page + 51, 0x01)},
      {"indexes that are not there", u"支出", flip(ex.page + 47, 0x04)},
      {"a column more than there are", u"支出", flip(ex.page + 45, 0x01)},
      {"no columns", u"支出", put16(ex.page + 45, 0)},
      {"a variable column more", u"学员基本信息", flip(st.page + 43, 0x01)},
      {"the definition's length", u"支出", flip(ex.page + 8, 0x10)},
      {"a control character in a name", u"支出", rename(ex.names[2], u"\a期"_qs)},
      {"two columns of one name", u"支出", rename(ex.names[2], u"金额"_qs)},
      {"a column number past the columns", u"学员基本信息", put16(st.columns[3] + 5, 0x40)},
      {"two columns of one number", u"支出", put16(ex.columns[1] + 5, 0)},
      {"a column of no type", u"支出", flip(ex.columns[0], 0x0a)},
      {"a fixed column past the end of a row", u"支出", put16(ex.columns[1] + 21, 0x0ffc)},
      {"two columns in one variable place", u"学员基本信息", put16(st.columns[1] + 7, 0)},
      {"a text of an odd length", u"支出", flip(ex.columns[3] + 23, 0x01)},
      {"the memo's pages kept for a text column", u"学员基本信息", put16(st.tail, 0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const OldFile::Contents read = readDamaged(good, c.damage, u"损坏的定义.mdb"_qs);
    const OldFile::Inspection &in = read.result.inspection;
    EXPECT_EQ(in.verdict, Verdict::Damaged) << in.sentence.toStdString();
    EXPECT_FALSE(read.result.ok());
    EXPECT_TRUE(in.sentence.contains(QStringLiteral("表“%1”的定义已损坏").arg(QString::fromUtf16(c.table))) &&
                in.sentence.contains(u"“损坏的定义.mdb”"_qs))
        << in.sentence.toStdString() << "\n" << in.detail.toStdString();
    for (int k = 0; k < OldFile::kTables; ++k)
      EXPECT_TRUE(read.rows[k].isEmpty());
  }
}

// A memo whose stated length and stored pieces disagree (its length cut,
// made longer, or its pointer aimed at another row's piece) is not taken as
// it stands: its row is named as damaged, the value left out, and every
// other row reads as before. mdb-export gives such a memo cut short, or the
// start of the other row's remark, without a word.
TEST_F(OldFileTest, AMemoWhoseLengthAndPiecesDisagreeIsNamedAsDamaged) {
  const QString goodFile = school(40);
  const QByteArray good = bytesOf(goodFile);
  const OldFile::Contents before = OldFile::readAll(goodFile, options());
  ASSERT_TRUE(before.result.ok());
  const QVector<MemoField> single = memoFields(good, false), chained = memoFields(good, true);
  ASSERT_GE(single.size(), 2);
  ASSERT_GE(chained.size(), 1);
  // Two remarks in a piece each, the second longer.
  MemoField shorter = single[0], longer = single[1];
  if (shorter.length > longer.length)
    std::swap(shorter, longer);
  ASSERT_LT(shorter.length, longer.length);
  auto length = [](const MemoField &m, quint32 to, quint32 flags) {
    return [=](QByteArray &b) { qToLittleEndian<quint32>(to | flags, b.data() + m.at); };
  };
  struct Case {
    const char *what;
    std::function<void(QByteArray &)> damage;
  };
  const Case cases[] = {
      {"a piece's length cut by 15 characters", length(shorter, shorter.length - 30, 0x40000000u)},
      {"a piece's length two bytes longer", length(shorter, shorter.length + 2, 0x40000000u)},
      {"a pointer aimed at another row's longer piece",
       [&](QByteArray &b) { qToLittleEndian<quint32>(longer.pointer, b.data() + shorter.at + 4); }},
      {"a chained memo's length cut", length(chained[0], chained[0].length - 2, 0)},
      {"a chained memo's length longer than its pieces", length(chained[0], chained[0].length + 2, 0)},
  };
  const int remarkAt = int(OldFile::todaysColumns(OldTable::Students).indexOf(u"备注"_qs));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const OldFile::Contents read = readDamaged(good, c.damage, u"备注损坏.mdb"_qs);
    ASSERT_TRUE(read.result.ok()) << read.result.sentence.toStdString() << "\n" << read.result.inspection.detail.toStdString();
    const auto &rows = read.of(OldTable::Students), &was = before.of(OldTable::Students);
    ASSERT_EQ(rows.size(), was.size());
    int damaged = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
      if (!rows[i].damaged()) {
        EXPECT_EQ(rows[i].values, was[i].values) << "row " << i + 1;
        continue;
      }
      ++damaged;
      EXPECT_FALSE(rows[i].values[remarkAt].isValid());
      EXPECT_EQ(rows[i].values.mid(0, remarkAt), was[i].values.mid(0, remarkAt));
      const RowProblem &p = rows[i].problems.last();
      EXPECT_TRUE(p.breaksRule);
      EXPECT_EQ(p.column, u"备注"_qs);
      EXPECT_TRUE(p.sentence.contains(QStringLiteral("表“学员基本信息”第 %1 行：备注已损坏").arg(i + 1))) << p.sentence.toStdString();
    }
    EXPECT_EQ(damaged, 1);
  }
}

// What of the seven tables cannot be taken, and why; what is taken anyway.
TEST_F(OldFileTest, WhatCannotBeTakenIsSaidColumnByColumn) {
  QVector<JetWriter::Table> t = OldSchool::school(60);
  OldSchool::dropTable(t, u"支出"_qs);
  JetWriter::Table &st = OldSchool::table(t, u"学员基本信息"_qs);
  OldSchool::addColumn(st, {u"微信号"_qs, JetWriter::Type::Text, 30}, JetWriter::Value::text(u"wx_学员"_qs));
  OldSchool::renameColumn(st, u"电话"_qs, u"联系电话"_qs); // as the old windows showed it
  OldSchool::renameColumn(st, u"住址"_qs, u"通讯地址"_qs); // a name of the school's own
  OldSchool::retypeAsText(st, u"出生年月"_qs);
  OldSchool::table(t, u"开班计划"_qs).columns[6].type = JetWriter::Type::Long; // 总人数: another whole number, taken
  t.append({u"缴费"_qs, {{u"金额"_qs, JetWriter::Type::Money}}, {{JetWriter::Value::money(10000)}}});
  const QString p = path(u"改过的.mdb"_qs);
  OldSchool::write(p, t);

  const OldFile::Contents read = OldFile::readAll(p, options());
  const OldFile::Inspection &in = read.result.inspection;
  ASSERT_TRUE(read.result.ok()) << read.result.sentence.toStdString() << in.detail.toStdString();
  EXPECT_TRUE(in.passwordMatches);
  EXPECT_TRUE(hasGap(in, Gap::Kind::MissingTable, u"支出"_qs, {})) << gapsOf(in).toStdString();
  EXPECT_TRUE(hasGap(in, Gap::Kind::ExtraColumn, u"学员基本信息"_qs, u"微信号"_qs));
  EXPECT_TRUE(hasGap(in, Gap::Kind::Renamed, u"学员基本信息"_qs, u"电话"_qs));
  EXPECT_TRUE(hasGap(in, Gap::Kind::MissingColumn, u"学员基本信息"_qs, u"住址"_qs));
  EXPECT_TRUE(hasGap(in, Gap::Kind::ExtraColumn, u"学员基本信息"_qs, u"通讯地址"_qs));
  EXPECT_TRUE(hasGap(in, Gap::Kind::OtherType, u"学员基本信息"_qs, u"出生年月"_qs));
  EXPECT_TRUE(hasGap(in, Gap::Kind::ExtraTable, u"缴费"_qs, {}));
  EXPECT_EQ(in.gaps.size(), 7) << gapsOf(in).toStdString();
  for (const Gap &g : in.gaps) {
    if (g.kind == Gap::Kind::OtherType) {
      EXPECT_TRUE(g.sentence.contains(u"文本"_qs) && g.sentence.contains(u"日期/时间"_qs)) << g.sentence.toStdString();
    } else if (g.kind == Gap::Kind::MissingColumn) { // the extra column in its place is named, and not used
      EXPECT_TRUE(g.sentence.contains(u"通讯地址"_qs) && g.sentence.contains(u"无法确定"_qs)) << g.sentence.toStdString();
    }
  }

  // The renamed column is taken, the missing and the other-typed are empty,
  // everything else as written.
  const QStringList cols = OldFile::todaysColumns(OldTable::Students);
  const JetWriter::Table &written = OldSchool::table(t, u"学员基本信息"_qs);
  const QVector<OldFile::Row> &rows = read.of(OldTable::Students);
  ASSERT_EQ(rows.size(), written.rows.size());
  for (qsizetype r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].values[cols.indexOf(u"电话"_qs)], expected(written.rows[r][OldSchool::columnIndex(written, u"联系电话"_qs)],
                                                                 OldFile::Conversion::Text));
    EXPECT_FALSE(rows[r].values[cols.indexOf(u"住址"_qs)].isValid());
    EXPECT_FALSE(rows[r].values[cols.indexOf(u"出生年月"_qs)].isValid());
    EXPECT_EQ(rows[r].values[cols.indexOf(u"姓名"_qs)], expected(written.rows[r][1], OldFile::Conversion::Text));
  }
  EXPECT_EQ(read.of(OldTable::Classes)[0].values[6], QVariant(qint64(40)));
  EXPECT_TRUE(read.of(OldTable::Expenses).isEmpty());
}

// Every value of 20,000 students and the other tables comes through exactly:
// text with characters GBK lacks, remarks over several pages, dates from
// 1900 to 2099, money to the ten-thousandth, -1, 0 and NULL, empty texts
// apart from NULL; deleted rows stay out; every rule a row breaks is listed.
TEST_F(OldFileTest, TwentyThousandStudentsComeThroughExactly) {
  const QString p = school(20000);
  std::atomic<qint64> lastDone = 0, lastTotal = 0;
  OldFile::Options o = options();
  o.progress = [&](qint64 done, qint64 total) { lastDone = done, lastTotal = total; };
  const OldFile::Contents read = OldFile::readAll(p, o);
  const OldFile::Inspection &in = read.result.inspection;
  ASSERT_TRUE(read.result.ok()) << read.result.sentence.toStdString() << "\n" << in.detail.toStdString();
  EXPECT_EQ(in.engine, u"jet4"_qs);
  EXPECT_TRUE(in.passwordMatches);
  EXPECT_EQ(in.password, u"705918"_qs);
  EXPECT_EQ(in.created, QDateTime(QDate(2003, 8, 15), QTime(16, 20, 5)));
  EXPECT_TRUE(in.gaps.isEmpty()) << gapsOf(in).toStdString();
  ASSERT_NE(in.table(OldTable::Students), nullptr);
  EXPECT_EQ(in.table(OldTable::Students)->rows, 20012);
  EXPECT_EQ(in.tables.size(), 7);
  EXPECT_GT(lastDone.load(), 16000);
  EXPECT_EQ(compare(tables, read), QString());
  EXPECT_EQ(read.result.rows[int(OldTable::Students)], 20012);

  // The values the edge cases stand for, as today's program sees them.
  const auto &st = read.of(OldTable::Students);
  const QStringList cols = OldFile::todaysColumns(OldTable::Students);
  auto v = [&](int row, const char16_t *col) { return st[row - 1].values[cols.indexOf(QString::fromUtf16(col))]; };
  EXPECT_EQ(v(1, u"姓名"), QVariant(u"刘䶮"_qs));
  EXPECT_EQ(v(1, u"出生年月"), QVariant(QDate(1900, 1, 1)));
  EXPECT_TRUE(v(1, u"备注").toString().contains(u"刘䶮、한국어"_qs));
  EXPECT_GT(v(1, u"备注").toString().size(), 255);
  EXPECT_EQ(v(1, u"是否自备资料"), QVariant(true));
  EXPECT_EQ(v(2, u"出生年月"), QVariant(QDate(2099, 12, 31)));
  EXPECT_EQ(v(2, u"是否自备资料"), QVariant(false));
  EXPECT_FALSE(v(3, u"是否自备资料").isValid());
  EXPECT_FALSE(v(3, u"出生年月").isValid());
  EXPECT_GT(v(5, u"备注").toString().size(), 11000); // six long-value pages chained
  EXPECT_EQ(v(11, u"出生年月"), QVariant(QDate(2000, 2, 29)));
  EXPECT_EQ(v(12, u"姓名"), QVariant(QString(u""_qs)));
  EXPECT_TRUE(v(12, u"姓名").isValid());
  EXPECT_EQ(v(13, u"是否自备资料"), QVariant(true)); // the generated rows: -1, 0, NULL in turn
  EXPECT_EQ(v(14, u"是否自备资料"), QVariant(false));
  EXPECT_FALSE(v(15, u"是否自备资料").isValid());

  // The rules the rows break, and the rows only doubted.
  auto problems = [&](OldTable t) {
    QStringList l;
    for (const OldFile::Row &r : read.of(t))
      for (const RowProblem &p : r.problems) {
        EXPECT_TRUE(isChinese(p.sentence) && p.sentence.contains(QStringLiteral("第 %1 行").arg(r.number))) << p.sentence.toStdString();
        l << QStringLiteral("%1:%2:%3%4").arg(r.number).arg(int(p.kind)).arg(p.column, p.breaksRule ? u"!"_qs : QString());
      }
    return l;
  };
  using K = RowProblem::Kind;
  auto e = [](int row, K kind, const char16_t *col, bool rule) {
    return QStringLiteral("%1:%2:%3%4").arg(row).arg(int(kind)).arg(QString::fromUtf16(col), rule ? u"!"_qs : QString());
  };
  EXPECT_EQ(problems(OldTable::Students),
            (QStringList{e(6, K::NoStudentNumber, u"编号", true), e(7, K::BadStudentNumber, u"编号", true),
                         e(8, K::RepeatedStudentNumber, u"编号", true), e(10, K::NotYesNo, u"是否自备资料", false)}));
  EXPECT_EQ(problems(OldTable::Classes),
            (QStringList{e(2, K::FractionOfFen, u"培训费", false), e(2, K::FractionOfFen, u"资料费", false),
                         e(3, K::NoClassName, u"班次名称", true), e(3, K::FractionOfFen, u"培训费", false),
                         e(4, K::RepeatedClassName, u"班次名称", false), e(5, K::FractionOfFen, u"培训费", false)}));
  EXPECT_EQ(problems(OldTable::Expenses), QStringList{e(2, K::FractionOfFen, u"金额", false)});
  for (OldTable t : {OldTable::Counter, OldTable::Schools, OldTable::Choosable, OldTable::Shown})
    EXPECT_TRUE(problems(t).isEmpty());
  EXPECT_EQ(read.result.rowsWithProblems[int(OldTable::Classes)], 4);

  // Money below a fen: rounded half away from zero, the exact value kept.
  const auto &cl = read.of(OldTable::Classes);
  EXPECT_EQ(cl[1].values[4], QVariant(qint64(123457))); // 1234.5650
  EXPECT_EQ(cl[1].values[5], QVariant(qint64(9999)));   // 99.9949
  EXPECT_EQ(cl[2].values[4], QVariant(qint64(-1)));     // -0.0050
  EXPECT_EQ(cl[4].values[4], QVariant(qint64(0)));      // 0.0049
  EXPECT_EQ(cl[1].exactMoney, (QVector<QPair<int, qint64>>{{4, 12345650}, {5, 999949}}));
  for (const RowProblem &p : cl[1].problems)
    EXPECT_TRUE(p.sentence.contains(u"1234.5650 元"_qs) || p.sentence.contains(u"99.9949 元"_qs)) << p.sentence.toStdString();
  const auto &ex = read.of(OldTable::Expenses);
  EXPECT_EQ(ex[0].values[2], QVariant(QDate(2003, 9, 2))); // its time of day dropped
  EXPECT_EQ(ex[2].values[2], QVariant(QDate(2099, 12, 31)));
  EXPECT_EQ(ex[3].values[1], QVariant(qint64(-20000)));
  EXPECT_EQ(read.of(OldTable::Counter).first().values, (QVector<QVariant>{u"20031205"_qs, qint64(17)}));
}

// A Yes/No column (true in the row's null mask) reads as 是 and 否; a
// second counter row and field names that are no columns are listed.
TEST_F(OldFileTest, YesNoColumnsAndTheSmallTablesRules) {
  QVector<JetWriter::Table> t = OldSchool::school(30, 5, true);
  OldSchool::table(t, u"记数"_qs).rows.append({JetWriter::Value::text(u"2003125"_qs), JetWriter::Value::integer(3)});
  OldSchool::table(t, u"显示字段"_qs).rows.append({JetWriter::Value::text(u"家庭住址"_qs)});
  const QString p = path(u"是否.mdb"_qs);
  OldSchool::write(p, t);
  const OldFile::Contents read = OldFile::readAll(p, options());
  ASSERT_TRUE(read.result.ok()) << read.result.sentence.toStdString();
  EXPECT_TRUE(read.result.inspection.gaps.isEmpty()) << gapsOf(read.result.inspection).toStdString();
  EXPECT_EQ(compare(t, read), QString());
  const auto &counter = read.of(OldTable::Counter);
  ASSERT_EQ(counter.size(), 2);
  QList<int> kinds;
  for (const RowProblem &p : counter[1].problems)
    kinds << int(p.kind);
  EXPECT_EQ(kinds, (QList<int>{int(RowProblem::Kind::BadDay), int(RowProblem::Kind::UnusedCounterRow)}));
  EXPECT_EQ(read.of(OldTable::Shown).last().problems.value(0).kind, RowProblem::Kind::UnknownFieldName);
}

// The reader stops when the desk cancels, and nothing it sent is kept; a
// reader that is not there is said so.
TEST_F(OldFileTest, CancelledOrMissingReaderIsSaidAndNothingStands) {
  const QString p = school(2000);
  std::atomic<bool> cancel = false;
  OldFile::Options o = options();
  o.cancel = &cancel;
  qint64 rows = 0;
  const OldFile::ReadResult r = OldFile::read(p, [&](OldFile::Row &&) {
    if (++rows == 100)
      cancel = true;
  }, o);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.inspection.verdict, Verdict::Cancelled);
  EXPECT_TRUE(r.sentence.contains(u"已取消"_qs)) << r.sentence.toStdString();

  OldFile::Options missing = options();
  missing.reader = path(u"没有这个程序"_qs);
  const OldFile::Inspection in = OldFile::inspect(p, missing);
  EXPECT_EQ(in.verdict, Verdict::ReaderFailed);
  EXPECT_TRUE(in.sentence.contains(u"找不到读取程序"_qs)) << in.sentence.toStdString();
}

// An old backup archive: its database read out, verified as 数据恢复 does,
// and read like the file; a damaged archive refused in Chinese.
TEST_F(OldFileTest, ABackupArchivesDatabaseIsReadOutVerifiedAndRead) {
  const QString db = school(300);
  FileServices::setArchiveRegister(path(u"marks"_qs));
  TBackupFile w;
  w.OnError = [](TBackupFile &, int code, const QString &m) { ADD_FAILURE() << code << m.toStdString(); };
  const QString notes = path(u"说明.txt"_qs);
  writeBytes(notes, "old notes");
  const QString archive = path(u"旧备份.bck"_qs);
  ASSERT_TRUE(w.Backup({notes, db}, archive));
  {
    OldFile::ArchivedDatabase a(archive);
    EXPECT_EQ(QFileInfo(a.path()).fileName(), u"vindero.mdb"_qs);
    EXPECT_EQ(bytesOf(a.path()), bytesOf(db));
    const OldFile::Contents read = OldFile::readAll(a.path(), options());
    EXPECT_TRUE(read.result.ok()) << read.result.sentence.toStdString();
    EXPECT_EQ(compare(tables, read), QString());
  }

  // A chunk damaged in the middle of the database's record.
  QByteArray bad = bytesOf(archive);
  bad[bad.size() / 2] = char(bad[bad.size() / 2] ^ 0x5a);
  const QString damaged = path(u"坏备份.bck"_qs);
  writeBytes(damaged, bad);
  try {
    OldFile::ArchivedDatabase a(damaged);
    ADD_FAILURE() << "a damaged archive was read out";
  } catch (const EUserError &e) {
    EXPECT_TRUE(e.text().contains(u"坏备份.bck"_qs) && isChinese(e.text())) << e.text().toStdString();
  }
  // An archive without the database.
  const QString other = path(u"别的备份.bck"_qs);
  ASSERT_TRUE(w.Backup({notes}, other));
  try {
    OldFile::ArchivedDatabase a(other);
    ADD_FAILURE() << "an archive without a database was read out";
  } catch (const EUserError &e) {
    EXPECT_TRUE(e.text().contains(u"没有数据库文件"_qs)) << e.text().toStdString();
  }
  EXPECT_TRUE(OldFile::isAccessFile(db));
  EXPECT_FALSE(OldFile::isAccessFile(notes));
}

// The header page as this program reads it: RC4 with Access's key gives
// the mask Access is known to use; the writer hides an empty password in
// exactly the bytes Access wrote into a file of its own; text in Access's
// compressed form and beyond the 65,536 first characters; dates at the
// edges Access takes.
TEST(JetFormat, HeaderTextAndDates) {
  // The first bytes of the mask over a Jet 3 password, as published.
  EXPECT_EQ(JetFormat::rc4(JetFormat::headerKey(), QByteArray(0x3c, '\0')).mid(0x2a, 6).toHex(), QByteArray("86fbec375d44"));

  QString s;
  const uchar compressed[] = {0xff, 0xfe, 'A', 'B', 0x00, 0x20, 0x5f, 0x09, 0x4e, 0x00, '1'};
  ASSERT_TRUE(JetFormat::decodeText(compressed, sizeof compressed, s));
  EXPECT_EQ(s, u"AB张三1"_qs);
  const QString beyond = u"𠮷野家"_qs; // a pair of surrogates, as Jet 4 keeps UTF-16
  ASSERT_TRUE(JetFormat::decodeText(reinterpret_cast<const uchar *>(beyond.utf16()), beyond.size() * 2, s));
  EXPECT_EQ(s, beyond);
  EXPECT_FALSE(JetFormat::decodeText(compressed + 2, 3, s));               // odd UCS-2
  const uchar cut[] = {0xff, 0xfe, 0x00, 0x20};                             // half a wide character
  EXPECT_FALSE(JetFormat::decodeText(cut, sizeof cut, s));

  qint64 ms = 0;
  auto at = [&](double days) {
    return JetFormat::jetDateToMsecs(days, ms) ? QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(ms) : QDateTime();
  };
  const auto wall = [](int y, int m, int d, int h = 0, int mi = 0, int sec = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, mi, sec), Qt::UTC);
  };
  EXPECT_EQ(at(0), wall(1899, 12, 30));
  EXPECT_EQ(at(2), wall(1900, 1, 1));
  EXPECT_EQ(at(-1.25), wall(1899, 12, 29, 6));   // before 1899-12-30 the time still counts forward
  EXPECT_EQ(at(-0.5), wall(1899, 12, 30, 12));
  EXPECT_EQ(at(2958465.0), wall(9999, 12, 31));
  EXPECT_EQ(at(-657434.0), wall(100, 1, 1));
  EXPECT_EQ(at(1.9999999999), wall(1900, 1, 1)); // rounded to the next midnight
  EXPECT_FALSE(at(2958466.0).isValid());
  EXPECT_FALSE(at(std::nan("")).isValid());
  EXPECT_FALSE(at(-1e300).isValid());
}

// The files Access itself made: a Jet 4 file of dates and an .accdb are
// refused as not the school's, saying what they are; their header and dates
// read right, where mdb-export prints no date for them.
TEST(AccessFiles, MadeByAccessAreRefusedAndReadRight) {
  const QString dir = accessFiles();
  if (dir.isEmpty())
    GTEST_SKIP() << "the two files made by Access (../shared/jet) are not on this machine";
  const OldFile::Inspection accdb = OldFile::inspect(dir + u"/ASampleDatabase.accdb"_qs, options());
  EXPECT_EQ(accdb.verdict, Verdict::Accdb);
  EXPECT_EQ(accdb.sentence, u"“ASampleDatabase.accdb”是 Access 2007 及以后的 .accdb 文件（Access 2007），不是旧版学员管理系统的数据库。"_qs);
  ASSERT_EQ(accdb.tables.size(), 1);
  EXPECT_EQ(accdb.tables[0].name, u"Asset Items"_qs);
  EXPECT_EQ(accdb.tables[0].rows, 65);
  EXPECT_FALSE(OldFile::readAll(dir + u"/ASampleDatabase.accdb"_qs, options()).result.ok());

  const QString dates = dir + u"/DateTestDatabase.mdb"_qs;
  const OldFile::Contents read = OldFile::readAll(dates, options());
  const OldFile::Inspection &in = read.result.inspection;
  EXPECT_EQ(in.verdict, Verdict::OtherAccess) << in.sentence.toStdString();
  EXPECT_TRUE(in.sentence.contains(u"没有旧版学员管理系统的表"_qs));
  EXPECT_FALSE(read.result.ok());
  EXPECT_EQ(in.engine, u"jet4"_qs);
  EXPECT_TRUE(in.hasPassword);
  EXPECT_EQ(in.password, QString());
  EXPECT_EQ(in.created.date(), QDate(2021, 12, 2));
  for (int k = 0; k < OldFile::kTables; ++k)
    EXPECT_TRUE(read.rows[k].isEmpty());

  // Every table definition Access wrote (the system tables' with their
  // indexes among them) reads as Access's.
  const QByteArray access = bytesOf(dates);
  QStringList definitions;
  for (qsizetype page = 0; page + 4096 <= access.size(); page += 4096) {
    if (access[page] != 0x02)
      continue;
    JetFormat::TableDefinition def;
    QString why;
    EXPECT_TRUE(JetFormat::readTableDefinition(access.mid(page, 4096), 0, def, why)) << page / 4096 << ": " << why.toStdString();
    definitions << def.columns.value(0).name;
  }
  EXPECT_EQ(definitions.size(), 11);
  EXPECT_TRUE(definitions.contains(u"IDCol"_qs)) << definitions.join(u' ').toStdString();

  // Access's own bytes: an empty password hidden under the same creation day.
  JetWriter::Options o;
  o.created = QDateTime(QDate(2021, 12, 2), QTime(15, 36, 8));
  QTemporaryDir tmp;
  JetWriter::write(tmp.filePath(u"x.mdb"_qs), {}, o);
  EXPECT_EQ(bytesOf(tmp.filePath(u"x.mdb"_qs)).mid(0x42, 40).toHex(), access.mid(0x42, 40).toHex());

  // The dates of its rows straight from the reader: the years 9999, 1898 and
  // 632 that libmdb's own text gives as "1900-01-00".
  QList<QDate> seen;
  const ChildProcess::Result r = ChildProcess::run(
      ChildProcess::locate(u"tessaly-mdbread"_qs), {dates, u"DateTest"_qs}, options().limits,
      [&](ChildStream::Frame kind, const QByteArray &payload) {
        ChildStream::Cells cells;
        if (kind == ChildStream::Frame::Row && ChildStream::decodeCells(payload, cells) && cells.size() == 6)
          seen << cells[1].date() << cells[3].date();
      });
  ASSERT_TRUE(r.ok()) << r.sentence.toStdString();
  EXPECT_EQ(seen, (QList<QDate>{QDate(2021, 12, 2), QDate(2021, 12, 2), QDate(9999, 1, 1), QDate(9999, 1, 1), QDate(1898, 1, 1),
                                QDate(1900, 1, 1), QDate(632, 1, 1), QDate(634, 1, 1), QDate(2021, 12, 2), QDate(2021, 12, 2),
                                QDate(2021, 12, 2), QDate(2021, 12, 2)}));
}

} // namespace
