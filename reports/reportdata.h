#pragma once
// What the two reports add up, from the database; no widgets. The
// expenses of a range of days in date order with their total, and the same
// summed by month and by 支出项目; and one row per class plan with its
// places, its students and the fees due.
#include "export.h"
#include "printing/tablereport.h"

#include <QDate>
#include <QList>
#include <QString>

class Connection;

// "￥1,234.50", as reports show money (to the fen).
QString moneyText(double amount);

namespace ExpenseReport {

struct Line {
  QDate day;
  QString item, person;
  QVariant amount; // null when none was entered
};
struct Sum {
  QString month; // "yyyy-MM", or "全部" for the totals by item
  QString item;
  int count = 0;
  double amount = 0;
  bool subtotal = false; // a month's 小计
};
struct Result {
  QDate from, to;
  QList<Line> lines;
  double total = 0;
  QList<Sum> sums;
};

// The ranges the window offers.
QPair<QDate, QDate> thisMonth(const QDate &today);
QPair<QDate, QDate> lastMonth(const QDate &today);
QPair<QDate, QDate> thisYear(const QDate &today);

// The expenses from `from` to `to`, both included.
Result compute(Connection &c, const QDate &from, const QDate &to);

TableReport detail(const Result &r);
TableReport summary(const Result &r);
// The two views as rows to export.
std::unique_ptr<Export::RowSource> detailRows(const Result &r);
std::unique_ptr<Export::RowSource> summaryRows(const Result &r);

} // namespace ExpenseReport

namespace ClassStats {

struct Row {
  QString name;
  QDate start;
  QVariant places;    // 总人数, null when none was entered
  int enrolled = 0;   // students of the class
  int charged = 0;    // of them, those who pay the materials fee (是否自备资料 not True)
  double tuition = 0; // 培训费 × enrolled
  double materials = 0; // 资料费 × charged
  double due() const { return tuition + materials; }
  // What its students paid (refunds taken off, voids left out), and what
  // they still owe: the sum of each owing student's debt, as 欠费名单 has it.
  double received = 0, owing = 0;
  // What students paid beyond their fees, summed as 欠费 is: so a row reads
  // 实收 = 应收合计 − 欠费 + 多缴.
  double over = 0;
  // Money received on neither fee (其他: an exam fee, a book), within 实收.
  double other = 0;
  QVariant left() const; // places − enrolled (negative: over), null without places
  // The totals row: the sum of the places left that the rows show (a class
  // without places shows none, so its students are not taken off).
  QVariant leftSum;
};
struct Result {
  QList<Row> rows;
  Row totals;
};

Result compute(Connection &c);
TableReport report(const Result &r);
std::unique_ptr<Export::RowSource> rows(const Result &r);

} // namespace ClassStats
