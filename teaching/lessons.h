#pragma once
// The teaching side of a class, without windows: its subjects, the lessons
// made from a weekly pattern (closed days skipped, a teacher or room booked
// twice refused, naming the other lesson), and who came to each. The same
// on the file and on a server; every rule a second desk could break at once
// (a lesson's number, a mark made twice) is held by the database itself.
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

class Connection;

namespace Teaching {

// What a student's mark on a lesson says; None: not marked yet.
enum class Mark { None, Present, Late, Leave, Absent };
QString markText(Mark m);               // "" 到 迟到 请假 缺勤
Mark markFrom(const QString &text);     // None for anything else
bool attended(Mark m);                  // 到 or 迟到

struct Subject {
  QString name;
  int hours = 0;
  QString teacher;
  bool exam = false;
  int passMark = 60;
  bool passFail = false; // examined as 合格/不合格 rather than out of 100
};
QList<Subject> subjects(Connection &c, const QString &className);
// The class plans' names, each once, in the order they were made.
QStringList classNames(Connection &c);
// The class's subjects become `list`, in its order, as one change. Refused,
// nothing written: a subject without a name or named twice, hours below 0,
// a pass mark outside 0–100, a teacher not on the list, a subject taken
// away while a lesson of the class still teaches it (the lesson named) or
// while it has scores, and a subject's grading changed once it has scores.
void setSubjects(Connection &c, const QString &className, const QList<Subject> &list);

struct Lesson {
  qint64 number = 0; // 课号, given when it is saved
  QString className;
  QDate day;
  QTime start, end;
  QString subject, teacher, room;
  bool cancelled = false;
  QString reason;
  // "2026-03-03（周二）19:00–21:00"
  QString when() const;
};

// Lessons from a weekly pattern: on each chosen weekday (1 Monday … 7
// Sunday) from `from` to `to`, both included, skipping the school's closed
// days. Refused: no weekday, `to` before `from`, an end not after the start.
struct Pattern {
  QString className;
  QDate from, to;
  QList<int> weekdays;
  QTime start, end;
  QString subject, teacher, room;
};
struct Plan {
  QList<Lesson> lessons;
  QList<QDate> skipped; // closed days the pattern fell on
};
Plan plan(const Pattern &p, const QSet<QDate> &closed);

// The school's closed days between two days (both included).
QSet<QDate> closedDays(Connection &c, const QDate &from, const QDate &to);

// A lesson's teacher or room already taken at an overlapping time on its
// day by another lesson that is not cancelled (saved, or among `lessons`).
struct Conflict {
  Lesson lesson, other;
  bool teacher = false; // the teacher; else the room
  QString text() const; // "教师王老师在 2026-03-03（周二）19:00–21:00 已有 2026春季会计班 的课（会计基础）"
};
QList<Conflict> conflicts(Connection &c, const QList<Lesson> &lessons);

// Saves new lessons, all or none, each given its number. Refused, nothing
// saved: an end not after the start, a day outside the class's dates, a
// subject the class does not teach, a teacher or room not on the lists, and
// a teacher or room booked twice (the first conflict told).
void addLessons(Connection &c, QList<Lesson> &lessons);
// One lesson moved or changed (by its number), under the same rules.
void changeLesson(Connection &c, const Lesson &lesson);
// Kept as 停课 with its reason (which must be given); its marks stay.
void cancelLesson(Connection &c, qint64 number, const QString &reason);
void restoreLesson(Connection &c, qint64 number);

QList<Lesson> lessons(Connection &c, const QString &className);
std::optional<Lesson> lesson(Connection &c, qint64 number);
// Every class's lessons of one day, in time order (today's timetable).
QList<Lesson> lessonsOn(Connection &c, const QDate &day);
// The names on the teacher and room lists, in order, for choosing.
QStringList teacherNames(Connection &c);
QStringList roomNames(Connection &c);

// Where a teacher (by name) or a room is used, for a refusal to delete or
// rename it: each class subject taught by the teacher ("班次“X”的科目“Y”")
// and each lesson ("班次“X” 2026-03-03（周二）19:00–21:00 的课"); empty
// when unused.
QStringList teacherUses(Connection &c, const QString &name);
QStringList roomUses(Connection &c, const QString &name);
// "教师“王老师”还在使用：…，不能删除。" naming the first few uses.
QString inUseText(const QString &what, const QString &name, const QStringList &uses, const QString &refused);

// The class's lessons that its dates (as they are now) leave out.
QList<Lesson> outsideDates(Connection &c, const QString &className);
// "教室101只有 30 个座位，2026春季电脑班有 35 名学员" when the class is larger.
std::optional<QString> seatsWarning(Connection &c, const Lesson &l);

// The roll of a lesson: every student enrolled in the class on its day (a
// student numbered after it joined after it), and anyone already marked on
// it (a student moved to another class keeps the old class's marks), by 编号.
struct RollRow {
  QString number, name;
  Mark mark = Mark::None;
  QString note, by, at;
};
QList<RollRow> roll(Connection &c, qint64 lesson);

// One mark, saved at once. `seen` is the mark the desk showed: when another
// desk marked the student since, nothing is overwritten and `now` says what
// that desk saved.
// Refused (EUserError): a role that may not take a roll, a cancelled lesson.
struct MarkResult {
  bool saved = false;
  RollRow now;
};
MarkResult mark(Connection &c, qint64 lesson, const QString &number, Mark m, const QString &note, Mark seen);
// 其余全到: every student of the roll not marked yet is marked 到; returns
// how many were.
int markRest(Connection &c, qint64 lesson);

// 出勤率 of marks: 到 and 迟到 among every mark given (0 when none).
struct Rate {
  int present = 0, late = 0, leave = 0, absent = 0;
  int marked() const { return present + late + leave + absent; }
  double rate() const { return marked() ? double(present + late) / marked() : 0.0; }
};

// A class's lessons (not cancelled) × its students, with each mark and
// each student's 出勤率.
struct ClassSheet {
  QList<Lesson> lessons;
  QList<RollRow> students;                  // number and name
  QList<QList<Mark>> marks;                 // [student][lesson]
  QList<Rate> rates;                        // [student]
};
ClassSheet classSheet(Connection &c, const QString &className);

// A student's every lesson and mark, in date order.
struct StudentLesson {
  Lesson lesson;
  Mark mark = Mark::None;
  QString note;
};
QList<StudentLesson> studentLessons(Connection &c, const QString &number);

// Who missed `n` or more lessons of their class in a row (the longest run of
// 缺勤 among their marks in lesson order), with their phone, to call them;
// all classes when `className` is empty.
struct Absentee {
  QString number, name, phone, className;
  int run = 0;
  QDate last; // the run's last lesson
};
QList<Absentee> consecutiveAbsences(Connection &c, int n, const QString &className = {});

// 出勤率 of each month of `year` (index 0 January), over every class.
QList<Rate> monthlyRates(Connection &c, int year);

} // namespace Teaching
