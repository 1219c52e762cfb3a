#pragma once
// Column types as the program sees them, and the conversion of what is
// written into a column (often text typed by the user) to the stored value.
#include <QString>
#include <QVariant>
#include <optional>

enum class FieldType { Text, Integer, Float, Currency, Date, Boolean, Unknown };

struct Field {
  QString name;
  FieldType type = FieldType::Unknown;
};

namespace FieldValue {
// The type a declared SQLite column type stands for ("DATE", "CURRENCY" ...).
FieldType typeFromDeclaration(const QString &declared);
// The value to store for `v` written into `f`; text converts to the column's
// type ("yyyy-mm-dd" into a date). Throws EDatabaseError on text that does
// not fit the column. Empty text stores null.
QVariant toStorage(const Field &f, const QVariant &v);
// The value read back from the store, typed as the column is.
QVariant fromStorage(const Field &f, const QVariant &stored);
// The one reading of a stored yes/no value, everywhere the program reads
// one (grids, the sheet, reports): a number is true unless it is 0 (the
// original engine stores true as -1); a text is true when it is "true",
// "t", "yes", "y", "是", "1" or "-1" (any case, spaces around ignored);
// null is false.
bool isTrue(const QVariant &stored);
// The same reading as an SQL expression over `column` (1 or 0), for a file
// or (a real boolean column there) a server.
QString trueSql(const QString &column, bool server);
// The column's value as text ("True"/"False", dates "yyyy-mm-dd").
QString toText(const QVariant &v);
// A number as typed with commas between groups of three digits ("1,200",
// "-12,345,678.5") without them; nullopt when a comma stands anywhere else
// ("1,20", "12,5", ",120", "1,,200", "1200,", "1.2,5"), for such text is a
// mistyped amount rather than one to guess at. Other characters are left for
// the caller to judge.
std::optional<QString> withoutGroupCommas(const QString &number);
// Dates the user may type: the program's short date format "yyyy-mm-dd"
// and its usual variants ("yyyy/m/d", "yyyy.m.d", "yyyy-m-d").
QDate parseDate(const QString &text);
} // namespace FieldValue
