#include "overview.h"

#include "data/connection.h"
#include "data/fieldvalue.h"
#include "data/payments.h"

#include <QHash>
#include <algorithm>

namespace Overview {

namespace {
// Students of a year, counted per month and class, and of them those who
// pay the materials fee; the number's first digits are the day of enrolment
// (the index on 编号 finds the year's range).
struct Counted {
  int month;
  QString className;
  int students, charged;
};
QList<Counted> enrolled(Connection &c, int year) {
  Statement s(c, QStringLiteral("SELECT substr(编号,5,2), 参加班次, count(*), sum(1 - %1) FROM 学员基本信息 "
                                "WHERE 编号 >= ? AND 编号 < ? GROUP BY substr(编号,5,2), 参加班次")
                     .arg(FieldValue::trueSql(QStringLiteral("是否自备资料"), c.isServer())));
  s.bind(1, QString::number(year));
  s.bind(2, QString::number(year + 1));
  QList<Counted> out;
  while (s.step()) {
    bool ok = false;
    const int month = s.column(0).toString().toInt(&ok);
    if (!ok || month < 1 || month > 12)
      continue; // a number that is no date
    out << Counted{month - 1, s.column(1).toString(), int(s.column(2).toLongLong()), int(s.column(3).toLongLong())};
  }
  return out;
}
} // namespace

QDate defaultDay(int year, const QDate &today) { return today.year() == year ? today : QDate(year, 12, 31); }

Year compute(Connection &c, int year, const QDate &day) {
  Year y;
  y.year = year;
  y.day = day;

  // The class plans: fees by name, and the classes running on the day.
  struct Fees {
    double tuition = 0, materials = 0;
  };
  QHash<QString, Fees> fees;
  Statement plans(c, QStringLiteral("SELECT 班次名称, 开始时间, 结束日期, 总人数, 培训费, 资料费 FROM %1 ORDER BY %2")
                         .arg(c.baseTable(QStringLiteral("开班计划")), c.keyColumn()));
  while (plans.step()) {
    const QString name = plans.column(0).toString();
    if (!fees.contains(name)) // the first plan of a name, as the windows find it
      fees.insert(name, {plans.column(4).toDouble(), plans.column(5).toDouble()});
    const QDate from = FieldValue::parseDate(plans.column(1).toString());
    const QDate to = FieldValue::parseDate(plans.column(2).toString());
    // 结束日期, the end the school planned (结束时间 is only the day the
    // plan was made); a plan without one has not ended.
    if (from.isValid() && from <= y.day && (!to.isValid() || to >= y.day))
      y.classes << ClassFill{name, 0, plans.column(3).isNull() ? QVariant() : QVariant(plans.column(3).toLongLong()),
                             !to.isValid()};
  }
  Statement count(c, QStringLiteral("SELECT count(*) FROM 学员基本信息 WHERE 参加班次=?"));
  for (ClassFill &f : y.classes) {
    count.reset();
    count.bind(1, f.name);
    if (count.step())
      f.enrolled = int(count.column(0).toLongLong());
  }

  for (const Counted &k : enrolled(c, year)) {
    y.enrolments[size_t(k.month)] += k.students;
    const Fees f = fees.value(k.className);
    y.feesDue[size_t(k.month)] += f.tuition * k.students + f.materials * k.charged;
  }
  for (const Counted &k : enrolled(c, year - 1))
    y.enrolmentsBefore[size_t(k.month)] += k.students;

  // What was received, by the day of each payment: voids left out, refunds
  // (negative) taken off.
  Statement paid(c, QStringLiteral("SELECT 日期, sum(金额分) FROM %1 WHERE 作废=0 AND 日期 >= ? AND 日期 <= ? GROUP BY 日期")
                        .arg(c.baseTable(QString::fromUtf16(Payments::kTable))));
  paid.bind(1, QDate(year, 1, 1));
  paid.bind(2, QDate(year, 12, 31));
  std::array<Money::Fen, 12> receivedFen{};
  while (paid.step()) {
    const QDate d = FieldValue::parseDate(paid.column(0).toString());
    if (d.isValid() && d.year() == year)
      receivedFen[size_t(d.month() - 1)] += paid.column(1).toLongLong();
  }
  for (size_t m = 0; m < 12; ++m)
    y.received[m] = Money::yuan(receivedFen[m]);

  Statement spent(c, QStringLiteral("SELECT 日期, 支出项目, 金额 FROM 支出 WHERE 日期 >= ? AND 日期 <= ?"));
  spent.bind(1, QDate(year, 1, 1));
  spent.bind(2, QDate(year, 12, 31));
  QHash<QString, double> byItem;
  QStringList items; // in the order first met
  while (spent.step()) {
    const QDate d = FieldValue::parseDate(spent.column(0).toString());
    if (!d.isValid() || d.year() != year)
      continue;
    const double amount = spent.column(2).toDouble();
    y.expenses[size_t(d.month() - 1)] += amount;
    const QString item = spent.column(1).toString().isEmpty() ? QStringLiteral("（未填项目）") : spent.column(1).toString();
    if (!byItem.contains(item))
      items << item;
    byItem[item] += amount;
  }
  for (const QString &i : items)
    y.expenseItems << qMakePair(i, byItem.value(i));
  std::stable_sort(y.expenseItems.begin(), y.expenseItems.end(),
                   [](const auto &a, const auto &b) { return a.second > b.second; });
  y.attendance = Teaching::monthlyRates(c, year);
  return y;
}

} // namespace Overview
