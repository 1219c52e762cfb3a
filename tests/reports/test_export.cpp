// Export to Excel and CSV read back, the reports' sums, and the export
// from the windows: nothing half-written is ever left under the name.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "controls/dbgrid.h"
#include "data/datamodule.h"
#include "reports/export.h"
#include "reports/exportmenu.h"
#include "reports/reportdata.h"
#include "reports/reportforms.h"
#include "students/conditiongroup.h"
#include "students/jiaofeipeixun.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <sys/stat.h>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include "workbook.h"

namespace {

// An RFC 4180 reading of CSV text.
QList<QStringList> parseCsv(const QString &text) {
  QList<QStringList> rows;
  QStringList row;
  QString field;
  // quoted means the reader is inside a quoted part of a field; wasQuoted means the current field
  // already opened one, so a later quote in it counts as a plain character.
  bool quoted = false, wasQuoted = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      // Inside quotes, a doubled quote stands for one quote character, and ++i skips its second
      // half; for example "a""b" reads as a"b.
      if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
        field += u'"';
        ++i;
      } else if (c == u'"') {
        // A single quote closes the quoted part, and any characters after it, up to the comma or
        // row end, are appended as plain text.
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
      // Only a quote at the very start of a field opens quoting, so a field like a"b outside
      // quotes stays the three characters a"b.
      quoted = wasQuoted = true;
    } else if (c == u',') {
      row << field;
      field.clear();
      wasQuoted = false;
    } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      // Only CRLF outside quotes ends a row; a bare CR or LF is kept in the field, and a CRLF
      // inside quotes stays text, as in the two-line note.
      row << field;
      rows << row;
      row.clear();
      field.clear();
      wasQuoted = false;
      ++i;
    } else {
      field += c;
    }
  }
  // Only rows closed by a CRLF are returned, so the row counts below hold only when every written
  // row, the last included, ends in CRLF.
  return rows;
}

// The fixture's students carry the awkward values the exports must keep: a formula-like note, a
// comma and quotes, an embedded CRLF, a NULL birth date, and leading-zero or lettered numbers. The
// expenses straddle month and year ends, with one negative amount and one NULL amount.
class ExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,总人数,培训费,资料费) VALUES('电脑班','2026-12-01',30,800,50);"
            "INSERT INTO 学员基本信息(姓名,编号,出生年月,身份证号,电话,参加班次,是否自备资料,备注) VALUES"
            "('张三','20261201001','1990-05-06','32012019900506123X','02553996321','电脑班',1,'=SUM(A1)'),"
            "('李四','20261201002',NULL,'','0105','电脑班',0,'含,逗号和\"引号\"'),"
            "('王五','20261201003','1985-11-29','440304198511290012','13900000000','电脑班',NULL,'两行\r\n备注');"
            "INSERT INTO 支出 VALUES('房租',3000,'2026-11-30','李'),('粉笔',35.5,'2026-12-01','王'),"
            "('电费',-12.25,'2026-12-31','李'),('房租',3000,'2027-01-01','李'),('墨盒',NULL,'2026-12-15','王')"_qs);
    // Reads go through this read-only connection, while db.exec in the tests still writes through
    // the temporary database, and later reads see those writes.
    c.openReadOnly(db.path);
  }
  // Every output file lands in the temporary database's own folder, which the cancel test also
  // lists for leftovers.
  QString out(const QString &name) const { return db.dir.filePath(name); }
  TempDb db;
  Connection c;
  DialogScript dialogs;
};

TEST_F(ExportTest, WorkbookHoldsTheValuesWithTheirTypes) {
  Export::StatementSource rows(c, u"select * from 学员基本信息"_qs);
  const QString path = out(u"学员.xlsx"_qs);
  // The count returned is of data rows only: three students, with the title row not counted.
  EXPECT_EQ(Export::writeXlsx(rows, path, u"学员"_qs), 3);
  // In the read-back book, row 0 of a sheet holds the titles, so row index 1 in cell() is the
  // first student.
  const QJsonObject book = readBack(path);
  const QJsonObject sheet = book[u"sheets"_qs].toArray()[0].toObject();
  EXPECT_EQ(sheet[u"name"_qs].toString(), u"学员"_qs);
  EXPECT_EQ(sheet[u"freeze"_qs].toString(), u"A2"_qs); // the titles stay in view
  // Titles as the columns are named; then the values, typed.
  QStringList titles;
  for (const QJsonValue v : sheet[u"rows"_qs].toArray()[0].toArray())
    titles << v.toObject()[u"v"_qs].toString();
  EXPECT_EQ(titles.mid(0, 4), (QStringList{u"姓名"_qs, u"编号"_qs, u"性别"_qs, u"出生年月"_qs}));
  // The columns are found by title, so only the first four titles depend on the table's column
  // order.
  const int number = int(titles.indexOf(u"编号"_qs)), born = int(titles.indexOf(u"出生年月"_qs)),
            id = int(titles.indexOf(u"身份证号"_qs)), phone = int(titles.indexOf(u"电话"_qs)),
            own = int(titles.indexOf(u"是否自备资料"_qs)), note = int(titles.indexOf(u"备注"_qs));
  EXPECT_EQ(cell(book, 0, 1, number)[u"t"_qs].toString(), u"text"_qs); // no leading zero or digit lost
  EXPECT_EQ(cell(book, 0, 1, number)[u"v"_qs].toString(), u"20261201001"_qs);
  EXPECT_EQ(cell(book, 0, 1, id)[u"v"_qs].toString(), u"32012019900506123X"_qs);
  EXPECT_EQ(cell(book, 0, 1, phone)[u"v"_qs].toString(), u"02553996321"_qs);
  // The phone 0105 must come back as text with its leading zero, not as the number 105.
  EXPECT_EQ(cell(book, 0, 2, phone)[u"v"_qs].toString(), u"0105"_qs);
  EXPECT_EQ(cell(book, 0, 1, born)[u"t"_qs].toString(), u"date"_qs);
  EXPECT_EQ(cell(book, 0, 1, born)[u"v"_qs].toString(), u"1990-05-06"_qs);
  // A NULL birth date becomes an empty cell, not an empty text.
  EXPECT_EQ(cell(book, 0, 2, born)[u"t"_qs].toString(), u"empty"_qs);
  // 是否自备资料 stored as 1 and 0 reads back as True and False.
  EXPECT_EQ(cell(book, 0, 1, own)[u"v"_qs].toString(), u"True"_qs);
  EXPECT_EQ(cell(book, 0, 2, own)[u"v"_qs].toString(), u"False"_qs);
  // A text that looks like a formula is a text, never a formula.
  EXPECT_EQ(cell(book, 0, 1, note)[u"t"_qs].toString(), u"text"_qs);
  EXPECT_EQ(cell(book, 0, 1, note)[u"v"_qs].toString(), u"=SUM(A1)"_qs);

  // Money is a number in a ￥ format.
  Export::StatementSource fees(c, u"select 班次名称, 培训费 from 开班计划"_qs);
  Export::writeXlsx(fees, out(u"班.xlsx"_qs), u"班次"_qs);
  const QJsonObject feeBook = readBack(out(u"班.xlsx"_qs));
  // Column 1 is 培训费; it stays numeric (800), and only its number format carries the ￥.
  EXPECT_EQ(cell(feeBook, 0, 1, 1)[u"t"_qs].toString(), u"number"_qs);
  EXPECT_EQ(cell(feeBook, 0, 1, 1)[u"v"_qs].toDouble(), 800.0);
  EXPECT_TRUE(cell(feeBook, 0, 1, 1)[u"f"_qs].toString().contains(u"￥"_qs));
}

TEST_F(ExportTest, RowsBeyondASheetGoOnInTheNext) {
  Export::StatementSource rows(c, u"select 姓名 from 学员基本信息"_qs);
  // The last argument caps a sheet at 2 rows, the title included, so three students need three
  // sheets.
  Export::writeXlsx(rows, out(u"多页.xlsx"_qs), u"学员"_qs, {}, 2); // a title row and one row a sheet
  const QJsonArray sheets = readBack(out(u"多页.xlsx"_qs))[u"sheets"_qs].toArray();
  ASSERT_EQ(sheets.size(), 3);
  // Each sheet after the first takes the base name with its number in parentheses.
  EXPECT_EQ(sheets[1].toObject()[u"name"_qs].toString(), u"学员(2)"_qs);
  for (int s = 0; s < 3; ++s) {
    const QJsonArray r = sheets[s].toObject()[u"rows"_qs].toArray();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].toArray()[0].toObject()[u"v"_qs].toString(), u"姓名"_qs);
  }
  // The third sheet's only data row is the third student, in insertion order.
  EXPECT_EQ(sheets[2].toObject()[u"rows"_qs].toArray()[1].toArray()[0].toObject()[u"v"_qs].toString(), u"王五"_qs);
}

TEST_F(ExportTest, CsvRoundTripInBothEncodings) {
  for (Export::Encoding e : {Export::Encoding::Utf8Bom, Export::Encoding::Gbk}) {
    SCOPED_TRACE(int(e));
    Export::StatementSource rows(c, u"select 姓名, 编号, 电话, 备注, 出生年月 from 学员基本信息"_qs);
    const QString path = out(u"学员.csv"_qs);
    // Both rounds write the same path, and the second overwrites the first.
    Export::writeCsv(rows, path, e);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    QString text;
    if (e == Export::Encoding::Utf8Bom) {
      ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")); // what Excel on Chinese Windows reads right
      text = QString::fromUtf8(bytes.mid(3));
    } else {
      EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
      text = QStringDecoder("GB18030")(bytes);
      EXPECT_TRUE(bytes.contains(QByteArray(QStringEncoder("GBK")(u"张三"_qs))));
    }
    const QList<QStringList> r = parseCsv(text);
    // The file reads as the title row plus three students; 王五's CRLF stays inside its quoted
    // field.
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0], (QStringList{u"姓名"_qs, u"编号"_qs, u"电话"_qs, u"备注"_qs, u"出生年月"_qs}));
    // In CSV the formula-like note gains a leading apostrophe, unlike the workbook, where it stays
    // the plain text =SUM(A1).
    EXPECT_EQ(r[1], (QStringList{u"张三"_qs, u"20261201001"_qs, u"02553996321"_qs, u"'=SUM(A1)"_qs, u"1990-05-06"_qs}));
    EXPECT_EQ(r[2][3], u"含,逗号和\"引号\""_qs);
    // The NULL birth date comes out as an empty field.
    EXPECT_EQ(r[2][4], QString());
    EXPECT_EQ(r[3][3], u"两行\r\n备注"_qs);
  }
}

// Whether Python's own codec reads `path` whole as `encoding`.
bool pythonReads(const QString &path, const char *encoding) {
  QProcess p;
  // The script reads the whole file in the given codec; a decoding error raises, and Python then
  // exits nonzero.
  p.start(u"/usr/bin/python3"_qs, {u"-c"_qs, QStringLiteral("import sys; open(sys.argv[1], encoding='%1').read()")
                                                     .arg(QString::fromLatin1(encoding)),
                                    path});
  p.waitForFinished(30000);
  // Success needs both a normal exit and code 0, so a crash or any Python error counts as not
  // read.
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST_F(ExportTest, GbkNeverGetsACharacterItDoesNotHave) {
  // 𠮷 lies outside GBK but inside GB18030, and 李四 is the second data row.
  db.exec(u"UPDATE 学员基本信息 SET 姓名='吉𠮷' WHERE 姓名='李四'"_qs);
  const QString path = out(u"名单.csv"_qs);
  {
    Export::StatementSource rows(c, u"select 姓名, 备注 from 学员基本信息"_qs);
    try {
      Export::writeCsv(rows, path, Export::Encoding::Gbk);
      ADD_FAILURE() << "written as GBK";
    } catch (const Export::ENotInGbk &e) {
      // The error counts the rows holding such characters and names each one by its data row
      // number and character.
      EXPECT_EQ(e.rows(), 1);
      EXPECT_EQ(e.examples(), QStringList{u"第 2 行：𠮷"_qs});
    }
    EXPECT_FALSE(QFileInfo::exists(path)); // nothing under the name
  }
  // GB18030 has it, and another program reads the file back whole; GBK
  // files hold only what GBK has.
  Export::StatementSource all(c, u"select 姓名, 备注 from 学员基本信息"_qs);
  Export::writeCsv(all, path, Export::Encoding::Gb18030);
  EXPECT_TRUE(pythonReads(path, "gb18030"));
  // Python's gbk codec fails on the same file, which shows the character went out as a
  // GB18030-only sequence.
  EXPECT_FALSE(pythonReads(path, "gbk"));
  Export::StatementSource others(c, u"select 姓名, 备注 from 学员基本信息 where 姓名<>'吉𠮷'"_qs);
  // Without that row, the GBK export goes through and reads back whole.
  Export::writeCsv(others, path, Export::Encoding::Gbk);
  EXPECT_TRUE(pythonReads(path, "gbk"));
}

TEST_F(ExportTest, SavedFilesGetTheUsersOrdinaryPermissions) {
  // With the umask fixed at 022, an ordinary new file gets 0666 less 022, that is 0644; the guard
  // puts the old mask back.
  const mode_t mask = ::umask(022);
  auto back = qScopeGuard([mask] { ::umask(mask); });
  for (const char *name : {"a.xlsx", "a.csv"}) {
    SCOPED_TRACE(name);
    Export::StatementSource rows(c, u"select 姓名 from 学员基本信息"_qs);
    const QString path = out(QString::fromLatin1(name));
    if (path.endsWith(u".xlsx"_qs))
      Export::writeXlsx(rows, path, u"a"_qs);
    else
      Export::writeCsv(rows, path, Export::Encoding::Utf8Bom);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
}

TEST_F(ExportTest, CancelAndFailureLeaveNothingUnderTheName) {
  for (bool xlsx : {true, false}) {
    SCOPED_TRACE(xlsx);
    const QString path = out(xlsx ? u"取消.xlsx"_qs : u"取消.csv"_qs);
    int seen = 0;
    // The source has one integer column and yields 1, 2, … 5000, because the callback returns
    // false once seen reaches 5001.
    Export::ValueSource many({{u"n"_qs, Export::Kind::Integer}},
                             [&](QVector<QVariant> &v) {
                               v << ++seen;
                               return seen <= 5000;
                             });
    try {
      // The progress callback says stop once 2048 rows are reported, which cancels the write
      // partway through.
      if (xlsx)
        Export::writeXlsx(many, path, u"n"_qs, [](qint64 rows) { return rows < 2048; });
      else
        Export::writeCsv(many, path, Export::Encoding::Utf8Bom, [](qint64 rows) { return rows < 2048; });
      ADD_FAILURE() << "not cancelled";
    } catch (const EUserError &e) {
      // Cancelling surfaces as an EUserError whose text mentions 取消.
      EXPECT_TRUE(e.text().contains(u"取消"_qs));
    }
    EXPECT_FALSE(QFile::exists(path));
    // No file with 导出 in its name, hidden ones included, is left in the folder.
    EXPECT_EQ(QDir(db.dir.path()).entryList(QDir::Files | QDir::Hidden).filter(u"导出"_qs).size(), 0);
  }
  // A folder nobody may write in: a Chinese message, no file.
  const QString locked = out(u"锁住"_qs);
  QDir().mkpath(locked);
  LockedFolder lock(locked);
  ASSERT_TRUE(lock.ok());
  for (bool xlsx : {true, false}) {
    Export::StatementSource rows(c, u"select 姓名 from 学员基本信息"_qs);
    const QString path = locked + (xlsx ? u"/a.xlsx"_qs : u"/a.csv"_qs);
    try {
      xlsx ? Export::writeXlsx(rows, path, u"a"_qs) : Export::writeCsv(rows, path, Export::Encoding::Gbk);
      ADD_FAILURE();
    } catch (const EUserError &e) {
      // On failure the test prints e.what() to show what was reported instead.
      EXPECT_TRUE(e.text().contains(u"无法"_qs)) << e.what();
    }
    EXPECT_FALSE(QFile::exists(path));
  }
}

TEST_F(ExportTest, ExpensesAcrossMonthEndsAddUp) {
  // From 2026-12-12, this month runs from the 1st to the 31st.
  const auto dec = ExpenseReport::thisMonth(QDate(2026, 12, 12));
  EXPECT_EQ(dec, qMakePair(QDate(2026, 12, 1), QDate(2026, 12, 31)));
  // Last month from January 2026 falls back across the year end to December 2025.
  EXPECT_EQ(ExpenseReport::lastMonth(QDate(2026, 1, 5)), qMakePair(QDate(2025, 12, 1), QDate(2025, 12, 31)));
  EXPECT_EQ(ExpenseReport::thisYear(QDate(2026, 3, 1)), qMakePair(QDate(2026, 1, 1), QDate(2026, 12, 31)));
  const ExpenseReport::Result r = ExpenseReport::compute(c, dec.first, dec.second);
  ASSERT_EQ(r.lines.size(), 3); // 11-30 and 01-01 fall outside; the day without an amount is in
  EXPECT_EQ(r.lines[0].item, u"粉笔"_qs);
  EXPECT_EQ(r.lines[1].item, u"墨盒"_qs); // in date order
  EXPECT_TRUE(r.lines[1].amount.isNull());
  // The NULL amount adds nothing: 35.5 − 12.25 = 23.25.
  EXPECT_DOUBLE_EQ(r.total, 35.5 - 12.25);
  const ExpenseReport::Result all = ExpenseReport::compute(c, QDate(2026, 11, 1), QDate(2027, 1, 31));
  // Over November to January, the total is 3000 + 35.5 − 12.25 + 3000 = 6023.25.
  EXPECT_DOUBLE_EQ(all.total, 3000 + 35.5 - 12.25 + 3000);
  QStringList subtotals;
  double byItemRent = 0;
  for (const ExpenseReport::Sum &s : all.sums) {
    // The sums hold per-month subtotals, marked subtotal, and per-item sums over the whole span
    // under the month 全部.
    if (s.subtotal)
      subtotals << QStringLiteral("%1=%2").arg(s.month).arg(s.amount);
    if (s.month == u"全部" && s.item == u"房租") {
      byItemRent = s.amount;
      EXPECT_EQ(s.count, 2);
    }
  }
  // Months are keyed yyyy-MM, and the December subtotal prints 23.25 by QString::arg's shortest
  // form.
  EXPECT_EQ(subtotals, (QStringList{u"2026-11=3000"_qs, u"2026-12=23.25"_qs, u"2027-01=3000"_qs}));
  EXPECT_DOUBLE_EQ(byItemRent, 6000);
  const TableReport printed = ExpenseReport::detail(all);
  // The printed total is column 2, with ￥ and a thousands separator: ￥6,023.25.
  EXPECT_EQ(printed.totals[2], u"￥6,023.25"_qs);
  EXPECT_EQ(TablePrint::pageCount(printed), 1);
}

TEST_F(ExportTest, ClassStatisticsWithAndWithoutOwnMaterials) {
  // 空班 has places but no students; 会计班 has neither places nor fees.
  db.exec(u"INSERT INTO 开班计划(班次名称,总人数,培训费) VALUES('空班',10,500),('会计班',NULL,NULL)"_qs);
  // 张三's True stored as the original engine stores it: he brings his own.
  db.exec(u"UPDATE 学员基本信息 SET 是否自备资料=-1 WHERE 姓名='张三'"_qs);
  const ClassStats::Result r = ClassStats::compute(c);
  ASSERT_EQ(r.rows.size(), 3);
  const ClassStats::Row &pc = r.rows[0];
  // 电脑班 works out as follows: tuition is 3 × 800 = 2400. Materials are charged to two students at
  // 50 each, which is 100. Due is 2500. Places left are 30 − 3 = 27.
  EXPECT_EQ(pc.enrolled, 3);
  EXPECT_EQ(pc.charged, 2); // 是否自备资料 False and empty pay the materials fee
  EXPECT_DOUBLE_EQ(pc.tuition, 2400);
  EXPECT_DOUBLE_EQ(pc.materials, 100);
  EXPECT_DOUBLE_EQ(pc.due(), 2500);
  EXPECT_EQ(pc.left().toLongLong(), 27);
  EXPECT_EQ(r.rows[1].enrolled, 0);
  EXPECT_DOUBLE_EQ(r.rows[1].due(), 0);
  EXPECT_TRUE(r.rows[2].left().isNull()); // no places entered
  // A class with students but no places: they are not taken off the total,
  // which is the sum of the column above it.
  db.exec(u"INSERT INTO 学员基本信息(姓名,编号,参加班次) VALUES('赵六','20261201004','会计班'),('钱七','20261201005','会计班')"_qs);
  // Two students now sit in 会计班, whose places are NULL.
  const ClassStats::Result again = ClassStats::compute(c);
  qint64 column = 0;
  for (const ClassStats::Row &row : again.rows)
    column += row.left().toLongLong();
  // Summing every row's left(), with NULL taken as 0, gives 27 + 10 + 0, and the totals row must
  // equal that.
  EXPECT_EQ(again.totals.left().toLongLong(), column);
  EXPECT_EQ(column, 27 + 10);
  EXPECT_EQ(r.totals.enrolled, 3);
  EXPECT_DOUBLE_EQ(r.totals.due(), 2500);
  // Total places are 30 + 10, with NULL adding nothing.
  EXPECT_EQ(r.totals.places.toLongLong(), 40);
  EXPECT_EQ(ClassStats::report(r).totals[9], u"￥2,500.00"_qs); // 欠费
}

// The program runs on the same database. The seams answer the file dialogs in turn and record
// their requests. The clock makes "this month" December 2026.
class ExportWindowTest : public ExportTest {
protected:
  void SetUp() override {
    ExportTest::SetUp();
    program = startProgram(db.path, false);
    ASSERT_TRUE(program);
    program->form1->show();
  }
  std::unique_ptr<Program> program;
  WindowSeams seams;
  QStringList &answers = seams.answers; // what the file dialogs answer, in turn
  QList<Dialogs::FileRequest> &requests = seams.requests;
  FixedClock clock{QDateTime(QDate(2026, 12, 12), QTime(9, 0))};
};

TEST_F(ExportWindowTest, QueryResultExportsFromItsMenuAndTheFolderIsRemembered) {
  program->form1->findChild<QAction *>(u"N4"_qs)->trigger(); // 学员查询
  // The query button's handler fills DBGrid1, which gridRows reads for the export.
  chaxun_form->BitBtn3Click();
  const QString path = out(u"查询结果.xlsx"_qs);
  answers << path;
  // run asks for a path, writes the rows and returns the path it wrote.
  const QString written = ExportMenu::run(chaxun_form, u"查询学员"_qs, ExportMenu::Format::Xlsx,
                                          [] { return ExportMenu::gridRows(chaxun_form->DBGrid1); });
  EXPECT_EQ(written, path);
  EXPECT_TRUE(dialogs.texts().last().contains(u"已导出3行"_qs));
  const QJsonObject book = readBack(path);
  // Row 3 of the sheet is the third data row, 王五.
  EXPECT_EQ(cell(book, 0, 3, 0)[u"v"_qs].toString(), u"王五"_qs);
  // The next save dialog starts in that folder.
  answers << QString();
  ExportMenu::run(chaxun_form, u"查询学员"_qs, ExportMenu::Format::CsvGbk,
                  [] { return ExportMenu::gridRows(chaxun_form->DBGrid1); });
  EXPECT_EQ(QFileInfo(requests.last().directory).absolutePath(), db.dir.path());
  // The grid takes a custom context menu, through which the export menu is reached.
  EXPECT_EQ(chaxun_form->DBGrid1->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(ExportWindowTest, AGbkExportOfACharacterOutsideGbkOffersAnotherEncoding) {
  db.exec(u"UPDATE 学员基本信息 SET 姓名='吉𠮷' WHERE 姓名='李四'"_qs);
  program->form1->findChild<QAction *>(u"N4"_qs)->trigger(); // 学员查询
  chaxun_form->BitBtn3Click();
  const QString path = out(u"查询结果.csv"_qs);
  auto make = [] { return ExportMenu::gridRows(chaxun_form->DBGrid1); };
  // Cancel: told which row and which character, and nothing is written.
  answers << path;
  // This answer goes to the question about the character outside GBK, and Cancel writes nothing.
  dialogs.answer(Dialogs::Cancel);
  // An empty return means no file was written.
  EXPECT_TRUE(ExportMenu::run(chaxun_form, u"查询学员"_qs, ExportMenu::Format::CsvGbk, make).isEmpty());
  ASSERT_FALSE(dialogs.asked().empty());
  EXPECT_TRUE(dialogs.texts().last().contains(u"𠮷"_qs)) << dialogs.texts().last().toStdString();
  EXPECT_TRUE(dialogs.texts().last().contains(u"第 2 行"_qs)) << dialogs.texts().last().toStdString();
  EXPECT_FALSE(QFileInfo::exists(path));
  // UTF-8 instead: the file holds the name as it is.
  answers << path;
  // Yes takes UTF-8 instead, for the same path.
  dialogs.answer(Dialogs::Yes);
  EXPECT_EQ(ExportMenu::run(chaxun_form, u"查询学员"_qs, ExportMenu::Format::CsvGbk, make), path);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(QString::fromUtf8(bytes).contains(u"吉𠮷"_qs));
  // Python reads it whole as UTF-8 with a BOM.
  EXPECT_TRUE(pythonReads(path, "utf-8-sig"));
}

TEST_F(ExportWindowTest, TheQueryWindowExportsTheRowsItShows) {
  program->form1->findChild<QAction *>(u"N4"_qs)->trigger(); // 学员查询
  chaxun_form->BitBtn3Click();
  // The window closes and then reopens on the same query result, without a new query.
  chaxun_form->close();
  // Enrolled meanwhile; the window is opened again without a new query.
  db.exec(u"INSERT INTO 学员基本信息(姓名,编号,电话,参加班次) VALUES('赵六','20261212001','4','电脑班')"_qs);
  program->form1->findChild<QAction *>(u"N4"_qs)->trigger();
  const QString path = out(u"所见.csv"_qs);
  answers << path;
  ExportMenu::run(chaxun_form, u"查询学员"_qs, ExportMenu::Format::CsvUtf8,
                  [] { return ExportMenu::gridRows(chaxun_form->DBGrid1); });
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // mid(3) skips the UTF-8 BOM.
  const QList<QStringList> rows = parseCsv(QString::fromUtf8(f.readAll().mid(3)));
  QAbstractItemModel *m = chaxun_form->DBGrid1->model();
  // All the rows the model may still hold back are fetched before comparing.
  while (m->canFetchMore({}))
    m->fetchMore({});
  // Leaving out the title row, the file holds exactly the rows the reopened grid shows, in the
  // same order.
  ASSERT_EQ(rows.size() - 1, m->rowCount());
  for (int r = 0; r < m->rowCount(); ++r)
    EXPECT_EQ(rows[r + 1][0], m->index(r, 0).data().toString()) << r;
}

TEST_F(ExportWindowTest, TheReportsMenuOpensBothReports) {
  program->form1->findChild<QAction *>(u"N13"_qs)->trigger(); // 支出明细
  Tzhichumingxi_form *w = zhichumingxi_form;
  ASSERT_TRUE(w->isVisible());
  EXPECT_EQ(w->from_edit->date(), QDate(2026, 12, 1)); // this month
  EXPECT_EQ(w->detail_grid->rowCount(), 4);            // three expenses and the total
  EXPECT_TRUE(w->total_label->text().contains(u"￥23.25"_qs));
  // Last month is November 2026, whose only expense is the rent of 11-30.
  QTest::mouseClick(w->lastmonth_button, Qt::LeftButton);
  EXPECT_EQ(w->result().lines.size(), 1);
  EXPECT_EQ(w->detail_grid->item(0, 1)->text(), u"房租"_qs);
  // The PDF of what is shown.
  w->PageControl1->setCurrentWidget(w->summary_grid);
  answers << out(u"汇总.pdf"_qs);
  QTest::mouseClick(w->pdf_button, Qt::LeftButton);
  QFile pdf(out(u"汇总.pdf"_qs));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  // A PDF starts with these five bytes.
  EXPECT_TRUE(pdf.read(5) == "%PDF-");

  program->form1->findChild<QAction *>(u"N14"_qs)->trigger(); // 班次统计
  Tbancitongji_form *s = bancitongji_form;
  ASSERT_TRUE(s->isVisible());
  QApplication::setActiveWindow(s);
  expectOneRound(s, s->stats_grid); // Tab is not kept in the read-only table
  // Row 0 is 电脑班 and row 1 the totals, whose column 7 shows the amount due.
  EXPECT_EQ(s->stats_grid->rowCount(), 2);
  EXPECT_EQ(s->stats_grid->item(1, 7)->text(), u"￥2,500.00"_qs);
  answers << out(u"班次统计.csv"_qs);
  QTest::mouseClick(s->csv_button, Qt::LeftButton);
  QFile csv(out(u"班次统计.csv"_qs));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  // In the CSV, money goes out with two decimals and no ￥ or separators, and places left is 30 − 3
  // = 27.
  EXPECT_TRUE(QString::fromUtf8(csv.readAll()).contains(u"电脑班,2026-12-01,30,3,27,2400.00,100.00,2500.00"_qs));
}

} // namespace
