/*
 * Checks an 18-character resident identity number against its check character and against the
 * student's birth date. It turns that result into the message the edit page shows, and it filters
 * typed characters so that only digits, and an X as the last character, get into the box.
 */
#include "idnumber.h"

namespace IdNumber {

// Expects at least 17 characters, all of them digits; check() makes sure of this before calling,
// because digitValue gives -1 for anything that is not a digit.
QChar checkCharacter(const QString &first17) {
  static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static const char checks[] = "10X98765432";
  int sum = 0;
  for (int i = 0; i < 17; ++i)
    sum += first17[i].digitValue() * weights[i];
  // The sum mod 11 is always 0 to 10, which is exactly one index into the 11-character table.
  return QChar::fromLatin1(checks[sum % 11]);
}

Result check(const QString &id, const QDate &birthDate) {
  Result r;
  if (id.size() != 18)
    return r; // empty, an old 15-digit number, or not yet typed out
  for (int i = 0; i < 17; ++i)
    if (!id[i].isDigit())
      return r; // not digits: the filter lets no such number be typed
  r.expected = checkCharacter(id.left(17));
  r.birth = QDate::fromString(id.mid(6, 8), u"yyyyMMdd");
  // Only the first problem in this order is reported: a number whose check character is wrong is
  // not then judged on its date.
  if (id[17].toUpper() != r.expected)
    r.problem = Problem::CheckCharacter;
  else if (!r.birth.isValid() || r.birth.year() < 1900)
    r.problem = Problem::BirthDate;
  else if (!birthDate.isValid())
    r.problem = Problem::NoBirthDate;
  else if (birthDate != r.birth)
    r.problem = Problem::Mismatch;
  return r;
}

QString describe(const Result &r) {
  switch (r.problem) {
  case Problem::None: return {};
  case Problem::CheckCharacter:
    return QStringLiteral("身份证号的最后一位（校验码）不对，按前17位应为 %1，请核对。").arg(r.expected);
  case Problem::BirthDate: return QStringLiteral("身份证号中的出生日期不存在，请核对。");
  case Problem::Mismatch:
    return QStringLiteral("身份证号中的出生日期是 %1，与出生年月不同。").arg(r.birth.toString(u"yyyy-MM-dd"));
  case Problem::NoBirthDate:
    return QStringLiteral("身份证号中的出生日期是 %1，出生年月还没有填。").arg(r.birth.toString(u"yyyy-MM-dd"));
  }
  return {};
}

QChar acceptTyped(QChar typed, int position) {
  if (typed >= u'0' && typed <= u'9')
    return typed;
  if ((typed == u'x' || typed == u'X') && position == 17)
    return QChar(u'X'); // stored upper-case
  return {};
}

} // namespace IdNumber
