#pragma once
// A class's exam scores, who may complete it, and the certificates they are
// given: the register of numbered certificates that never gives a number
// twice. On the file and on a server alike; the server holds the rights and
// the numbering lock.
#include "lessons.h"

#include <QDate>
#include <QString>
#include <optional>

class Connection;

namespace Teaching {

// How a subject is examined: a score out of 100, or 合格/不合格.
enum class Grading { Points, PassFail };
Grading gradingOf(Connection &c, const QString &className, const QString &subject);
void setGrading(Connection &c, const QString &className, const QString &subject, Grading g);

// One result as typed and stored: a score (0–100, one decimal at most), 合格
// or 不合格, or 缺考.
struct Result {
  enum Kind { None, Points, Pass, Fail, Absent } kind = None;
  int tenths = 0; // the score in tenths (855 for 85.5)
  QString text() const; // "85.5", "90", "合格", "不合格", "缺考", "" for none
  bool operator==(const Result &o) const { return kind == o.kind && (kind != Points || tenths == o.tenths); }
};
// What was typed read for a subject graded `g`; std::nullopt with `why` set
// when it cannot be one ("成绩应是 0 到 100 的数，最多一位小数").
std::optional<Result> parseResult(const QString &typed, Grading g, QString *why);

// A student's results in one subject: the first try and the 补考; the better
// one counts.
struct SubjectResult {
  Result first, makeUp;
  Result counted(int passMark) const;
  bool passed(int passMark) const;
};

// Stores a result (or clears it with Result::None) for a student of the
// class in one of its examined subjects; `makeUp` for the 补考. Refused,
// nothing stored: a subject the class does not have or does not examine, a
// result the subject's grading does not take, a 补考 without a first try, a
// role that may not enter scores. A change is recorded with who and what.
void setResult(Connection &c, const QString &className, const QString &subject, const QString &number, bool makeUp,
               const Result &r);

// Every student of the class with their results in each examined subject.
struct ScoreSheet {
  QList<Subject> subjects; // the examined ones, in the class's order
  QList<Grading> gradings;
  QList<RollRow> students; // number and name
  QList<QList<SubjectResult>> results; // [student][subject]
  // The subject's mean of counted scores (points only) and the share passed
  // among the students with a result.
  double mean(int subject) const;
  double passRate(int subject) const;
};
ScoreSheet scoreSheet(Connection &c, const QString &className);

// One student's results: each examined subject of the class they are in and
// of every class they have results in, class by class.
struct StudentScore {
  QString className;
  Subject subject;
  Grading grading = Grading::Points;
  SubjectResult result;
};
QList<StudentScore> studentScores(Connection &c, const QString &number);

// The completion rules of a class: at least `attendance` percent present
// (0: not asked), every examined subject passed, nothing owed on fees.
struct CompletionRules {
  int attendance = 80;
  bool passAll = true;
  bool paidUp = false;
};
CompletionRules completionRules(Connection &c, const QString &className);
void setCompletionRules(Connection &c, const QString &className, const CompletionRules &r);
// Whether the class has rules of its own; setting them back to the school's
// defaults forgets them, so that it follows later changes of the defaults.
bool hasOwnCompletionRules(Connection &c, const QString &className);
void useDefaultCompletionRules(Connection &c, const QString &className);
// The defaults (系统设置) a class without rules of its own follows.
CompletionRules defaultCompletionRules(Connection &c);
void setDefaultCompletionRules(Connection &c, const CompletionRules &r);

struct Verdict {
  QString number, name;
  QStringList reasons; // empty: 可结业
  bool completes() const { return reasons.isEmpty(); }
  QString text() const; // "可结业" or the reasons joined with "；"
};
QList<Verdict> completion(Connection &c, const QString &className);

} // namespace Teaching
