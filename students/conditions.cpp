/*
 * Turns the query box's choices into statement text. The caption table maps each of the twelve
 * captions to a column, line quotes each value and wraps 出生年月 values in date(), and statement
 * joins the select list, the table and the where part.
 */
#include "conditions.h"

#include "data/fieldvalue.h"
#include "platform/usererror.h"

#include <QDate>

namespace Conditions {

namespace {
// The caption comes first and the column second; this order is the order of the field list.
const std::pair<const char16_t *, const char16_t *> kFields[] = {
    {u"编号", u"编号"},         {u"姓名", u"姓名"},         {u"性别", u"性别"},     {u"出生年月", u"出生年月"},
    {u"教育程度", u"教育程度"}, {u"毕业院校", u"毕业院校"}, {u"家庭住址", u"住址"}, {u"身份证号", u"身份证号"},
    {u"联系电话", u"电话"},     {u"手机", u"手机"},         {u"邮编", u"邮编"},     {u"参加班次", u"参加班次"},
};

// Example: O'Neil becomes 'O''Neil', so a quote inside the value cannot end the literal.
QString quoted(const QString &v) { return u'\'' + QString(v).replace(u'\'', QStringLiteral("''")) + u'\''; }
} // namespace

const QStringList &captions() {
  static const QStringList l = [] {
    QStringList r;
    for (const auto &f : kFields)
      r << QString::fromUtf16(f.first);
    return r;
  }();
  return l;
}

const QStringList &operators() {
  static const QStringList l{QStringLiteral("="), QStringLiteral("<="), QStringLiteral(">"), QStringLiteral("<>")};
  return l;
}

QString columnFor(const QString &fieldText) {
  for (const auto &f : kFields)
    if (fieldText == QString::fromUtf16(f.first))
      return QString::fromUtf16(f.second);
  return fieldText;
}

bool isDateField(const QString &fieldText) { return fieldText == QStringLiteral("出生年月"); }

QDate dateValue(const QString &value) {
  const QDate d = FieldValue::parseDate(value);
  if (!d.isValid())
    throw EUserError(QStringLiteral("“%1”不是有效的日期。出生年月的值请写成 年-月-日，例如 1990-05-06。").arg(value));
  return d;
}

QString line(bool first, Relation relation, const QString &fieldText, const QString &op, const QString &value) {
  QString connector;
  if (!first)
    connector = relation == Relation::And ? QStringLiteral("and ") : QStringLiteral("or ");
  // The date is parsed and written back as yyyy-MM-dd. Example: a second line with 或者, 出生年月, <=
  // and 1990-5-6 gives "or 出生年月<=date('1990-05-06')", with no spaces around the operator.
  const QString v = isDateField(fieldText)
                        ? QStringLiteral("date(") + quoted(dateValue(value).toString(u"yyyy-MM-dd")) + u')'
                        : quoted(value);
  return connector + columnFor(fieldText) + op + v;
}

QString selectList(const QStringList &names) {
  QString s = QStringLiteral("select");
  for (int i = 0; i < names.size(); ++i)
    s += (i == 0 ? QStringLiteral(" ") : QStringLiteral(",")) + names[i];
  return s;
}

QString statement(const QString &select, const QStringList &lines, const QString &fallback) {
  QString s = select + QStringLiteral(" from 学员基本信息");
  if (!lines.isEmpty()) {
    s += QStringLiteral(" where ");
    for (const QString &l : lines)
      s += l + QStringLiteral("\r\n");
  } else if (!fallback.isEmpty()) {
    s += QStringLiteral(" where ") + fallback;
  }
  return s;
}

QString resultText(int count) {
  return count == 0 ? QStringLiteral("没有找到符合条件的学员。") : QStringLiteral("共找到 %1 位学员。").arg(count);
}

} // namespace Conditions
