#pragma once
// What students paid: payments with their receipt numbers, refunds and
// voids, and what each student still owes. Money is counted in whole fen
// (1/100 yuan) as integers, from the text typed to the sums of the reports,
// so no amount is ever rounded on the way.
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class Connection;

namespace Money {
using Fen = qint64;
// The largest amount one payment may carry: 一亿元.
inline constexpr Fen kMaxPayment = Fen(100000000) * 100;
// Text typed as an amount of yuan: "1200", "1200.5", "1,200.50", "￥80",
// full-width digits too; commas only between groups of three digits. No more
// than two decimals, no sign, nothing else; nullopt otherwise.
std::optional<Fen> parse(const QString &text);
// "1200.50", "-80.00": two decimals, the sign when negative.
QString plain(Fen f);
// "￥1200.50", "-￥80.00", as the windows show money.
QString text(Fen f);
// "￥3,199,600.00", "-￥80.00": the yuan in groups of three, as reports,
// receipts and their grids print money so a sum reads at a glance.
QString figure(Fen f);
// Yuan as a double, for the capitals routine and the workbook's number cells
// (exact for any amount below 2^53 fen, and rounded back to fen on the way).
double yuan(Fen f);
// An SQL expression for a money column (a class plan's 培训费) in fen.
QString fenSql(const QString &column);
} // namespace Money

namespace Payments {

inline constexpr const char16_t *kTable = u"缴费记录";
// What a payment is for, and how it was paid.
QStringList items();   // 培训费 资料费 其他
QStringList methods(); // 现金 微信 支付宝 银行卡 转账

// The receipt number of the `n`th payment of `day`: "yyyymmdd" and n in four
// digits ("202612130001"); from the 10,000th on, n takes the digits it needs.
QString receiptNumber(const QDate &day, qint64 n);
// The sequence part of a number of `day` (0 when it is not one of that day).
qint64 sequenceOf(const QString &receipt, const QDate &day);

struct Payment {
  QString receipt, student, name, className, item, method, person, note;
  QDate day;
  QString time; // "hh:mm:ss"
  Money::Fen amount = 0; // negative: a refund
  bool voided = false;
  QString voidReason, voidTime, voidPerson;
  bool refund() const { return amount < 0; }
};

// What a student owes against the fees of their class, fee by fee: each fee
// less what was paid on it (refunds taken off, voids left out). A fee paid
// over never makes up for the other, and money paid as 其他 is money
// received, shown apart: it never lowers what is owed.
struct Dues {
  Money::Fen tuitionDue = 0, materialsDue = 0;
  Money::Fen tuitionPaid = 0, materialsPaid = 0, otherPaid = 0;
  Money::Fen due() const { return tuitionDue + materialsDue; }
  Money::Fen feesPaid() const { return tuitionPaid + materialsPaid; }
  Money::Fen received() const { return feesPaid() + otherPaid; }
  // The sum of what each fee still lacks, and of what each was paid over.
  Money::Fen owed() const;
  Money::Fen over() const;
};
// The sums of the payments `rows` ("p." or "") on 培训费, on 资料费 and on
// anything else (其他), as three SQL expressions; the caller leaves voids out.
QStringList sumsByFeeSql(const QString &rows);
// The payments summed by student and by fee, voids left out: a derived table
// of 编号, t (培训费), m (资料费) and o (其他), to be joined on 编号.
QString paidByStudentSql(Connection &c);
// An SQL expression for what is owed, fee by fee, from the fees due and paid.
QString owedSql(Connection &c, const QString &tuitionDue, const QString &tuitionPaid, const QString &materialsDue,
                const QString &materialsPaid);

// One student's fees: what the class asks, what was paid on each item
// (refunds taken off, voided payments left out), and the payments.
struct Account {
  bool found = false;
  QString student, name, className;
  bool classFound = false;   // 参加班次 names a class plan
  bool ownMaterials = false; // 是否自备资料: the materials fee is not asked
  Money::Fen classMaterials = 0; // the class's 资料费, whoever pays it
  Money::Fen tuitionDue = 0, materialsDue = 0;
  QMap<QString, Money::Fen> paid; // by item
  QList<Payment> payments;        // oldest first, voided ones too
  Money::Fen due() const { return tuitionDue + materialsDue; }
  Money::Fen paidTotal() const;
  Dues dues() const;
  Money::Fen owed() const { return dues().owed(); }
  Money::Fen over() const { return dues().over(); }
  // What is still owed on one item (培训费 or 资料费; 其他 owes nothing);
  // negative when it was paid over.
  Money::Fen owedOn(const QString &item) const;
  Money::Fen paidOn(const QString &item) const { return paid.value(item); }
};

// The account of the student with `number` (编号); `found` false when none.
Account account(Connection &c, const QString &number);

// A payment or a refund as entered. `amount` is what was handed over, always
// positive; a refund is stored negative. A refund needs `note` (the reason).
struct Entry {
  QString student; // 编号
  QString item, method, person, note;
  Money::Fen amount = 0;
  bool refund = false;
};

// Writes the entry with the next receipt number of today, in one
// transaction that also takes the number: two desks never get the same, and
// a clock set back continues that day's numbers. Refuses (EUserError, the
// reason in the user's words, nothing written) an unknown student, an amount
// that is not positive or too large, an unknown item or method, a refund
// without a reason or larger than what was paid on its item.
Payment record(Connection &c, const Entry &e);

// Marks a payment void with a reason; it stays, and counts for nothing.
// Refused when it is void already, when no reason is given, or when voiding
// it would leave its item with more refunded than paid.
void voidPayment(Connection &c, const QString &receipt, const QString &reason, const QString &person);

// The stored payment with `receipt`; nullopt when there is none.
std::optional<Payment> find(Connection &c, const QString &receipt);

// Whether any payment (voided ones too) names the student.
bool hasPayments(Connection &c, const QString &number);
// The sentence shown when deleting such a student is refused.
QString keepsPaymentsText(const QString &name);

} // namespace Payments
