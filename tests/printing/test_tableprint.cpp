// The printed lists: written as PDFs and read back by poppler, and drawn on
// images where the ink itself is in question.
#include "pdftext.h"
#include "printing/tablereport.h"
#include "testsupport.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

namespace {

class TablePrintTest : public ::testing::Test {
protected:
  QString pdf(const QString &name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

// A payment as a day's ledger lists it.
QStringList payment(int i) {
  return {QStringLiteral("20261213%1").arg(i, 4, 10, QLatin1Char('0')), u"2026-12-13"_qs, u"09:%1:00"_qs.arg(i % 60, 2, 10, QLatin1Char('0')),
          QStringLiteral("20261201%1").arg(i % 1000, 3, 10, QLatin1Char('0')), u"欧阳晓明"_qs, u"培训费"_qs, u"支付宝"_qs,
          u"张老师"_qs, u"￥1,200.00"_qs, QString()};
}

TableReport ledger(int rows, bool dense) {
  TableReport r;
  r.title = u"收款明细"_qs;
  r.subtitle = u"2026-12-13"_qs;
  r.dense = dense;
  r.columns = {{u"收据号"_qs, 22}, {u"日期"_qs, 17}, {u"时间"_qs, 14}, {u"学员编号"_qs, 20}, {u"姓名"_qs, 15},
               {u"项目"_qs, 13},   {u"收款方式"_qs, 14}, {u"经手人"_qs, 13}, {u"金额"_qs, 22, true}, {u"备注"_qs, 30}};
  for (int i = 1; i <= rows; ++i)
    r.rows << payment(i);
  r.totals = {u"合计"_qs, {}, {}, {}, {}, {}, {}, {}, u"￥4,800,000.00"_qs, {}};
  return r;
}

// A day of 4,000 payments is set as a ledger: tens of pages, each payment
// on one line, nothing of it lost.
TEST_F(TablePrintTest, AThousandsOfPaymentsLedgerTakesTensOfPages) {
  const TableReport day = ledger(4000, true);
  const int pages = TablePrint::pageCount(day);
  EXPECT_LE(pages, 70);
  EXPECT_GE(pages, 50); // and still type a person reads
  EXPECT_LT(pages * 2, TablePrint::pageCount(ledger(4000, false)));
  TablePrint::writePdf(pdf(u"day.pdf"_qs), ledger(300, true));
  EXPECT_EQ(PdfText::pages(pdf(u"day.pdf"_qs)), TablePrint::pageCount(ledger(300, true)));
  const QString text = PdfText::text(pdf(u"day.pdf"_qs));
  for (int i : {1, 150, 300})
    EXPECT_TRUE(text.contains(payment(i).first())) << i;
  EXPECT_TRUE(text.contains(u"￥4,800,000.00"_qs)); // the total on one line, never broken in two
}

// A cell longer than its column goes on over more lines; a row taller than
// a page goes on over the next, under the titles again. Nothing is cut.
TEST_F(TablePrintTest, LongCellsWrapAndNothingIsCut) {
  TableReport r;
  r.title = u"操作日志"_qs;
  r.landscape = true;
  r.dense = true;
  r.columns = {{u"时间"_qs, 30}, {u"操作"_qs, 16}, {u"内容"_qs, 60}};
  QString address;
  for (int i = 0; i < 12; ++i)
    address += u"江苏省南京市玄武区中山路第%1号院"_qs.arg(i);
  const QString path = u"/home/qiantai/备份/very-long-folder-name-without-any-blank-in-it/2026年12月13日的自动备份.bck"_qs;
  QStringList many;
  for (int i = 1; i <= 120; ++i)
    many << u"字段%1：旧值%1 → 新值%1"_qs.arg(i);
  r.rows = {{u"2026-12-13 09:00:01"_qs, u"修改学员"_qs, u"住址："_qs + address},
            {u"2026-12-13 09:00:02"_qs, u"备份"_qs, path},
            {u"2026-12-13 09:00:03"_qs, u"修改学员"_qs, many.join(u'\n')}};
  const QString file = pdf(u"log.pdf"_qs);
  TablePrint::writePdf(file, r);
  EXPECT_EQ(PdfText::pageSize(file).width() > PdfText::pageSize(file).height(), true); // A4 across
  const QString all = PdfText::joined(file);
  EXPECT_TRUE(all.contains(u"住址："_qs + address));
  EXPECT_TRUE(all.contains(path));
  for (const QString &line : many)
    EXPECT_TRUE(all.contains(QString(line).remove(u' '))) << line.toStdString();
  EXPECT_GE(PdfText::pages(file), 2);
  // The titles stand on every page the table goes on to.
  for (int page = 1; page <= PdfText::pages(file); ++page)
    EXPECT_TRUE(PdfText::text(file, page, page).contains(u"内容"_qs)) << page;
}

// The sums, then the detail, on the same page when it has room; the lines
// to sign under the last; every page numbered of all.
TEST_F(TablePrintTest, PartsFollowOneAnotherAndTheSignaturesClose) {
  TableReport sums;
  sums.title = u"收款日报"_qs;
  sums.school = u"阳光职业培训学校"_qs;
  sums.columns = {{u"分类"_qs, 24}, {u"名称"_qs, 40}, {u"金额"_qs, 30, true}};
  sums.rows = {{u"收款方式"_qs, u"现金"_qs, u"￥2,400.00"_qs}};
  sums.totals = {u"合计"_qs, u"实收"_qs, u"￥2,400.00"_qs};
  TableReport detail = ledger(2, true);
  detail.signatures = {u"收款人"_qs, u"审核人"_qs};
  const QString file = pdf(u"both.pdf"_qs);
  TablePrint::writePdf(file, {sums, detail});
  EXPECT_EQ(PdfText::pages(file), 1);
  const QString text = PdfText::text(file);
  const qsizetype school = text.indexOf(u"阳光职业培训学校"_qs), first = text.indexOf(u"收款日报"_qs),
                  second = text.indexOf(u"收款明细"_qs), sign = text.indexOf(u"收款人："_qs);
  EXPECT_GE(school, 0);
  EXPECT_LT(school, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, sign);
  EXPECT_TRUE(text.contains(u"审核人："_qs));
  EXPECT_TRUE(text.contains(u"第 1 页，共 1 页"_qs));
  // A detail of many pages: the lines to sign come once, on its last page.
  detail = ledger(200, true);
  detail.signatures = {u"收款人"_qs, u"审核人"_qs};
  TablePrint::writePdf(file, {sums, detail});
  const int pages = PdfText::pages(file);
  ASSERT_GE(pages, 2);
  EXPECT_EQ(pages, TablePrint::pageCount({sums, detail}));
  EXPECT_FALSE(PdfText::text(file, 1, pages - 1).contains(u"审核人"_qs));
  EXPECT_TRUE(PdfText::text(file, pages, pages).contains(u"审核人："_qs));
}

// What the rows print is black ink, and a figure that counts for nothing
// is struck through: drawn at 4 dots a millimetre (about what a copier or a
// screen makes of a page) and looked at.
TEST_F(TablePrintTest, RowsPrintInBlackAndAVoidedFigureIsStruckThrough) {
  auto draw = [](const TableReport &r) {
    QImage img(840, 1188, QImage::Format_RGB32);
    img.setDotsPerMeterX(4000);
    img.setDotsPerMeterY(4000);
    img.fill(Qt::white);
    QPdfWriter sink(QStringLiteral("/dev/null")); // the paged device the renderer needs; the ink goes to the image
    QPainter p(&img);
    TablePrint::render(p, sink, r);
    return img;
  };
  TableReport r = ledger(3, false);
  const QImage plain = draw(r);
  // The ink of the rows: its darkest strokes are black, and most of it is
  // dark, not the grey a light face's thin strokes leave (four in ten).
  int ink = 0, dark = 0, darkest = 255;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      const int g = qGray(plain.pixel(x, y));
      if (g < 200) {
        ++ink;
        dark += g < 100;
        darkest = std::min(darkest, g);
      }
    }
  ASSERT_GT(ink, 1000);
  EXPECT_LT(darkest, 30);
  EXPECT_GT(double(dark) / ink, 0.5) << dark << " of " << ink;
  r.struck = {1};
  const QImage struck = draw(r);
  // Only the second row's amount differs, by a line across it.
  QRect changed;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x)
      if (plain.pixel(x, y) != struck.pixel(x, y))
        changed |= QRect(x, y, 1, 1);
  ASSERT_FALSE(changed.isNull());
  EXPECT_GT(changed.width(), 40); // across the figure "￥1,200.00", 10 mm and more
  EXPECT_LT(changed.height(), 6);
  EXPECT_GT(changed.left(), 400); // in the right half, where the amounts stand
}

} // namespace
