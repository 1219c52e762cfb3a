// What the reports print and show, read as a person reads them: the day's
// payments in both parts with lines to sign, set close, a void marked in the
// grid, the printout and the workbook; money right-aligned and in groups of
// three; 班次统计's rows that add up; and 操作日志 in words and fields.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "controls/dbgrid.h"
#include "data/audit.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "importers/core/batch.h"
#include "pdftext.h"
#include "reports/auditform.h"
#include "reports/paymentforms.h"
#include "reports/reportdata.h"
#include "testsupport.h"
#include "workbook.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Money::Fen;

const QDate kDay(2026, 12, 13);

class PrintoutWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数,培训费,资料费) VALUES('电脑班',30,1000,200),('会计班',20,800,0);"
            "INSERT INTO 学员基本信息(姓名,编号,参加班次,是否自备资料) VALUES"
            "('甲','001','电脑班',false),('乙','002','电脑班',false),('丙','003','电脑班',true),"
            "('丁','004','会计班',false),('戊','005','会计班',false)"_qs);
    program = startProgram(db.path, false);
    ASSERT_TRUE(program);
    program->form1->show();
  }
  QString out(const QString &name) const { return db.dir.filePath(name); }
  TempDb db;
  DialogScript dialogs;
  WindowSeams seams;
  std::unique_ptr<Program> program;
};

// 收款日报: 打印预览 and 保存PDF give the sums and then every payment,
// whichever part is shown, with lines where the one who took the money and
// the one who checked it sign; the payments set close as a ledger. A voided
// payment is struck through and grey in the grid, struck through on paper,
// and goes to a workbook as text a sum passes over.
TEST_F(PrintoutWindowTest, TheDaysPaymentsPrintBothPartsAndAVoidIsNotAddedUp) {
  QString voided;
  {
    FixedClock clock(QDateTime(kDay, QTime(9, 0)));
    const QStringList students{u"001"_qs, u"002"_qs, u"004"_qs, u"005"_qs};
    for (int i = 0; i < 240; ++i)
      Payments::record(DM->ADOConnection1,
                       {students[i % 4], u"其他"_qs, i % 3 ? u"微信"_qs : u"现金"_qs, u"小王"_qs, {}, 100000 + i, false});
    voided = Payments::record(DM->ADOConnection1, {u"001"_qs, u"培训费"_qs, u"现金"_qs, u"小王"_qs, {}, 77700, false}).receipt;
    Payments::voidPayment(DM->ADOConnection1, voided, u"输错了"_qs, u"小王"_qs);
  }
  program->form1->findChild<QAction *>(u"N16"_qs)->trigger(); // 收款日报
  Tshoukuanribao_form *w = shoukuanribao_form;
  ASSERT_TRUE(w && w->isVisible());
  w->setRange(kDay, kDay);
  ASSERT_EQ(w->result().lines.size(), 241);

  // The grid: the void's amount struck through and grey, the others plain.
  int voidRow = -1;
  for (int r = 0; r < w->detail_grid->rowCount(); ++r)
    if (w->detail_grid->item(r, 0) && w->detail_grid->item(r, 0)->text() == voided)
      voidRow = r;
  ASSERT_GE(voidRow, 0);
  const QTableWidgetItem *amount = w->detail_grid->item(voidRow, 8), *plain = w->detail_grid->item(0, 8);
  EXPECT_EQ(amount->text(), u"￥777.00"_qs);
  EXPECT_TRUE(amount->font().strikeOut());
  EXPECT_LT(amount->foreground().color().lightness(), 200);
  EXPECT_GT(amount->foreground().color().lightness(), 60); // grey, not black
  EXPECT_FALSE(plain->font().strikeOut());
  EXPECT_TRUE(w->detail_grid->item(voidRow, 9)->text().startsWith(u"作废"_qs));
  EXPECT_EQ(plain->textAlignment() & Qt::AlignRight, Qt::AlignRight);
  EXPECT_EQ(plain->text(), u"￥1,000.00"_qs);

  // The same pages from either part shown.
  const QString fromDetail = out(u"明细.pdf"_qs), fromSummary = out(u"汇总.pdf"_qs);
  w->PageControl1->setCurrentWidget(w->detail_grid);
  seams.answers << fromDetail;
  QTest::mouseClick(w->pdf_button, Qt::LeftButton);
  w->PageControl1->setCurrentWidget(w->summary_grid);
  seams.answers << fromSummary;
  QTest::mouseClick(w->pdf_button, Qt::LeftButton);
  const QString text = PdfText::text(fromDetail);
  EXPECT_EQ(PdfText::text(fromSummary), text);
  const qsizetype sums = text.indexOf(u"收款日报"_qs), payments = text.indexOf(u"收款明细"_qs),
                  sign = text.indexOf(u"收款人："_qs);
  EXPECT_GE(sums, 0);
  EXPECT_LT(sums, payments);
  EXPECT_LT(payments, sign);
  EXPECT_TRUE(text.contains(u"审核人："_qs));
  EXPECT_TRUE(text.contains(u"钱箱应有"_qs));
  EXPECT_TRUE(text.contains(voided));
  // 241 payments and the sums on a few pages: some 55 payments a page.
  const int pages = PdfText::pages(fromDetail);
  EXPECT_GE(pages, 4);
  EXPECT_LE(pages, 6);

  // The preview shows those pages.
  int previewPages = -1;
  Dialogs::setModalRunner([&](QDialog *d) {
    d->show();
    QApplication::processEvents();
    if (auto *page = d->findChild<QPrintPreviewWidget *>())
      previewPages = page->pageCount();
    return 0;
  });
  QTest::mouseClick(w->preview_button, Qt::LeftButton);
  EXPECT_EQ(previewPages, pages);

  // The workbook of the payments: the void's amount is text, the others and
  // the total numbers in a ￥ format with groups of three.
  w->PageControl1->setCurrentWidget(w->detail_grid);
  const QString xlsx = out(u"收款.xlsx"_qs);
  seams.answers << xlsx;
  QTest::mouseClick(w->xlsx_button, Qt::LeftButton);
  const QJsonObject book = readBack(xlsx);
  const QJsonObject gone = cell(book, 0, voidRow + 1, 8), kept = cell(book, 0, 1, 8);
  EXPECT_EQ(gone[u"t"_qs].toString(), u"text"_qs);
  EXPECT_EQ(gone[u"v"_qs].toString(), u"（作废）777.00"_qs);
  EXPECT_EQ(kept[u"t"_qs].toString(), u"number"_qs);
  EXPECT_DOUBLE_EQ(kept[u"v"_qs].toDouble(), 1000.0);
  EXPECT_TRUE(kept[u"f"_qs].toString().contains(u"#,##0.00"_qs)) << kept[u"f"_qs].toString().toStdString();
  const QJsonObject total = cell(book, 0, 242, 8);
  EXPECT_DOUBLE_EQ(total[u"v"_qs].toDouble(), Money::yuan(w->result().total));
  // CSV holds plain numbers, which every spreadsheet reads as such.
  const QString csv = out(u"收款.csv"_qs);
  seams.answers << csv;
  QTest::mouseClick(w->csv_button, Qt::LeftButton);
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString rows = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(rows.contains(u",1000.00,"_qs));
  EXPECT_TRUE(rows.contains(u",（作废）777.00,"_qs));
}

// Money stands right in every grid, the ledger's too, and a report reads it
// in groups of three. 班次统计 shows what was paid over, so each row reads
// 实收 = 应收合计 − 欠费 + 多缴 + 其他; 欠费名单's subtotals carry every sum.
TEST_F(PrintoutWindowTest, FiguresStandRightInGroupsOfThreeAndRowsAddUp) {
  db.exec(u"INSERT INTO 支出(支出项目,金额,日期,经手人) VALUES('新校舍',3199600,'2026-12-02','王校长')"_qs);
  DM->zhichu_table->refresh();
  QAbstractItemModel *ledger = program->form1->findChild<DBGrid *>(u"zhichu_dbgrid"_qs)->model();
  EXPECT_EQ(ledger->index(0, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight); // 金额
  EXPECT_EQ(ledger->index(0, 0).data(Qt::TextAlignmentRole).toInt() & Qt::AlignLeft, Qt::AlignLeft);   // 支出项目
  EXPECT_EQ(ledger->index(0, 1).data().toString(), u"￥3,199,600.00"_qs);
  EXPECT_EQ(ledger->index(0, 1).data(Qt::EditRole).toString(), u"3199600.00"_qs); // what its editor starts with
  {
    FixedClock clock(QDateTime(kDay, QTime(9, 0)));
    program->form1->findChild<QAction *>(u"N13"_qs)->trigger(); // 支出明细, this month
  }
  const QTableWidgetItem *spent = zhichumingxi_form->detail_grid->item(0, 2);
  EXPECT_EQ(spent->text(), u"￥3,199,600.00"_qs);
  EXPECT_EQ(spent->textAlignment() & Qt::AlignRight, Qt::AlignRight);

  // 甲 paid 300 over on tuition and the materials in full, 乙 owes 700, 丙
  // (own materials) paid in full; 丁 and 戊 of a class without a materials
  // fee owe 800 and 300. 乙 also paid 80 for an exam (其他), which owes
  // nothing and lowers no debt.
  const std::tuple<const char *, const char16_t *, Fen> paid[] = {{"001", u"培训费", 130000}, {"001", u"资料费", 20000},
                                                                  {"002", u"培训费", 50000},  {"003", u"培训费", 100000},
                                                                  {"005", u"培训费", 50000},  {"002", u"其他", 8000}};
  for (const auto &[student, item, fen] : paid)
    Payments::record(DM->ADOConnection1,
                     {QString::fromLatin1(student), QString::fromUtf16(item), u"现金"_qs, {}, {}, fen, false});
  const ClassStats::Result stats = ClassStats::compute(DM->queryConnection);
  ASSERT_EQ(stats.rows.size(), 2);
  EXPECT_DOUBLE_EQ(stats.rows[0].over, 300);
  EXPECT_DOUBLE_EQ(stats.rows[1].over, 0);
  QList<ClassStats::Row> everyRow = stats.rows;
  everyRow << stats.totals;
  for (const ClassStats::Row &row : everyRow)
    EXPECT_DOUBLE_EQ(row.received, row.due() - row.owing + row.over + row.other) << row.name.toStdString();
  EXPECT_DOUBLE_EQ(stats.rows[0].other, 80);
  program->form1->findChild<QAction *>(u"N14"_qs)->trigger(); // 班次统计
  const QTableWidget *grid = bancitongji_form->stats_grid;
  EXPECT_EQ(grid->horizontalHeaderItem(10)->text(), u"多缴"_qs);
  EXPECT_EQ(grid->item(0, 10)->text(), u"￥300.00"_qs);
  EXPECT_EQ(grid->item(0, 8)->text(), u"￥3,080.00"_qs); // 实收
  EXPECT_EQ(grid->horizontalHeaderItem(11)->text(), u"其他"_qs);
  EXPECT_EQ(grid->item(0, 11)->text(), u"￥80.00"_qs);
  EXPECT_EQ(grid->item(0, 7)->text(), u"￥3,400.00"_qs); // 应收合计: 1,200 + 1,200 + 1,000

  const Listing owing = Arrears::listing(Arrears::compute(DM->queryConnection));
  int subtotals = 0;
  for (int r : owing.bold) {
    const QVector<QVariant> &row = owing.rows[r];
    ++subtotals;
    Fen due = 0, got = 0, owed = 0;
    for (const QVector<QVariant> &student : owing.rows)
      if (student[0] == row[0] && student[1].toString() != u"小计") {
        due += student[4].toLongLong();
        got += student[5].toLongLong();
        owed += student[6].toLongLong();
      }
    EXPECT_EQ(row[4].toLongLong(), due) << row[0].toString().toStdString();
    EXPECT_EQ(row[5].toLongLong(), got);
    EXPECT_EQ(row[6].toLongLong(), owed);
    EXPECT_GT(due, 0);
  }
  EXPECT_EQ(subtotals, 2);
}

// 操作日志 in a person's words: the action, the fields a change touched,
// the time to the second, and who was logged in (nobody, before operators
// were on). The same on the file and on a server, whose record is its own.
class AuditReadingTest : public ::testing::TestWithParam<Engine> {
protected:
  void TearDown() override { Operators::setCurrent(std::nullopt); }
  TempDb db{GetParam()};
};

TEST_P(AuditReadingTest, ChangesReadAsWordsAndFields) {
  db.exec(u"INSERT INTO 开班计划(班次名称,培训费,资料费) VALUES('电脑班',1000,200)"_qs);
  TDM dm(db.location());
  Connection &c = dm.ADOConnection1;
  c.exec(u"DELETE FROM %1"_qs.arg(c.baseTable(u"操作日志"_qs)));
  TableDataSet &students = *dm.stuinf_table;
  students.append();
  students.setValue(u"姓名"_qs, u"李四"_qs);
  students.setValue(u"电话"_qs, u"222"_qs);
  students.post();
  const QString number = students.asString(u"编号"_qs);
  students.edit();
  students.setValue(u"电话"_qs, u"333"_qs);
  students.post();
  const QString paid = Payments::record(c, {number, u"培训费"_qs, u"现金"_qs, u"小王"_qs, {}, 120000, false}).receipt;
  const QString back = Payments::record(c, {number, u"培训费"_qs, u"现金"_qs, u"小王"_qs, u"退学"_qs, 20000, true}).receipt;
  Payments::voidPayment(c, back, u"输错了"_qs, u"小王"_qs);

  const QList<Audit::Entry> all = Audit::read(c, {});
  auto find = [&](const QString &key, const QString &action) {
    for (const Audit::Entry &e : all)
      if (e.key == key && Audit::actionText(e) == action)
        return e;
    ADD_FAILURE() << "no " << action.toStdString() << " of " << key.toStdString();
    return Audit::Entry{};
  };
  const QStringList order = [&] {
    QStringList names;
    for (const auto &col : c.tableColumns(u"学员基本信息"_qs))
      names << col.first;
    return names;
  }();
  const Audit::Entry enrolled = find(number, u"新增学员"_qs);
  const QStringList enrolledLines = Audit::changeLines(enrolled, order);
  EXPECT_TRUE(enrolledLines.contains(u"姓名：李四"_qs));
  EXPECT_LT(enrolledLines.indexOf(u"姓名：李四"_qs), enrolledLines.indexOf(u"电话：222"_qs)); // the table's order
  EXPECT_EQ(Audit::changeLines(find(number, u"修改学员"_qs), order), QStringList{u"电话：222 → 333"_qs});
  const Audit::Entry payment = find(paid, u"收款"_qs);
  EXPECT_TRUE(Audit::changeLines(payment).contains(u"金额：￥1,200.00"_qs)) << Audit::changeLines(payment).join(u"|"_qs).toStdString();
  EXPECT_TRUE(Audit::changeLines(find(back, u"退款"_qs)).contains(u"金额：-￥200.00"_qs));
  const QStringList voided = Audit::changeLines(find(back, u"作废"_qs));
  EXPECT_TRUE(voided.contains(u"作废：否 → 是"_qs)) << voided.join(u"|"_qs).toStdString();
  EXPECT_TRUE(voided.contains(u"作废原因：（空） → 输错了"_qs));
  EXPECT_FALSE(voided.join(u""_qs).contains(u"姓名"_qs)); // only what changed
  for (const Audit::Entry &e : all) {
    EXPECT_EQ(Audit::timeText(e).size(), 19) << e.time.toStdString(); // yyyy-MM-dd hh:mm:ss
    EXPECT_TRUE(Audit::whoText(e).startsWith(u"（未登录）"_qs)) << Audit::whoText(e).toStdString();
    EXPECT_GT(Audit::whoText(e).size(), 5); // and the account's name
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, AuditReadingTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

// The window: fields side by side in the grid, each entry in a window of
// its own on double-click or Enter, and a printout across A4 whose cells
// wrap, never cut; an operator logged in is named with their name.
TEST_F(PrintoutWindowTest, TheRecordShowsEachEntryAndPrintsItWhole) {
  QString address;
  for (int i = 0; i < 8; ++i)
    address += u"江苏省南京市玄武区中山路第%1号院"_qs.arg(i);
  Operators::add(DM->ADOConnection1, Operators::Operator{u"xz"_qs, u"小张"_qs, Operators::Role::Admin, false, 0, {}},
                 u"xz-pass1"_qs);
  Operators::setCurrent(Operators::Operator{u"xz"_qs, u"小张"_qs, Operators::Role::Admin, false, 0, {}});
  Audit::watch(DM->ADOConnection1, u"xz"_qs, u"小张"_qs);
  DM->ADOConnection1.exec(u"UPDATE 学员基本信息 SET 住址='%1' WHERE 编号='001'"_qs.arg(address));
  program->form1->findChild<QAction *>(u"N34"_qs)->trigger(); // 操作日志
  auto *w = program->form1->findChild<Tczrz_form *>(u"czrz_form"_qs);
  ASSERT_TRUE(w && w->isVisible());
  ASSERT_FALSE(w->entries().isEmpty()) << dialogs.texts().join(u"|"_qs).toStdString();
  ASSERT_EQ(w->log_grid->rowCount(), w->entries().size()) << dialogs.texts().join(u"|"_qs).toStdString();
  const int row = 0; // newest first: the change of 001's address
  EXPECT_EQ(w->entries()[row].key, u"001"_qs);
  EXPECT_EQ(w->log_grid->item(row, 0)->text().size(), 19);
  EXPECT_EQ(w->log_grid->item(row, 1)->text(), u"xz（小张）"_qs);
  EXPECT_EQ(w->log_grid->item(row, 5)->text(), u"修改学员"_qs);
  EXPECT_EQ(w->log_grid->item(row, 6)->text(), u"住址：（空） → "_qs + address);

  QStringList opened;
  Dialogs::setModalRunner([&](QDialog *d) {
    if (auto *fields = d->findChild<QTableWidget *>(u"fields_grid"_qs))
      opened << fields->item(0, 0)->text() + u'|' + fields->item(0, 2)->text();
    return 0;
  });
  w->log_grid->setCurrentCell(row, 0);
  const QRect cellRect = w->log_grid->visualItemRect(w->log_grid->item(row, 2));
  // A double-click as the mouse makes it: a click, then the second press.
  QTest::mouseClick(w->log_grid->viewport(), Qt::LeftButton, {}, cellRect.center());
  QTest::mouseDClick(w->log_grid->viewport(), Qt::LeftButton, {}, cellRect.center());
  EXPECT_EQ(opened.size(), 1) << "double-click";
  w->log_grid->setFocus();
  QTest::keyClick(w->log_grid, Qt::Key_Return);
  EXPECT_EQ(opened, (QStringList{u"住址|"_qs + address, u"住址|"_qs + address}));

  const QString pdf = out(u"日志.pdf"_qs);
  seams.answers << pdf;
  QTest::mouseClick(w->pdf_button, Qt::LeftButton);
  const QSizeF page = PdfText::pageSize(pdf);
  EXPECT_GT(page.width(), page.height()); // A4 across
  const QString all = PdfText::joined(pdf);
  EXPECT_TRUE(all.contains(u"住址：（空）→"_qs + address));
  EXPECT_TRUE(all.contains(u"xz（小张）"_qs));
  Operators::setCurrent(std::nullopt);
}

// An import's rows in the window: read (on the window's own read-only
// connection) as every change is, the whole record and one student's
// history typed into 编号 as a person does.
TEST_F(PrintoutWindowTest, TheRecordShowsTheRowsOfAnImport) {
  QString number;
  {
    Import::Batch batch(DM->ADOConnection1, Import::Kind::Spreadsheet, u"名单.xlsx"_qs);
    number = batch.newStudentNumber();
    batch.add(u"学员基本信息"_qs, {u"编号"_qs, u"姓名"_qs, u"电话"_qs}, {number, u"张三"_qs, u"13900139000"_qs});
    batch.finish();
  }
  program->form1->findChild<QAction *>(u"N34"_qs)->trigger(); // 操作日志
  auto *w = program->form1->findChild<Tczrz_form *>(u"czrz_form"_qs);
  ASSERT_TRUE(w && w->isVisible());
  EXPECT_EQ(dialogs.texts(), QStringList());
  auto shown = [&] {
    QStringList l;
    for (int row = 0; row < w->log_grid->rowCount(); ++row)
      l << w->log_grid->item(row, 4)->text() + u' ' + w->log_grid->item(row, 5)->text() + u' ' + w->log_grid->item(row, 6)->text();
    return l;
  };
  ASSERT_EQ(w->log_grid->rowCount(), 2) << shown().join(u'\n').toStdString();
  // The import's own entry (written last, so first of the same moment), then its row.
  EXPECT_TRUE(shown()[0].startsWith(u"1 导入"_qs)) << shown().join(u'\n').toStdString();
  EXPECT_EQ(shown()[1], number + u" 新增学员 姓名：张三；编号："_qs + number + u"；电话：13900139000"_qs) << shown()[1].toStdString();
  w->key_edit->setFocus();
  QTest::keyClicks(w->key_edit, number);
  QTest::keyClick(w->key_edit, Qt::Key_Return);
  EXPECT_EQ(dialogs.texts(), QStringList());
  ASSERT_EQ(w->log_grid->rowCount(), 1) << shown().join(u'\n').toStdString();
  EXPECT_TRUE(shown()[0].startsWith(number + u" 新增学员"_qs));
}

} // namespace
