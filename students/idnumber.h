#pragma once
// The resident identity number (GB 11643): 17 digits and a check character
// (a digit or X), the holder's birth date in digits 7 to 14. Checked as it
// is typed, so that a wrong number is noticed before it is printed.
#include <QDate>
#include <QString>

namespace IdNumber {

enum class Problem {
  None,          // a whole number that passes, or a number not checked (empty, old 15 digits, incomplete)
  CheckCharacter, // the 18th character is not the one the first 17 give
  BirthDate,      // digits 7 to 14 are not a real date
  Mismatch,       // a real date, but not the student's 出生年月
  NoBirthDate,    // a real date, and the student's 出生年月 still empty: offered to fill it
};

struct Result {
  Problem problem = Problem::None;
  QDate birth;      // the birth date in the number, when it is a real date
  QChar expected;   // the check character the first 17 digits give
};

// The check character for 17 digits (weights 7 9 10 5 8 4 2 1 6 3 7 9 10 5 8 4 2, sum mod 11).
QChar checkCharacter(const QString &first17);
// Checks an 18-character number; `birthDate` (the student's 出生年月, may be
// invalid) is compared with the date in it. Other lengths are not checked.
Result check(const QString &id, const QDate &birthDate);
// What the edit page says of a result (empty for none).
QString describe(const Result &r);

// Typing filter for the identity box: digits anywhere, and X (typed x or X)
// as the 18th character only. Returns the character to insert, or a null
// QChar to refuse it.
QChar acceptTyped(QChar typed, int position);

} // namespace IdNumber
