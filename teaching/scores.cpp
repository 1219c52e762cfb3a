/*
 * Reads and stores a class's exam results, and judges from its completion rules which enrolled
 * students may complete it. Typed text becomes a `Result` through `parseResult`, and `setResult`
 * checks it against the subject's row (read by `subjectRow`) before writing, all in one
 * transaction. `scoreSheet` builds the student-by-subject grid from the roster plus the stored
 * result rows. `completion` joins the class's rules (its own row, or the settings defaults) with
 * attendance counts, fees owed and that grid into one `Verdict` per enrolled student. Each
 * function that writes first checks the acting operator's right and throws `EUserError` when it is
 * refused.
 */
#include "scores.h"

#include "settingrows.h"

#include "data/audit.h"
#include "data/connection.h"
#include "data/fieldvalue.h"
#include "data/operators.h"
#include "data/payments.h"
#include "platform/clock.h"
#include "platform/usererror.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace Teaching {

namespace {
// Logical table names; each statement resolves them through `t` before putting them into its SQL.
const QString kSubjects = QStringLiteral("课程科目"), kScores = QStringLiteral("成绩"), kRules = QStringLiteral("结业规则"),
              kStudents = QStringLiteral("学员基本信息"), kClasses = QStringLiteral("开班计划"),
              kSettings = QStringLiteral("系统参数");
// Stored value of 评分方式 that means pass/fail; any other value, empty included, reads as points.
const QString kPassFail = QStringLiteral("合格制");

QString t(Connection &c, const QString &table) { return c.baseTable(table); }

// The defaults are what a subject with no row reads as: not found, not examined, pass mark 60,
// graded in points.
struct SubjectRow {
  bool found = false, exam = false;
  int passMark = 60;
  Grading grading = Grading::Points;
};
SubjectRow subjectRow(Connection &c, const QString &className, const QString &subject) {
  Statement s(c, QStringLiteral("SELECT 是否考试, 及格分, 评分方式 FROM %1 WHERE 班次名称 = ? AND 科目 = ?").arg(t(c, kSubjects)));
  s.bind(1, className);
  s.bind(2, subject);
  SubjectRow r;
  if (s.step()) {
    r.found = true;
    r.exam = s.column(0).toInt() != 0;
    // A subject with no pass mark set passes at 60.
    r.passMark = s.column(1).isNull() ? 60 : s.column(1).toInt();
    r.grading = s.column(2).toString() == kPassFail ? Grading::PassFail : Grading::Points;
  }
  return r;
}

// Turns a stored 成绩 text back into a `Result`: empty is None, the three words map to their kinds,
// and anything else is read as a number rounded to tenths ("85.5" gives 855, "90" gives 900).
Result resultFrom(const QString &stored) {
  Result r;
  if (stored.isEmpty())
    return r;
  if (stored == u"合格")
    r.kind = Result::Pass;
  else if (stored == u"不合格")
    r.kind = Result::Fail;
  else if (stored == u"缺考")
    r.kind = Result::Absent;
  else {
    r.kind = Result::Points;
    r.tenths = int(std::lround(stored.toDouble() * 10));
  }
  return r;
}

// Only the attendance percentage has a range to keep; the two flags need no check.
void checkRules(const CompletionRules &r) {
  if (r.attendance < 0 || r.attendance > 100)
    throw EUserError(QStringLiteral("结业要求的出勤率应在 0 到 100 之间。"));
}
} // namespace

QString Result::text() const {
  switch (kind) {
  case None: return {};
  // Whole scores print without a decimal: 900 gives "90", while 855 gives "85.5". This matches the
  // form `resultFrom` reads back.
  case Points: return tenths % 10 ? QString::number(tenths / 10.0, 'f', 1) : QString::number(tenths / 10);
  case Pass: return QStringLiteral("合格");
  case Fail: return QStringLiteral("不合格");
  case Absent: return QStringLiteral("缺考");
  }
  return {};
}

// Empty input (after trimming) returns a None result, which is how a cell is cleared. 缺 or 缺考 is
// taken whatever the grading. Pass/fail words are taken only for a pass/fail subject, and any
// other text there is refused.
std::optional<Result> parseResult(const QString &typed, Grading g, QString *why) {
  const QString s = typed.trimmed();
  Result r;
  if (s.isEmpty())
    return r;
  if (s == u"缺考" || s == u"缺") {
    r.kind = Result::Absent;
    return r;
  }
  if (g == Grading::PassFail) {
    if (s == u"合格" || s == u"通过") {
      r.kind = Result::Pass;
      return r;
    }
    if (s == u"不合格" || s == u"不通过") {
      r.kind = Result::Fail;
      return r;
    }
    if (why)
      *why = QStringLiteral("这门科目只记“合格”或“不合格”（缺考记“缺考”）。");
    return std::nullopt;
  }
  // One to three digits with at most one decimal digit. "85.5" gives 855 and "100" gives 1000.
  // "100.5" (1005) and "101" (1010) match but are refused by the range check. "-5", "85.55" and
  // ".5" do not match, so tenths is -1 and they are refused.
  static const QRegularExpression number(QStringLiteral(R"(^(\d{1,3})(?:\.(\d))?$)"));
  const QRegularExpressionMatch m = number.match(s);
  const int tenths = m.hasMatch() ? m.captured(1).toInt() * 10 + (m.captured(2).isEmpty() ? 0 : m.captured(2).toInt()) : -1;
  if (tenths < 0 || tenths > 1000) {
    if (why)
      *why = QStringLiteral("成绩应是 0 到 100 的数，最多一位小数（缺考记“缺考”）。");
    return std::nullopt;
  }
  r.kind = Result::Points;
  r.tenths = tenths;
  return r;
}

// Ranks results so that passing beats failing and any result beats none. None is -2 and 缺考 is -1.
// 不合格 is 0, and a failing score ranks as its tenths. A passing score ranks 1000 plus its tenths,
// and 合格 is 2000. With pass mark 60, a first try of 55 (550) loses to a 补考 of 62 (1620). A tie
// keeps the first try.
Result SubjectResult::counted(int passMark) const {
  // The better of the two; a result beats none and 缺考.
  auto rank = [passMark](const Result &r) {
    switch (r.kind) {
    case Result::None: return -2;
    case Result::Absent: return -1;
    case Result::Fail: return 0;
    case Result::Pass: return 2000;
    case Result::Points: return r.tenths >= passMark * 10 ? 1000 + r.tenths : r.tenths;
    }
    return -2;
  };
  return rank(makeUp) > rank(first) ? makeUp : first;
}

// Passing is judged on the counted result, so a passed 补考 makes up for a failed first try.
bool SubjectResult::passed(int passMark) const {
  const Result r = counted(passMark);
  return r.kind == Result::Pass || (r.kind == Result::Points && r.tenths >= passMark * 10);
}

Grading gradingOf(Connection &c, const QString &className, const QString &subject) {
  return subjectRow(c, className, subject).grading;
}

// Requires the lesson-arranging right and throws when the class has no such subject.
void setGrading(Connection &c, const QString &className, const QString &subject, Grading g) {
  if (!Operators::allowed(Operators::Action::ArrangeLessons))
    throw EUserError(Operators::refusal(Operators::Action::ArrangeLessons));
  // Through the subjects as a whole, so that scores already typed keep the
  // grading they were given.
  QList<Subject> list = subjects(c, className);
  auto it = std::find_if(list.begin(), list.end(), [&](const Subject &s) { return s.name == subject; });
  if (it == list.end())
    throw EUserError(QStringLiteral("班次“%1”没有科目“%2”。").arg(className, subject));
  it->passFail = g == Grading::PassFail;
  setSubjects(c, className, list);
}

// The checks run in order: right, subject exists, subject examined, kind fits the grading, score
// in range, student exists, then the pairing of first try and 补考. The first check that fails
// throws before anything is written.
void setResult(Connection &c, const QString &className, const QString &subject, const QString &number, bool makeUp,
               const Result &r) {
  if (!Operators::allowed(Operators::Action::EnterScores))
    throw EUserError(Operators::refusal(Operators::Action::EnterScores));
  // Every check, read and write below happens inside this transaction; a throw leaves before
  // `commit`.
  Transaction tx(c);
  const SubjectRow sub = subjectRow(c, className, subject);
  if (!sub.found)
    throw EUserError(QStringLiteral("班次“%1”没有科目“%2”。").arg(className, subject));
  if (!sub.exam)
    throw EUserError(QStringLiteral("科目“%1”不考试，不记成绩。").arg(subject));
  // 缺考 and None fit either grading; only points and 合格/不合格 are tied to one.
  if (sub.grading == Grading::PassFail && r.kind == Result::Points)
    throw EUserError(QStringLiteral("科目“%1”只记“合格”或“不合格”。").arg(subject));
  if (sub.grading == Grading::Points && (r.kind == Result::Pass || r.kind == Result::Fail))
    throw EUserError(QStringLiteral("科目“%1”记分数（0 到 100）。").arg(subject));
  // Guards callers that build a `Result` without `parseResult`; valid tenths run from 0 to 1000.
  if (r.kind == Result::Points && (r.tenths < 0 || r.tenths > 1000))
    throw EUserError(QStringLiteral("成绩应在 0 到 100 之间。"));
  {
    Statement s(c, QStringLiteral("SELECT 1 FROM %1 WHERE 编号 = ?").arg(t(c, kStudents)));
    s.bind(1, number);
    if (!s.step())
      throw EUserError(QStringLiteral("没有编号为 %1 的学员。").arg(number));
  }
  // A 补考 may be stored only while a first-try row (补考 = 0) exists. Clearing a 补考 is always let
  // through.
  if (makeUp && r.kind != Result::None) {
    Statement s(c, QStringLiteral("SELECT 1 FROM %1 WHERE 班次名称 = ? AND 科目 = ? AND 编号 = ? AND 补考 = 0").arg(t(c, kScores)));
    s.bind(1, className);
    s.bind(2, subject);
    s.bind(3, number);
    if (!s.step())
      throw EUserError(QStringLiteral("还没有记第一次考试的成绩，不能记补考。"));
  }
  // The reverse rule: a first try cannot be cleared while its 补考 row stands, so a 补考 never stands
  // alone.
  if (!makeUp && r.kind == Result::None) {
    Statement s(c, QStringLiteral("SELECT 1 FROM %1 WHERE 班次名称 = ? AND 科目 = ? AND 编号 = ? AND 补考 = 1").arg(t(c, kScores)));
    s.bind(1, className);
    s.bind(2, subject);
    s.bind(3, number);
    if (s.step())
      throw EUserError(QStringLiteral("已有补考成绩，请先清除补考成绩。"));
  }
  // Only a result that differs is written, so that the record holds changes.
  Statement old(c, QStringLiteral("SELECT 成绩 FROM %1 WHERE 班次名称 = ? AND 科目 = ? AND 编号 = ? AND 补考 = ?").arg(t(c, kScores)));
  old.bind(1, className);
  old.bind(2, subject);
  old.bind(3, number);
  old.bind(4, makeUp ? 1 : 0);
  const bool had = old.step();
  // `Result::operator==` compares tenths only for points, so retyping "合格" over 合格 writes nothing
  // and leaves 时间 and 经手人 as they were.
  if (had && resultFrom(old.column(0).toString()) == r) {
    tx.commit();
    return;
  }
  // Clearing a result that was never stored is a no-op.
  if (!had && r.kind == Result::None) {
    tx.commit();
    return;
  }
  // Who acted and when are stored on the written row, not in a separate record.
  const QString by = Operators::actingName(), at = Clock::now().toString(u"yyyy-MM-dd hh:mm:ss");
  if (r.kind == Result::None) {
    Statement del(c, QStringLiteral("DELETE FROM %1 WHERE 班次名称 = ? AND 科目 = ? AND 编号 = ? AND 补考 = ?").arg(t(c, kScores)));
    del.bind(1, className);
    del.bind(2, subject);
    del.bind(3, number);
    del.bind(4, makeUp ? 1 : 0);
    del.step();
  } else {
    // Both statements list 成绩, 时间 and 经手人 first and the four key columns after, so the same seven
    // binds serve an update or an insert.
    Statement w(c, had ? QStringLiteral("UPDATE %1 SET 成绩 = ?, 时间 = ?, 经手人 = ? WHERE 班次名称 = ? AND 科目 = ? AND 编号 = ? AND 补考 = ?")
                             .arg(t(c, kScores))
                       : QStringLiteral("INSERT INTO %1(成绩, 时间, 经手人, 班次名称, 科目, 编号, 补考) VALUES(?, ?, ?, ?, ?, ?, ?)")
                             .arg(t(c, kScores)));
    w.bind(1, r.text());
    w.bind(2, at);
    w.bind(3, by);
    w.bind(4, className);
    w.bind(5, subject);
    w.bind(6, number);
    w.bind(7, makeUp ? 1 : 0);
    w.step();
  }
  tx.commit();
}

// Averages counted results of kind Points only; 合格, 不合格, 缺考 and none are left out. Counted scores
// of 85.5 and 70 give 77.75. A subject with no scores gives 0.
double ScoreSheet::mean(int subject) const {
  double sum = 0;
  int n = 0;
  for (const QList<SubjectResult> &row : results) {
    const Result r = row[subject].counted(subjects[subject].passMark);
    if (r.kind == Result::Points) {
      sum += r.tenths / 10.0;
      ++n;
    }
  }
  return n ? sum / n : 0;
}

// Students with no first try are left out of the count. A student with a first try counts even if
// it is 缺考. Three students with a first try and two passed give about 0.667. The result is a
// fraction, not a percent, and 0 when no one is counted.
double ScoreSheet::passRate(int subject) const {
  int passed = 0, n = 0;
  for (const QList<SubjectResult> &row : results) {
    if (row[subject].first.kind == Result::None)
      continue;
    ++n;
    passed += row[subject].passed(subjects[subject].passMark);
  }
  return n ? double(passed) / n : 0;
}

// Subjects not examined get no column. Each examined subject's grading is read with its own query.
ScoreSheet scoreSheet(Connection &c, const QString &className) {
  ScoreSheet out;
  QHash<QString, int> column;
  for (const Subject &s : subjects(c, className))
    if (s.exam) {
      column.insert(s.name, int(out.subjects.size()));
      out.subjects << s;
      out.gradings << subjectRow(c, className, s.name).grading;
    }
  QHash<QString, int> row;
  // Adds a student once, keyed by number, with one empty `SubjectResult` per subject, and returns
  // the row index. Enrolled students come first, in number order. Anyone else with a stored result
  // in this class is appended after them.
  auto add = [&](const QString &number, const QString &name) {
    if (row.contains(number))
      return row.value(number);
    RollRow r;
    r.number = number;
    r.name = name;
    out.students << r;
    out.results << QList<SubjectResult>(out.subjects.size());
    row.insert(number, int(out.students.size()) - 1);
    return int(out.students.size()) - 1;
  };
  {
    Statement s(c, QStringLiteral("SELECT 编号, 姓名 FROM %1 WHERE 参加班次 = ? AND 编号 IS NOT NULL AND 编号 <> '' ORDER BY 编号")
                       .arg(t(c, kStudents)));
    s.bind(1, className);
    while (s.step())
      add(s.column(0).toString(), s.column(1).toString());
  }
  // A student moved to another class keeps the scores taken in this one.
  Statement s(c, QStringLiteral("SELECT r.编号, r.科目, r.补考, r.成绩, (SELECT 姓名 FROM %2 WHERE 编号 = r.编号 LIMIT 1) "
                                "FROM %1 r WHERE r.班次名称 = ? ORDER BY r.编号")
                     .arg(t(c, kScores), t(c, kStudents)));
  s.bind(1, className);
  while (s.step()) {
    // Results of a subject the class no longer has, or no longer examines, have no column and are
    // skipped.
    const int col = column.value(s.column(1).toString(), -1);
    if (col < 0)
      continue;
    // The name comes from the student table's first row with this number, and is empty when there
    // is none.
    const int r = add(s.column(0).toString(), s.column(4).toString());
    (s.column(2).toInt() ? out.results[r][col].makeUp : out.results[r][col].first) = resultFrom(s.column(3).toString());
  }
  return out;
}

// Lists the class the student is enrolled in first, then other classes where they have results, by
// class name. It builds each class's full sheet and keeps only this student's row.
QList<StudentScore> studentScores(Connection &c, const QString &number) {
  QStringList classes;
  {
    Statement s(c, QStringLiteral("SELECT 参加班次 FROM %1 WHERE 编号 = ?").arg(t(c, kStudents)));
    s.bind(1, number);
    if (s.step() && !s.column(0).toString().isEmpty())
      classes << s.column(0).toString();
  }
  Statement s(c, QStringLiteral("SELECT DISTINCT 班次名称 FROM %1 WHERE 编号 = ? ORDER BY 班次名称").arg(t(c, kScores)));
  s.bind(1, number);
  while (s.step())
    if (!classes.contains(s.column(0).toString()))
      classes << s.column(0).toString();
  QList<StudentScore> out;
  for (const QString &klass : classes) {
    const ScoreSheet sheet = scoreSheet(c, klass);
    for (int i = 0; i < sheet.students.size(); ++i)
      if (sheet.students[i].number == number)
        for (int k = 0; k < sheet.subjects.size(); ++k)
          out << StudentScore{klass, sheet.subjects[k], sheet.gradings[k], sheet.results[i][k]};
  }
  return out;
}

// Starts from the struct defaults (80, pass all, not paid up). A setting overrides a default only
// when it parses or is non-empty, and a flag setting is true only when it is exactly "1".
CompletionRules defaultCompletionRules(Connection &c) {
  CompletionRules r;
  bool ok = false;
  const int attendance = setting(c, QStringLiteral("结业出勤率")).toInt(&ok);
  if (ok)
    r.attendance = attendance;
  const QString pass = setting(c, QStringLiteral("结业须及格")), paid = setting(c, QStringLiteral("结业须结清"));
  if (!pass.isEmpty())
    r.passAll = pass == u"1";
  if (!paid.isEmpty())
    r.paidUp = paid == u"1";
  return r;
}

void setDefaultCompletionRules(Connection &c, const CompletionRules &r) {
  if (!Operators::allowed(Operators::Action::Settings))
    throw EUserError(Operators::refusal(Operators::Action::Settings));
  // The range check comes before the transaction, so a refused value opens nothing.
  checkRules(r);
  Transaction tx(c);
  putSetting(c, QStringLiteral("结业出勤率"), QString::number(r.attendance));
  putSetting(c, QStringLiteral("结业须及格"), r.passAll ? QStringLiteral("1") : QStringLiteral("0"));
  putSetting(c, QStringLiteral("结业须结清"), r.paidUp ? QStringLiteral("1") : QStringLiteral("0"));
  // Records the new defaults in the audit log in the same transaction as the settings.
  Audit::event(c, QStringLiteral("结业要求"), kSettings, {},
               QStringLiteral("出勤率 %1%，须及格 %2，须结清 %3")
                   .arg(r.attendance)
                   .arg(r.passAll ? QStringLiteral("是") : QStringLiteral("否"), r.paidUp ? QStringLiteral("是") : QStringLiteral("否")));
  tx.commit();
}

// A class with a row of its own uses it; without one, the current defaults apply.
CompletionRules completionRules(Connection &c, const QString &className) {
  Statement s(c, QStringLiteral("SELECT 出勤率, 须及格, 须结清 FROM %1 WHERE 班次名称 = ?").arg(t(c, kRules)));
  s.bind(1, className);
  if (!s.step())
    return defaultCompletionRules(c);
  return CompletionRules{s.column(0).toInt(), s.column(1).toInt() != 0, s.column(2).toInt() != 0};
}

void setCompletionRules(Connection &c, const QString &className, const CompletionRules &r) {
  if (!Operators::allowed(Operators::Action::IssueCertificates))
    throw EUserError(Operators::refusal(Operators::Action::IssueCertificates));
  checkRules(r);
  Transaction tx(c);
  {
    // Rules can be set only for a class that exists in 开班计划.
    Statement s(c, QStringLiteral("SELECT 1 FROM %1 WHERE 班次名称 = ?").arg(t(c, kClasses)));
    s.bind(1, className);
    if (!s.step())
      throw EUserError(QStringLiteral("开班计划中没有班次“%1”。").arg(className));
  }
  Statement up(c, QStringLiteral("UPDATE %1 SET 出勤率 = ?, 须及格 = ?, 须结清 = ? WHERE 班次名称 = ?").arg(t(c, kRules)));
  Statement in(c, QStringLiteral("INSERT INTO %1(出勤率, 须及格, 须结清, 班次名称) VALUES(?, ?, ?, ?)").arg(t(c, kRules)));
  Statement find(c, QStringLiteral("SELECT 1 FROM %1 WHERE 班次名称 = ?").arg(t(c, kRules)));
  find.bind(1, className);
  // The update and the insert take the same four binds in the same order, so either can be chosen
  // here.
  Statement &w = find.step() ? up : in;
  w.bind(1, r.attendance);
  w.bind(2, r.passAll ? 1 : 0);
  w.bind(3, r.paidUp ? 1 : 0);
  w.bind(4, className);
  w.step();
  tx.commit();
}

bool hasOwnCompletionRules(Connection &c, const QString &className) {
  Statement s(c, QStringLiteral("SELECT 1 FROM %1 WHERE 班次名称 = ?").arg(t(c, kRules)));
  s.bind(1, className);
  return s.step();
}

void useDefaultCompletionRules(Connection &c, const QString &className) {
  if (!Operators::allowed(Operators::Action::IssueCertificates))
    throw EUserError(Operators::refusal(Operators::Action::IssueCertificates));
  // Deleting the class's row makes `completionRules` fall back to the defaults, so later changes
  // to the defaults reach this class.
  Statement s(c, QStringLiteral("DELETE FROM %1 WHERE 班次名称 = ?").arg(t(c, kRules)));
  s.bind(1, className);
  s.step();
}

QString Verdict::text() const { return completes() ? QStringLiteral("可结业") : reasons.join(u'；'); }

namespace {
// Each student's marks on the class's lessons held, counted by the engine
// (the same marks the class's 出勤统计 counts).
QHash<QString, Rate> classRates(Connection &c, const QString &className) {
  // Counts each student's marks per status on this class's lessons. Lessons with 停课 set are left
  // out, and a null 停课 counts as held.
  Statement s(c, QStringLiteral("SELECT k.编号, k.状态, count(*) FROM %1 k JOIN %2 l ON l.课号 = k.课号 "
                                "WHERE l.班次名称 = ? AND coalesce(l.停课, 0) = 0 GROUP BY k.编号, k.状态")
                     .arg(t(c, QStringLiteral("考勤")), t(c, QStringLiteral("课程"))));
  s.bind(1, className);
  QHash<QString, Rate> out;
  while (s.step()) {
    Rate &r = out[s.column(0).toString()];
    const int n = s.column(2).toInt();
    // A status that reads as no mark is not counted in any total.
    switch (markFrom(s.column(1).toString())) {
    case Mark::Present: r.present += n; break;
    case Mark::Late: r.late += n; break;
    case Mark::Leave: r.leave += n; break;
    case Mark::Absent: r.absent += n; break;
    case Mark::None: break;
    }
  }
  return out;
}

// What each student of the class still owes on 培训费 and 资料费, as their
// account says it (the fees of the class's first plan; 资料费 not asked of
// one who brings their own; voided payments left out), summed by the engine
// for the whole class at once: each student's payments found by the index
// on 编号.
struct Owed {
  Money::Fen tuition = 0, materials = 0;
};
// The fees come from the class's first plan row by key order. With no plan row both fees stay 0,
// so nothing is owed.
QHash<QString, Owed> classOwed(Connection &c, const QString &className) {
  Money::Fen tuition = 0, materials = 0;
  {
    Statement s(c, QStringLiteral("SELECT %1, %2 FROM %3 WHERE 班次名称 = ? ORDER BY %4 LIMIT 1")
                       .arg(Money::fenSql(QStringLiteral("培训费")), Money::fenSql(QStringLiteral("资料费")), t(c, kClasses),
                            c.keyColumn()));
    s.bind(1, className);
    if (s.step()) {
      tuition = s.column(0).toLongLong();
      materials = s.column(1).toLongLong();
    }
  }
  const QStringList sums = Payments::sumsByFeeSql(QStringLiteral("p."));
  // The left join keeps a student with no payments, and voided payments are excluded in the join
  // condition itself.
  Statement s(c, QStringLiteral("SELECT s.编号, %1, %2, %3 FROM %4 s LEFT JOIN %5 p ON p.编号 = s.编号 AND p.作废 = 0 "
                                "WHERE s.参加班次 = ? AND s.编号 IS NOT NULL AND s.编号 <> '' "
                                "GROUP BY s.%6, s.编号, s.是否自备资料")
                     .arg(FieldValue::trueSql(QStringLiteral("s.是否自备资料"), c.isServer()), sums[0], sums[1], t(c, kStudents),
                          t(c, QString::fromUtf16(Payments::kTable)), c.keyColumn()));
  s.bind(1, className);
  QHash<QString, Owed> out;
  while (s.step()) {
    // A student who brings their own materials owes no 资料费. Each amount owed is the fee minus what
    // was paid, and it goes negative when overpaid.
    const bool own = s.column(1).toLongLong() != 0;
    out.insert(s.column(0).toString(), {tuition - s.column(2).toLongLong(), (own ? 0 : materials) - s.column(3).toLongLong()});
  }
  return out;
}
} // namespace

QList<Verdict> completion(Connection &c, const QString &className) {
  const CompletionRules rules = completionRules(c, className);
  // Rates and fees read for the whole class in one statement each, not a
  // student at a time: on a server each statement is a round of messages.
  const QHash<QString, Rate> rates = rules.attendance > 0 ? classRates(c, className) : QHash<QString, Rate>();
  const QHash<QString, Owed> owed = rules.paidUp ? classOwed(c, className) : QHash<QString, Owed>();
  const ScoreSheet scores = scoreSheet(c, className);
  QHash<QString, int> scoreOf;
  for (int i = 0; i < scores.students.size(); ++i)
    scoreOf.insert(scores.students[i].number, i);
  QList<Verdict> out;
  // Those enrolled in the class now; one moved away completes the other.
  Statement s(c, QStringLiteral("SELECT 编号, 姓名 FROM %1 WHERE 参加班次 = ? AND 编号 IS NOT NULL AND 编号 <> '' ORDER BY 编号")
                     .arg(t(c, kStudents)));
  s.bind(1, className);
  while (s.step()) {
    Verdict v{s.column(0).toString(), s.column(1).toString(), {}};
    if (rules.attendance > 0) {
      const Rate r = rates.value(v.number);
      // A student with no marks at all fails the rule outright. Otherwise the rate as a percent
      // must not fall below the required one by more than 1e-9, so 0.8 against 80 passes despite
      // rounding. The shown percent is floored, so 0.795 shows as 79%.
      if (r.marked() == 0)
        v.reasons << QStringLiteral("没有考勤记录");
      else if (r.rate() * 100 < rules.attendance - 1e-9)
        v.reasons << QStringLiteral("出勤率 %1%（缺勤 %2 次）").arg(int(std::floor(r.rate() * 100 + 1e-9))).arg(r.absent);
    }
    if (rules.passAll) {
      const int i = scoreOf.value(v.number, -1);
      for (int k = 0; k < scores.subjects.size(); ++k) {
        const Subject &sub = scores.subjects[k];
        // A student absent from the sheet is judged with empty results, giving 没有成绩 for every
        // examined subject.
        const SubjectResult res = i < 0 ? SubjectResult() : scores.results[i][k];
        if (res.passed(sub.passMark))
          continue;
        const Result counted = res.counted(sub.passMark);
        switch (counted.kind) {
        case Result::None: v.reasons << QStringLiteral("%1 没有成绩").arg(sub.name); break;
        case Result::Absent: v.reasons << QStringLiteral("%1 缺考").arg(sub.name); break;
        case Result::Fail: v.reasons << QStringLiteral("%1 不合格").arg(sub.name); break;
        // Only failing scores reach this branch, e.g. "数学 55.5 分".
        default: v.reasons << QStringLiteral("%1 %2 分").arg(sub.name, counted.text()); break;
        }
      }
    }
    if (rules.paidUp) {
      const Owed o = owed.value(v.number);
      // Only a positive amount owed gives a reason, so overpaying one fee does not offset the
      // other.
      for (const auto &[item, fen] : {std::pair{QStringLiteral("培训费"), o.tuition}, std::pair{QStringLiteral("资料费"), o.materials}})
        if (fen > 0)
          v.reasons << QStringLiteral("欠%1 %2 元").arg(item, Money::plain(fen));
    }
    out << v;
  }
  return out;
}

} // namespace Teaching
