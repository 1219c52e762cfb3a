/*
 * Builds printable 签到表 reports from lessons and their rolls. sheet() gives the shared parts:
 * title, school name, two-line rows and the 序号/编号/姓名 columns. lesson() and week() then add the
 * sign columns and one row per student. Both refuse with EUserError rather than return a sheet
 * nobody could sign.
 */
#include "signsheet.h"

#include "data/schoolinfo.h"
#include "platform/usererror.h"
#include "teaching/lessons.h"

#include <QMap>
#include <QSet>

namespace SignSheet {

namespace {
// Only the filled parts are joined, with a full-width space between them; if all three are empty
// the result is empty.
QString place(const Teaching::Lesson &l) {
  QStringList parts;
  if (!l.subject.isEmpty())
    parts << QStringLiteral("科目：") + l.subject;
  if (!l.teacher.isEmpty())
    parts << QStringLiteral("教师：") + l.teacher;
  if (!l.room.isEmpty())
    parts << QStringLiteral("教室：") + l.room;
  return parts.join(QStringLiteral("　"));
}

TableReport sheet(Connection &c, const QString &subtitle) {
  TableReport r;
  r.title = QStringLiteral("签到表");
  r.subtitle = subtitle;
  r.school = SchoolInfo::read(c).name;
  // Room for a hand to sign in each cell.
  r.rowLines = 2;
  r.columns = {{QStringLiteral("序号"), 12, true}, {QStringLiteral("编号"), 30}, {QStringLiteral("姓名"), 26}};
  return r;
}
} // namespace

TableReport lesson(Connection &c, qint64 number) {
  const std::optional<Teaching::Lesson> l = Teaching::lesson(c, number);
  if (!l)
    throw EUserError(QStringLiteral("第 %1 号课已不存在。").arg(number));
  if (l->cancelled)
    throw EUserError(QStringLiteral("%1 的课已停课（%2），没有签到表。").arg(l->when(), l->reason));
  // trimmed() drops the separator left at the end when place() is empty.
  TableReport r = sheet(c, QStringLiteral("班次：%1　%2　%3").arg(l->className, l->when(), place(*l)).trimmed());
  r.columns << TableReport::Column{QStringLiteral("签到"), 50} << TableReport::Column{QStringLiteral("备注"), 40};
  int i = 0;
  for (const Teaching::RollRow &s : Teaching::roll(c, number))
    r.rows << QStringList{QString::number(++i), s.number, s.name, {}, {}};
  return r;
}

TableReport week(Connection &c, const QString &className, const QDate &day) {
  // dayOfWeek runs from 1 (Monday) to 7 (Sunday). A Thursday therefore steps back 3 days and a
  // Sunday 6, both landing on that week's Monday.
  const QDate monday = day.addDays(1 - day.dayOfWeek()), sunday = monday.addDays(6);
  QList<Teaching::Lesson> held;
  for (const Teaching::Lesson &l : Teaching::lessons(c, className))
    if (!l.cancelled && l.day >= monday && l.day <= sunday)
      held << l;
  const QString range = monday.toString(u"yyyy-MM-dd") + QStringLiteral(" 至 ") + sunday.toString(u"yyyy-MM-dd");
  if (held.isEmpty())
    throw EUserError(QStringLiteral("班次“%1”在 %2 这一周没有课。").arg(className, range));
  TableReport r = sheet(c, QStringLiteral("班次：%1　%2（共 %3 节课）").arg(className, range).arg(held.size()));
  // More than three lessons print in landscape.
  r.landscape = held.size() > 3;
  // Everyone on any of the week's rolls, by 编号; a lesson a student was
  // not on the roll of (not yet enrolled) has no cell to sign.
  QMap<QString, QString> names;
  QList<QSet<QString>> on;
  for (const Teaching::Lesson &l : held) {
    // "03-03（周二）" over "19:00–21:00".
    const QString when = l.when();
    // The header keeps the text after the first five characters up to and including the first '）',
    // then a line break and the rest.
    const qsizetype day = when.indexOf(u'）') + 1;
    r.columns << TableReport::Column{when.mid(5, day - 5) + u'\n' + when.mid(day), 28};
    QSet<QString> numbers;
    for (const Teaching::RollRow &s : Teaching::roll(c, l.number)) {
      // QMap keys the students by 编号, so rows come out in 编号 order with one row per student across
      // all the week's rolls.
      names.insert(s.number, s.name);
      numbers.insert(s.number);
    }
    on << numbers;
  }
  int i = 0;
  for (auto it = names.cbegin(); it != names.cend(); ++it) {
    QStringList row{QString::number(++i), it.key(), it.value()};
    for (const QSet<QString> &numbers : on)
      row << (numbers.contains(it.key()) ? QString() : QStringLiteral("—"));
    r.rows << row;
  }
  return r;
}

} // namespace SignSheet
