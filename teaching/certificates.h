#pragma once
// The register of completion certificates. Each gets a number of its own,
// the school's prefix, the year and a serial (TS2026-000123), given under
// the register's lock so two desks never give one twice; a number is never
// typed, changed, deleted or given again: a voided certificate stays in the
// register as 作废, and a restore brings back the school's data, never an
// older register.
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class Connection;

namespace Teaching {

struct Certificate {
  QString number; // 证书号
  QString student, name, sex, idNumber, className;
  QDate issued;
  QString issuedBy;
  bool voided = false;
  QString voidReason, voidedBy;
  int reprints = 0;
  QString state() const; // "有效", "有效（补发 2 次）", "作废"
};

// The prefix set in 学校信息 (letters and digits, at most 8); empty by default.
QString certificatePrefix(Connection &c);
void setCertificatePrefix(Connection &c, const QString &prefix);

// Issues certificates to the students (编号) of the class, dated `day`, all
// or none, in the order given. Refused, nothing issued: a role that may not
// issue, a student who does not complete the class (the reasons given), a
// student who already holds a valid certificate for it ("已有证书 …，可补发").
QList<Certificate> issue(Connection &c, const QString &className, const QStringList &students, const QDate &day);
// A reprint keeps the number and counts one more 补发.
Certificate reprint(Connection &c, const QString &number);
// Voided with a reason, by a 管理员; it stays in the register.
void voidCertificate(Connection &c, const QString &number, const QString &reason);

// By number (exactly), 身份证号 (exactly) or name; newest first.
QList<Certificate> findCertificates(Connection &c, const QString &text);
// A year's register in number order.
QList<Certificate> certificatesOf(Connection &c, int year);
// Every certificate given for the class, in number order.
QList<Certificate> certificatesOfClass(Connection &c, const QString &className);

} // namespace Teaching
