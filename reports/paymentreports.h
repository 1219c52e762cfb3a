#pragma once
// What the payment reports add up, from the database; no widgets. 收款日报:
// the payments of a day or a range with their sums by 收款方式, 经手人 and
// 项目, and what the till should hold. 欠费名单: the students who still owe,
// by class. Money is summed in whole fen; each report is one listing that
// the window shows, prints and exports alike.
#include "data/payments.h"
#include "export.h"
#include "printing/tablereport.h"

#include <functional>

class Connection;

// A report's rows with their column kinds: money cells hold whole fen
// (qint64). The table to print and the rows to export are both made from it,
// so what is printed, shown and exported is the same.
struct Listing {
  QString title, subtitle;
  struct Column {
    QString title;
    Export::Kind kind;
    double widthMm;
  };
  QList<Column> columns;
  QList<QVector<QVariant>> rows;
  QVector<QVariant> totals; // empty: none
  QList<int> bold;          // rows printed bold (headings, subtotals)
  QList<int> struck;        // rows that count for nothing (voided payments): struck through, exported as text
  bool landscape = false;   // printed across A4 (wide tables are anyway, unless set dense)
  bool dense = false;       // printed close as a ledger
  TableReport table() const;
  std::unique_ptr<Export::RowSource> exportRows() const;
};

namespace DailyReport {

struct Sum {
  QString key;
  int count = 0;
  Money::Fen amount = 0;
};
struct Result {
  QDate from, to;
  QList<Payments::Payment> lines; // voided ones too, marked
  Money::Fen total = 0, received = 0, refunded = 0;
  int voided = 0;
  QList<Sum> byMethod, byPerson, byItem;
  Money::Fen cash() const; // what the till should hold: 现金 received less 现金 refunded
};

Result compute(Connection &c, const QDate &from, const QDate &to);
Listing detail(const Result &r);
Listing summary(const Result &r);

} // namespace DailyReport

namespace Arrears {

// One student's standing against the fees of the class plan named by 参加班次
// (the first plan of that name), fee by fee as the 缴费 page has it.
// Students whose class is not planned owe nothing.
struct Standing : Payments::Dues {
  QString className, student, name, phone;
  bool ownMaterials = false; // 是否自备资料: the materials fee is not due
};
// Every student of `className` (every student when empty) whose class is
// planned, with the payments counted by fee (voids left out), one at a time. With
// `owingOnly` only those who owe, with 编号, 姓名 and 电话, and without what
// they paid on other items (the list shows the fees alone); otherwise every
// one, with all they paid and without the names (the sums by class need none).
void forEachStudent(Connection &c, const QString &className, bool owingOnly,
                    const std::function<void(const Standing &)> &f);

struct Result {
  QString className; // empty: the whole school
  QList<Standing> rows; // those who owe, by class in plan order, then by 编号
  Money::Fen due = 0, paid = 0, owed = 0;
  int classes = 0;
};
Result compute(Connection &c, const QString &className = {});
Listing listing(const Result &r);

} // namespace Arrears
