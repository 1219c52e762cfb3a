/*
 * Stores a class's subjects, lessons and roll calls and answers questions over them. Each write
 * first checks its input and throws EUserError with a message for the user, inside a Transaction
 * that commits only at its end. Lessons are read through readLessons and lessonFrom with one fixed
 * column list. New lessons are numbered above the current maximum under a table lock, and
 * conflicts compares teacher and room times against saved lessons and the rest of the batch. Marks
 * are upserted so a desk changes only the mark it saw, and attendance counts and absence runs are
 * read from tables the engine keeps.
 */
#include "lessons.h"

#include "data/connection.h"
#include "data/operators.h"
#include "platform/clock.h"
#include "platform/usererror.h"

#include <QHash>
#include <QVariant>
#include <algorithm>

namespace Teaching {

namespace {
const QString kPassFail = QStringLiteral("合格制"), kPoints = QStringLiteral("百分制");
const QString kSubjects = QStringLiteral("课程科目"), kTeachers = QStringLiteral("教师"), kRooms = QStringLiteral("教室"),
              kClosed = QStringLiteral("停课日"), kLessons = QStringLiteral("课程"), kMarks = QStringLiteral("考勤"),
              kClasses = QStringLiteral("开班计划"), kStudents = QStringLiteral("学员基本信息"),
              kCounts = QStringLiteral("出勤汇总"), kRuns = QStringLiteral("缺勤连续");

// Every table name in the SQL of this file comes through c.baseTable.
QString t(Connection &c, const QString &table) { return c.baseTable(table); }

// Dates may arrive as QDate or as text; text keeps only its first 10 characters in yyyy-MM-dd
// form, so a trailing time part is ignored.
QDate dateOf(const QVariant &v) {
  if (v.typeId() == QMetaType::QDate)
    return v.toDate();
  return QDate::fromString(v.toString().left(10), u"yyyy-MM-dd");
}
// Times are stored as HH:mm text; anything else parses to an invalid QTime, which checkLesson
// refuses.
QTime timeOf(const QVariant &v) { return QTime::fromString(v.toString(), u"HH:mm"); }
QString hhmm(const QTime &t) { return t.toString(u"HH:mm"); }

// Indexed by dayOfWeek() - 1, where Monday is 1.
const QStringList kWeekdays = {u"周一"_qs, u"周二"_qs, u"周三"_qs, u"周四"_qs, u"周五"_qs, u"周六"_qs, u"周日"_qs};

// lessonFrom reads the columns in this order; studentLessons selects the same ten with l. prefixes
// and puts the mark and note at 10 and 11.
const QString kLessonColumns = QStringLiteral("课号, 班次名称, 日期, 开始, 结束, 科目, 教师, 教室, 停课, 停课原因");
// at is the index of the first lesson column, for selects that put the lesson columns after other
// ones.
Lesson lessonFrom(Statement &s, int at = 0) {
  Lesson l;
  l.number = s.column(at).toLongLong();
  l.className = s.column(at + 1).toString();
  l.day = dateOf(s.column(at + 2));
  l.start = timeOf(s.column(at + 3));
  l.end = timeOf(s.column(at + 4));
  l.subject = s.column(at + 5).toString();
  l.teacher = s.column(at + 6).toString();
  l.room = s.column(at + 7).toString();
  l.cancelled = s.column(at + 8).toInt() != 0;
  l.reason = s.column(at + 9).toString();
  return l;
}

// where and order are pasted into the SQL, and args are bound to its ? marks in order, starting at
// 1.
QList<Lesson> readLessons(Connection &c, const QString &where, const QVariantList &args, const QString &order) {
  Statement s(c, QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4").arg(kLessonColumns, t(c, kLessons), where, order));
  for (int i = 0; i < args.size(); ++i)
    s.bind(i + 1, args[i]);
  QList<Lesson> out;
  while (s.step())
    out << lessonFrom(s);
  return out;
}

// True as soon as one row has column equal to value.
bool exists(Connection &c, const QString &table, const QString &column, const QString &value) {
  Statement s(c, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(t(c, table), column));
  s.bind(1, value);
  return s.step();
}

struct ClassDates {
  bool found = false;
  QDate from, to; // `to` invalid: no end entered
};
// Only the first matching row is read; found false is how callers learn that the class does not
// exist.
ClassDates classDates(Connection &c, const QString &className) {
  Statement s(c, QStringLiteral("SELECT 开始时间, 结束日期 FROM %1 WHERE 班次名称 = ?").arg(t(c, kClasses)));
  s.bind(1, className);
  ClassDates d;
  if (s.step()) {
    d.found = true;
    d.from = dateOf(s.column(0));
    d.to = dateOf(s.column(1));
  }
  return d;
}

// The day a student joined, read from the number the program gave on that
// day (yyyymmdd and the day's sequence); a number of another kind (brought
// in from elsewhere) joined before any lesson.
QDate joined(const QString &number) {
  // A number shorter than 9 characters, or one whose first 8 are not a yyyyMMdd date, gives an
  // invalid QDate, which roll treats as joined before every lesson.
  if (number.size() < 9)
    return {};
  return QDate::fromString(number.left(8), u"yyyyMMdd");
}

// The checks every lesson to be saved passes; the first failure is told.
void checkLesson(Connection &c, const Lesson &l) {
  // The fields themselves are checked first, and the class dates and the lists are looked up only
  // once they are well formed.
  if (l.className.isEmpty())
    throw EUserError(QStringLiteral("课程没有班次。"));
  if (!l.day.isValid())
    throw EUserError(QStringLiteral("请填写上课日期。"));
  if (!l.start.isValid() || !l.end.isValid())
    throw EUserError(QStringLiteral("请填写上课的开始和结束时间（如 19:00）。"));
  // Equal times are refused too, so a lesson lasts at least one minute.
  if (l.end <= l.start)
    throw EUserError(QStringLiteral("%1 的结束时间 %2 不在开始时间 %3 之后。").arg(l.day.toString(u"yyyy-MM-dd"), hhmm(l.end), hhmm(l.start)));
  const ClassDates d = classDates(c, l.className);
  if (!d.found)
    throw EUserError(QStringLiteral("开班计划中没有班次“%1”。").arg(l.className));
  // An unset start or end leaves that side open, and the message shows 未定 for it.
  if ((d.from.isValid() && l.day < d.from) || (d.to.isValid() && l.day > d.to))
    throw EUserError(QStringLiteral("%1 不在班次“%2”的日期内（%3 至 %4）。")
                         .arg(l.when(), l.className, d.from.isValid() ? d.from.toString(u"yyyy-MM-dd") : QStringLiteral("未定"),
                              d.to.isValid() ? d.to.toString(u"yyyy-MM-dd") : QStringLiteral("未定")));
  // Subject, teacher and room are optional; each one given must exist, the subject among this
  // class's subjects.
  if (!l.subject.isEmpty()) {
    Statement s(c, QStringLiteral("SELECT 1 FROM %1 WHERE 班次名称 = ? AND 科目 = ?").arg(t(c, kSubjects)));
    s.bind(1, l.className);
    s.bind(2, l.subject);
    if (!s.step())
      throw EUserError(QStringLiteral("班次“%1”的课程安排中没有科目“%2”。").arg(l.className, l.subject));
  }
  if (!l.teacher.isEmpty() && !exists(c, kTeachers, QStringLiteral("姓名"), l.teacher))
    throw EUserError(QStringLiteral("教师名单中没有“%1”。").arg(l.teacher));
  if (!l.room.isEmpty() && !exists(c, kRooms, QStringLiteral("名称"), l.room))
    throw EUserError(QStringLiteral("教室名单中没有“%1”。").arg(l.room));
}

// The times are half-open, so a lesson ending at 19:00 does not overlap one starting at 19:00.
bool overlaps(const Lesson &a, const Lesson &b) { return a.day == b.day && a.start < b.end && b.start < a.end; }

void writeLesson(Connection &c, const Lesson &l, bool insert) {
  // Both statements take the same ten values in the same order with 课号 last, so one bind sequence
  // serves insert and update alike.
  const QString sql = insert ? QStringLiteral("INSERT INTO %1(班次名称, 日期, 开始, 结束, 科目, 教师, 教室, 停课, 停课原因, 课号) "
                                              "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                             : QStringLiteral("UPDATE %1 SET 班次名称 = ?, 日期 = ?, 开始 = ?, 结束 = ?, 科目 = ?, 教师 = ?, 教室 = ?, "
                                              "停课 = ?, 停课原因 = ? WHERE 课号 = ?");
  Statement s(c, sql.arg(t(c, kLessons)));
  // Empty optional text is stored as NULL.
  auto text = [](const QString &v) { return v.isEmpty() ? QVariant() : QVariant(v); };
  s.bind(1, l.className);
  s.bind(2, l.day);
  s.bind(3, hhmm(l.start));
  s.bind(4, hhmm(l.end));
  s.bind(5, text(l.subject));
  s.bind(6, text(l.teacher));
  s.bind(7, text(l.room));
  s.bind(8, l.cancelled ? 1 : 0);
  s.bind(9, text(l.reason));
  s.bind(10, l.number);
  s.step();
}

// Reads one student's mark on a lesson. The name comes from the first student row with that
// number, and a student with no mark row returns only the number with Mark::None.
RollRow markRow(Connection &c, qint64 lesson, const QString &number) {
  Statement s(c, QStringLiteral("SELECT k.编号, (SELECT 姓名 FROM %2 WHERE 编号 = k.编号 LIMIT 1), k.状态, k.备注, k.经手人, k.时间 "
                                "FROM %1 k WHERE k.课号 = ? AND k.编号 = ?")
                     .arg(t(c, kMarks), t(c, kStudents)));
  s.bind(1, lesson);
  s.bind(2, number);
  RollRow r;
  r.number = number;
  if (s.step()) {
    r.name = s.column(1).toString();
    r.mark = markFrom(s.column(2).toString());
    r.note = s.column(3).toString();
    r.by = s.column(4).toString();
    r.at = s.column(5).toString();
  }
  return r;
}
} // namespace

// Mark::None has no text; markFrom maps any unknown text, an empty one included, back to None.
QString markText(Mark m) {
  switch (m) {
  case Mark::Present: return QStringLiteral("到");
  case Mark::Late: return QStringLiteral("迟到");
  case Mark::Leave: return QStringLiteral("请假");
  case Mark::Absent: return QStringLiteral("缺勤");
  case Mark::None: break;
  }
  return {};
}

Mark markFrom(const QString &text) {
  for (Mark m : {Mark::Present, Mark::Late, Mark::Leave, Mark::Absent})
    if (text == markText(m))
      return m;
  return Mark::None;
}

// Late counts as attended; Leave and Absent do not.
bool attended(Mark m) { return m == Mark::Present || m == Mark::Late; }

QString Lesson::when() const {
  // An invalid day leaves the date and the weekday empty and shows only the times.
  return QStringLiteral("%1（%2）%3–%4")
      .arg(day.toString(u"yyyy-MM-dd"), day.isValid() ? kWeekdays[day.dayOfWeek() - 1] : QString(), hhmm(start), hhmm(end));
}

// Names come in the order of the key column, with blanks and repeats dropped, so a class entered
// in two rows is listed once.
QStringList classNames(Connection &c) {
  Statement s(c, QStringLiteral("SELECT 班次名称 FROM %1 ORDER BY %2").arg(c.baseTable(QStringLiteral("开班计划")), c.keyColumn()));
  QStringList out;
  while (s.step()) {
    const QString name = s.column(0).toString();
    if (!name.isEmpty() && !out.contains(name))
      out << name;
  }
  return out;
}

QList<Subject> subjects(Connection &c, const QString &className) {
  Statement s(c, QStringLiteral("SELECT 科目, 课时, 任课教师, 是否考试, 及格分, 评分方式 FROM %1 WHERE 班次名称 = ? ORDER BY 顺序, 科目")
                     .arg(t(c, kSubjects)));
  s.bind(1, className);
  QList<Subject> out;
  // A NULL 及格分 reads as 60, and passFail is true only for 合格制, so any other 评分方式 reads as points.
  while (s.step())
    out << Subject{s.column(0).toString(), s.column(1).toInt(), s.column(2).toString(), s.column(3).toInt() != 0,
                   s.column(4).isNull() ? 60 : s.column(4).toInt(), s.column(5).toString() == kPassFail};
  return out;
}

// The list is checked without the database first. Then, in one transaction, the class and the
// teachers are checked, dropping a subject that lessons or scores still use is refused, and so is
// switching the grading of a scored subject. Finally existing rows are updated, new ones inserted
// and the rest deleted.
void setSubjects(Connection &c, const QString &className, const QList<Subject> &list) {
  QSet<QString> names;
  for (const Subject &s : list) {
    // Names are compared after trimming, so 数学 and 数学 with a trailing space count as one subject
    // written twice.
    const QString name = s.name.trimmed();
    if (name.isEmpty())
      throw EUserError(QStringLiteral("有一行科目没有名称。"));
    if (names.contains(name))
      throw EUserError(QStringLiteral("科目“%1”写了两次。").arg(name));
    names.insert(name);
    if (s.hours < 0)
      throw EUserError(QStringLiteral("科目“%1”的课时不能是负数。").arg(name));
    // The pass mark is checked only for examined subjects.
    if (s.exam && (s.passMark < 0 || s.passMark > 100))
      throw EUserError(QStringLiteral("科目“%1”的及格分应在 0 到 100 之间。").arg(name));
  }
  Transaction tx(c);
  if (!classDates(c, className).found)
    throw EUserError(QStringLiteral("开班计划中没有班次“%1”。").arg(className));
  for (const Subject &s : list)
    if (!s.teacher.isEmpty() && !exists(c, kTeachers, QStringLiteral("姓名"), s.teacher))
      throw EUserError(QStringLiteral("教师名单中没有“%1”。").arg(s.teacher));
  // A subject taken away that a lesson still teaches stays.
  for (const Subject &old : subjects(c, className)) {
    if (names.contains(old.name))
      continue;
    const QList<Lesson> used = readLessons(c, QStringLiteral("班次名称 = ? AND 科目 = ?"), {className, old.name},
                                           QStringLiteral("日期, 开始"));
    if (!used.isEmpty())
      throw EUserError(QStringLiteral("科目“%1”还在使用：%2 的课（共 %3 节）是这个科目，不能删除。")
                           .arg(old.name, used.first().when())
                           .arg(used.size()));
  }
  // Scores once typed keep their subject and the way they were given.
  {
    QHash<QString, bool> oldPassFail;
    for (const Subject &old : subjects(c, className))
      oldPassFail.insert(old.name, old.passFail);
    QHash<QString, bool> newPassFail;
    for (const Subject &s : list)
      newPassFail.insert(s.name.trimmed(), s.passFail);
    Statement scored(c, QStringLiteral("SELECT 科目, count(*) FROM %1 WHERE 班次名称 = ? GROUP BY 科目").arg(t(c, QStringLiteral("成绩"))));
    scored.bind(1, className);
    while (scored.step()) {
      const QString name = scored.column(0).toString();
      // Only subjects the class had before are checked; scores under any other name are ignored
      // here.
      if (!oldPassFail.contains(name))
        continue;
      if (!newPassFail.contains(name))
        throw EUserError(QStringLiteral("科目“%1”已有 %2 个成绩，不能删除。").arg(name).arg(scored.column(1).toInt()));
      // Once a subject has any score, switching between 百分制 and 合格制 is refused.
      if (newPassFail.value(name) != oldPassFail.value(name))
        throw EUserError(QStringLiteral("科目“%1”已有成绩，不能再改评分方式（百分制或合格制）。").arg(name));
    }
  }
  // Each row stays where it is when only its details change, so that the
  // record shows what changed, not a subject deleted and added again.
  QSet<QString> kept;
  int order = 0;
  for (const Subject &s : list) {
    const QString name = s.name.trimmed();
    Statement up(c, QStringLiteral("UPDATE %1 SET 课时 = ?, 任课教师 = ?, 是否考试 = ?, 及格分 = ?, 顺序 = ?, 评分方式 = ? "
                                   "WHERE 班次名称 = ? AND 科目 = ?")
                        .arg(t(c, kSubjects)));
    Statement in(c, QStringLiteral("INSERT INTO %1(课时, 任课教师, 是否考试, 及格分, 顺序, 评分方式, 班次名称, 科目) "
                                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
                        .arg(t(c, kSubjects)));
    Statement find(c, QStringLiteral("SELECT 1 FROM %1 WHERE 班次名称 = ? AND 科目 = ?").arg(t(c, kSubjects)));
    find.bind(1, className);
    find.bind(2, name);
    // A row that exists is updated and a missing one inserted; 顺序 follows the list position, so
    // the third subject gets 3.
    Statement &w = find.step() ? up : in;
    w.bind(1, s.hours);
    w.bind(2, s.teacher.isEmpty() ? QVariant() : QVariant(s.teacher));
    w.bind(3, s.exam ? 1 : 0);
    w.bind(4, s.passMark);
    w.bind(5, ++order);
    w.bind(6, s.passFail ? kPassFail : kPoints);
    w.bind(7, className);
    w.bind(8, name);
    w.step();
    kept.insert(name);
  }
  // The earlier checks already refused dropping any subject that lessons or scores still use, so
  // these deletes only remove unused ones.
  for (const Subject &old : subjects(c, className))
    if (!kept.contains(old.name)) {
      Statement del(c, QStringLiteral("DELETE FROM %1 WHERE 班次名称 = ? AND 科目 = ?").arg(t(c, kSubjects)));
      del.bind(1, className);
      del.bind(2, old.name);
      del.step();
    }
  tx.commit();
}

// Expands a weekly pattern without the database: each date from..to whose dayOfWeek (1 Monday to 7
// Sunday) is chosen becomes a lesson, or goes to skipped when it is closed; lesson numbers stay
// unset until addLessons.
Plan plan(const Pattern &p, const QSet<QDate> &closed) {
  if (p.weekdays.isEmpty())
    throw EUserError(QStringLiteral("请至少选择一个星期几。"));
  if (!p.from.isValid() || !p.to.isValid())
    throw EUserError(QStringLiteral("请填写开始和结束日期。"));
  if (p.to < p.from)
    throw EUserError(QStringLiteral("结束日期 %1 在开始日期 %2 之前。").arg(p.to.toString(u"yyyy-MM-dd"), p.from.toString(u"yyyy-MM-dd")));
  if (!p.start.isValid() || !p.end.isValid())
    throw EUserError(QStringLiteral("请填写上课的开始和结束时间（如 19:00）。"));
  if (p.end <= p.start)
    throw EUserError(QStringLiteral("结束时间 %1 不在开始时间 %2 之后。").arg(hhmm(p.end), hhmm(p.start)));
  // 3660 days caps the loop at about ten years.
  if (p.from.daysTo(p.to) > 3660)
    throw EUserError(QStringLiteral("日期范围超过十年，请检查开始和结束日期。"));
  Plan out;
  for (QDate d = p.from; d <= p.to; d = d.addDays(1)) {
    if (!p.weekdays.contains(d.dayOfWeek()))
      continue;
    if (closed.contains(d)) {
      out.skipped << d;
      continue;
    }
    Lesson l;
    l.className = p.className;
    l.day = d;
    l.start = p.start;
    l.end = p.end;
    l.subject = p.subject;
    l.teacher = p.teacher;
    l.room = p.room;
    out.lessons << l;
  }
  // An empty plan is refused, and the message says whether no chosen weekday fell in range or
  // every one was closed.
  if (out.lessons.isEmpty())
    throw EUserError(out.skipped.isEmpty() ? QStringLiteral("所选日期内没有所选的星期几，一节课也排不出来。")
                                           : QStringLiteral("所选的日子都是停课日，一节课也排不出来。"));
  return out;
}

// Both ends are included, as BETWEEN includes them.
QSet<QDate> closedDays(Connection &c, const QDate &from, const QDate &to) {
  Statement s(c, QStringLiteral("SELECT 日期 FROM %1 WHERE 日期 BETWEEN ? AND ?").arg(t(c, kClosed)));
  s.bind(1, from);
  s.bind(2, to);
  QSet<QDate> out;
  while (s.step())
    out.insert(dateOf(s.column(0)));
  return out;
}

QString Conflict::text() const {
  return QStringLiteral("%1%2在 %3 已有%4的课（%5 %6）")
      .arg(teacher ? QStringLiteral("教师") : QStringLiteral("教室"), teacher ? lesson.teacher : lesson.room, lesson.when(),
           other.className == lesson.className ? QStringLiteral("本班") : QStringLiteral("“%1”").arg(other.className),
           other.when(), other.subject.isEmpty() ? QStringLiteral("未定科目") : other.subject);
}

// Saved lessons that are held are read once for the whole date range and keyed by day. Each
// non-cancelled lesson is then checked against that day's saved lessons and against earlier
// non-cancelled lessons in the list, so each pair within the list is tested once.
QList<Conflict> conflicts(Connection &c, const QList<Lesson> &list) {
  QList<Conflict> out;
  if (list.isEmpty())
    return out;
  QDate from = list.first().day, to = from;
  for (const Lesson &l : list) {
    from = std::min(from, l.day);
    to = std::max(to, l.day);
  }
  // Lessons already saved (number nonzero) are kept out of the saved set, so a lesson never
  // clashes with its own stored copy.
  QSet<qint64> mine;
  for (const Lesson &l : list)
    if (l.number)
      mine.insert(l.number);
  // The saved lessons of those days, by day: a term's pattern is one read.
  QHash<QDate, QList<Lesson>> saved;
  for (const Lesson &o : readLessons(c, QStringLiteral("日期 BETWEEN ? AND ? AND coalesce(停课, 0) = 0"), {from, to},
                                     QStringLiteral("日期, 开始")))
    if (!mine.contains(o.number))
      saved[o.day] << o;
  auto check = [&out](const Lesson &l, const Lesson &o) {
    if (!overlaps(l, o))
      return;
    // A pair that shares both teacher and room is reported once, as a teacher conflict.
    if (!l.teacher.isEmpty() && l.teacher == o.teacher)
      out << Conflict{l, o, true};
    else if (!l.room.isEmpty() && l.room == o.room)
      out << Conflict{l, o, false};
  };
  for (qsizetype i = 0; i < list.size(); ++i) {
    const Lesson &l = list[i];
    if (l.cancelled)
      continue;
    for (const Lesson &o : saved.value(l.day))
      check(l, o);
    for (qsizetype j = 0; j < i; ++j)
      if (!list[j].cancelled)
        check(l, list[j]);
  }
  return out;
}

// list is taken by reference and gets its new numbers written back, for the caller to use.
void addLessons(Connection &c, QList<Lesson> &list) {
  Transaction tx(c);
  // Numbers are given one after the other under the table's lock, so that
  // two desks never give one twice; the unique index is the last word.
  c.lockTable(kLessons);
  for (const Lesson &l : list)
    checkLesson(c, l);
  if (const QList<Conflict> found = conflicts(c, list); !found.isEmpty())
    throw EUserError(found.first().text() + (found.size() > 1 ? QStringLiteral("（另有 %1 处冲突）").arg(found.size() - 1)
                                                                : QString()) +
                     QStringLiteral("，没有保存。"));
  // With a highest 课号 of 120, three lessons get 121, 122 and 123; an empty table starts at 1.
  Statement top(c, QStringLiteral("SELECT coalesce(max(课号), 0) FROM %1").arg(t(c, kLessons)));
  top.step();
  qint64 next = top.column(0).toLongLong();
  for (Lesson &l : list) {
    l.number = ++next;
    writeLesson(c, l, true);
  }
  tx.commit();
}

void changeLesson(Connection &c, const Lesson &l) {
  Transaction tx(c);
  // The lesson is checked against every other saved lesson, since conflicts leaves out its own
  // number.
  if (!lesson(c, l.number))
    throw EUserError(QStringLiteral("第 %1 号课已不存在。").arg(l.number));
  checkLesson(c, l);
  if (const QList<Conflict> found = conflicts(c, {l}); !found.isEmpty())
    throw EUserError(found.first().text() + QStringLiteral("，没有保存。"));
  writeLesson(c, l, false);
  tx.commit();
}

// A cancelled lesson keeps its details, and conflicts skips it, so cancelling never fails on a
// clash.
void cancelLesson(Connection &c, qint64 number, const QString &reason) {
  if (reason.trimmed().isEmpty())
    throw EUserError(QStringLiteral("请写明停课原因。"));
  Transaction tx(c);
  std::optional<Lesson> l = lesson(c, number);
  if (!l)
    throw EUserError(QStringLiteral("第 %1 号课已不存在。").arg(number));
  l->cancelled = true;
  l->reason = reason.trimmed();
  writeLesson(c, *l, false);
  tx.commit();
}

// Restoring clears the reason and runs the conflict check again, because the slot may have been
// taken since the lesson was cancelled.
void restoreLesson(Connection &c, qint64 number) {
  Transaction tx(c);
  std::optional<Lesson> l = lesson(c, number);
  if (!l)
    throw EUserError(QStringLiteral("第 %1 号课已不存在。").arg(number));
  l->cancelled = false;
  l->reason.clear();
  if (const QList<Conflict> found = conflicts(c, {*l}); !found.isEmpty())
    throw EUserError(found.first().text() + QStringLiteral("，不能恢复上课。"));
  writeLesson(c, *l, false);
  tx.commit();
}

QList<Lesson> lessons(Connection &c, const QString &className) {
  return readLessons(c, QStringLiteral("班次名称 = ?"), {className}, QStringLiteral("日期, 开始, 课号"));
}

// nullopt when no lesson has that number.
std::optional<Lesson> lesson(Connection &c, qint64 number) {
  const QList<Lesson> l = readLessons(c, QStringLiteral("课号 = ?"), {number}, QStringLiteral("课号"));
  return l.isEmpty() ? std::nullopt : std::optional<Lesson>(l.first());
}

QList<Lesson> lessonsOn(Connection &c, const QDate &day) {
  return readLessons(c, QStringLiteral("日期 = ?"), {day}, QStringLiteral("开始, 结束, 班次名称, 课号"));
}

namespace {
QStringList lessonUses(Connection &c, const QString &column, const QString &value) {
  QStringList out;
  for (const Lesson &l : readLessons(c, column + QStringLiteral(" = ?"), {value}, QStringLiteral("日期, 开始, 课号")))
    out << QStringLiteral("班次“%1” %2 的课").arg(l.className, l.when());
  return out;
}
} // namespace

namespace {
// Rows with NULL in the column are left out; empty values and repeats are kept.
QStringList names(Connection &c, const QString &table, const QString &column) {
  // In list order, as the list window shows them.
  Statement s(c, QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL ORDER BY %3").arg(column, t(c, table), c.keyColumn()));
  QStringList out;
  while (s.step())
    out << s.column(0).toString();
  return out;
}
} // namespace

QStringList teacherNames(Connection &c) { return names(c, kTeachers, QStringLiteral("姓名")); }
QStringList roomNames(Connection &c) { return names(c, kRooms, QStringLiteral("名称")); }

// Subjects taught come first, then lessons, each worded for inUseText.
QStringList teacherUses(Connection &c, const QString &name) {
  QStringList out;
  Statement s(c, QStringLiteral("SELECT 班次名称, 科目 FROM %1 WHERE 任课教师 = ? ORDER BY 班次名称, 顺序").arg(t(c, kSubjects)));
  s.bind(1, name);
  while (s.step())
    out << QStringLiteral("班次“%1”的科目“%2”").arg(s.column(0).toString(), s.column(1).toString());
  return out + lessonUses(c, QStringLiteral("教师"), name);
}

QStringList roomUses(Connection &c, const QString &name) { return lessonUses(c, QStringLiteral("教室"), name); }

// At most three uses are shown, and the total follows them, so five uses read the first three and
// then 等 5 处.
QString inUseText(const QString &what, const QString &name, const QStringList &uses, const QString &refused) {
  constexpr int shown = 3;
  QString text = QStringLiteral("%1“%2”还在使用：%3").arg(what, name, uses.mid(0, shown).join(u'、'));
  if (uses.size() > shown)
    text += QStringLiteral(" 等 %1 处").arg(uses.size());
  return text + QStringLiteral("，") + refused + u'。';
}

// An unset start or end never excludes a lesson on that side.
QList<Lesson> outsideDates(Connection &c, const QString &className) {
  const ClassDates d = classDates(c, className);
  QList<Lesson> out;
  for (const Lesson &l : lessons(c, className))
    if ((d.from.isValid() && l.day < d.from) || (d.to.isValid() && l.day > d.to))
      out << l;
  return out;
}

// No room, a room not in the list, or NULL seats gives no warning; otherwise it warns only when
// the students enrolled in the class outnumber the seats.
std::optional<QString> seatsWarning(Connection &c, const Lesson &l) {
  if (l.room.isEmpty())
    return std::nullopt;
  Statement seats(c, QStringLiteral("SELECT 座位数 FROM %1 WHERE 名称 = ?").arg(t(c, kRooms)));
  seats.bind(1, l.room);
  if (!seats.step() || seats.column(0).isNull())
    return std::nullopt;
  const int n = seats.column(0).toInt();
  Statement count(c, QStringLiteral("SELECT count(*) FROM %1 WHERE 参加班次 = ?").arg(t(c, kStudents)));
  count.bind(1, l.className);
  count.step();
  const int students = count.column(0).toInt();
  if (students <= n)
    return std::nullopt;
  return QStringLiteral("教室“%1”只有 %2 个座位，“%3”有 %4 名学员。").arg(l.room).arg(n).arg(l.className).arg(students);
}

// The union takes the class's students (在班 1) and anyone else marked on the lesson (在班 0), then
// joins each to its mark on this lesson; the four parameters bind class, lesson, class and lesson
// in that order.
QList<RollRow> roll(Connection &c, qint64 number) {
  const std::optional<Lesson> l = lesson(c, number);
  if (!l)
    throw EUserError(QStringLiteral("第 %1 号课已不存在。").arg(number));
  // The class's students and anyone marked on the lesson, with their marks.
  Statement s(c, QStringLiteral("SELECT x.编号, x.姓名, k.状态, k.备注, k.经手人, k.时间, x.在班 FROM ("
                                "SELECT 编号, 姓名, 1 AS 在班 FROM %1 WHERE 参加班次 = ? AND 编号 IS NOT NULL AND 编号 <> '' "
                                "UNION ALL SELECT m.编号, (SELECT 姓名 FROM %1 WHERE 编号 = m.编号 LIMIT 1), 0 FROM %2 m "
                                "WHERE m.课号 = ? AND NOT EXISTS (SELECT 1 FROM %1 WHERE 编号 = m.编号 AND 参加班次 = ?)) x "
                                "LEFT JOIN %2 k ON k.课号 = ? AND k.编号 = x.编号 ORDER BY x.编号")
                     .arg(t(c, kStudents), t(c, kMarks)));
  s.bind(1, l->className);
  s.bind(2, number);
  s.bind(3, l->className);
  s.bind(4, number);
  QList<RollRow> out;
  while (s.step()) {
    RollRow r;
    r.number = s.column(0).toString();
    r.name = s.column(1).toString();
    r.mark = markFrom(s.column(2).toString());
    r.note = s.column(3).toString();
    r.by = s.column(4).toString();
    r.at = s.column(5).toString();
    // A student who joined after the lesson is not on its roll, unless marked.
    const QDate in = joined(r.number);
    // Only class students are dropped, and only when unmarked with a valid join day after the
    // lesson; students from outside the class appear only because they are marked.
    if (s.column(6).toInt() && r.mark == Mark::None && in.isValid() && in > l->day)
      continue;
    out << r;
  }
  return out;
}

namespace {
// A roll is taken by a role that may, on a lesson that is held: a
// cancelled lesson keeps the marks it had and takes no more.
void checkMarkable(Connection &c, qint64 lessonNumber) {
  if (!Operators::allowed(Operators::Action::TakeRoll))
    throw EUserError(Operators::refusal(Operators::Action::TakeRoll));
  const std::optional<Lesson> l = lesson(c, lessonNumber);
  if (!l)
    throw EUserError(QStringLiteral("第 %1 号课已不存在。").arg(lessonNumber));
  if (l->cancelled)
    throw EUserError(QStringLiteral("%1 的课已停课（%2），不能点名。").arg(l->when(), l->reason));
}
} // namespace

// seen is the mark this desk showed before the change, None meaning no mark.
MarkResult mark(Connection &c, qint64 lessonNumber, const QString &number, Mark m, const QString &note, Mark seen) {
  if (m == Mark::None)
    throw EUserError(QStringLiteral("请选择 1 到、2 迟到、3 请假 或 4 缺勤。"));
  Transaction tx(c);
  checkMarkable(c, lessonNumber);
  // One statement: a new mark, or a change of the mark this desk saw. A
  // mark another desk saved meanwhile is left as it is and told.
  const QString same = c.isServer() ? QStringLiteral("k.状态 IS NOT DISTINCT FROM ?") : QStringLiteral("考勤.状态 IS ?");
  Statement s(c, QStringLiteral("INSERT INTO %1%2(课号, 编号, 状态, 备注, 时间, 经手人) VALUES(?, ?, ?, ?, ?, ?) "
                                "ON CONFLICT (课号, 编号) DO UPDATE SET 状态 = excluded.状态, 备注 = excluded.备注, "
                                "时间 = excluded.时间, 经手人 = excluded.经手人 WHERE %3 RETURNING 课号")
                     .arg(t(c, kMarks), c.isServer() ? QStringLiteral(" AS k") : QString(), same));
  s.bind(1, lessonNumber);
  s.bind(2, number);
  s.bind(3, markText(m));
  s.bind(4, note.trimmed().isEmpty() ? QVariant() : QVariant(note.trimmed()));
  s.bind(5, Clock::now().toString(u"yyyy-MM-dd hh:mm:ss"));
  s.bind(6, Operators::actingName());
  s.bind(7, seen == Mark::None ? QVariant() : QVariant(markText(seen)));
  MarkResult r;
  // A returned row means the insert or the update happened; when the WHERE blocks the update, no
  // row comes back and saved is false.
  r.saved = s.step();
  // The statement is stepped to its end before the next query runs.
  while (r.saved && s.step()) {
  }
  // now holds what is stored after the attempt, whether this desk's mark or another's, so the
  // caller can show it.
  r.now = markRow(c, lessonNumber, number);
  tx.commit();
  return r;
}

// Marks every unmarked student on the roll as 到 and returns how many rows were inserted; DO
// NOTHING skips a student another desk marked in between, and that student is not counted.
int markRest(Connection &c, qint64 lessonNumber) {
  Transaction tx(c);
  checkMarkable(c, lessonNumber);
  int n = 0;
  const QString now = Clock::now().toString(u"yyyy-MM-dd hh:mm:ss"), by = Operators::actingName();
  for (const RollRow &r : roll(c, lessonNumber)) {
    if (r.mark != Mark::None)
      continue;
    Statement s(c, QStringLiteral("INSERT INTO %1(课号, 编号, 状态, 时间, 经手人) VALUES(?, ?, '到', ?, ?) "
                                  "ON CONFLICT (课号, 编号) DO NOTHING RETURNING 课号")
                       .arg(t(c, kMarks)));
    s.bind(1, lessonNumber);
    s.bind(2, r.number);
    s.bind(3, now);
    s.bind(4, by);
    if (s.step())
      ++n;
  }
  tx.commit();
  return n;
}

// Builds a grid of students against held lessons: the columns are the non-cancelled lessons in
// date order, and the rows are the class's students by number, then anyone else marked, each with
// counts of its marks.
ClassSheet classSheet(Connection &c, const QString &className) {
  ClassSheet out;
  out.lessons = readLessons(c, QStringLiteral("班次名称 = ? AND coalesce(停课, 0) = 0"), {className},
                            QStringLiteral("日期, 开始, 课号"));
  QHash<qint64, int> column;
  for (int i = 0; i < out.lessons.size(); ++i)
    column.insert(out.lessons[i].number, i);
  QHash<QString, int> rowOf;
  // rowOf maps a student number to its row; a new number appends a row of None marks and a default
  // Rate.
  auto row = [&](const QString &number, const QString &name) {
    auto it = rowOf.constFind(number);
    if (it != rowOf.constEnd())
      return *it;
    RollRow r;
    r.number = number;
    r.name = name;
    out.students << r;
    out.marks << QList<Mark>(out.lessons.size(), Mark::None);
    out.rates << Rate();
    return int(rowOf.insert(number, int(out.students.size()) - 1).value());
  };
  {
    Statement s(c, QStringLiteral("SELECT 编号, 姓名 FROM %1 WHERE 参加班次 = ? AND 编号 IS NOT NULL AND 编号 <> '' ORDER BY 编号")
                       .arg(t(c, kStudents)));
    s.bind(1, className);
    while (s.step())
      row(s.column(0).toString(), s.column(1).toString());
  }
  Statement s(c, QStringLiteral("SELECT k.课号, k.编号, k.状态, (SELECT 姓名 FROM %3 WHERE 编号 = k.编号 LIMIT 1) FROM %1 k "
                                "JOIN %2 l ON l.课号 = k.课号 WHERE l.班次名称 = ? AND coalesce(l.停课, 0) = 0 ORDER BY k.编号")
                     .arg(t(c, kMarks), t(c, kLessons), t(c, kStudents)));
  s.bind(1, className);
  while (s.step()) {
    // Marks on lessons that have no column are skipped.
    const int col = column.value(s.column(0).toLongLong(), -1);
    if (col < 0)
      continue;
    const int r = row(s.column(1).toString(), s.column(3).toString());
    const Mark m = markFrom(s.column(2).toString());
    out.marks[r][col] = m;
    Rate &rate = out.rates[r];
    switch (m) {
    case Mark::Present: ++rate.present; break;
    case Mark::Late: ++rate.late; break;
    case Mark::Leave: ++rate.leave; break;
    case Mark::Absent: ++rate.absent; break;
    case Mark::None: break;
    }
  }
  return out;
}

QList<StudentLesson> studentLessons(Connection &c, const QString &number) {
  Statement s(c, QStringLiteral("SELECT l.课号, l.班次名称, l.日期, l.开始, l.结束, l.科目, l.教师, l.教室, l.停课, l.停课原因, "
                                "k.状态, k.备注 FROM %1 k JOIN %2 l ON l.课号 = k.课号 WHERE k.编号 = ? "
                                "ORDER BY l.日期, l.开始, l.课号")
                     .arg(t(c, kMarks), t(c, kLessons)));
  s.bind(1, number);
  QList<StudentLesson> out;
  while (s.step())
    out << StudentLesson{lessonFrom(s), markFrom(s.column(10).toString()), s.column(11).toString()};
  return out;
}

QList<Absentee> consecutiveAbsences(Connection &c, int n, const QString &className) {
  // The run table already holds each student's longest run per class, so the query only filters
  // and sorts it.
  if (n < 1)
    throw EUserError(QStringLiteral("连续缺勤的次数至少是 1。"));
  // Each student's longest run in each class is kept by the engine as the
  // marks change; the student's name and phones from the first row of that 编号.
  const QString who = c.isServer()
                          ? QStringLiteral("LEFT JOIN LATERAL (SELECT 姓名, 电话, 手机 FROM %1 WHERE 编号 = r.编号 ORDER BY %2 LIMIT 1) s ON true")
                          : QStringLiteral("LEFT JOIN %1 s ON s.%2 = (SELECT min(%2) FROM %1 WHERE 编号 = r.编号)");
  Statement s(c, QStringLiteral("SELECT r.编号, r.班次名称, r.最长, r.最后日期, s.姓名, s.电话, s.手机 FROM %1 r %2 "
                                "WHERE r.最长 >= ? %3 ORDER BY r.最长 DESC, r.编号, r.班次名称")
                     .arg(t(c, kRuns), who.arg(t(c, kStudents), c.keyColumn()),
                          className.isEmpty() ? QString() : QStringLiteral("AND r.班次名称 = ?")));
  s.bind(1, n);
  if (!className.isEmpty())
    s.bind(2, className);
  QList<Absentee> out;
  while (s.step()) {
    Absentee a{s.column(0).toString(), s.column(4).toString(), {}, s.column(1).toString(), s.column(2).toInt(),
               dateOf(s.column(3))};
    const QString phone = s.column(5).toString(), mobile = s.column(6).toString();
    // Mobile comes first: with both, it reads mobile，phone, and with one missing the other stands
    // alone.
    a.phone = mobile.isEmpty() ? phone : phone.isEmpty() ? mobile : mobile + u'，' + phone;
    out << a;
  }
  return out;
}

QList<Rate> monthlyRates(Connection &c, int year) {
  // Index 0 is January; a month without held lessons keeps its default Rate.
  QList<Rate> out(12);
  // Each lesson's marks are counted by the engine as they are made; a month
  // sums its lessons that were held.
  const QString month = c.isServer() ? QStringLiteral("extract(month FROM l.日期)::integer")
                                     : QStringLiteral("CAST(substr(l.日期, 6, 2) AS INTEGER)");
  Statement s(c, QStringLiteral("SELECT %3, sum(k.到), sum(k.迟到), sum(k.请假), sum(k.缺勤) FROM %2 l JOIN %1 k ON k.课号 = l.课号 "
                                "WHERE l.日期 BETWEEN ? AND ? AND coalesce(l.停课, 0) = 0 GROUP BY 1")
                     .arg(t(c, kCounts), t(c, kLessons), month));
  s.bind(1, QDate(year, 1, 1));
  s.bind(2, QDate(year, 12, 31));
  while (s.step()) {
    const int m = s.column(0).toInt();
    // A month outside 1 to 12 is skipped, so it never indexes past the list.
    if (m < 1 || m > 12)
      continue;
    Rate &r = out[m - 1];
    r.present += s.column(1).toInt();
    r.late += s.column(2).toInt();
    r.leave += s.column(3).toInt();
    r.absent += s.column(4).toInt();
  }
  return out;
}

} // namespace Teaching
