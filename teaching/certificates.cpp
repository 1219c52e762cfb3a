/*
 * Keeps the register of completion certificates, one table row each. issue numbers the
 * certificates per year under a table lock, refusing the whole batch when any student is missing
 * from the class, has not completed it, or already holds a valid certificate of it. reprint counts
 * reissues and voidCertificate marks a certificate void with a reason; neither deletes a row.
 * Every read goes through readCertificates, whose select list must stay in the column order
 * certificateFrom reads.
 */
#include "certificates.h"

#include "scores.h"
#include "settingrows.h"

#include "data/audit.h"
#include "data/connection.h"
#include "data/operators.h"
#include "platform/clock.h"
#include "platform/usererror.h"

#include <QRegularExpression>

namespace Teaching {

namespace {
const QString kRegister = QStringLiteral("证书"), kStudents = QStringLiteral("学员基本信息"),
              kSettings = QStringLiteral("系统参数"), kPrefixKey = QStringLiteral("证书前缀");
// certificateFrom reads these by position 0 to 11, so the order here and there must agree.
const QString kColumns = QStringLiteral("证书号, 编号, 姓名, 性别, 身份证号, 班次名称, 发证日期, 发证人, 作废, 作废原因, 作废人, 补发次数");

QString t(Connection &c, const QString &table) { return c.baseTable(table); }

QDate dateOf(const QVariant &v) {
  // A QDate column as is, or the first ten characters of text read as ISO; anything else gives an
  // invalid date.
  return v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(v.toString().left(10), Qt::ISODate);
}

Certificate certificateFrom(Statement &s) {
  Certificate out;
  out.number = s.column(0).toString();
  out.student = s.column(1).toString();
  out.name = s.column(2).toString();
  out.sex = s.column(3).toString();
  out.idNumber = s.column(4).toString();
  out.className = s.column(5).toString();
  out.issued = dateOf(s.column(6));
  out.issuedBy = s.column(7).toString();
  // A null 作废 reads as 0, counted as valid.
  out.voided = s.column(8).toInt() != 0;
  out.voidReason = s.column(9).toString();
  out.voidedBy = s.column(10).toString();
  out.reprints = s.column(11).toInt();
  return out;
}

QList<Certificate> readCertificates(Connection &c, const QString &where, const QVariantList &args, const QString &order) {
  // where and order are put into the SQL text as given; only the values in args are bound, to
  // placeholders 1, 2, and so on.
  Statement s(c, QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4").arg(kColumns, t(c, kRegister), where, order));
  for (int i = 0; i < args.size(); ++i)
    s.bind(i + 1, args[i]);
  QList<Certificate> out;
  while (s.step())
    out << certificateFrom(s);
  return out;
}

std::optional<Certificate> byNumber(Connection &c, const QString &number) {
  const QList<Certificate> l = readCertificates(c, QStringLiteral("证书号 = ?"), {number}, QStringLiteral("证书号"));
  // Empty result means no such number; otherwise the first row.
  return l.isEmpty() ? std::nullopt : std::optional<Certificate>(l.first());
}

void mayIssue() {
  if (!Operators::allowed(Operators::Action::IssueCertificates))
    throw EUserError(Operators::refusal(Operators::Action::IssueCertificates));
}
} // namespace

QString Certificate::state() const {
  if (voided)
    return QStringLiteral("作废");
  // Voided outranks reprints; a voided reprint shows only 作废.
  return reprints ? QStringLiteral("有效（补发 %1 次）").arg(reprints) : QStringLiteral("有效");
}

QString certificatePrefix(Connection &c) {
  return setting(c, kPrefixKey);
}

void setCertificatePrefix(Connection &c, const QString &prefix) {
  if (!Operators::allowed(Operators::Action::Settings))
    throw EUserError(Operators::refusal(Operators::Action::Settings));
  // Up to eight ASCII letters or digits; empty is allowed and gives numbers with no prefix.
  static const QRegularExpression ok(QStringLiteral("^[A-Za-z0-9]{0,8}$"));
  // Trimmed and upper-cased before checking, so " ts " is stored as "TS".
  const QString p = prefix.trimmed().toUpper(); // numbers are looked up in capitals
  if (!ok.match(p).hasMatch())
    throw EUserError(QStringLiteral("证书编号的前缀只能是字母和数字，最多 8 个（如 TS）。"));
  Transaction tx(c);
  const QString was = certificatePrefix(c);
  // An unchanged prefix writes nothing and records no event.
  if (was == p) {
    tx.commit();
    return;
  }
  putSetting(c, kPrefixKey, p);
  // Settings are no recorded rows: the change is told as an event.
  Audit::event(c, QStringLiteral("证书编号前缀"), kSettings, {},
               QStringLiteral("%1 → %2").arg(was.isEmpty() ? QStringLiteral("（无）") : was,
                                              p.isEmpty() ? QStringLiteral("（无）") : p));
  tx.commit();
}

QList<Certificate> issue(Connection &c, const QString &className, const QStringList &students, const QDate &day) {
  // Permission, students and day are checked before the transaction opens.
  mayIssue();
  if (students.isEmpty())
    throw EUserError(QStringLiteral("请选择要发证书的学员。"));
  if (!day.isValid())
    throw EUserError(QStringLiteral("请填写发证日期。"));
  Transaction tx(c);
  // The register's lock first: the serial read below is the last one given
  // until this transaction ends, whichever desk asks.
  c.lockTable(kRegister);
  // The class's completion verdicts, keyed by student number for the lookups below.
  QHash<QString, Verdict> verdicts;
  for (const Verdict &v : completion(c, className))
    verdicts.insert(v.number, v);
  const QString prefix = certificatePrefix(c);
  int serial = 0;
  {
    // The year's highest serial; a year with none yet gives a null max, read as 0, so the first
    // serial is 1.
    Statement s(c, QStringLiteral("SELECT max(序号) FROM %1 WHERE 年份 = ?").arg(t(c, kRegister)));
    s.bind(1, day.year());
    if (s.step())
      serial = s.column(0).toInt();
  }
  const QString by = Operators::actingName();
  QList<Certificate> out;
  QSet<QString> seen;
  for (const QString &number : students) {
    // A student listed twice is issued one certificate.
    if (seen.contains(number))
      continue;
    seen.insert(number);
    const auto v = verdicts.constFind(number);
    // Each refusal throws inside the loop, before tx.commit, which is reached only once every
    // student has passed.
    if (v == verdicts.constEnd())
      throw EUserError(QStringLiteral("编号为 %1 的学员不在班次“%2”中。").arg(number, className));
    if (!v->completes())
      throw EUserError(QStringLiteral("%1（%2）不能结业：%3。没有发任何证书。").arg(v->name, number, v->text()));
    // Only valid certificates of this class block; after a void, a new one may be issued.
    const QList<Certificate> held = readCertificates(
        c, QStringLiteral("编号 = ? AND 班次名称 = ? AND coalesce(作废, 0) = 0"), {number, className}, QStringLiteral("证书号"));
    if (!held.isEmpty())
      throw EUserError(QStringLiteral("%1 已有班次“%2”的证书 %3，可以补发，不能再发一张。没有发任何证书。")
                           .arg(v->name, className, held.first().number));
    Statement who(c, QStringLiteral("SELECT 姓名, 性别, 身份证号 FROM %1 WHERE 编号 = ? LIMIT 1").arg(t(c, kStudents)));
    who.bind(1, number);
    who.step();
    Certificate cert;
    // Prefix, year, a dash and the serial padded to six digits; prefix TS and serial 7 give TS,
    // the year, "-000007".
    cert.number = QStringLiteral("%1%2-%3").arg(prefix).arg(day.year()).arg(++serial, 6, 10, QLatin1Char('0'));
    cert.student = number;
    cert.name = who.column(0).toString();
    cert.sex = who.column(1).toString();
    cert.idNumber = who.column(2).toString();
    cert.className = className;
    cert.issued = day;
    cert.issuedBy = by;
    // 作废 and 补发次数 start at 0; year and serial are stored apart so the max above can find the next
    // serial.
    Statement in(c, QStringLiteral("INSERT INTO %1(证书号, 年份, 序号, 编号, 姓名, 性别, 身份证号, 班次名称, 发证日期, 发证人, 作废, 补发次数) "
                                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0)")
                        .arg(t(c, kRegister)));
    const QVariantList values = {cert.number, day.year(), serial, number, cert.name, cert.sex, cert.idNumber,
                                 className, day, by};
    for (int i = 0; i < values.size(); ++i)
      in.bind(i + 1, values[i]);
    in.step();
    out << cert;
  }
  tx.commit();
  return out;
}

Certificate reprint(Connection &c, const QString &number) {
  mayIssue();
  Transaction tx(c);
  // Refuses an unknown or voided number before counting.
  const std::optional<Certificate> cert = byNumber(c, number);
  if (!cert)
    throw EUserError(QStringLiteral("证书登记中没有 %1。").arg(number));
  if (cert->voided)
    throw EUserError(QStringLiteral("证书 %1 已作废（%2），不能补发。").arg(number, cert->voidReason));
  // coalesce counts a null 补发次数 as 0, so the first reprint makes it 1.
  Statement s(c, QStringLiteral("UPDATE %1 SET 补发次数 = coalesce(补发次数, 0) + 1 WHERE 证书号 = ?").arg(t(c, kRegister)));
  s.bind(1, number);
  s.step();
  // Read back inside the transaction so the returned certificate carries the new count.
  const Certificate now = *byNumber(c, number);
  tx.commit();
  return now;
}

void voidCertificate(Connection &c, const QString &number, const QString &reason) {
  mayIssue();
  // A reason of only spaces is refused; the stored reason is trimmed.
  if (reason.trimmed().isEmpty())
    throw EUserError(QStringLiteral("请写明作废的原因。"));
  Transaction tx(c);
  const std::optional<Certificate> cert = byNumber(c, number);
  if (!cert)
    throw EUserError(QStringLiteral("证书登记中没有 %1。").arg(number));
  if (cert->voided)
    throw EUserError(QStringLiteral("证书 %1 已经作废。").arg(number));
  // Void, reason, operator and time are written in one UPDATE; voiding twice is refused above.
  Statement s(c, QStringLiteral("UPDATE %1 SET 作废 = 1, 作废原因 = ?, 作废人 = ?, 作废时间 = ? WHERE 证书号 = ?").arg(t(c, kRegister)));
  s.bind(1, reason.trimmed());
  s.bind(2, Operators::actingName());
  s.bind(3, Clock::now().toString(u"yyyy-MM-dd hh:mm:ss"));
  s.bind(4, number);
  s.step();
  tx.commit();
}

QList<Certificate> findCertificates(Connection &c, const QString &text) {
  const QString q = text.trimmed();
  if (q.isEmpty())
    return {};
  // Number and ID are matched in capitals, the name as typed; newest first by year, then serial.
  return readCertificates(c, QStringLiteral("证书号 = ? OR 身份证号 = ? OR 姓名 = ?"), {q.toUpper(), q.toUpper(), q},
                          QStringLiteral("年份 DESC, 序号 DESC"));
}

QList<Certificate> certificatesOf(Connection &c, int year) {
  // A year's certificates in serial order, voided ones included.
  return readCertificates(c, QStringLiteral("年份 = ?"), {year}, QStringLiteral("序号"));
}

QList<Certificate> certificatesOfClass(Connection &c, const QString &className) {
  // A class's certificates by year and serial, voided ones included.
  return readCertificates(c, QStringLiteral("班次名称 = ?"), {className}, QStringLiteral("年份, 序号"));
}

} // namespace Teaching
