/*
 * Converts values between what users type or the grids hold and what the store keeps, steered by
 * the column's FieldType. toStorage normalises input: dates become yyyy-MM-dd text, yes/no becomes
 * 1 or 0, and currency signs and group commas are stripped from numbers. It throws EDatabaseError
 * on text that does not fit. fromStorage types stored values back for display. isTrue and trueSql
 * give one yes/no reading, in C++ and in SQL.
 */
#include "fieldvalue.h"

#include "errors.h"

#include <QDate>
#include <QRegularExpression>
#include <cmath>

namespace FieldValue {

// The checks run in order and the first match wins. "MONEY" becomes Currency before the INT test,
// "BIGINT" becomes Integer, "DOUBLE PRECISION" becomes Float and "VARCHAR(20)" becomes Text.
FieldType typeFromDeclaration(const QString &declared) {
  const QString t = declared.trimmed().toUpper();
  if (t.isEmpty())
    return FieldType::Unknown;
  if (t.startsWith(u"DATE") || t.startsWith(u"TIME"))
    return FieldType::Date;
  if (t.startsWith(u"BOOL"))
    return FieldType::Boolean;
  if (t.startsWith(u"CURRENCY") || t.startsWith(u"MONEY"))
    return FieldType::Currency;
  if (t.contains(u"INT"))
    return FieldType::Integer;
  if (t.startsWith(u"REAL") || t.startsWith(u"FLOA") || t.startsWith(u"DOUB") || t.startsWith(u"NUMERIC"))
    return FieldType::Float;
  return FieldType::Text;
}

QDate parseDate(const QString &text) {
  // The year must have four digits, and the month and day one or two; the separators may differ
  // ("2024/3.5" matches). An impossible month or day yields an invalid QDate, the same as a text
  // that does not match.
  static const QRegularExpression re(QStringLiteral(R"(^\s*(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})\s*$)"));
  const auto m = re.match(text);
  if (!m.hasMatch())
    return {};
  return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

namespace {
// It is marked noreturn, so the cases in toStorage that end in it need no return of their own.
[[noreturn]] void refuse(const Field &f, const QString &text, const QString &what) {
  throw EDatabaseError(QStringLiteral("“%1”不是有效的%2（字段“%3”）").arg(text, what, f.name));
}

// A string of only spaces is not blank: a typed column refuses it, and a text column keeps it.
bool isBlank(const QVariant &v) {
  return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}
} // namespace

QVariant toStorage(const Field &f, const QVariant &v) {
  if (isBlank(v))
    return {};
  switch (f.type) {
  case FieldType::Date: {
    // The time part of a QDateTime is dropped, and an invalid date stores null instead of
    // throwing.
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime) {
      const QDate d = v.toDate();
      return d.isValid() ? QVariant(d.toString(u"yyyy-MM-dd")) : QVariant();
    }
    const QDate d = parseDate(v.toString());
    if (!d.isValid())
      refuse(f, v.toString(), QStringLiteral("日期"));
    return d.toString(u"yyyy-MM-dd");
  }
  case FieldType::Boolean: {
    if (v.typeId() == QMetaType::Bool)
      return qint64(v.toBool() ? 1 : 0);
    const QString t = v.toString().trimmed();
    // Only these six spellings are accepted; any other text is refused.
    if (t.compare(u"true", Qt::CaseInsensitive) == 0 || t == u"1" || t == u"是")
      return qint64(1);
    if (t.compare(u"false", Qt::CaseInsensitive) == 0 || t == u"0" || t == u"否")
      return qint64(0);
    refuse(f, t, QStringLiteral("逻辑值"));
  }
  case FieldType::Integer: {
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
      return v.toLongLong();
    bool ok = false;
    // Other variants go through their trimmed text: "12" becomes 12, while "12.5" and "1,200" are
    // refused.
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (!ok)
      refuse(f, v.toString(), QStringLiteral("整数"));
    return n;
  }
  case FieldType::Currency:
  case FieldType::Float: {
    double d;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
      d = v.toDouble();
    } else {
      QString t = v.toString().trimmed();
      // Both yen signs and plain spaces are removed wherever they stand, so "￥ 1,200.50" reaches
      // the comma check as "1,200.50".
      t.remove(u'￥').remove(u'¥').remove(u' ');
      const std::optional<QString> plain = withoutGroupCommas(t);
      bool ok = false;
      // A misplaced comma (nullopt) leaves ok false, so it is refused like any other text that
      // does not parse.
      d = plain ? plain->toDouble(&ok) : 0;
      if (!ok || !std::isfinite(d))
        refuse(f, v.toString(), f.type == FieldType::Currency ? QStringLiteral("金额") : QStringLiteral("数值"));
    }
    // Money keeps four decimals, as a currency column does.
    if (f.type == FieldType::Currency)
      d = std::round(d * 10000.0) / 10000.0;
    // Currency is already rounded at this point: 12.34567 becomes round(123456.7) / 10000 =
    // 12.3457.
    return d;
  }
  case FieldType::Text:
  case FieldType::Unknown:
    break;
  }
  // A QDate is written as yyyy-MM-dd in both Text and Unknown columns. A Text column gets any
  // other value in its toText form, and an Unknown column keeps the variant as given.
  if (v.typeId() == QMetaType::QDate)
    return v.toDate().toString(u"yyyy-MM-dd");
  if (f.type == FieldType::Text)
    return toText(v);
  return v;
}

// The text is split at the first '.', so only the whole part may hold commas. For "+1,000": the
// sign is "+", the groups are "1" and "000" (the first has 1–3 characters, the rest exactly 3),
// and the result is "+1000".
std::optional<QString> withoutGroupCommas(const QString &number) {
  const qsizetype point = number.indexOf(u'.');
  QString whole = point < 0 ? number : number.left(point);
  const QString fraction = point < 0 ? QString() : number.mid(point);
  if (fraction.contains(u','))
    return std::nullopt;
  if (!whole.contains(u','))
    return number;
  const QString sign = whole.startsWith(u'-') || whole.startsWith(u'+') ? whole.left(1) : QString();
  const QStringList groups = whole.mid(sign.size()).split(u',');
  if (groups.first().isEmpty() || groups.first().size() > 3)
    return std::nullopt;
  for (qsizetype i = 1; i < groups.size(); ++i)
    if (groups[i].size() != 3)
      return std::nullopt;
  return sign + groups.join(QString()) + fraction;
}

bool isTrue(const QVariant &stored) {
  if (!stored.isValid() || stored.isNull())
    return false;
  switch (stored.typeId()) {
  case QMetaType::Bool: return stored.toBool();
  case QMetaType::Int:
  case QMetaType::LongLong:
  case QMetaType::UInt:
  case QMetaType::ULongLong: return stored.toLongLong() != 0;
  case QMetaType::Double: return stored.toDouble() != 0;
  default: break;
  }
  static const QStringList yes{QStringLiteral("true"), QStringLiteral("t"), QStringLiteral("yes"), QStringLiteral("y"),
                               QStringLiteral("是"), QStringLiteral("1"), QStringLiteral("-1")};
  return yes.contains(stored.toString().trimmed().toLower());
}

QString trueSql(const QString &column, bool server) {
  if (server)
    return QStringLiteral("(CASE WHEN %1 THEN 1 ELSE 0 END)").arg(column);
  return QStringLiteral("(CASE WHEN typeof(%1) IN ('integer','real') THEN (%1<>0) "
                        "WHEN lower(trim(%1)) IN ('true','t','yes','y','是','1','-1') THEN 1 ELSE 0 END)")
      .arg(column);
}

QVariant fromStorage(const Field &f, const QVariant &s) {
  if (!s.isValid() || s.isNull())
    return {};
  switch (f.type) {
  case FieldType::Date: {
    // Stored text that is not a date comes back as it was stored, not as null.
    const QDate d = parseDate(s.toString());
    return d.isValid() ? QVariant(d) : s;
  }
  case FieldType::Boolean: return isTrue(s);
  case FieldType::Currency:
  case FieldType::Float:
    // Text stored in a number column comes back as that text instead of 0.
    if (s.typeId() == QMetaType::QString)
      return s;
    return s.toDouble();
  case FieldType::Text:
    return s.typeId() == QMetaType::QString ? s : QVariant(toText(s));
  default:
    return s;
  }
}

QString toText(const QVariant &v) {
  if (!v.isValid() || v.isNull())
    return {};
  switch (v.typeId()) {
  case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
  case QMetaType::QDate: return v.toDate().toString(u"yyyy-MM-dd");
  // Fifteen significant digits with 'g' drop float noise: 0.1+0.2 shows as "0.3", not
  // "0.30000000000000004".
  case QMetaType::Double: return QString::number(v.toDouble(), 'g', 15);
  default: return v.toString();
  }
}

} // namespace FieldValue
