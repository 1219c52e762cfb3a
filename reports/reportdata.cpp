/*
 * Turns database rows into the expense report and the class-plan statistics, each formatted twice:
 * as TableReport text for the screen and for print, and as typed Export rows.
 * ExpenseReport::compute reads 支出 over a range of days and builds the lines and the sums by month
 * and by item once. detail, summary, detailRows and summaryRows only reformat that Result.
 * ClassStats::compute walks every planned student once through Arrears::forEachStudent, tallies
 * them by class name, then joins the tallies to the plans in key order. The export sources hold a
 * reference to their Result, so it must outlive them.
 */
#include "reportdata.h"

#include "data/fieldvalue.h"

#include "data/connection.h"
#include "paymentreports.h"

#include <QMap>

// Rounds to whole fen before formatting, so 3.456 yuan becomes 346 fen; qRound64 takes halves away
// from zero.
QString moneyText(double amount) { return Money::figure(qRound64(amount * 100)); }

namespace ExpenseReport {

QPair<QDate, QDate> thisMonth(const QDate &today) {
  // The last day is the day before the first of the next month, so a February range ends on the
  // 28th or the 29th, as the year has it.
  const QDate first(today.year(), today.month(), 1);
  return {first, first.addMonths(1).addDays(-1)};
}

// The day before this month's first always falls in the previous month, so from January this gives
// the whole December of the year before.
QPair<QDate, QDate> lastMonth(const QDate &today) { return thisMonth(QDate(today.year(), today.month(), 1).addDays(-1)); }

QPair<QDate, QDate> thisYear(const QDate &today) { return {QDate(today.year(), 1, 1), QDate(today.year(), 12, 31)}; }

Result compute(Connection &c, const QDate &from, const QDate &to) {
  Result r;
  r.from = from;
  r.to = to;
  // Days are stored as "yyyy-mm-dd", so text order is day order.
  Statement s(c, QStringLiteral("SELECT 日期, 支出项目, 金额, 经手人 FROM %1 WHERE 日期>=? AND 日期<=? ORDER BY 日期, %2")
                     .arg(c.baseTable(QStringLiteral("支出")), c.keyColumn()));
  // Both ends are included; with from after to the query finds nothing, and the Result is empty
  // with a total of 0.
  s.bind(1, from);
  s.bind(2, to);
  QMap<QString, QMap<QString, Sum>> byMonth;
  QMap<QString, Sum> byItem;
  while (s.step()) {
    Line l;
    l.day = FieldValue::parseDate(s.column(0).toString());
    l.item = s.column(1).toString();
    // A missing amount stays null, so the detail shows a blank cell rather than 0.
    l.amount = s.column(2).isNull() ? QVariant() : QVariant(s.column(2).toDouble());
    l.person = s.column(3).toString();
    const double a = l.amount.toDouble();
    r.total += a;
    // A 日期 that does not parse is grouped by the first seven characters of its raw text, not by
    // the empty string an invalid QDate would give.
    const QString month = l.day.isValid() ? l.day.toString(u"yyyy-MM") : s.column(0).toString().left(7);
    // Each line goes into two buckets: its item within its month, and its item over the whole
    // range.
    for (Sum *sum : {&byMonth[month][l.item], &byItem[l.item]}) {
      sum->item = l.item;
      ++sum->count;
      sum->amount += a;
    }
    r.lines << l;
  }
  // QMap keeps its keys sorted, so months come out ascending ("yyyy-MM" sorts as text) and items
  // in text order within each month; each month's items are followed by its 小计.
  for (auto m = byMonth.cbegin(); m != byMonth.cend(); ++m) {
    Sum sub;
    sub.month = m.key();
    sub.item = QStringLiteral("小计");
    sub.subtotal = true;
    for (Sum sum : m.value()) {
      sum.month = m.key();
      sub.count += sum.count;
      sub.amount += sum.amount;
      r.sums << sum;
    }
    r.sums << sub;
  }
  // The per-item totals over the range, tagged 全部, come after the months. So sums hold each amount
  // three times, and summary's totals row takes r.lines and r.total instead of adding up the rows.
  for (Sum sum : byItem) {
    sum.month = QStringLiteral("全部");
    r.sums << sum;
  }
  return r;
}

namespace {
QString range(const Result &r) {
  return QStringLiteral("%1 至 %2").arg(r.from.toString(u"yyyy-MM-dd"), r.to.toString(u"yyyy-MM-dd"));
}
} // namespace

TableReport detail(const Result &r) {
  TableReport t;
  t.title = QStringLiteral("支出明细");
  t.subtitle = QStringLiteral("%1，共%2笔").arg(range(r)).arg(r.lines.size());
  // The third field marks a right-aligned column of figures; fill() reads it as Column::right.
  t.columns = {{QStringLiteral("日期"), 26}, {QStringLiteral("支出项目"), 80}, {QStringLiteral("金额"), 34, true},
               {QStringLiteral("经手人"), 30}};
  for (const Line &l : r.lines)
    t.rows << QStringList{l.day.toString(u"yyyy-MM-dd"), l.item, l.amount.isNull() ? QString() : moneyText(l.amount.toDouble()),
                          l.person};
  t.totals = {QStringLiteral("合计"), QString(), moneyText(r.total), QString()};
  return t;
}

TableReport summary(const Result &r) {
  TableReport t;
  t.title = QStringLiteral("支出汇总（按月份和支出项目）");
  t.subtitle = range(r);
  t.columns = {{QStringLiteral("月份"), 26}, {QStringLiteral("支出项目"), 80}, {QStringLiteral("笔数"), 20, true},
               {QStringLiteral("金额"), 34, true}};
  for (const Sum &s : r.sums) {
    if (s.subtotal)
      t.bold << int(t.rows.size());
    t.rows << QStringList{s.month, s.item, QString::number(s.count), moneyText(s.amount)};
  }
  t.totals = {QStringLiteral("合计"), QString(), QString::number(r.lines.size()), moneyText(r.total)};
  return t;
}

std::unique_ptr<Export::RowSource> detailRows(const Result &r) {
  using Export::Kind;
  int at = 0;
  // Yields one row per line, then the 合计 row, then false. at is captured by value and mutable, so
  // each source keeps its own place. r is held by reference and must stay alive and unchanged
  // while the source is read.
  return std::make_unique<Export::ValueSource>(
      QList<Export::Column>{{QStringLiteral("日期"), Kind::Date, 12},
                            {QStringLiteral("支出项目"), Kind::Text, 27},
                            {QStringLiteral("金额"), Kind::Money, 14},
                            {QStringLiteral("经手人"), Kind::Text, 13}},
      [&r, at](QVector<QVariant> &v) mutable {
        if (at > r.lines.size())
          return false;
        if (at == r.lines.size()) {
          // The totals row leaves 日期 and 经手人 null and puts 合计 in the item column.
          v = {QVariant(), QStringLiteral("合计"), r.total, QVariant()};
        } else {
          const Line &l = r.lines[at];
          // A day that did not parse exports as an empty cell; the amount goes out as stored, null
          // included.
          v = {l.day.isValid() ? QVariant(l.day.toString(u"yyyy-MM-dd")) : QVariant(), l.item, l.amount, l.person};
        }
        ++at;
        return true;
      },
      r.lines.size() + 1);
}

std::unique_ptr<Export::RowSource> summaryRows(const Result &r) {
  using Export::Kind;
  int at = 0;
  return std::make_unique<Export::ValueSource>(
      QList<Export::Column>{{QStringLiteral("月份"), Kind::Text, 10},
                            {QStringLiteral("支出项目"), Kind::Text, 27},
                            {QStringLiteral("笔数"), Kind::Integer, 8},
                            {QStringLiteral("金额"), Kind::Money, 14}},
      [&r, at](QVector<QVariant> &v) mutable {
        if (at >= r.sums.size())
          return false;
        const Sum &s = r.sums[at++];
        // count is widened to qint64 for the Integer column; 小计 and 全部 stay as text in the item
        // and month cells.
        v = {s.month, s.item, qint64(s.count), s.amount};
        return true;
      },
      r.sums.size());
}

} // namespace ExpenseReport

namespace ClassStats {

// Only the totals row sets leftSum, so it shows the sum of the rows' places left rather than total
// places minus total students.
QVariant Row::left() const {
  if (leftSum.isValid())
    return leftSum;
  return places.isNull() ? QVariant() : QVariant(places.toLongLong() - enrolled);
}

Result compute(Connection &c) {
  Result r;
  // Students follow their class by name, as in the windows; a student pays
  // the materials fee unless 是否自备资料 is True. One pass over the students
  // counts them and sums what they paid and owe, by class.
  Statement plans(c, QStringLiteral("SELECT 班次名称, 开始时间, 总人数, 培训费, 资料费 FROM %1 ORDER BY %2")
                         .arg(c.baseTable(QStringLiteral("开班计划")), c.keyColumn()));
  qint64 places = 0, left = 0;
  bool anyPlaces = false;
  struct Tally {
    int enrolled = 0, charged = 0;
    Money::Fen received = 0, owing = 0;
    Money::Fen over = 0, other = 0;
  };
  QHash<QString, Tally> byClass;
  // An empty class name with owingOnly false visits every student of a planned class, with all
  // they paid, once, before the plans are read.
  Arrears::forEachStudent(c, {}, false, [&byClass](const Arrears::Standing &st) {
    Tally &t = byClass[st.className];
    t.over += st.over();
    t.other += st.otherPaid;
    ++t.enrolled;
    t.charged += st.ownMaterials ? 0 : 1;
    t.received += st.received();
    t.owing += st.owed();
  });
  while (plans.step()) {
    Row row;
    row.name = plans.column(0).toString();
    row.start = FieldValue::parseDate(plans.column(1).toString());
    row.places = plans.column(2).isNull() ? QVariant() : QVariant(plans.column(2).toLongLong());
    // A plan without students gets a zero Tally from value(), so it still appears, with zero
    // counts and sums.
    const Tally t = byClass.value(row.name);
    row.enrolled = t.enrolled;
    row.charged = t.charged;
    // Fees due are the plan's fee times heads: tuition for every student, materials only for those
    // charged. For example, 培训费 800 with 20 enrolled, plus 资料费 50 with 18 charged, gives 16000 +
    // 900 due.
    row.tuition = plans.column(3).toDouble() * row.enrolled;
    row.materials = plans.column(4).toDouble() * row.charged;
    // Tallies are kept in fen and turned into yuan once per class.
    row.received = Money::yuan(t.received);
    row.owing = Money::yuan(t.owing);
    row.over = Money::yuan(t.over);
    row.other = Money::yuan(t.other);
    r.totals.over += row.over;
    r.totals.other += row.other;
    r.totals.received += row.received;
    r.totals.owing += row.owing;
    r.totals.enrolled += row.enrolled;
    r.totals.charged += row.charged;
    r.totals.tuition += row.tuition;
    r.totals.materials += row.materials;
    // Only classes with places count toward the totals' places and places left. A with 30 places
    // and 25 students, plus B with no places and 10 students, gives 30 places and 5 left, not −5.
    if (!row.places.isNull()) {
      places += row.places.toLongLong();
      left += row.left().toLongLong();
      anyPlaces = true;
    }
    r.rows << row;
  }
  r.totals.name = QStringLiteral("合计");
  // If no plan gives places, the totals row keeps null places and an invalid leftSum, so its
  // left() is null and both cells stay blank.
  if (anyPlaces) {
    r.totals.places = places;
    r.totals.leftSum = left;
  }
  return r;
}

namespace {
// Null places or places left show as an empty cell, not as 0.
QString number(const QVariant &v) { return v.isNull() ? QString() : QString::number(v.toLongLong()); }
} // namespace

TableReport report(const Result &r) {
  TableReport t;
  t.title = QStringLiteral("班次统计");
  t.landscape = true; // twelve columns of figures
  t.subtitle = QStringLiteral("共%1个班次，%2名学员；实收 = 应收合计 − 欠费 + 多缴 + 其他").arg(r.rows.size()).arg(r.totals.enrolled);
  t.columns = {{QStringLiteral("班次名称"), 36},      {QStringLiteral("开始时间"), 24},
               {QStringLiteral("总人数"), 16, true},  {QStringLiteral("已招"), 14, true},
               {QStringLiteral("剩余名额"), 22, true}, {QStringLiteral("应收培训费"), 28, true},
               {QStringLiteral("应收资料费"), 28, true}, {QStringLiteral("应收合计"), 28, true},
               {QStringLiteral("实收"), 28, true},       {QStringLiteral("欠费"), 28, true},
               {QStringLiteral("多缴"), 24, true},       {QStringLiteral("其他"), 24, true}};
  // One cell builder serves both the class rows and the totals row; the totals row's invalid start
  // date gives an empty string.
  auto cells = [](const Row &row) {
    return QStringList{row.name,         row.start.toString(u"yyyy-MM-dd"), number(row.places),
                       QString::number(row.enrolled), number(row.left()), moneyText(row.tuition),
                       moneyText(row.materials), moneyText(row.due()), moneyText(row.received), moneyText(row.owing),
                       moneyText(row.over),  moneyText(row.other)};
  };
  for (const Row &row : r.rows)
    t.rows << cells(row);
  t.totals = cells(r.totals);
  return t;
}

std::unique_ptr<Export::RowSource> rows(const Result &r) {
  using Export::Kind;
  int at = 0;
  return std::make_unique<Export::ValueSource>(
      QList<Export::Column>{{QStringLiteral("班次名称"), Kind::Text, 20},
                            {QStringLiteral("开始时间"), Kind::Date, 12},
                            {QStringLiteral("总人数"), Kind::Integer, 8},
                            {QStringLiteral("已招"), Kind::Integer, 8},
                            {QStringLiteral("剩余名额"), Kind::Integer, 10},
                            {QStringLiteral("应收培训费"), Kind::Money, 14},
                            {QStringLiteral("应收资料费"), Kind::Money, 14},
                            {QStringLiteral("应收合计"), Kind::Money, 14},
                            {QStringLiteral("实收"), Kind::Money, 14},
                            {QStringLiteral("欠费"), Kind::Money, 14},
                            {QStringLiteral("多缴"), Kind::Money, 14},
                            {QStringLiteral("其他"), Kind::Money, 14}},
      [&r, at](QVector<QVariant> &v) mutable {
        if (at > r.rows.size())
          return false;
        // Index rows.size() yields the totals row; the step after it returns false.
        const Row &row = at < r.rows.size() ? r.rows[at] : r.totals;
        ++at;
        v = {row.name,  row.start.isValid() ? QVariant(row.start.toString(u"yyyy-MM-dd")) : QVariant(),
             row.places, qint64(row.enrolled), row.left(), row.tuition, row.materials, row.due(), row.received, row.owing,
             row.over, row.other};
        return true;
      },
      r.rows.size() + 1);
}

} // namespace ClassStats
