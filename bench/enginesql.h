#pragma once
// Rows made by the engine itself, in the same words on the file and on a
// server: a series of numbers and a number padded with zeros.
#include <QString>

namespace BenchSql {
// i from 0 to n - 1 as a table g(i).
inline QString series(bool pg, qint64 n) {
  return pg ? QStringLiteral("generate_series(0, ") + QString::number(n - 1) + QStringLiteral(") AS g(i)")
            : QStringLiteral("(WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < ") + QString::number(n - 1) +
                  QStringLiteral(") SELECT i FROM s) g");
}
// The value of `e` as text, at least `w` digits.
inline QString pad(bool pg, const QString &e, int w) {
  return pg ? QStringLiteral("lpad((") + e + QStringLiteral(")::text, ") + QString::number(w) + QStringLiteral(", '0')")
            : QStringLiteral("printf('%0") + QString::number(w) + QStringLiteral("d', ") + e + QStringLiteral(")");
}
} // namespace BenchSql
