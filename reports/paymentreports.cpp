/*
 * Turns payment and enrolment rows into reports. Listing is a table of typed cells that table()
 * renders as printable text and exportRows() streams as typed values, with money held as Fen
 * throughout. DailyReport::compute reads one date range of payments, keeps every line, and sums
 * those not voided overall and by method, person and item; detail and summary lay that result out.
 * Arrears weighs each student against the first plan of their class name, with separate queries
 * for a server, for a file, and for owing-only; compute groups those who owe by class in plan
 * order and listing adds per-class subtotals.
 */
#include "paymentreports.h"

#include "data/connection.h"
#include "data/fieldvalue.h"

#include <QHash>
#include <QMap>

using Money::Fen;
using Export::Kind;

// ------------------------------------------------------------- Listing

namespace {
// Money is formatted only when it is held as qint64; any other value in a money column, text
// included, passes through as its string.
QString cellText(const QVariant &v, Kind kind) {
  if (v.isNull() || !v.isValid())
    return {};
  if (kind == Kind::Money && v.typeId() == QMetaType::LongLong)
    return Money::figure(v.toLongLong());
  return v.toString();
}

// Money leaves as yuan; every other value, including text placed in a money cell, leaves
// unchanged.
QVariant exportValue(const QVariant &v, Kind kind) {
  if (kind == Kind::Money && v.typeId() == QMetaType::LongLong)
    return Money::yuan(v.toLongLong());
  return v;
}
} // namespace

TableReport Listing::table() const {
  TableReport t;
  t.title = title;
  t.subtitle = subtitle;
  // The flag marks the number-like kinds: money, integer and number.
  for (const Column &c : columns)
    t.columns << TableReport::Column{c.title, c.widthMm,
                                     c.kind == Kind::Money || c.kind == Kind::Integer || c.kind == Kind::Number};
  auto cells = [this](const QVector<QVariant> &row) {
    QStringList l;
    for (int i = 0; i < columns.size(); ++i)
      l << cellText(row.value(i), columns[i].kind);
    return l;
  };
  for (const auto &row : rows)
    t.rows << cells(row);
  if (!totals.isEmpty())
    t.totals = cells(totals);
  t.bold = bold;
  t.struck = struck;
  t.dense = dense;
  // Landscape when asked for, or past eight columns unless dense: the ten-column detail is dense,
  // so it stays upright.
  t.landscape = landscape || (columns.size() > 8 && !dense);
  return t;
}

std::unique_ptr<Export::RowSource> Listing::exportRows() const {
  QList<Export::Column> cols;
  // Export width in characters from millimetres, at least 8: 22 mm gives 10, 14 mm gives 6 and so
  // 8.
  for (const Column &c : columns)
    cols << Export::Column{c.title, c.kind, std::max(8, int(c.widthMm / 2.2))};
  // The rows are copied into shared storage that the generator owns, so the source keeps working
  // after this Listing is gone.
  auto all = std::make_shared<QList<QVector<QVariant>>>(rows);
  // A figure that counts for nothing goes out as text, which a
  // spreadsheet's sum passes over.
  for (int r : struck)
    for (int i = 0; i < columns.size(); ++i)
      if (columns[i].kind == Kind::Money && (*all)[r].value(i).typeId() == QMetaType::LongLong)
        (*all)[r][i] = QStringLiteral("（作废）") + Money::plain((*all)[r][i].toLongLong());
  // The totals row is exported as the last row and is included in the row count passed below.
  if (!totals.isEmpty())
    *all << totals;
  auto kinds = std::make_shared<QList<Kind>>();
  for (const Column &c : columns)
    *kinds << c.kind;
  // at is captured by value into a mutable lambda, so the source keeps its own cursor and each
  // call hands over the next row.
  qsizetype at = 0;
  return std::make_unique<Export::ValueSource>(
      cols,
      [all, kinds, at](QVector<QVariant> &v) mutable {
        if (at >= all->size())
          return false;
        const QVector<QVariant> &row = (*all)[at++];
        // Each row is padded or cut to the column count; missing cells go out invalid.
        v.resize(kinds->size());
        for (int i = 0; i < kinds->size(); ++i)
          v[i] = exportValue(row.value(i), (*kinds)[i]);
        return true;
      },
      all->size());
}

// --------------------------------------------------------- DailyReport

namespace DailyReport {

// The 现金 sum already nets cash refunds against cash payments; with no cash lines at all it is 0.
Fen Result::cash() const {
  for (const Sum &s : byMethod)
    if (s.key == u"现金")
      return s.amount;
  return 0;
}

Result compute(Connection &c, const QDate &from, const QDate &to) {
  Result r;
  r.from = from;
  r.to = to;
  Statement s(c, QStringLiteral("SELECT 收据号, 编号, 姓名, 参加班次, 项目, 金额分, 收款方式, 经手人, 备注, 日期, 时间, "
                                "作废, 作废原因, 作废时间, 作废经手人 FROM %1 WHERE 日期>=? AND 日期<=? "
                                "ORDER BY 日期, 时间, 收据号")
                     .arg(c.baseTable(QString::fromUtf16(Payments::kTable))));
  // Both ends are inclusive.
  s.bind(1, from);
  s.bind(2, to);
  QMap<QString, Sum> methods, people, items;
  while (s.step()) {
    Payments::Payment p;
    p.receipt = s.column(0).toString();
    p.student = s.column(1).toString();
    p.name = s.column(2).toString();
    p.className = s.column(3).toString();
    p.item = s.column(4).toString();
    p.amount = s.column(5).toLongLong();
    p.method = s.column(6).toString();
    p.person = s.column(7).toString();
    p.note = s.column(8).toString();
    p.day = FieldValue::parseDate(s.column(9).toString());
    p.time = s.column(10).toString();
    p.voided = s.column(11).toLongLong() != 0;
    p.voidReason = s.column(12).toString();
    r.lines << p;
    // Voided lines stay in lines for the detail listing but add only to the voided count, never to
    // any sum.
    if (p.voided) {
      ++r.voided;
      continue;
    }
    r.total += p.amount;
    (p.amount < 0 ? r.refunded : r.received) += p.amount;
    // Each payment adds to its method, its person and its item. An empty value keeps the empty
    // key, so all blanks fall into one sum shown as （未填）.
    for (auto [map, key] : {std::pair{&methods, p.method}, std::pair{&people, p.person}, std::pair{&items, p.item}}) {
      Sum &sum = (*map)[key];
      sum.key = key.isEmpty() ? QStringLiteral("（未填）") : key;
      ++sum.count;
      sum.amount += p.amount;
    }
  }
  // Methods in the order the program offers them, the rest after.
  for (const QString &m : Payments::methods())
    if (methods.contains(m))
      r.byMethod << methods.take(m);
  // Methods the program does not list follow in QMap key order; people come only in key order.
  r.byMethod << methods.values();
  r.byPerson = people.values();
  for (const QString &i : Payments::items())
    if (items.contains(i))
      r.byItem << items.take(i);
  r.byItem << items.values();
  return r;
}

namespace {
QString range(const Result &r) {
  return r.from == r.to ? r.from.toString(u"yyyy-MM-dd")
                        : QStringLiteral("%1 至 %2").arg(r.from.toString(u"yyyy-MM-dd"), r.to.toString(u"yyyy-MM-dd"));
}
int counted(const Result &r) { return int(r.lines.size()) - r.voided; }
} // namespace

Listing detail(const Result &r) {
  Listing l;
  l.title = QStringLiteral("收款日报");
  // Voided lines are named in the subtitle but left out of the count.
  l.subtitle = QStringLiteral("%1，共%2笔（作废%3笔不计）").arg(range(r)).arg(counted(r)).arg(r.voided);
  // Set close as a ledger, on A4 upright: a day's thousands of payments
  // take tens of pages, not hundreds.
  l.dense = true;
  l.columns = {{QStringLiteral("收据号"), Kind::CodeText, 22}, {QStringLiteral("日期"), Kind::Date, 17},
               {QStringLiteral("时间"), Kind::Text, 14},      {QStringLiteral("学员编号"), Kind::CodeText, 20},
               {QStringLiteral("姓名"), Kind::Text, 15},      {QStringLiteral("项目"), Kind::Text, 13},
               {QStringLiteral("收款方式"), Kind::Text, 14},  {QStringLiteral("经手人"), Kind::Text, 13},
               {QStringLiteral("金额"), Kind::Money, 22},     {QStringLiteral("备注"), Kind::Text, 30}};
  for (const Payments::Payment &p : r.lines) {
    QString note = p.note;
    if (p.voided) {
      note = QStringLiteral("作废（不计）：") + p.voidReason;
      // The index is taken before the row is appended, so it names that row.
      l.struck << int(l.rows.size());
    } else if (p.refund()) {
      note = QStringLiteral("退款：") + p.note;
    }
    // An unreadable date leaves the cell blank.
    l.rows << QVector<QVariant>{p.receipt, p.day.isValid() ? QVariant(p.day.toString(u"yyyy-MM-dd")) : QVariant(),
                                p.time, p.student, p.name, p.item, p.method, p.person, p.amount, note};
  }
  // Lined up with the ten columns: the sum sits under 金额, the cash figure under 备注.
  l.totals = {QStringLiteral("合计"), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
              r.total, QStringLiteral("其中现金 %1").arg(Money::figure(r.cash()))};
  return l;
}

Listing summary(const Result &r) {
  Listing l;
  l.title = QStringLiteral("收款日报（汇总）");
  l.subtitle = QStringLiteral("%1，共%2笔，实收 %3，其中现金 %4").arg(range(r)).arg(counted(r)).arg(Money::figure(r.total),
                                                                                   Money::figure(r.cash()));
  l.columns = {{QStringLiteral("分类"), Kind::Text, 24}, {QStringLiteral("名称"), Kind::Text, 40},
               {QStringLiteral("笔数"), Kind::Integer, 18}, {QStringLiteral("金额"), Kind::Money, 30}};
  // One row per sum: category, key, count and amount.
  auto section = [&l](const QString &title, const QList<Sum> &sums) {
    for (const Sum &s : sums)
      l.rows << QVector<QVariant>{title, s.key, qint64(s.count), s.amount};
  };
  section(QStringLiteral("收款方式"), r.byMethod);
  section(QStringLiteral("经手人"), r.byPerson);
  section(QStringLiteral("项目"), r.byItem);
  // Each bold index is taken before its row is appended. Received is the positive sum, refunded
  // stays negative.
  l.bold << int(l.rows.size());
  l.rows << QVector<QVariant>{QStringLiteral("收款"), QStringLiteral("收到的款"), QVariant(), r.received};
  l.bold << int(l.rows.size());
  l.rows << QVector<QVariant>{QStringLiteral("退款"), QStringLiteral("退出的款"), QVariant(), r.refunded};
  l.bold << int(l.rows.size());
  l.rows << QVector<QVariant>{QStringLiteral("现金"), QStringLiteral("钱箱应有（现金收款减现金退款）"), QVariant(), r.cash()};
  // The count excludes voided lines.
  l.totals = {QStringLiteral("合计"), QStringLiteral("实收"), qint64(counted(r)), r.total};
  return l;
}

} // namespace DailyReport

// ------------------------------------------------------------- Arrears

namespace Arrears {

namespace {
struct Fees {
  Fen tuition = 0, materials = 0;
};
// Each class name's fees, from its first plan (in table order), keyed by the
// name's UTF-8 as the engine hands it over; `order` gets the names in plan
// order.
QHash<QByteArray, std::pair<QString, Fees>> planFees(Connection &c, QStringList *order = nullptr) {
  QHash<QByteArray, std::pair<QString, Fees>> fees;
  Statement s(c, QStringLiteral("SELECT 班次名称, %1, %2 FROM %3 ORDER BY %4")
                     .arg(Money::fenSql(QStringLiteral("培训费")), Money::fenSql(QStringLiteral("资料费")),
                          c.baseTable(QStringLiteral("开班计划")), c.keyColumn()));
  while (s.step()) {
    const QString name = s.column(0).toString();
    const QByteArray key = name.toUtf8();
    if (fees.contains(key))
      continue;
    fees.insert(key, {name, {s.column(1).toLongLong(), s.column(2).toLongLong()}});
    if (order)
      *order << name;
  }
  return fees;
}

QString text(const Statement &s, int column) {
  int len = 0;
  const char *t = s.cellText(column, &len);
  // A null cell gives a null QString.
  return t ? QString::fromUtf8(t, len) : QString();
}

// Standings from a statement's rows: the class's name, 是否自备资料, paid on
// 培训费, on 资料费 and on other items, then (with `owingOnly`) 编号, 姓名
// and 电话 of each who owes.
void readStandings(Statement &s, const QHash<QByteArray, std::pair<QString, Fees>> &fees, bool owingOnly,
                   const std::function<void(const Standing &)> &f) {
  Standing st;
  while (s.step()) {
    int len = 0;
    const char *name = s.cellText(0, &len);
    // A null name is looked up as empty; a student whose class name has no plan is skipped
    // altogether.
    const auto plan = fees.constFind(QByteArray::fromRawData(name ? name : "", name ? len : 0));
    if (plan == fees.cend())
      continue;
    st.className = plan->first;
    st.ownMaterials = s.cellInteger(1) != 0;
    st.tuitionDue = plan->second.tuition;
    // A student with their own materials owes nothing for 资料费.
    st.materialsDue = st.ownMaterials ? 0 : plan->second.materials;
    st.tuitionPaid = s.cellInteger(2);
    st.materialsPaid = s.cellInteger(3);
    if (owingOnly) {
      // Owing-only drops anyone whose owed() is zero or less and reads contact columns only for
      // the rest; otherwise other payments are read and the contact columns are not.
      if (st.owed() <= 0)
        continue;
      st.student = text(s, 5);
      st.name = text(s, 6);
      st.phone = text(s, 7);
    } else {
      st.otherPaid = s.cellInteger(4);
    }
    f(st);
  }
}
} // namespace

void forEachStudent(Connection &c, const QString &className, bool owingOnly,
                    const std::function<void(const Standing &)> &f) {
  const auto fees = planFees(c);
  // What each student paid on each fee, summed by the engine: on a file each
  // chosen student's payments found by the index on 编号, on a server one
  // grouped pass over the payments joined by hash.
  QString from = QStringLiteral("学员基本信息 s LEFT JOIN ");
  // On a server the joined subquery already holds each student's sums as t, m and o, so no
  // grouping is added.
  QStringList sums{QStringLiteral("coalesce(p.t,0)"), QStringLiteral("coalesce(p.m,0)"), QStringLiteral("coalesce(p.o,0)")};
  QString group;
  if (c.isServer()) {
    from += Payments::paidByStudentSql(c) + QStringLiteral(" p ON p.编号=s.编号");
  } else {
    // On a file voided payments are kept out by the join itself, and the sums are taken by
    // grouping on the student key.
    from += c.baseTable(QString::fromUtf16(Payments::kTable)) + QStringLiteral(" p ON p.编号=s.编号 AND p.作废=0");
    sums = Payments::sumsByFeeSql(QStringLiteral("p."));
    group = QStringLiteral(" GROUP BY s.") + c.keyColumn();
  }
  const QString own = FieldValue::trueSql(QStringLiteral("s.是否自备资料"), c.isServer());
  QStringList where;
  // Only a placeholder goes into the text; the class is bound as parameter 1.
  if (!className.isEmpty())
    where << QStringLiteral("s.参加班次=?");
  if (owingOnly && c.isServer()) {
    // Only those who owe cross the network: the server weighs each student
    // against the first plan of the class's name, as the program does.
    from += QStringLiteral(" JOIN (SELECT DISTINCT ON (班次名称) 班次名称, %1 AS t, %2 AS m FROM %3 ORDER BY 班次名称, %4) k "
                           "ON k.班次名称=s.参加班次")
                .arg(Money::fenSql(QStringLiteral("培训费")), Money::fenSql(QStringLiteral("资料费")),
                     c.baseTable(QStringLiteral("开班计划")), c.keyColumn());
    where << Payments::owedSql(c, QStringLiteral("k.t"), QStringLiteral("coalesce(p.t,0)"),
                               QStringLiteral("CASE WHEN %1 = 1 THEN 0 ELSE k.m END").arg(own),
                               QStringLiteral("coalesce(p.m,0)")) +
                 QStringLiteral(" > 0");
  } else if (owingOnly) {
    // Only those who owe come out of the engine: each student weighed in
    // the grouping against the first plan of the class's name (SQLite takes
    // the other columns from the row of min()); CROSS JOIN keeps the
    // students outside, read in their order without a sort. The grouping
    // carries only what the weighing needs; the rest of each row (class,
    // 编号, name, telephone) is read afterwards, by key, for those who owe
    // alone.
    const QString key = c.keyColumn();
    // The same owed expression the server path uses, here over the sums of the raw payments.
    const QString owed = Payments::owedSql(c, QStringLiteral("k.t"), sums[0],
                                           QStringLiteral("CASE WHEN %1 = 1 THEN 0 ELSE k.m END").arg(own), sums[1]);
    const QString grouped =
        QStringLiteral("SELECT s.%1 AS tessaly_row, %2 AS t, %3 AS m "
                       "FROM 学员基本信息 s CROSS JOIN (SELECT 班次名称, %4 AS t, %5 AS m, min(rowid) FROM %6 GROUP BY 班次名称) k "
                       "ON k.班次名称=s.参加班次 LEFT JOIN %7 p ON p.编号=s.编号 AND p.作废=0 %8GROUP BY s.%1 HAVING %9 > 0")
            .arg(key, sums[0], sums[1], Money::fenSql(QStringLiteral("培训费")), Money::fenSql(QStringLiteral("资料费")),
                 c.baseTable(QStringLiteral("开班计划")), c.baseTable(QString::fromUtf16(Payments::kTable)),
                 className.isEmpty() ? QString() : QStringLiteral("WHERE s.参加班次=? "), owed);
    // The outer select fetches class, flag and contact by key for the owing rows only; column 4 is
    // 0 because owing-only never reads other payments. The phone is 手机 unless it is empty, else
    // 电话.
    Statement s(c, QStringLiteral("SELECT w.参加班次, %1, g.t, g.m, 0, w.编号, w.姓名, coalesce(nullif(w.手机,''), w.电话) "
                                  "FROM (%2) g JOIN 学员基本信息 w ON w.%3 = g.tessaly_row")
                       .arg(FieldValue::trueSql(QStringLiteral("w.是否自备资料"), false), grouped, key));
    // When a class is chosen, its only placeholder is the WHERE inside the grouping.
    if (!className.isEmpty())
      s.bind(1, className);
    readStandings(s, fees, true, f);
    return;
  }
  // Columns line up with readStandings: class, flag, three sums, then 编号, 姓名 and phone.
  Statement s(c, QStringLiteral("SELECT s.参加班次, %1, %2, s.编号, s.姓名, coalesce(nullif(s.手机,''), s.电话) FROM %3 %4%5")
                     .arg(own, sums.join(u", "), from,
                          where.isEmpty() ? QString() : QStringLiteral("WHERE ") + where.join(u" AND "), group));
  if (!className.isEmpty())
    s.bind(1, className);
  // This path serves every case but the file owing-only one, including the full list with other
  // payments.
  readStandings(s, fees, owingOnly, f);
}

Result compute(Connection &c, const QString &className) {
  Result r;
  r.className = className;
  QStringList order;
  // Called only for the class names in plan order; the fees themselves are looked up again inside
  // forEachStudent.
  planFees(c, &order);
  QHash<QString, QList<Standing>> byClass;
  // Due, paid and owed are summed over those who owe alone.
  forEachStudent(c, className, true, [&](const Standing &st) {
    byClass[st.className] << st;
    r.due += st.due();
    r.paid += st.feesPaid();
    r.owed += st.owed();
  });
  for (const QString &name : order) {
    auto it = byClass.find(name);
    if (it == byClass.end())
      continue;
    // Within a class, students are ordered by 编号 compared as text.
    std::sort(it->begin(), it->end(), [](const Standing &a, const Standing &b) { return a.student < b.student; });
    r.rows << *it;
    // Counts only classes with at least one student who owes.
    ++r.classes;
  }
  return r;
}

Listing listing(const Result &r) {
  Listing l;
  l.title = r.className.isEmpty() ? QStringLiteral("欠费名单") : QStringLiteral("欠费名单：") + r.className;
  l.subtitle = QStringLiteral("%1个班次，%2名学员欠费，合计 %3").arg(r.classes).arg(r.rows.size()).arg(Money::figure(r.owed));
  l.columns = {{QStringLiteral("班次名称"), Kind::Text, 30}, {QStringLiteral("编号"), Kind::CodeText, 24},
               {QStringLiteral("姓名"), Kind::Text, 18},     {QStringLiteral("电话"), Kind::CodeText, 26},
               {QStringLiteral("应缴"), Kind::Money, 24},    {QStringLiteral("已缴"), Kind::Money, 24},
               {QStringLiteral("欠费"), Kind::Money, 24}};
  QString current;
  Fen sub = 0;
  int count = 0;
  // Sums the count rows just appended, which are the current class's students: due 1000 and 800
  // fen owing 400 and 500 give a row of 1800 due, their paid summed, and 900 owed.
  auto subtotal = [&] {
    // Nothing listed yet means no subtotal row.
    if (current.isEmpty() && count == 0)
      return;
    // The class's sums of what is due and paid, beside what it owes, read
    // from its rows just listed.
    Fen due = 0, paid = 0;
    for (qsizetype i = l.rows.size() - count; i < l.rows.size(); ++i) {
      due += l.rows[i].value(4).toLongLong();
      paid += l.rows[i].value(5).toLongLong();
    }
    l.bold << int(l.rows.size());
    l.rows << QVector<QVariant>{current, QStringLiteral("小计"), QStringLiteral("%1人").arg(count), QVariant(), due,
                                paid, sub};
  };
  for (const Standing &st : r.rows) {
    // count == 0 makes the first student open a group even when its class name is empty, since
    // current starts empty.
    if (st.className != current || count == 0) {
      if (count > 0)
        subtotal();
      current = st.className;
      sub = 0;
      count = 0;
    }
    l.rows << QVector<QVariant>{st.className, st.student, st.name, st.phone, st.due(), st.feesPaid(), st.owed()};
    sub += st.owed();
    ++count;
  }
  // The last class's subtotal comes after the loop.
  if (count > 0)
    subtotal();
  // The totals come from the result, not from the rows, so subtotal rows are never counted twice.
  l.totals = {QStringLiteral("合计"), QVariant(), QStringLiteral("%1人").arg(r.rows.size()), QVariant(), r.due, r.paid, r.owed};
  return l;
}

} // namespace Arrears
