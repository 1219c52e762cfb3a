#pragma once
// Another stored student who looks like the one being entered: the same
// 身份证号, or the same 姓名 and 电话. Looked up through indexes, so that it
// can run as the user types.
#include <QString>

class Connection;

namespace Duplicates {

struct Found {
  qint64 key = -1; // the student's stored key; -1: none found
  QString number, name, className;
  bool found() const { return key >= 0; }
};

// A student other than the one stored under `exceptKey` (-1: a new one)
// with the same identity number; none for an empty number.
Found sameIdentity(Connection &c, const QString &id, qint64 exceptKey);
// ... with the same name and telephone; none when either is empty.
Found sameNameAndPhone(Connection &c, const QString &name, const QString &phone, qint64 exceptKey);
// What the edit page says of a student found.
QString describe(const Found &f, bool byIdentity);

} // namespace Duplicates
