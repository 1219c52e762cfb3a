// A class's lessons and who came, on the file and on a server: lessons
// from a weekly pattern around closed days, every booking conflict refused
// with nothing saved, rolls marked, reopened and marked by a second desk,
// a late change recorded, and the figures against SQL written apart here.
#include "data/audit.h"
#include "data/operators.h"
#include "data/schema.h"
#include "data/transfer.h"
#include "teaching/lessons.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <QThread>
#include <random>
#include <thread>

namespace {

using namespace Teaching;

// Every date in this file falls in 2026, inside the fixture's class period of 03-01 to 06-30; d(3,
// 3) is Tuesday 2026-03-03, as the expected texts below show.
QDate d(int m, int day) { return QDate(2026, m, day); }
QTime h(int hour, int minute = 0) { return QTime(hour, minute); }

// A plan is worked out without a connection, so this test is a plain TEST and is not run once per
// engine.
TEST(LessonPlan, AWeeklyPatternSkipsClosedDaysAndRefusesWhatMakesNoLesson) {
  Pattern p{u"电脑班"_qs, d(3, 2), d(3, 15), {2, 4}, h(19), h(21), u"计算机基础"_qs, u"王老师"_qs, u"101"_qs};
  // Days {2, 4} pick Tuesdays and Thursdays. From 03-02 to 03-15 that gives 03-03, 03-05, 03-10
  // and 03-12. With 03-05 passed as closed, three lessons remain, and 03-05 is reported in skipped
  // rather than dropped silently.
  const Plan plan1 = plan(p, {d(3, 5)});
  QStringList days;
  for (const Lesson &l : plan1.lessons)
    days << l.day.toString(u"MM-dd");
  EXPECT_EQ(days, QStringList({u"03-03"_qs, u"03-10"_qs, u"03-12"_qs}));
  EXPECT_EQ(plan1.skipped, QList<QDate>({d(3, 5)}));
  // when() gives the day, its weekday and the time span, and the refusal texts in the other tests
  // quote this same form.
  EXPECT_EQ(plan1.lessons.first().when(), u"2026-03-03（周二）19:00–21:00"_qs);

  struct Bad {
    Pattern p;
    const char16_t *says;
  };
  // Each case is planned with 03-03 closed. The fifth spans only Wednesday 03-04, so it has no
  // Tuesday. The sixth spans only 03-03, whose one Tuesday is closed. An end time equal to the
  // start is refused just like an earlier one.
  const Bad bad[] = {
      {{u"电脑班"_qs, d(3, 2), d(3, 15), {}, h(19), h(21)}, u"至少选择一个星期几"},
      {{u"电脑班"_qs, d(3, 15), d(3, 2), {2}, h(19), h(21)}, u"结束日期 2026-03-02 在开始日期 2026-03-15 之前"},
      {{u"电脑班"_qs, d(3, 2), d(3, 15), {2}, h(21), h(19)}, u"不在开始时间 21:00 之后"},
      {{u"电脑班"_qs, d(3, 2), d(3, 15), {2}, h(19), h(19)}, u"不在开始时间 19:00 之后"},
      {{u"电脑班"_qs, d(3, 4), d(3, 4), {2}, h(19), h(21)}, u"没有所选的星期几"},
      {{u"电脑班"_qs, d(3, 3), d(3, 3), {2}, h(19), h(21)}, u"都是停课日"},
  };
  for (const Bad &b : bad) {
    try {
      plan(b.p, {d(3, 3)});
      // Reached only if plan returned, so a pattern that slips through fails the test instead of
      // passing quietly.
      ADD_FAILURE() << "planned: " << QString::fromUtf16(b.says).toStdString();
    } catch (const EUserError &e) {
      // Only a fragment of the message is checked, so the wording around the quoted dates and
      // times may change without breaking the case.
      EXPECT_TRUE(e.text().contains(QString::fromUtf16(b.says))) << e.text().toStdString();
    }
  }
}

// Each test here runs once per engine, named File and Server at the end of the file. SetUp writes
// the base rows with plain SQL and opens c, and only then sets subjects, since setSubjects needs
// the connection.
class LessonsTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    // The 03-01 to 06-30 period bounds every lesson; the conflict test refuses a lesson on 02-27
    // against it.
    db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,结束日期,总人数) VALUES"
            "('电脑班','2026-03-01','2026-06-30',30),('会计班','2026-03-01','2026-06-30',30)"_qs);
    // 电脑班 gets four students, which the seat warning counts. The roll test reads these numbers:
    // 王五's, beginning 20260320, keeps him off the 03-10 roll, while X-17, not one of the school's
    // numbers, stands on every roll.
    db.exec(u"INSERT INTO 学员基本信息(姓名,编号,参加班次,电话) VALUES"
            "('张三','20260301001','电脑班','111'),('李四','20260301002','电脑班','222'),"
            "('王五','20260320001','电脑班','333'),('赵六','20260301003','会计班','444'),('孙七','X-17','电脑班','555')"_qs);
    // Room 101 has three seats, fewer than 电脑班's four students, so it draws a seat warning; 102
    // with 40 does not.
    db.exec(u"INSERT INTO 教师(姓名) VALUES('王老师'),('李老师');INSERT INTO 教室(名称,座位数) VALUES('101',3),('102',40)"_qs);
    db.open(c);
    setSubjects(c, u"电脑班"_qs, {{u"计算机基础"_qs, 40, u"王老师"_qs, true, 60}, {u"上机"_qs, 20, {}, false, 60}});
    setSubjects(c, u"会计班"_qs, {{u"会计基础"_qs, 40, u"李老师"_qs, true, 60}});
  }
  // The table name is pasted into the SQL, so only the fixed names the tests pass belong here.
  int count(const QString &table) { return db.scalar(u"SELECT count(*) FROM %1"_qs.arg(table)).toInt(); }
  Lesson at(const QString &klass, const QDate &day, QTime from, QTime to, const QString &teacher, const QString &room,
            const QString &subject = {}) {
    // number is left unset; addLessons writes the assigned number back into the caller's list, as
    // first[0].number shows.
    Lesson l;
    l.className = klass;
    l.day = day;
    l.start = from;
    l.end = to;
    l.teacher = teacher;
    l.room = room;
    l.subject = subject;
    return l;
  }
  // An empty result means addLessons accepted the lessons, so a case with a non-empty phrase then
  // fails its contains() check.
  QString refusal(QList<Lesson> l) {
    try {
      addLessons(c, l);
    } catch (const EUserError &e) {
      return e.text();
    }
    return {};
  }
  // Members are built in declaration order, so db exists before SetUp opens c against it.
  TempDb db{GetParam()};
  FixedClock clock{QDateTime(QDate(2026, 3, 20), QTime(9, 0))};
  Connection c;
};

TEST_P(LessonsTest, EveryConflictAndBadLessonIsRefusedWithNothingSaved) {
  QList<Lesson> first = {at(u"会计班"_qs, d(3, 3), h(19), h(21), u"李老师"_qs, u"101"_qs, u"会计基础"_qs)};
  addLessons(c, first);
  // The first lesson in an empty 课程 gets number 1, and later lessons count on from it.
  EXPECT_EQ(first[0].number, 1);
  struct Case {
    QList<Lesson> lessons;
    const char16_t *says;
  };
  // Worked against the booked 会计班 lesson of 03-03 19:00–21:00. 李老师 at 20:00–22:00 overlaps it by
  // an hour, and room 101 at 18:00–19:30 by half an hour. The third case's two lessons clash only
  // with each other, so a batch is checked against itself as well as against what is saved.
  const Case cases[] = {
      {{at(u"电脑班"_qs, d(3, 3), h(20), h(22), u"李老师"_qs, u"102"_qs)},
       u"教师李老师在 2026-03-03（周二）20:00–22:00 已有“会计班”的课（2026-03-03（周二）19:00–21:00 会计基础）"},
      {{at(u"电脑班"_qs, d(3, 3), h(18), h(19, 30), u"王老师"_qs, u"101"_qs)}, u"教室101在"},
      {{at(u"电脑班"_qs, d(3, 10), h(8), h(10), u"王老师"_qs, u"102"_qs),
        at(u"电脑班"_qs, d(3, 10), h(9), h(11), u"王老师"_qs, u"101"_qs)},
       u"已有本班的课"},
      {{at(u"电脑班"_qs, d(2, 27), h(8), h(10), {}, {})}, u"不在班次“电脑班”的日期内（2026-03-01 至 2026-06-30）"},
      {{at(u"电脑班"_qs, d(3, 10), h(10), h(10), {}, {})}, u"结束时间 10:00 不在开始时间 10:00 之后"},
      {{at(u"电脑班"_qs, d(3, 10), h(8), h(10), u"张老师"_qs, {})}, u"教师名单中没有“张老师”"},
      {{at(u"电脑班"_qs, d(3, 10), h(8), h(10), {}, u"201"_qs)}, u"教室名单中没有“201”"},
      {{at(u"电脑班"_qs, d(3, 10), h(8), h(10), {}, {}, u"会计基础"_qs)}, u"没有科目“会计基础”"},
      {{at(u"没有的班"_qs, d(3, 10), h(8), h(10), {}, {})}, u"开班计划中没有班次“没有的班”"},
  };
  for (const Case &k : cases) {
    const QString said = refusal(k.lessons);
    EXPECT_TRUE(said.contains(QString::fromUtf16(k.says))) << said.toStdString();
    // After every refusal 课程 still holds only the first lesson, so a refused batch writes none of
    // its lessons.
    EXPECT_EQ(count(u"课程"_qs), 1) << QString::fromUtf16(k.says).toStdString();
  }
  // Back to back is no overlap; a cancelled lesson frees its teacher and room.
  QList<Lesson> after = {at(u"电脑班"_qs, d(3, 3), h(21), h(22), u"李老师"_qs, u"101"_qs)};
  // It starts at 21:00, exactly when the 19:00–21:00 lesson ends, so it takes 李老师 and 101 without
  // a clash and becomes lesson 2.
  addLessons(c, after);
  // Lesson 1 is cancelled, not deleted. Its row and reason stay, and its teacher and room are
  // freed, so the next lesson gets number 3.
  cancelLesson(c, 1, u"李老师病假"_qs);
  QList<Lesson> instead = {at(u"电脑班"_qs, d(3, 3), h(19), h(21), u"李老师"_qs, u"101"_qs)};
  addLessons(c, instead);
  EXPECT_EQ(instead[0].number, 3);
  const std::optional<Lesson> kept = lesson(c, 1);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->cancelled);
  EXPECT_EQ(kept->reason, u"李老师病假"_qs);
  // Restoring it would book the teacher twice again.
  EXPECT_THROW(restoreLesson(c, 1), EUserError);
  // Moved out of the way, it is fine; moved onto another, refused.
  Lesson moved = *kept;
  // The copy drops its cancellation before the move; 03-05 has no other booking, so changeLesson
  // accepts it.
  moved.cancelled = false;
  moved.reason.clear();
  moved.day = d(3, 5);
  changeLesson(c, moved);
  moved.day = d(3, 3);
  // Back on 03-03 the copy clashes with lesson 3 again, and the refused change leaves the stored
  // day at 03-05.
  EXPECT_THROW(changeLesson(c, moved), EUserError);
  EXPECT_EQ(lesson(c, 1)->day, d(3, 5));
  // The room of three seats is told for a class of four.
  const std::optional<QString> seats = seatsWarning(c, instead[0]);
  ASSERT_TRUE(seats);
  EXPECT_EQ(*seats, u"教室“101”只有 3 个座位，“电脑班”有 4 名学员。"_qs);
  EXPECT_FALSE(seatsWarning(c, at(u"电脑班"_qs, d(3, 3), h(8), h(9), {}, u"102"_qs)));
  // Today's timetable: every class, in time order.
  QStringList today;
  // Lesson 1 has moved to 03-05, so 03-03 holds only lessons 3 and 2, listed by start time.
  // Neither is cancelled, so no 停 follows.
  for (const Lesson &l : lessonsOn(c, d(3, 3)))
    today << l.className + u' ' + l.start.toString(u"HH:mm") + (l.cancelled ? u"停"_qs : QString());
  EXPECT_EQ(today, QStringList({u"电脑班 19:00"_qs, u"电脑班 21:00"_qs}));
}

TEST_P(LessonsTest, ASubjectOrTeacherInUseIsNotTakenAway) {
  QList<Lesson> l = {at(u"电脑班"_qs, d(3, 3), h(19), h(21), {}, {}, u"上机"_qs)};
  // This lesson puts 上机 in use, so a subject list without it is refused, the refusal names the
  // lesson, and both subjects stay.
  addLessons(c, l);
  try {
    setSubjects(c, u"电脑班"_qs, {{u"计算机基础"_qs, 40, u"王老师"_qs, true, 60}});
    ADD_FAILURE() << "a subject in use was taken away";
  } catch (const EUserError &e) {
    EXPECT_TRUE(e.text().contains(u"科目“上机”还在使用：2026-03-03（周二）19:00–21:00 的课"_qs)) << e.text().toStdString();
  }
  EXPECT_EQ(subjects(c, u"电脑班"_qs).size(), 2);
  // A repeated name, a teacher not on the list and a pass mark of 101 are each refused.
  EXPECT_THROW(setSubjects(c, u"电脑班"_qs, {{u"A"_qs}, {u"A"_qs}}), EUserError);
  EXPECT_THROW(setSubjects(c, u"电脑班"_qs, {{u"上机"_qs, 1, u"张老师"_qs}}), EUserError);
  EXPECT_THROW(setSubjects(c, u"电脑班"_qs, {{u"上机"_qs, 1, {}, true, 101}}), EUserError);
  // A change of details keeps the row, in the order given.
  setSubjects(c, u"电脑班"_qs, {{u"上机"_qs, 24, u"李老师"_qs, false, 60}, {u"计算机基础"_qs, 40, u"王老师"_qs, true, 70}});
  const QList<Subject> now = subjects(c, u"电脑班"_qs);
  ASSERT_EQ(now.size(), 2);
  EXPECT_EQ(now[0].name, u"上机"_qs);
  EXPECT_EQ(now[0].hours, 24);
  EXPECT_EQ(now[1].passMark, 70);
}

TEST_P(LessonsTest, WhereATeacherOrRoomIsUsedIsNamed) {
  QList<Lesson> l = {at(u"会计班"_qs, d(3, 3), h(19), h(21), u"王老师"_qs, u"101"_qs, u"会计基础"_qs)};
  addLessons(c, l);
  // 王老师 is used twice, as 计算机基础's teacher from SetUp and by this 会计班 lesson; the subject use is
  // listed first.
  EXPECT_EQ(teacherUses(c, u"王老师"_qs),
            QStringList({u"班次“电脑班”的科目“计算机基础”"_qs, u"班次“会计班” 2026-03-03（周二）19:00–21:00 的课"_qs}));
  EXPECT_EQ(roomUses(c, u"101"_qs), QStringList({u"班次“会计班” 2026-03-03（周二）19:00–21:00 的课"_qs}));
  EXPECT_TRUE(roomUses(c, u"102"_qs).isEmpty());
  EXPECT_TRUE(teacherUses(c, u"张老师"_qs).isEmpty());
  EXPECT_EQ(inUseText(u"教室"_qs, u"101"_qs, roomUses(c, u"101"_qs), u"不能删除"_qs),
            u"教室“101”还在使用：班次“会计班” 2026-03-03（周二）19:00–21:00 的课，不能删除。"_qs);
  const QStringList many = {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs};
  // With four uses the text names the first three and then the total, 等 4 处.
  EXPECT_EQ(inUseText(u"教师"_qs, u"X"_qs, many, u"不能删除"_qs), u"教师“X”还在使用：a、b、c 等 4 处，不能删除。"_qs);
}

TEST_P(LessonsTest, ARollIsMarkedReopenedAndMarkedByASecondDesk) {
  // Two 电脑班 lessons on either side of 王五's 03-20.
  QList<Lesson> l = {at(u"电脑班"_qs, d(3, 10), h(19), h(21), {}, {}), at(u"电脑班"_qs, d(3, 24), h(19), h(21), {}, {})};
  addLessons(c, l);
  // names renders the roll as name:mark, with an empty mark text for a student not yet marked.
  auto names = [&](qint64 n) {
    QStringList out;
    for (const RollRow &r : roll(c, n))
      out << r.name + u':' + markText(r.mark);
    return out;
  };
  // 王五 joined on 03-20: not on the roll of 03-10, on that of 03-24; 孙七's
  // number is not one of ours and stands on both.
  EXPECT_EQ(names(l[0].number), QStringList({u"张三:"_qs, u"李四:"_qs, u"孙七:"_qs}));
  EXPECT_EQ(names(l[1].number), QStringList({u"张三:"_qs, u"李四:"_qs, u"王五:"_qs, u"孙七:"_qs}));

  // The last argument is the mark this desk last saw; None says 李四 had no mark yet.
  EXPECT_TRUE(mark(c, l[0].number, u"20260301002"_qs, Mark::Late, u"堵车"_qs, Mark::None).saved);
  // markRest marks each unmarked student on the roll 到 and returns how many. 张三 and 孙七 make 2, and
  // a second call finds nobody left and returns 0.
  EXPECT_EQ(markRest(c, l[0].number), 2);
  EXPECT_EQ(names(l[0].number), QStringList({u"张三:到"_qs, u"李四:迟到"_qs, u"孙七:到"_qs}));
  EXPECT_EQ(markRest(c, l[0].number), 0);

  // A second desk changed 张三 meanwhile: this desk, which saw 到, is told.
  Connection other;
  // A second connection to the same database, standing for another desk.
  db.open(other);
  // Both desks saw 到 from markRest; other writes first, so its 请假 is saved.
  EXPECT_TRUE(mark(other, l[0].number, u"20260301001"_qs, Mark::Leave, {}, Mark::Present).saved);
  // This desk still claims to have seen 到, but the row now holds 请假. The mark is not saved, and
  // late.now reports what is there.
  const MarkResult late = mark(c, l[0].number, u"20260301001"_qs, Mark::Absent, {}, Mark::Present);
  EXPECT_FALSE(late.saved);
  EXPECT_EQ(late.now.mark, Mark::Leave);
  // Both marked a student nobody had marked: the first stands.
  EXPECT_TRUE(mark(other, l[1].number, u"20260320001"_qs, Mark::Present, {}, Mark::None).saved);
  EXPECT_FALSE(mark(c, l[1].number, u"20260320001"_qs, Mark::Absent, {}, Mark::None).saved);
  EXPECT_EQ(db.scalar(u"SELECT 状态 FROM 考勤 WHERE 编号='20260320001'"_qs).toString(), u"到"_qs);

  // 李四 moves to 会计班: the old lesson keeps the mark and the name.
  db.exec(u"UPDATE 学员基本信息 SET 参加班次='会计班' WHERE 编号='20260301002'"_qs);
  EXPECT_EQ(names(l[0].number), QStringList({u"张三:请假"_qs, u"李四:迟到"_qs, u"孙七:到"_qs}));
  EXPECT_EQ(names(l[1].number), QStringList({u"张三:"_qs, u"王五:到"_qs, u"孙七:"_qs}));
}

TEST_P(LessonsTest, AChangeToARollAfterItsDayIsRecorded) {
  // One lesson long past, one today (by the machine's own calendar, which
  // the record keeps).
  const QDate today = QDate::currentDate();
  db.exec(u"UPDATE 开班计划 SET 开始时间='2020-01-01', 结束日期='2099-12-31' WHERE 班次名称='电脑班'"_qs);
  QList<Lesson> l = {at(u"电脑班"_qs, today.addDays(-3), h(8), h(9), {}, {}), at(u"电脑班"_qs, today, h(0), h(0, 1), {}, {})};
  addLessons(c, l);
  Audit::watch(c, u"qt"_qs, u"小张"_qs);
  // The log is emptied after recording starts, so the counts below see only these marks.
  const QString log = db.table(u"操作日志"_qs);
  db.exec(u"DELETE FROM %1"_qs.arg(log));
  // Marking today's lesson leaves no 考勤 record.
  mark(c, l[1].number, u"20260301001"_qs, Mark::Present, {}, Mark::None);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM %1 WHERE 表名='考勤'"_qs.arg(log)).toInt(), 0);
  // On the past lesson, the first mark is recorded as 新增, keyed by lesson and student number, and
  // the correction from 到 to 缺勤 with 补记 as a second row.
  mark(c, l[0].number, u"20260301001"_qs, Mark::Present, {}, Mark::None);
  mark(c, l[0].number, u"20260301001"_qs, Mark::Absent, u"补记"_qs, Mark::Present);
  // coalesce turns an insert's missing before-value into '', which is why the first row shows two
  // bars together after the key.
  const QStringList rows = db.list(u"SELECT 操作||'|'||键||'|'||coalesce(修改前,'')||'|'||修改后 FROM %1 WHERE 表名='考勤' ORDER BY %2"_qs
                                       .arg(log, db.key()));
  ASSERT_EQ(rows.size(), 2) << rows.join(u'\n').toStdString();
  EXPECT_TRUE(rows[0].startsWith(u"新增|%1/20260301001||"_qs.arg(l[0].number))) << rows[0].toStdString();
  EXPECT_TRUE(rows[1].contains(u"\"到\""_qs) && rows[1].contains(u"\"缺勤\""_qs) && rows[1].contains(u"补记"_qs))
      << rows[1].toStdString();
  Audit::unwatch(c);
}

TEST_P(LessonsTest, TheFiguresAgreeWithSqlWrittenApart) {
  QList<Lesson> l;
  for (int day : {3, 5, 10, 12, 17})
    l << at(u"电脑班"_qs, d(3, day), h(19), h(21), {}, {});
  l << at(u"电脑班"_qs, d(4, 2), h(19), h(21), {}, {});
  addLessons(c, l);
  // 张三: 到 缺 缺 缺 到 | 缺 ; 李四: 缺 缺 迟 请 缺 | 到 ; 孙七: 到 … 到.
  const char *marks[3][6] = {{"到", "缺勤", "缺勤", "缺勤", "到", "缺勤"},
                             {"缺勤", "缺勤", "迟到", "请假", "缺勤", "到"},
                             {"到", "到", "到", "到", "到", "到"}};
  const QString who[3] = {u"20260301001"_qs, u"20260301002"_qs, u"X-17"_qs};
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < 6; ++i)
      mark(c, l[i].number, who[s], markFrom(QString::fromUtf8(marks[s][i])), {}, Mark::None);
  cancelLesson(c, l[5].number, u"停电"_qs); // its marks leave the figures

  const ClassSheet sheet = classSheet(c, u"电脑班"_qs);
  // The cancelled April lesson is left off the sheet.
  EXPECT_EQ(sheet.lessons.size(), 5);
  for (int i = 0; i < sheet.students.size(); ++i) {
    const QString number = sheet.students[i].number;
    // Computed apart as 到 plus 迟到 over all marks on held lessons of the class.
    const double expected = db.scalar(
        u"SELECT 1.0 * sum(CASE WHEN k.状态 IN ('到','迟到') THEN 1 ELSE 0 END) / count(*) FROM 考勤 k "
        "JOIN 课程 l ON l.课号 = k.课号 WHERE k.编号 = '%1' AND l.班次名称 = '电脑班' AND coalesce(l.停课, 0) = 0"_qs.arg(number))
                                .toDouble();
    // 王五 has no marks, so his SQL count is zero and no rate is compared.
    if (sheet.rates[i].marked())
      EXPECT_NEAR(sheet.rates[i].rate(), expected, 1e-9) << number.toStdString();
  }
  // 王五 (joined after most lessons, no mark) is on the sheet with no rate.
  EXPECT_EQ(sheet.students.size(), 4);

  QStringList runs;
  for (const Absentee &a : consecutiveAbsences(c, 2))
    runs << a.name + u':' + QString::number(a.run) + u':' + a.last.toString(u"MM-dd") + u':' + a.phone;
  // 张三 is absent on 03-05, 03-10 and 03-12, a run of 3; his April 缺勤 does not count, since that
  // lesson is cancelled. 李四's run of 2 ends 03-05, and his 迟到 on 03-10 breaks it. Nobody reaches
  // 4.
  EXPECT_EQ(runs, QStringList({u"张三:3:03-12:111"_qs, u"李四:2:03-05:222"_qs}));
  EXPECT_EQ(consecutiveAbsences(c, 4).size(), 0);

  const QList<Rate> months = monthlyRates(c, 2026);
  // Index 2 is March: three students marked on five held lessons gives 15.
  EXPECT_EQ(months[2].marked(), 15);
  EXPECT_EQ(months[2].present + months[2].late,
            db.scalar(u"SELECT count(*) FROM 考勤 k JOIN 课程 l ON l.课号 = k.课号 WHERE k.状态 IN ('到','迟到') "
                      "AND l.日期 BETWEEN '2026-03-01' AND '2026-03-31' AND coalesce(l.停课, 0) = 0"_qs)
                .toInt());
  EXPECT_EQ(months[3].marked(), 0); // April's one lesson was cancelled

  QStringList history;
  // The history keeps the cancelled April lesson and its 到, unlike the figures above.
  for (const StudentLesson &s : studentLessons(c, u"20260301002"_qs))
    history << s.lesson.day.toString(u"MM-dd") + markText(s.mark);
  EXPECT_EQ(history, QStringList({u"03-03缺勤"_qs, u"03-05缺勤"_qs, u"03-10迟到"_qs, u"03-12请假"_qs, u"03-17缺勤"_qs,
                                  u"04-02到"_qs}));
}

// The teaching tables travel with the rest: a file's lessons, subjects and
// marks moved onto a server and back as the tool and a backup do, every row
// alike; and the arranging goes into the record.
TEST_P(LessonsTest, LessonsAndMarksGoWhereTheSchoolsDataGoes) {
  Audit::watch(c, u"admin"_qs, u"王校长"_qs);
  QList<Lesson> l = {at(u"电脑班"_qs, d(3, 10), h(19), h(21), u"王老师"_qs, u"101"_qs, u"上机"_qs)};
  addLessons(c, l);
  mark(c, l[0].number, u"20260301001"_qs, Mark::Late, u"堵车"_qs, Mark::None);
  // This row goes in by SQL while recording is on; the query below keeps only 课程 rows.
  db.exec(u"INSERT INTO 停课日(日期,原因) VALUES('2026-05-01','劳动节')"_qs);
  EXPECT_EQ(db.list(u"SELECT 操作||'|'||表名||'|'||键 FROM %1 WHERE 表名 = '课程' "
                    "ORDER BY %2"_qs.arg(db.table(u"操作日志"_qs), db.key())),
            QStringList({u"新增|课程|1"_qs}));
  Audit::unwatch(c);
  // Dumps every column of each teaching table as text, with NULL shown as '-', joined by '|' and
  // ordered by the first column, so dumps from both engines can be compared line for line.
  auto rows = [](Connection &conn) {
    QStringList out;
    for (const QString &table : {u"课程科目"_qs, u"教师"_qs, u"教室"_qs, u"停课日"_qs, u"课程"_qs, u"考勤"_qs}) {
      QStringList cols;
      for (const auto &col : conn.tableColumns(table))
        cols << u"coalesce(CAST(%1 AS TEXT),'-')"_qs.arg(Connection::quoted(col.first));
      Statement s(conn, u"SELECT %1 FROM %2 ORDER BY 1"_qs.arg(cols.join(u"||'|'||"_qs), conn.baseTable(table)));
      while (s.step())
        out << table + u':' + s.column(0).toString();
    }
    return out;
  };
  const QStringList before = rows(c);
  // 课程科目 has 3 rows, two for 电脑班 and one for 会计班; 教师 2; 教室 2; and 停课日, 课程 and 考勤 one each.
  EXPECT_EQ(before.size(), 3 + 2 + 2 + 1 + 1 + 1);
  // Onto the other engine and back.
  const QString file = db.dir.filePath(u"copy.mdb"_qs);
  TempDb server{Engine::PostgreSQL};
  Connection there, again;
  // Either way the rows go to the other engine and then back to a fresh copy on this one, and they
  // are checked at each stop.
  if (GetParam() == Engine::SQLite) {
    server.open(there);
    Transfer::fileToServer(db.path, there, false);
    EXPECT_EQ(rows(there), before);
    Transfer::serverToFile(there, file);
    Schema::openAndCheck(again, file);
  } else {
    Transfer::serverToFile(c, file);
    Schema::openAndCheck(there, file);
    EXPECT_EQ(rows(there), before);
    server.open(again);
    Transfer::fileToServer(file, again, false);
  }
  EXPECT_EQ(rows(again), before);
}

// A cancelled lesson keeps its marks and takes no more; a role that may
// not take a roll is refused before anything is written.
TEST_P(LessonsTest, ACancelledLessonOrARoleWithoutTheRightMarksNothing) {
  QList<Lesson> l = {at(u"电脑班"_qs, d(3, 10), h(19), h(21), {}, {})};
  addLessons(c, l);
  mark(c, l[0].number, u"20260301001"_qs, Mark::Present, {}, Mark::None);
  cancelLesson(c, l[0].number, u"停电"_qs);
  auto refusal = [&](const std::function<void()> &f) {
    try {
      f();
    } catch (const EUserError &e) {
      return e.text();
    }
    return QString();
  };
  EXPECT_TRUE(refusal([&] { mark(c, l[0].number, u"20260301002"_qs, Mark::Absent, {}, Mark::None); })
                  .contains(u"已停课（停电），不能点名"_qs));
  EXPECT_TRUE(refusal([&] { markRest(c, l[0].number); }).contains(u"不能点名"_qs));
  // Neither refusal wrote anything, leaving only the mark from before the cancellation.
  EXPECT_EQ(count(u"考勤"_qs), 1);

  restoreLesson(c, l[0].number);
  Operators::setCurrent(Operators::Operator{u"cw"_qs, u"钱会计"_qs, Operators::Role::Finance, false, 0, {}});
  const QString said = refusal([&] { markRest(c, l[0].number); });
  // Cleared straight after the call, so the finance role does not carry into later checks or
  // tests.
  Operators::setCurrent(std::nullopt);
  EXPECT_EQ(said, Operators::refusal(Operators::Action::TakeRoll));
  EXPECT_EQ(count(u"考勤"_qs), 1);
}

// The counts the figures read are kept by the engine. Worked out here from
// the marks themselves: each lesson's marks by kind, and each student's
// longest run of 缺勤 in each class over its held lessons in order (of two
// as long, the later), with the day it ended.
QStringList listOf(Connection &c, const QString &sql) {
  // Every row's first column, as text, in the order the query gives.
  Statement s(c, sql);
  QStringList out;
  while (s.step())
    out << s.column(0).toString();
  return out;
}

void expectKeptCountsAgree(Connection &c, const std::string &when) {
  // Per lesson number, tallies of 到, 迟到, 请假 and 缺勤 in that order, taken from every mark, cancelled
  // lessons included. resize(4) zero-fills a lesson's list the first time it is seen.
  QMap<qint64, QList<int>> counts;
  const QStringList kinds = {u"到"_qs, u"迟到"_qs, u"请假"_qs, u"缺勤"_qs};
  {
    Statement s(c, u"SELECT 课号, 状态 FROM %1"_qs.arg(c.baseTable(u"考勤"_qs)));
    while (s.step()) {
      QList<int> &n = counts[s.column(0).toLongLong()];
      n.resize(4);
      if (kinds.contains(s.column(1).toString()))
        ++n[kinds.indexOf(s.column(1).toString())];
    }
  }
  QMap<qint64, QList<int>> kept;
  {
    Statement s(c, u"SELECT 课号, 到, 迟到, 请假, 缺勤 FROM %1"_qs.arg(c.baseTable(u"出勤汇总"_qs)));
    while (s.step()) {
      const QList<int> n = {s.column(1).toInt(), s.column(2).toInt(), s.column(3).toInt(), s.column(4).toInt()};
      // All-zero rows are skipped here and all-zero recounts are erased below, so a lesson without
      // counted marks matches whether or not a zero row is kept for it.
      if (n != QList<int>(4, 0))
        kept.insert(s.column(0).toLongLong(), n);
    }
  }
  for (auto it = counts.begin(); it != counts.end();)
    it = *it == QList<int>(4, 0) ? counts.erase(it) : std::next(it);
  EXPECT_EQ(kept, counts) << when;

  struct Held {
    QString number, klass, day, start;
    qint64 lesson;
    bool absent;
  };
  QList<Held> held;
  {
    // Only held lessons count, with coalesce treating a NULL 停课 as held. The class is the
    // lesson's, so a lesson moved to another class by SQL takes its marks with it.
    Statement s(c, u"SELECT k.编号, l.班次名称, l.日期, l.开始, l.课号, k.状态 FROM %1 k JOIN %2 l ON l.课号 = k.课号 "
                   "WHERE coalesce(l.停课, 0) = 0"_qs.arg(c.baseTable(u"考勤"_qs), c.baseTable(u"课程"_qs)));
    while (s.step())
      held << Held{s.column(0).toString(), s.column(1).toString(), s.column(2).toString(), s.column(3).toString(),
                   s.column(4).toLongLong(), s.column(5).toString() == u"缺勤"};
  }
  // Sorting by student, class, then day and start as stored text, with the lesson number breaking
  // ties, puts each student's lessons in a class in held order.
  std::sort(held.begin(), held.end(), [](const Held &a, const Held &b) {
    return std::tie(a.number, a.klass, a.day, a.start, a.lesson) < std::tie(b.number, b.klass, b.day, b.start, b.lesson);
  });
  QStringList runs;
  for (int i = 0; i < held.size();) {
    int run = 0, best = 0;
    QString last;
    int j = i;
    // run resets on any mark other than 缺勤, and >= lets a later run of equal length replace the
    // earlier one. Worked: 缺勤 03-03, 缺勤 03-05, 到 03-10, 缺勤 03-12, 缺勤 03-17 gives best 2 and last
    // 03-17.
    for (; j < held.size() && held[j].number == held[i].number && held[j].klass == held[i].klass; ++j) {
      run = held[j].absent ? run + 1 : 0;
      if (run && run >= best) {
        best = run;
        last = held[j].day;
      }
    }
    // A group with no 缺勤 gives no entry, matching the 最长 > 0 filter below.
    if (best)
      runs << u"%1/%2/%3/%4"_qs.arg(held[i].number, held[i].klass).arg(best).arg(last);
    i = j;
  }
  QStringList have = listOf(c, u"SELECT 编号 || '/' || 班次名称 || '/' || 最长 || '/' || 最后日期 FROM %1 WHERE 最长 > 0"_qs.arg(
                                  c.baseTable(u"缺勤连续"_qs)));
  std::sort(have.begin(), have.end());
  std::sort(runs.begin(), runs.end());
  // Both sides are sorted and joined, so a difference prints as two readable lines.
  EXPECT_EQ(have.join(u' ').toStdString(), runs.join(u' ').toStdString()) << when;
}

// Whatever happens to the marks and the lessons, by the program or by
// anyone's SQL, the kept counts follow: a random day at the front desk.
TEST_P(LessonsTest, TheKeptCountsFollowEveryChange) {
  QList<Lesson> l;
  for (int day : {3, 5, 10, 12, 17, 19, 24, 26})
    l << at(u"电脑班"_qs, d(3, day), h(19), h(21), {}, {});
  for (int day : {4, 11, 18})
    l << at(u"会计班"_qs, d(3, day), h(9), h(11), {}, {});
  addLessons(c, l);
  // Three 电脑班 numbers and 会计班's 20260301003.
  const QStringList who = {u"20260301001"_qs, u"20260301002"_qs, u"X-17"_qs, u"20260301003"_qs};
  // The fixed seed gives the same 150 steps on every run, so a failing step can be replayed.
  std::mt19937 random(20261213);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  // 缺勤 fills three of the six slots, so runs build up for the run counts to follow.
  const Mark marks[] = {Mark::Present, Mark::Late, Mark::Leave, Mark::Absent, Mark::Absent, Mark::Absent};
  for (int step = 0; step < 150; ++step) {
    Lesson &lesson = l[pick(int(l.size()))];
    // Of 20 outcomes, 12 mark a student. Rest, cancel, restore and move take one each, and the
    // last four bypass the program with SQL.
    const int what = pick(20);
    std::string did;
    try {
      if (what < 12) {
        const QString number = who[pick(int(who.size()))];
        Mark seen = Mark::None;
        // The mark last seen is read from the roll, so the stale-mark check passes; a student not
        // on this roll stays at None.
        for (const RollRow &r : roll(c, lesson.number))
          if (r.number == number)
            seen = r.mark;
        // did is set before each call, so the label names the step even when the call throws.
        did = "mark";
        mark(c, lesson.number, number, marks[pick(6)], {}, seen);
      } else if (what == 12) {
        did = "rest";
        markRest(c, lesson.number);
      } else if (what == 13) {
        did = "cancel";
        cancelLesson(c, lesson.number, u"停电"_qs);
      } else if (what == 14) {
        did = "restore";
        restoreLesson(c, lesson.number);
      } else if (what == 15) {
        // Moved to another day of March, before or after its neighbours.
        did = "move";
        Lesson moved = lesson;
        // Lands on a day from 03-02 to 03-29.
        moved.day = d(3, 2 + pick(28));
        changeLesson(c, moved);
        // The local copy changes only after changeLesson returns; a refused move throws first.
        lesson = moved;
      } else if (what == 16) {
        did = "sql delete mark";
        db.exec(u"DELETE FROM %1 WHERE 课号 = %2 AND 编号 = '%3'"_qs.arg(db.table(u"考勤"_qs)).arg(lesson.number).arg(
            who[pick(int(who.size()))]));
      } else if (what == 17) {
        did = "sql change mark";
        db.exec(u"UPDATE %1 SET 状态 = '缺勤' WHERE 课号 = %2"_qs.arg(db.table(u"考勤"_qs)).arg(lesson.number));
      } else if (what == 18) {
        did = "sql other class";
        db.exec(u"UPDATE %1 SET 班次名称 = CASE 班次名称 WHEN '电脑班' THEN '会计班' ELSE '电脑班' END WHERE 课号 = %2"_qs
                    .arg(db.table(u"课程"_qs))
                    .arg(lesson.number));
        // The local copy follows the class swap, so a later move carries the lesson's new class.
        lesson.className = lesson.className == u"电脑班" ? u"会计班"_qs : u"电脑班"_qs;
      } else {
        did = "sql delete lesson";
        db.exec(u"DELETE FROM %1 WHERE 课号 = %2"_qs.arg(db.table(u"课程"_qs)).arg(lesson.number));
      }
    } catch (const EUserError &) {
      // Refused (a cancelled lesson, a day outside the class): nothing changed.
    }
    // Checked after every step, refused or not. Stopping at the first failure keeps the label on
    // the change that broke the counts.
    expectKeptCountsAgree(c, "step " + std::to_string(step) + ": " + did);
    if (HasFailure())
      return;
  }
  // A whole school copied onto the other engine and back keeps them too.
  const QString file = db.dir.filePath(u"copy.mdb"_qs);
  TempDb server{Engine::PostgreSQL};
  Connection there, again;
  if (GetParam() == Engine::SQLite) {
    server.open(there);
    Transfer::fileToServer(db.path, there, false);
    expectKeptCountsAgree(there, "on a server");
  } else {
    Transfer::serverToFile(c, file);
    Schema::openAndCheck(again, file);
    expectKeptCountsAgree(again, "in a file");
  }
}

// A school whose marks were taken by the version before the counts were
// kept gets them, counted from its marks, the first time it is opened.
TEST_P(LessonsTest, AnEarlierVersionsMarksAreCountedWhenItIsOpened) {
  QList<Lesson> l;
  for (int day : {3, 5, 10})
    l << at(u"电脑班"_qs, d(3, day), h(19), h(21), {}, {});
  addLessons(c, l);
  // 张三 is absent on all three lessons: one run of 3.
  for (const Lesson &lesson : l)
    mark(c, lesson.number, u"20260301001"_qs, Mark::Absent, {}, Mark::None);
  // On 03-05 the other students on that roll get 到.
  markRest(c, l[1].number);
  c.close();
  Connection again;
  if (GetParam() == Engine::SQLite) {
    // Drops the kept counts and what fills them. openAndCheck must then rebuild them from the
    // marks.
    db.exec(u"DROP TABLE 出勤汇总; DROP TABLE 缺勤连续; DROP TRIGGER 考勤_汇总_增; DROP TRIGGER 课程_汇总_改"_qs);
    Schema::openAndCheck(again, db.path);
  } else {
    // CASCADE also drops the triggers that depend on the two functions.
    db.exec(u"DROP TABLE tessaly.\"出勤汇总\", tessaly.\"缺勤连续\"; DROP FUNCTION tessaly.marks_summed() CASCADE; "
            "DROP FUNCTION tessaly.lessons_summed() CASCADE"_qs);
    Schema::openServerAndCheck(again, db.conninfo);
  }
  EXPECT_EQ(consecutiveAbsences(again, 3).size(), 1);
  expectKeptCountsAgree(again, "opened again");
  // And kept from then on.
  mark(again, l[1].number, u"20260301002"_qs, Mark::Absent, {}, Mark::Present);
  expectKeptCountsAgree(again, "marked after");
}

// Two desks mark one student absent on two lessons at the same moment: the
// second desk's count waits for the first's mark, so the run is 2, not 1.
TEST(KeptCountsOnAServer, TwoDesksMarkingOneStudentAtOnceCountBothMarks) {
  TempDb db{Engine::PostgreSQL};
  db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,结束日期,总人数) VALUES('电脑班','2026-03-01','2026-06-30',30);"
          "INSERT INTO 学员基本信息(姓名,编号,参加班次) VALUES('张三','20260301001','电脑班')"_qs);
  Connection one, two;
  db.open(one);
  db.open(two);
  QList<Lesson> l;
  for (int day : {3, 5}) {
    Lesson lesson;
    lesson.className = u"电脑班"_qs;
    lesson.day = d(3, day);
    lesson.start = h(19);
    lesson.end = h(21);
    l << lesson;
  }
  addLessons(one, l);
  {
    // one's transaction holds its mark uncommitted while two marks the other lesson.
    Transaction tx(one);
    mark(one, l[0].number, u"20260301001"_qs, Mark::Absent, {}, Mark::None);
    QString refused;
    std::thread other([&] {
      try {
        mark(two, l[1].number, u"20260301001"_qs, Mark::Absent, {}, Mark::None);
      } catch (const EDatabaseError &e) {
        refused = e.message();
      }
    });
    QThread::msleep(300); // the other desk is waiting by now
    // Committing lets two go on, and join orders the thread's write to refused before the check.
    tx.commit();
    other.join();
    EXPECT_EQ(refused, QString());
  }
  const QList<Absentee> runs = consecutiveAbsences(one, 1);
  ASSERT_EQ(runs.size(), 1);
  // Both marks count: 缺勤 on 03-03 and 03-05 make one run of 2 ending 03-05.
  EXPECT_EQ(runs[0].run, 2);
  EXPECT_EQ(runs[0].last, d(3, 5));
}

// The names File and Server label the two instances of every LessonsTest test.
INSTANTIATE_TEST_SUITE_P(Engines, LessonsTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

} // namespace
