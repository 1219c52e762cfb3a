/*
 * Looks up one other stored student in the base student table who matches either by identity
 * number or by name and phone, and words that match for the edit page.
 */
#include "duplicates.h"

#include "data/connection.h"

namespace Duplicates {

namespace {
Found first(Statement &s) {
  Found f;
  // Only the first row is read. With no row, the Found keeps key -1 and reports none.
  if (s.step()) {
    f.key = s.column(0).toLongLong();
    f.number = s.column(1).toString();
    f.name = s.column(2).toString();
    f.className = s.column(3).toString();
  }
  return f;
}
} // namespace

Found sameIdentity(Connection &c, const QString &id, qint64 exceptKey) {
  if (id.trimmed().isEmpty())
    return {};
  // ORDER BY the key with LIMIT 1 gives the lowest-keyed match when several students share the
  // number.
  Statement s(c, QStringLiteral("SELECT %1, 编号, 姓名, 参加班次 FROM %2 WHERE 身份证号=? AND %1<>? ORDER BY %1 LIMIT 1")
                     .arg(c.keyColumn(), c.baseTable(QStringLiteral("学员基本信息"))));
  s.bind(1, id);
  s.bind(2, exceptKey);
  return first(s);
}

Found sameNameAndPhone(Connection &c, const QString &name, const QString &phone, qint64 exceptKey) {
  if (name.isEmpty() || phone.isEmpty())
    return {};
  Statement s(c, QStringLiteral("SELECT %1, 编号, 姓名, 参加班次 FROM %2 WHERE 姓名=? AND 电话=? AND %1<>? ORDER BY %1 LIMIT 1")
                     .arg(c.keyColumn(), c.baseTable(QStringLiteral("学员基本信息"))));
  s.bind(1, name);
  s.bind(2, phone);
  s.bind(3, exceptKey);
  return first(s);
}

QString describe(const Found &f, bool byIdentity) {
  if (!f.found())
    return {};
  // An empty number is shown as 无, and an empty class as 未分班.
  return QStringLiteral("与已有学员%1（编号%2，%3）的%4相同。")
      .arg(f.name, f.number.isEmpty() ? QStringLiteral("无") : f.number,
           f.className.isEmpty() ? QStringLiteral("未分班") : f.className,
           byIdentity ? QStringLiteral("身份证号") : QStringLiteral("姓名和联系电话"));
}

} // namespace Duplicates
