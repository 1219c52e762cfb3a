/*
 * Handles money as whole fen and the payments built on it. Money reads typed amounts into fen and
 * writes fen back as text or as SQL that turns yuan columns into fen. Payments gives each receipt
 * a number made of the day and a sequence. It builds a student's account from one joined query and
 * records or voids payments. Both record and voidPayment first check the current operator's
 * permission and the input, then lock the payments table inside a transaction so that the checks,
 * the numbering and the write happen together.
 */
#include "payments.h"

#include "connection.h"
#include "fieldvalue.h"
#include "operators.h"
#include "platform/clock.h"
#include "platform/usererror.h"

namespace Money {

// Full-width characters are folded to ASCII first, then ￥ and 元 are stripped. For example,
// "￥1,200.5元" becomes "1,200.5", then "1200.5" once group commas are removed; whole is "1200" and
// cents is "5", giving 120000 + 50 = 120050 fen.
std::optional<Fen> parse(const QString &typed) {
  QString t;
  for (QChar c : typed.trimmed()) {
    // Full-width digits, point and comma, as a Chinese input method types them.
    if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)
      c = QChar(u'0' + (c.unicode() - 0xFF10));
    else if (c == u'．' || c == u'。')
      c = u'.';
    else if (c == u'，')
      c = u',';
    t += c;
  }
  // The currency sign before, 元 after, with blanks beside them.
  if (t.startsWith(u'￥') || t.startsWith(u'¥'))
    t = t.mid(1).trimmed();
  if (t.endsWith(u'元'))
    t = t.chopped(1).trimmed();
  if (t.isEmpty())
    return std::nullopt;
  // A comma only between groups of three digits ("1,200", "12,345,678"):
  // "1,20", ",120" or "1200," is a mistyped amount, not one to guess at.
  const std::optional<QString> digits = FieldValue::withoutGroupCommas(t);
  if (!digits)
    return std::nullopt;
  const qsizetype point = digits->indexOf(u'.');
  const QString whole = point < 0 ? *digits : digits->left(point);
  const QString cents = point < 0 ? QString() : digits->mid(point + 1);
  // More than two decimals is refused, and so is a lone "." or a whole part over 12 digits, which
  // keeps whole*100 well inside qint64. ".5" passes with an empty whole part and gives 50.
  if (cents.size() > 2 || (whole.isEmpty() && cents.isEmpty()) || whole.size() > 12)
    return std::nullopt;
  // This refuses signs, blanks and any second point left in the cents part, so "1.2." fails here.
  for (const QString &part : {whole, cents})
    for (QChar c : part)
      if (c < u'0' || c > u'9')
        return std::nullopt;
  Fen f = whole.isEmpty() ? 0 : whole.toLongLong() * 100;
  if (!cents.isEmpty())
    f += cents.size() == 1 ? cents.toLongLong() * 10 : cents.toLongLong();
  return f;
}

QString plain(Fen f) {
  // The arithmetic uses the magnitude so that m % 100 is never negative; -8050 gives "-80.50".
  const Fen m = f < 0 ? -f : f;
  return (f < 0 ? QStringLiteral("-") : QString()) + QString::number(m / 100) + u'.' +
         QStringLiteral("%1").arg(m % 100, 2, 10, QLatin1Char('0'));
}

// The magnitude goes to plain so that the sign comes before ￥ rather than after it.
QString text(Fen f) { return (f < 0 ? QStringLiteral("-￥") : QStringLiteral("￥")) + plain(f < 0 ? -f : f); }

QString figure(Fen f) {
  const Fen m = f < 0 ? -f : f;
  QString whole = QString::number(m / 100);
  // Commas are inserted from the right. For "3199600" (7 digits), at=4 gives "3199,600", at=1
  // gives "3,199,600", and at=-2 stops the loop.
  for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
    whole.insert(at, u',');
  return (f < 0 ? QStringLiteral("-￥") : QStringLiteral("￥")) + whole + u'.' +
         QStringLiteral("%1").arg(m % 100, 2, 10, QLatin1Char('0'));
}

double yuan(Fen f) { return double(f) / 100.0; }

// NULL counts as zero. Rounding before the cast keeps a stored 12.34 from truncating to 1233 fen.
QString fenSql(const QString &column) { return QStringLiteral("CAST(round(coalesce(%1,0)*100) AS BIGINT)").arg(column); }

} // namespace Money

namespace Payments {

using Money::Fen;

QStringList items() { return {QStringLiteral("培训费"), QStringLiteral("资料费"), QStringLiteral("其他")}; }
QStringList methods() {
  return {QStringLiteral("现金"), QStringLiteral("微信"), QStringLiteral("支付宝"), QStringLiteral("银行卡"),
          QStringLiteral("转账")};
}

QString receiptNumber(const QDate &day, qint64 n) {
  // Day 2026-12-13 and n=1 give "202612130001". A larger n is never cut, it only gets more digits.
  return day.toString(u"yyyyMMdd") + QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

qint64 sequenceOf(const QString &receipt, const QDate &day) {
  const QString prefix = day.toString(u"yyyyMMdd");
  // Anything with fewer than four characters after the day prefix is not treated as a sequence of
  // that day.
  if (!receipt.startsWith(prefix) || receipt.size() < prefix.size() + 4)
    return 0;
  bool ok = false;
  const qint64 n = receipt.mid(prefix.size()).toLongLong(&ok);
  // A number no desk of ours could have given (typed in by another
  // program) does not move the sequence: the unique index still guards it.
  return ok && n > 0 && n < 1000000000 ? n : 0;
}

namespace {
// The order here is the order readPayment reads by index; the two must change together.
const QString kColumns = QStringLiteral("收据号, 编号, 姓名, 参加班次, 项目, 金额分, 收款方式, 经手人, 备注, 日期, 时间, "
                                        "作废, 作废原因, 作废时间, 作废经手人");

// `at` is where the payment columns begin in the row; account passes 5 because its five student
// and fee columns come first.
Payment readPayment(const Statement &s, int at = 0) {
  Payment p;
  p.receipt = s.column(at + 0).toString();
  p.student = s.column(at + 1).toString();
  p.name = s.column(at + 2).toString();
  p.className = s.column(at + 3).toString();
  p.item = s.column(at + 4).toString();
  p.amount = s.column(at + 5).toLongLong();
  p.method = s.column(at + 6).toString();
  p.person = s.column(at + 7).toString();
  p.note = s.column(at + 8).toString();
  p.day = FieldValue::parseDate(s.column(at + 9).toString());
  p.time = s.column(at + 10).toString();
  p.voided = s.column(at + 11).toLongLong() != 0;
  p.voidReason = s.column(at + 12).toString();
  p.voidTime = s.column(at + 13).toString();
  p.voidPerson = s.column(at + 14).toString();
  return p;
}

QString table(Connection &c) { return c.baseTable(QString::fromUtf16(kTable)); }

[[noreturn]] void refuse(const QString &text) { throw EUserError(text); }

// What was paid on `item` by the student, refunds taken off, voids left out.
Fen paidOn(Connection &c, const QString &student, const QString &item) {
  // Refunds are stored negative, so this sum is the net paid on the item.
  Statement s(c, QStringLiteral("SELECT coalesce(sum(金额分),0) FROM %1 WHERE 编号=? AND 项目=? AND 作废=0").arg(table(c)));
  s.bind(1, student);
  s.bind(2, item);
  s.step();
  return s.column(0).toLongLong();
}
} // namespace

Fen Dues::owed() const {
  // Each fee is clamped on its own. With tuition due 1000 and paid 1200, and materials due 300 and
  // paid 0, owed is 300 and over is 200.
  return std::max<Fen>(tuitionDue - tuitionPaid, 0) + std::max<Fen>(materialsDue - materialsPaid, 0);
}

Fen Dues::over() const {
  return std::max<Fen>(tuitionPaid - tuitionDue, 0) + std::max<Fen>(materialsPaid - materialsDue, 0);
}

QStringList sumsByFeeSql(const QString &rows) {
  // `rows` is pasted before each column name, so "p." gives p.项目 and p.金额分.
  return {QStringLiteral("coalesce(sum(CASE WHEN %1项目='培训费' THEN %1金额分 ELSE 0 END),0)").arg(rows),
          QStringLiteral("coalesce(sum(CASE WHEN %1项目='资料费' THEN %1金额分 ELSE 0 END),0)").arg(rows),
          QStringLiteral("coalesce(sum(CASE WHEN %1项目 IN ('培训费','资料费') THEN 0 ELSE %1金额分 END),0)").arg(rows)};
}

QString paidByStudentSql(Connection &c) {
  const QStringList sums = sumsByFeeSql({});
  return QStringLiteral("(SELECT 编号, %1 AS t, %2 AS m, %3 AS o FROM %4 WHERE 作废=0 GROUP BY 编号)")
      .arg(sums[0], sums[1], sums[2], table(c));
}

QString owedSql(Connection &c, const QString &tuitionDue, const QString &tuitionPaid, const QString &materialsDue,
                const QString &materialsPaid) {
  // The engines' two-argument maximum.
  const QString larger = c.isServer() ? QStringLiteral("GREATEST") : QStringLiteral("max");
  return QStringLiteral("(%1(%2 - %3, 0) + %1(%4 - %5, 0))")
      .arg(larger, tuitionDue, tuitionPaid, materialsDue, materialsPaid);
}

Dues Account::dues() const {
  // Other is whatever the total holds beyond the two fees.
  return {tuitionDue, materialsDue, paidOn(QStringLiteral("培训费")), paidOn(QStringLiteral("资料费")),
          paidTotal() - paidOn(QStringLiteral("培训费")) - paidOn(QStringLiteral("资料费"))};
}

Fen Account::paidTotal() const {
  Fen sum = 0;
  for (Fen f : paid)
    sum += f;
  return sum;
}

Fen Account::owedOn(const QString &item) const {
  // This goes negative when the item was paid over; unlike Dues, it is not clamped.
  if (item == u"培训费")
    return tuitionDue - paidOn(item);
  if (item == u"资料费")
    return materialsDue - paidOn(item);
  return 0;
}

Account account(Connection &c, const QString &number) {
  Account a;
  a.student = number;
  // An empty number returns found=false without querying.
  if (number.isEmpty())
    return a;
  // One statement (on a server one round of messages): the student, the
  // fees of the first plan of their class, and their payments by index.
  const QString fee = QStringLiteral("(SELECT %1 FROM %2 k WHERE k.班次名称=s.参加班次 ORDER BY k.%3 LIMIT 1)")
                          .arg(QStringLiteral("%1"), c.baseTable(QStringLiteral("开班计划")), c.keyColumn());
  QStringList paymentColumns;
  for (const QString &col : kColumns.split(u','))
    paymentColumns << u"p."_qs + col.trimmed();
  // The LEFT JOIN keeps one row for a student with no payments; its payment columns are then NULL.
  // The number is bound twice, once for the student and once for the join.
  Statement s(c, QStringLiteral("SELECT s.姓名, s.参加班次, s.own, %1, %2, %3 FROM "
                                "(SELECT 姓名, 参加班次, %4 AS own FROM 学员基本信息 WHERE 编号=? LIMIT 1) s "
                                "LEFT JOIN %5 p ON p.编号=? ORDER BY p.日期, p.时间, p.收据号")
                     .arg(fee.arg(Money::fenSql(QStringLiteral("k.培训费"))), fee.arg(Money::fenSql(QStringLiteral("k.资料费"))),
                          paymentColumns.join(u", "), FieldValue::trueSql(QStringLiteral("是否自备资料"), c.isServer()),
                          table(c)));
  s.bind(1, number);
  s.bind(2, number);
  while (s.step()) {
    if (!a.found) {
      a.found = true;
      a.name = s.column(0).toString();
      a.className = s.column(1).toString();
      // With no matching plan the subquery yields NULL, because the coalesce sits inside it.
      a.classFound = !s.column(3).isNull();
      a.tuitionDue = s.column(3).toLongLong();
      a.ownMaterials = s.column(2).toLongLong() != 0;
      a.classMaterials = s.column(4).toLongLong();
      a.materialsDue = a.ownMaterials ? 0 : a.classMaterials;
    }
    // A NULL receipt marks the single row of a student without payments.
    if (s.column(5).isNull())
      continue; // no payments
    const Payment p = readPayment(s, 5);
    if (!p.voided)
      a.paid[p.item] += p.amount;
    a.payments << p;
  }
  return a;
}

std::optional<Payment> find(Connection &c, const QString &receipt) {
  Statement s(c, QStringLiteral("SELECT %1 FROM %2 WHERE 收据号=?").arg(kColumns, table(c)));
  s.bind(1, receipt);
  if (!s.step())
    return std::nullopt;
  return readPayment(s);
}

Payment record(Connection &c, const Entry &e) {
  // The action checked depends on the entry: refunds need RefundOrVoid, payments need
  // TakePayments.
  for (Operators::Action a : {e.refund ? Operators::Action::RefundOrVoid : Operators::Action::TakePayments})
    if (!Operators::allowed(a))
      refuse(Operators::refusal(a));
  if (e.amount <= 0)
    refuse(e.refund ? QStringLiteral("退款金额必须大于零。") : QStringLiteral("收款金额必须大于零。"));
  if (e.amount > Money::kMaxPayment)
    refuse(QStringLiteral("金额 %1 太大：一笔不能超过 %2。").arg(Money::text(e.amount), Money::text(Money::kMaxPayment)));
  if (!items().contains(e.item))
    refuse(QStringLiteral("请选择项目（%1）。").arg(items().join(u'、')));
  if (!methods().contains(e.method))
    refuse(QStringLiteral("请选择收款方式（%1）。").arg(methods().join(u'、')));
  if (e.refund && e.note.trimmed().isEmpty())
    refuse(QStringLiteral("退款必须写明原因（备注）。"));

  // The refund limit, the next number and the insert must all see the same table; without the lock
  // two desks could take the same sequence.
  Transaction tx(c);
  // Other desks wait here until this payment and its number are written.
  c.lockTable(QString::fromUtf16(kTable));
  Payment p;
  {
    Statement s(c, QStringLiteral("SELECT 姓名, 参加班次 FROM 学员基本信息 WHERE 编号=? LIMIT 1"));
    s.bind(1, e.student);
    // An empty number is refused without stepping the query.
    if (e.student.isEmpty() || !s.step())
      refuse(QStringLiteral("找不到编号为“%1”的学员：请先保存学员信息，再收款。").arg(e.student));
    p.name = s.column(0).toString();
    p.className = s.column(1).toString();
  }
  if (e.refund) {
    const Fen paid = paidOn(c, e.student, e.item);
    // A refund may not exceed the net already paid on that item, earlier refunds included.
    if (e.amount > paid)
      refuse(QStringLiteral("退款 %1 超过了该学员“%2”一项的实缴金额 %3，不能退。")
                 .arg(Money::text(e.amount), e.item, Money::text(std::max<Fen>(paid, 0))));
  }
  const QDateTime now = Clock::now();
  const QDate day = now.date();
  // The day's numbers so far, voided ones too: the next one follows the
  // highest, whatever the clock did in between.
  qint64 last = 0;
  {
    const QString prefix = day.toString(u"yyyyMMdd");
    Statement s(c, QStringLiteral("SELECT 收据号 FROM %1 WHERE 收据号>=? AND 收据号<?").arg(table(c)));
    s.bind(1, prefix);
    // ':' is the character right after '9', so [prefix, prefix+":") covers every number that
    // starts with the day's digits.
    s.bind(2, prefix + u':'); // ':' follows the digits
    while (s.step())
      last = std::max(last, sequenceOf(s.column(0).toString(), day));
  }
  // If the day's highest number is 0007, including voided ones, this one gets 0008.
  p.receipt = receiptNumber(day, last + 1);
  p.student = e.student;
  p.item = e.item;
  p.method = e.method;
  p.person = e.person.trimmed();
  p.note = e.note.trimmed();
  p.amount = e.refund ? -e.amount : e.amount;
  p.day = day;
  p.time = now.time().toString(u"hh:mm:ss");
  Statement ins(c, QStringLiteral("INSERT INTO %1(收据号, 编号, 姓名, 参加班次, 项目, 金额分, 收款方式, 经手人, 备注, 日期, 时间, 作废) "
                                  "VALUES(?,?,?,?,?,?,?,?,?,?,?,0)")
                       .arg(table(c)));
  // These values are bound in the same order as the INSERT's columns.
  const QVariantList values{p.receipt, p.student, p.name,   p.className, p.item, p.amount,
                            p.method,  p.person,  p.note,   p.day,       p.time};
  for (int i = 0; i < values.size(); ++i)
    ins.bind(i + 1, values[i]);
  ins.step();
  tx.commit();
  return p;
}

void voidPayment(Connection &c, const QString &receipt, const QString &reason, const QString &person) {
  if (!Operators::allowed(Operators::Action::RefundOrVoid))
    refuse(Operators::refusal(Operators::Action::RefundOrVoid));
  if (reason.trimmed().isEmpty())
    refuse(QStringLiteral("作废必须写明原因。"));
  Transaction tx(c);
  c.lockTable(QString::fromUtf16(kTable));
  const std::optional<Payment> p = find(c, receipt);
  if (!p)
    refuse(QStringLiteral("找不到收据号为“%1”的缴费记录。").arg(receipt));
  if (p->voided)
    refuse(QStringLiteral("收据 %1 已经作废了。").arg(receipt));
  // Voiding a payment lowers its item's net. If 500 was paid and 300 refunded, voiding the 500
  // would leave -300, so it is refused. Voiding a refund only raises the net and is not checked.
  if (!p->refund()) {
    const Fen left = paidOn(c, p->student, p->item) - p->amount;
    if (left < 0)
      refuse(QStringLiteral("收据 %1 作废后，“%2”一项退出的钱将比收到的多 %3：请先作废该项目的退款。")
                 .arg(receipt, p->item, Money::text(-left)));
  }
  // The 作废=0 condition keeps an already-voided row unchanged even if this statement runs twice.
  Statement s(c, QStringLiteral("UPDATE %1 SET 作废=1, 作废原因=?, 作废时间=?, 作废经手人=? WHERE 收据号=? AND 作废=0")
                     .arg(table(c)));
  s.bind(1, reason.trimmed());
  s.bind(2, Clock::now().toString(u"yyyy-MM-dd hh:mm:ss"));
  s.bind(3, person.trimmed());
  s.bind(4, receipt);
  s.step();
  tx.commit();
}

bool hasPayments(Connection &c, const QString &number) {
  // Voided payments count here too, so a student whose payments were all voided still has
  // payments.
  Statement s(c, QStringLiteral("SELECT 1 FROM %1 WHERE 编号=? LIMIT 1").arg(table(c)));
  s.bind(1, number);
  return s.step();
}

QString keepsPaymentsText(const QString &name) {
  return QStringLiteral("学员“%1”有缴费记录，不能删除：收据和账目要留底。缴错的款可以在“缴费”页作废。").arg(name);
}

} // namespace Payments
