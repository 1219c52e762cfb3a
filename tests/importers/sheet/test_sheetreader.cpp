// The reader on files written by other programs (openpyxl, xlwt, odfpy,
// libxlsxwriter, plain CSV text) and on hostile ones, as the desk meets it:
// through SheetImport::read, the reader in its own process under the
// desk's limits.
#include "sheetfixtures.h"

#include "importers/sheet/sheetsource.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace SheetImport;
using ChildStream::CellType;

namespace {

Book readFile(const QString &name, ReadOptions o = {}) { return SheetImport::read(SheetFixtures::file(name), o); }

QStringList texts(const Book &b, int row) {
  QStringList t;
  for (const Cell &c : b.cells(row)) t << Book::displayText(c);
  return t;
}

int rowOf(const Book &b, int sheetRow) {
  for (int i = 0; i < b.rowCount(); ++i)
    if (b.sheetRow(i) == sheetRow) return i;
  return -1;
}

TEST(SheetReader, AnOpenpyxlWorkbookWithAHiddenSheetMergedTitlesAndEmptyRows) {
  // renamed.xls is the same workbook under an .xls name: told by its bytes.
  for (const QString &name : {u"students.xlsx"_qs, u"renamed.xls"_qs}) {
    SCOPED_TRACE(name.toStdString());
    const Book b = readFile(name);
    ASSERT_TRUE(b.ok()) << b.result.sentence.toStdString() << b.result.detail.toStdString();
    EXPECT_EQ(b.format, u"xlsx"_qs);
    ASSERT_EQ(b.sheets.size(), 3);
    EXPECT_EQ(b.sheets[0].name, u"说明"_qs);
    EXPECT_TRUE(b.sheets[0].hidden);
    EXPECT_FALSE(b.sheets[1].hidden);
    EXPECT_EQ(b.sheets[2].name, u"去年"_qs);
    EXPECT_EQ(b.sheets[2].rows, 2);
    // The first sheet that is not hidden is read.
    EXPECT_EQ(b.sheet, 1);
    EXPECT_EQ(b.sheets[1].name, u"学员名单"_qs);
    EXPECT_EQ(b.sheets[1].rows, 11);
    EXPECT_EQ(b.sheets[1].columns, 13);
    ASSERT_EQ(b.merges.size(), 1);
    EXPECT_EQ(b.merges[0].lastColumn, 12);
    // Rows without a value are not sent: 4 and 9 of the sheet.
    ASSERT_EQ(b.rowCount(), 9);
    EXPECT_EQ(b.sheetRow(4), 5);
    EXPECT_EQ(rowOf(b, 4), -1);
    EXPECT_EQ(texts(b, 0), QStringList{u"2024年春季电脑班学员名单"_qs});
    EXPECT_EQ(texts(b, 2).value(3), u"身份证号码"_qs);

    const Cells zhang = b.cells(3);
    ASSERT_EQ(zhang.size(), 13) << SheetFixtures::rowText(b, 3);
    EXPECT_EQ(zhang[2].type, CellType::Date); // a date cell: a number with a date format
    EXPECT_EQ(zhang[2].date(), QDate(1990, 1, 1));
    EXPECT_EQ(zhang[3].type, CellType::Text);
    EXPECT_EQ(zhang[3].text, SheetFixtures::idA());
    EXPECT_EQ(zhang[5].type, CellType::Real);
    EXPECT_EQ(zhang[5].d, 13912345678.0);
    EXPECT_EQ(zhang[6].text, u"人民路１２号"_qs); // as the sheet has it; folding is the desk's

    // openpyxl writes an 18-digit number with 16 digits: not the number.
    const Cells wang = b.cells(rowOf(b, 6));
    EXPECT_EQ(wang[2].type, CellType::Real);
    EXPECT_EQ(wang[2].d, 33805.0);
    EXPECT_EQ(wang[3].type, CellType::Real);
    EXPECT_NE(qint64(wang[3].d), SheetFixtures::idC().toLongLong());
  }
}

TEST(SheetReader, AnotherSheetOnRequestAndTheChosenOneEvenWhenHidden) {
  ReadOptions o;
  o.sheet = 2;
  Book b = readFile(u"students.xlsx"_qs, o);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.sheet, 2);
  ASSERT_EQ(b.rowCount(), 2);
  EXPECT_EQ(texts(b, 1), (QStringList{u"周九"_qs, u"13400000000"_qs}));
  o.sheet = 0;
  b = readFile(u"students.xlsx"_qs, o);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(texts(b, 0), QStringList{u"这一页是说明，不是学员"_qs});
  // The first visible sheet an empty cover: the first that holds a value is read.
  b = readFile(u"cover.xlsx"_qs);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.sheet, 1);
  EXPECT_EQ(b.rowCount(), 2);
  o.sheet = 7;
  b = readFile(u"students.xlsx"_qs, o);
  EXPECT_FALSE(b.ok());
  EXPECT_EQ(b.rowCount(), 0);
  EXPECT_TRUE(b.result.sentence.contains(u"没有第 8 张工作表"_qs)) << b.result.sentence.toStdString();
}

TEST(SheetReader, XlsByXlwtAndOdsByOdfpyAndFormulasWithTheirStoredValues) {
  const Book xls = readFile(u"students.xls"_qs);
  ASSERT_TRUE(xls.ok()) << xls.result.sentence.toStdString();
  EXPECT_EQ(xls.format, u"xls"_qs);
  ASSERT_EQ(xls.sheets.size(), 2);
  EXPECT_EQ(xls.sheets[1].rows, 0);
  ASSERT_EQ(xls.rowCount(), 4);
  EXPECT_EQ(xls.cells(1)[2].type, CellType::Date);
  EXPECT_EQ(xls.cells(1)[2].date(), QDate(1990, 1, 1));
  // A binary workbook keeps a double: 18 digits do not survive in it.
  const Cell id = xls.cells(2)[3];
  EXPECT_EQ(id.type, CellType::Real);
  EXPECT_NE(qint64(id.d), SheetFixtures::idC().toLongLong());

  const Book ods = readFile(u"students.ods"_qs);
  ASSERT_TRUE(ods.ok()) << ods.result.sentence.toStdString();
  EXPECT_EQ(ods.format, u"ods"_qs);
  EXPECT_TRUE(ods.sheets[0].hidden);
  EXPECT_EQ(ods.sheet, 1);
  ASSERT_EQ(ods.rowCount(), 3);
  const Cells zhang = ods.cells(1);
  // Written out in all its digits: an integer, exact.
  EXPECT_EQ(zhang[1].type, CellType::Int);
  EXPECT_EQ(zhang[1].i, SheetFixtures::idA().toLongLong());
  EXPECT_EQ(zhang[2].date(), QDate(1990, 1, 1));
  EXPECT_EQ(Book::displayText(zhang[3]), u"13800138000"_qs); // a formula's stored result
  // Written as Excel keeps it (15 digits and an exponent): a double.
  EXPECT_EQ(ods.cells(2)[1].type, CellType::Real);

  // An .xlsx with numbers written in all their digits: exact when one
  // number stands for one value, doubles when two share a value.
  const Book digits = readFile(u"digits.xlsx"_qs);
  ASSERT_TRUE(digits.ok()) << digits.result.sentence.toStdString();
  ASSERT_EQ(digits.rowCount(), 3);
  EXPECT_EQ(digits.cells(0)[0].type, CellType::Int);
  EXPECT_EQ(digits.cells(0)[0].i, SheetFixtures::idA().toLongLong());
  EXPECT_EQ(digits.cells(1)[0].type, CellType::Real);
  EXPECT_EQ(digits.cells(2)[0].type, CellType::Real);

  const Book lxw = SheetImport::read(SheetFixtures::formulasXlsx());
  ASSERT_TRUE(lxw.ok()) << lxw.result.sentence.toStdString();
  EXPECT_TRUE(lxw.sheets[1].hidden);
  ASSERT_EQ(lxw.rowCount(), 2);
  const Cells row = lxw.cells(1);
  EXPECT_EQ(row[1].type, CellType::Date); // a format of 年月日 is a date format
  EXPECT_EQ(row[1].date(), QDate(1990, 1, 1));
  EXPECT_EQ(row[2].type, CellType::Real);
  EXPECT_EQ(row[2].d, 13800138000.0);
  EXPECT_EQ(row[3].text, u"电脑1期班"_qs);
}

// A school's list as xlwt, odfpy and LibreOffice write it: the sheets in
// the workbook's order with the hidden one told, the merges down 班次 given
// (the desk fills them in), every later column where the sheet has it, and
// the formulas read as the results they gave.
TEST(SheetReader, ASchoolListWithAMergedClassAsEachProgramWritesIt) {
  for (const QString &name : {u"schoollist.ods"_qs, u"schoollist.xls"_qs, u"lo/schoollist.ods"_qs, u"lo/schoollist.xls"_qs,
                              u"lo/schoollist.xlsx"_qs}) {
    SCOPED_TRACE(name.toStdString());
    const Book b = readFile(name);
    ASSERT_TRUE(b.ok()) << b.result.sentence.toStdString();
    QStringList sheets;
    for (const SheetInfo &s : b.sheets) sheets << s.name + (s.hidden ? u"（隐藏）"_qs : QString());
    EXPECT_EQ(sheets.join(u' ').toStdString(), "学员名单 下拉选项（隐藏） 已退学");
    EXPECT_EQ(b.sheet, 0);
    QStringList merges;
    for (const Merge &m : b.merges) merges << QStringLiteral("%1,%2-%3,%4").arg(m.firstRow).arg(m.firstColumn).arg(m.lastRow).arg(m.lastColumn);
    merges.sort();
    EXPECT_EQ(merges.join(u' ').toStdString(), "1,2-4,2 5,2-6,2");
    ASSERT_EQ(b.rowCount(), 7);
    EXPECT_EQ(texts(b, 1).join(u'|').toStdString(), "张一|13800000001|电脑1期班|是|老学员|1");
    // Under the merge: what the covered cell keeps, if anything, at its own
    // column; the columns after it where they stand. 序号 is a formula's
    // number, 备注 a formula's text, except in LibreOffice's .xls: it stores
    // the number 0 for a text, and no text, so there is nothing to read.
    const QStringList li = texts(b, 2);
    ASSERT_EQ(li.size(), 6) << SheetFixtures::rowText(b, 2);
    EXPECT_EQ(li.mid(3).join(u'|'), name == u"lo/schoollist.xls"_qs ? u"否||2"_qs : u"否|推荐人：张一|2"_qs);
    EXPECT_EQ(texts(b, 6).mid(3).join(u'|').toStdString(), "否|补缴|6");
  }
  // A hidden sheet in front: the first one not hidden is read.
  const Book b = readFile(u"hiddenfirst.xls"_qs);
  ASSERT_TRUE(b.ok()) << b.result.sentence.toStdString();
  ASSERT_EQ(b.sheets.size(), 2);
  EXPECT_TRUE(b.sheets[0].hidden);
  EXPECT_EQ(b.sheet, 1);
  EXPECT_EQ(texts(b, 0), QStringList{u"姓名"_qs});
}

TEST(SheetReader, CsvInUtf8WithAndWithoutItsMarkAndInGbkAndWhenItCannotBeTold) {
  for (const QString &name : {u"utf8.csv"_qs, u"utf8bom.csv"_qs, u"gbk.csv"_qs}) {
    SCOPED_TRACE(name.toStdString());
    const Book b = readFile(name);
    ASSERT_TRUE(b.ok()) << b.result.sentence.toStdString();
    EXPECT_EQ(b.format, u"csv"_qs);
    ASSERT_EQ(b.sheets.size(), 1);
    EXPECT_EQ(b.sheets[0].name, QFileInfo(name).completeBaseName());
    EXPECT_EQ(b.sheet, 0);
    EXPECT_TRUE(b.encodingCertain);
    EXPECT_EQ(b.encoding, name == u"gbk.csv"_qs ? u"gb18030"_qs : u"utf-8"_qs);
    ASSERT_EQ(b.rowCount(), 3);
    EXPECT_EQ(texts(b, 0).value(0), u"姓名"_qs); // no byte-order mark before it
    EXPECT_EQ(texts(b, 1).value(3), SheetFixtures::idA()); // CSV keeps every digit as text
    EXPECT_EQ(texts(b, 2).value(4), u"025 8661 2345"_qs);
  }
  // GBK whose bytes are UTF-8 too: the reader says it cannot tell; the
  // window shows both readings and reads again with the one chosen.
  const QString amb = SheetFixtures::file(u"ambiguous.csv"_qs);
  Book b = SheetImport::read(amb);
  ASSERT_TRUE(b.ok());
  EXPECT_FALSE(b.encodingCertain);
  QFile expected(SheetFixtures::file(u"ambiguous.txt"_qs));
  ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(expected.readAll()).trimmed().split(u'\n');
  const QList<EncodingSample> samples = encodingSamples(amb);
  ASSERT_EQ(samples.size(), 2);
  EXPECT_EQ(samples[1].text, lines.join(u'\n'));
  EXPECT_NE(samples[0].text, samples[1].text);
  ReadOptions o;
  o.encoding = samples[1].encoding;
  b = SheetImport::read(amb, o);
  ASSERT_TRUE(b.ok());
  EXPECT_TRUE(b.encodingCertain);
  EXPECT_EQ(texts(b, 0).join(u','), lines[0]);
  o.encoding = samples[0].encoding;
  b = SheetImport::read(amb, o);
  EXPECT_EQ(b.encoding, u"utf-8"_qs);
  EXPECT_NE(texts(b, 0).join(u','), lines[0]);
}

TEST(SheetReader, WhatIsNoSpreadsheetOrIsHostileIsRefusedInChinese) {
  struct Case {
    const char *file;
    const char *words;
  };
  const Case cases[] = {
      {"text.xlsx", "其实是纯文本"},
      {"photos.xlsx", "里面没有表格"},
      {"letter.xlsx", "Word 文档"},
      {"picture.xls", "PNG 图片"},
      {"badmerge.xls", "内部结构已损坏"},
      {"page.xls", "网页（HTML）"},
      {"empty.csv", "是空的"},
      {"bomb.xlsx", "压缩炸弹"},
      {"liar.xlsx", "已损坏"},
      {"bigcell.xlsx", "32767 个字"},
      {"bigcell.csv", "32767 个字"},
      {"wide.csv", "超过 16384 列"},
      {"wide.xlsx", "超过 16384 列"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    QElapsedTimer t;
    t.start();
    const Book b = readFile(QString::fromUtf8(c.file));
    EXPECT_FALSE(b.ok());
    EXPECT_EQ(b.result.outcome, ChildProcess::Outcome::Failed) << b.result.detail.toStdString();
    EXPECT_TRUE(b.result.sentence.contains(QString::fromUtf8(c.words))) << b.result.sentence.toStdString();
    EXPECT_EQ(b.rowCount(), 0);
    EXPECT_LT(t.elapsed(), 10000); // refused before the library works through it
  }
  // A million formatted empty rows are read within the limits: one student.
  const Book rows = readFile(u"emptyrows.xlsx"_qs);
  ASSERT_TRUE(rows.ok()) << rows.result.sentence.toStdString();
  EXPECT_EQ(rows.sheets[0].rows, 1000001);
  ASSERT_EQ(rows.rowCount(), 1);
  EXPECT_EQ(rows.sheetRow(0), 1000000);
  EXPECT_EQ(texts(rows, 0), QStringList{u"张三"_qs});
}

TEST(SheetReader, TheDeskBelievesNoStreamItHasNotChecked) {
  // A reader that sends its rows backwards (as a damaged one might).
  ReadOptions o;
  o.program = QStringLiteral(TESSALY_MISBEHAVE);
  const Book b = SheetImport::read(u"sheet-disorder"_qs, o);
  EXPECT_EQ(b.result.outcome, ChildProcess::Outcome::Garbled);
  EXPECT_TRUE(b.result.sentence.contains(u"无法识别"_qs)) << b.result.sentence.toStdString();
  EXPECT_EQ(b.rowCount(), 0);
  // Under a memory limit it cannot keep to, a reader is stopped and said so.
  ReadOptions tight;
  tight.limits.memoryBytes = qint64(64) << 20;
  const Book big = readFile(u"emptyrows.xlsx"_qs, tight);
  EXPECT_FALSE(big.ok());
  EXPECT_FALSE(big.result.sentence.isEmpty());
  EXPECT_TRUE(big.result.sentence.contains(u"内存"_qs)) << big.result.sentence.toStdString();
}

} // namespace
