// Scores and who completes a class, on the file and on a server: results
// typed as staff type them and refused in place, the 补考 beside the first
// try with the better counting, the record of each change, and the verdicts
// of a table of students against their attendance, scores and fees.
#include "data/audit.h"
#include "data/operators.h"
#include "data/payments.h"
#include "teaching/certificates.h"
#include "teaching/scores.h"
#include "testsupport.h"

#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace Teaching;

TEST(Scores, WhatIsTypedIsReadOrRefusedWithTheReason) {
  struct Case {
    const char16_t *typed;
    Grading g;
    const char16_t *stored; // nullptr: refused
  };
  const Case cases[] = {
      {u"85.5", Grading::Points, u"85.5"}, {u" 100 ", Grading::Points, u"100"}, {u"0", Grading::Points, u"0"},
      {u"60.0", Grading::Points, u"60"},   {u"缺考", Grading::Points, u"缺考"}, {u"", Grading::Points, u""},
      {u"100.5", Grading::Points, nullptr}, {u"101", Grading::Points, nullptr}, {u"-1", Grading::Points, nullptr},
      {u"85.55", Grading::Points, nullptr}, {u"八十", Grading::Points, nullptr}, {u"8O", Grading::Points, nullptr},
      {u"合格", Grading::Points, nullptr}, {u"1e2", Grading::Points, nullptr},  {u"合格", Grading::PassFail, u"合格"},
      {u"不合格", Grading::PassFail, u"不合格"}, {u"90", Grading::PassFail, nullptr}, {u"缺考", Grading::PassFail, u"缺考"},
  };
  for (const Case &c : cases) {
    QString why;
    const std::optional<Result> r = parseResult(QString::fromUtf16(c.typed), c.g, &why);
    const std::string label = QString::fromUtf16(c.typed).toStdString();
    if (!c.stored) {
      EXPECT_FALSE(r) << label;
      EXPECT_FALSE(why.isEmpty()) << label;
    } else {
      ASSERT_TRUE(r) << label;
      EXPECT_EQ(r->text(), QString::fromUtf16(c.stored)) << label;
    }
  }
  // The better of the first try and the 补考 counts.
  auto points = [](int tenths) { return Result{Result::Points, tenths}; };
  auto counted = [](Result first, Result makeUp) { return SubjectResult{first, makeUp}.counted(60).text(); };
  const Result absent{Result::Absent, 0}, fail{Result::Fail, 0}, pass{Result::Pass, 0};
  EXPECT_EQ(counted(points(580), points(650)), u"65"_qs);
  EXPECT_EQ(counted(points(720), points(610)), u"72"_qs);
  EXPECT_EQ(counted(absent, points(700)), u"70"_qs);
  EXPECT_EQ(counted(points(300), absent), u"30"_qs);
  const SubjectResult passedSecond{fail, pass}, justUnder{points(599), {}};
  EXPECT_TRUE(passedSecond.passed(60));
  EXPECT_FALSE(justUnder.passed(60));
}

class ScoresTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,结束日期,培训费,资料费,总人数) VALUES('会计班','2026-03-01','2026-06-30',1000,0,30)"_qs);
    db.exec(u"INSERT INTO 学员基本信息(姓名,编号,参加班次,电话) VALUES"
            "('张三','20260301001','会计班','1'),('李四','20260301002','会计班','2'),('王五','20260301003','会计班','3'),"
            "('赵六','20260301004','会计班','4'),('孙七','20260301005','会计班','5')"_qs);
    db.open(c);
    setSubjects(c, u"会计班"_qs,
                {{u"会计基础"_qs, 40, {}, true, 60}, {u"职业道德"_qs, 8, {}, true, 60}, {u"上机"_qs, 20, {}, false, 60}});
    setGrading(c, u"会计班"_qs, u"职业道德"_qs, Grading::PassFail);
  }
  Result typed(const QString &s, Grading g = Grading::Points) { return *parseResult(s, g, nullptr); }
  void score(const QString &number, const QString &subject, const QString &s, bool makeUp = false) {
    setResult(c, u"会计班"_qs, subject, number, makeUp,
              typed(s, subject == u"职业道德" ? Grading::PassFail : Grading::Points));
  }
  TempDb db{GetParam()};
  FixedClock clock{QDateTime(QDate(2026, 6, 20), QTime(9, 0))};
  Connection c;
};

TEST_P(ScoresTest, AResultIsStoredOnlyWhereItBelongsAndEachChangeIsRecorded) {
  const QString n = u"20260301001"_qs;
  struct Bad {
    std::function<void()> f;
    const char16_t *says;
  };
  const Bad bad[] = {
      {[&] { setResult(c, u"会计班"_qs, u"上机"_qs, n, false, typed(u"80"_qs)); }, u"不考试"},
      {[&] { setResult(c, u"会计班"_qs, u"美术"_qs, n, false, typed(u"80"_qs)); }, u"没有科目“美术”"},
      {[&] { setResult(c, u"会计班"_qs, u"职业道德"_qs, n, false, typed(u"80"_qs)); }, u"只记“合格”或“不合格”"},
      {[&] { setResult(c, u"会计班"_qs, u"会计基础"_qs, n, false, typed(u"合格"_qs, Grading::PassFail)); }, u"记分数"},
      {[&] { setResult(c, u"会计班"_qs, u"会计基础"_qs, n, true, typed(u"80"_qs)); }, u"不能记补考"},
      {[&] { setResult(c, u"会计班"_qs, u"会计基础"_qs, u"999"_qs, false, typed(u"80"_qs)); }, u"没有编号为 999"},
      {[&] { setResult(c, u"会计班"_qs, u"会计基础"_qs, n, false, Result{Result::Points, 1001}); }, u"0 到 100"},
  };
  for (const Bad &b : bad)
    EXPECT_TRUE(refusalOf(b.f).contains(QString::fromUtf16(b.says))) << refusalOf(b.f).toStdString();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 成绩"_qs).toInt(), 0);

  // 财务 reads; 前台 types.
  Operators::setCurrent(Operators::Operator{u"cw"_qs, u"钱会计"_qs, Operators::Role::Finance, false, 0, {}});
  EXPECT_EQ(refusalOf([&] { score(n, u"会计基础"_qs, u"80"_qs); }), Operators::refusal(Operators::Action::EnterScores));
  Operators::setCurrent(Operators::Operator{u"qt"_qs, u"小张"_qs, Operators::Role::Desk, false, 0, {}});
  Audit::watch(c, u"qt"_qs, u"小张"_qs);
  score(n, u"会计基础"_qs, u"58"_qs);
  score(n, u"会计基础"_qs, u"58"_qs); // the same again changes nothing
  score(n, u"会计基础"_qs, u"65.5"_qs, true);
  score(n, u"会计基础"_qs, u"66"_qs, true);
  EXPECT_TRUE(refusalOf([&] { score(n, u"会计基础"_qs, {}); }).contains(u"先清除补考"_qs));
  Audit::unwatch(c);
  Operators::setCurrent(std::nullopt);
  EXPECT_EQ(db.list(u"SELECT 操作 || '|' || 表名 || '|' || 键 FROM %1 WHERE 表名 = '成绩' ORDER BY %2"_qs.arg(
                db.table(u"操作日志"_qs), db.key())),
            QStringList({u"新增|成绩|20260301001"_qs, u"新增|成绩|20260301001"_qs, u"修改|成绩|20260301001"_qs}));

  // Scores once typed keep their subject and its grading.
  QList<Subject> changed = subjects(c, u"会计班"_qs);
  changed[0].passFail = true;
  EXPECT_TRUE(refusalOf([&] { setSubjects(c, u"会计班"_qs, changed); }).contains(u"不能再改评分方式"_qs));
  EXPECT_TRUE(refusalOf([&] { setGrading(c, u"会计班"_qs, u"会计基础"_qs, Grading::PassFail); }).contains(u"不能再改评分方式"_qs));
  changed = subjects(c, u"会计班"_qs);
  changed.removeFirst();
  EXPECT_TRUE(refusalOf([&] { setSubjects(c, u"会计班"_qs, changed); }).contains(u"已有 2 个成绩，不能删除"_qs));
  EXPECT_EQ(gradingOf(c, u"会计班"_qs, u"会计基础"_qs), Grading::Points);
  EXPECT_EQ(gradingOf(c, u"会计班"_qs, u"职业道德"_qs), Grading::PassFail); // one without scores may change

  const ScoreSheet sheet = scoreSheet(c, u"会计班"_qs);
  ASSERT_EQ(sheet.subjects.size(), 2); // 上机 has no exam
  EXPECT_EQ(sheet.students.size(), 5);
  EXPECT_EQ(sheet.results[0][0].first.text(), u"58"_qs);
  EXPECT_EQ(sheet.results[0][0].makeUp.text(), u"66"_qs);
  EXPECT_TRUE(sheet.results[0][0].passed(60));
}

// Each student's verdict, against the rules and what is known of them.
TEST_P(ScoresTest, TheVerdictsSayWhoCompletesAndWhyNot) {
  QList<Lesson> l;
  for (int day : {3, 5, 10, 12}) {
    Lesson lesson;
    lesson.className = u"会计班"_qs;
    lesson.day = QDate(2026, 3, day);
    lesson.start = QTime(19, 0);
    lesson.end = QTime(21, 0);
    l << lesson;
  }
  addLessons(c, l);
  struct Student {
    const char16_t *number;
    const char *marks;            // a letter a lesson: d 到, c 迟到, q 请假, a 缺勤
    const char16_t *accounting, *makeUp, *ethics;
    int paid;                     // 培训费 paid of 1000
    const char16_t *verdict;
  };
  const Student table[] = {
      {u"20260301001", "dddc", u"90", nullptr, u"合格", 1000, u"可结业"},
      {u"20260301002", "ddda", u"75", nullptr, u"合格", 1000, u"出勤率 75%（缺勤 1 次）"},
      {u"20260301003", "dddd", u"58", nullptr, u"合格", 1000, u"会计基础 58 分"},
      {u"20260301004", "dddd", u"50", u"61", u"合格", 800, u"欠培训费 200.00 元"},
      {u"20260301005", "qaaa", nullptr, nullptr, u"缺考", 1000, u"出勤率 0%（缺勤 3 次）；会计基础 没有成绩；职业道德 缺考"},
  };
  for (const Student &s : table) {
    const QString n = QString::fromUtf16(s.number);
    for (int i = 0; i < 4; ++i) {
      const Mark m = s.marks[i] == 'd' ? Mark::Present : s.marks[i] == 'c' ? Mark::Late : s.marks[i] == 'q' ? Mark::Leave : Mark::Absent;
      mark(c, l[i].number, n, m, {}, Mark::None);
    }
    if (s.accounting)
      score(n, u"会计基础"_qs, QString::fromUtf16(s.accounting));
    if (s.makeUp)
      score(n, u"会计基础"_qs, QString::fromUtf16(s.makeUp), true);
    score(n, u"职业道德"_qs, QString::fromUtf16(s.ethics));
    payTuition(c, n, s.paid);
  }
  setCompletionRules(c, u"会计班"_qs, {80, true, true});
  QStringList verdicts, expected;
  for (const Verdict &v : completion(c, u"会计班"_qs))
    verdicts << v.text();
  for (const Student &s : table)
    expected << QString::fromUtf16(s.verdict);
  EXPECT_EQ(verdicts, expected);

  // Without the fee rule 赵六 completes; with attendance not asked, 李四 too.
  setCompletionRules(c, u"会计班"_qs, {0, true, false});
  verdicts.clear();
  for (const Verdict &v : completion(c, u"会计班"_qs))
    verdicts << v.text();
  EXPECT_EQ(verdicts, QStringList({u"可结业"_qs, u"可结业"_qs, u"会计基础 58 分"_qs, u"可结业"_qs,
                                   u"会计基础 没有成绩；职业道德 缺考"_qs}));

  // A class without rules of its own follows the school's defaults.
  db.exec(u"DELETE FROM 结业规则"_qs);
  setDefaultCompletionRules(c, {75, false, false});
  EXPECT_EQ(completionRules(c, u"会计班"_qs).attendance, 75);
  EXPECT_EQ(completion(c, u"会计班"_qs)[1].text(), u"可结业"_qs);
  EXPECT_TRUE(refusalOf([&] { setCompletionRules(c, u"会计班"_qs, {101, true, false}); }).contains(u"0 到 100"_qs));
  EXPECT_TRUE(refusalOf([&] { setCompletionRules(c, u"无此班"_qs, {80, true, false}); }).contains(u"没有班次"_qs));
}

// The register: numbers given in order under the school's prefix, a second
// certificate refused, a reprint keeping the number, a void keeping the
// row, and nobody changing or deleting one, whatever SQL they write.
TEST_P(ScoresTest, CertificatesAreNumberedOnceReprintedAndVoided) {
  db.exec(u"UPDATE 学员基本信息 SET 身份证号 = '11010119900101123' || substr(编号, 11, 1), 性别 = '女'"_qs);
  setCompletionRules(c, u"会计班"_qs, {0, false, false});
  setCertificatePrefix(c, u"TS"_qs);
  EXPECT_TRUE(refusalOf([&] { setCertificatePrefix(c, u"证书"_qs); }).contains(u"字母和数字"_qs));
  const QDate day(2026, 6, 30);
  QStringList numbers;
  for (const Certificate &cert : issue(c, u"会计班"_qs, {u"20260301001"_qs, u"20260301002"_qs}, day))
    numbers << cert.number;
  EXPECT_EQ(numbers, QStringList({u"TS2026-000001"_qs, u"TS2026-000002"_qs}));

  // A second for the same class is refused, all or none.
  EXPECT_TRUE(refusalOf([&] { issue(c, u"会计班"_qs, {u"20260301003"_qs, u"20260301001"_qs}, day); })
                  .contains(u"已有班次“会计班”的证书 TS2026-000001，可以补发"_qs));
  // One who does not complete is refused with the reason.
  setCompletionRules(c, u"会计班"_qs, {0, true, false});
  EXPECT_TRUE(refusalOf([&] { issue(c, u"会计班"_qs, {u"20260301003"_qs}, day); }).contains(u"会计基础 没有成绩"_qs));
  setCompletionRules(c, u"会计班"_qs, {0, false, false});
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 证书"_qs).toInt(), 2);
  // 前台 does not issue.
  Operators::setCurrent(Operators::Operator{u"qt"_qs, u"小张"_qs, Operators::Role::Desk, false, 0, {}});
  EXPECT_EQ(refusalOf([&] { issue(c, u"会计班"_qs, {u"20260301003"_qs}, day); }),
            Operators::refusal(Operators::Action::IssueCertificates));
  Operators::setCurrent(std::nullopt);

  EXPECT_EQ(reprint(c, u"TS2026-000001"_qs).state(), u"有效（补发 1 次）"_qs);
  EXPECT_TRUE(refusalOf([&] { voidCertificate(c, u"TS2026-000002"_qs, u" "_qs); }).contains(u"原因"_qs));
  voidCertificate(c, u"TS2026-000002"_qs, u"姓名写错"_qs);
  EXPECT_TRUE(refusalOf([&] { reprint(c, u"TS2026-000002"_qs); }).contains(u"已作废（姓名写错）"_qs));
  // A voided one's student may be given a new one, with a new number.
  EXPECT_EQ(issue(c, u"会计班"_qs, {u"20260301002"_qs}, day).first().number, u"TS2026-000003"_qs);

  const QList<Certificate> found = findCertificates(c, u"110101199001011232"_qs);
  ASSERT_EQ(found.size(), 2);
  EXPECT_EQ(found[0].number + found[0].state() + found[1].number + found[1].state(),
            u"TS2026-000003有效TS2026-000002作废"_qs);
  EXPECT_EQ(findCertificates(c, u"ts2026-000001"_qs).first().name, u"张三"_qs);
  EXPECT_EQ(findCertificates(c, u"张三"_qs).size(), 1);
  EXPECT_EQ(certificatesOf(c, 2026).size(), 3);

  // Nobody changes a number, makes a void one valid, or deletes one.
  const QString table = db.table(u"证书"_qs);
  for (const QString &sql : {u"UPDATE %1 SET 证书号 = 'TS2026-000009' WHERE 序号 = 1"_qs, u"UPDATE %1 SET 作废 = 0"_qs,
                             u"UPDATE %1 SET 序号 = 7 WHERE 序号 = 3"_qs, u"DELETE FROM %1"_qs}) {
    bool refused = false;
    try {
      db.exec(sql.arg(table));
    } catch (const EDatabaseError &) {
      refused = true;
    }
    EXPECT_TRUE(refused) << sql.toStdString();
  }
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 证书 WHERE 作废 = 1"_qs).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, ScoresTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

} // namespace

namespace {
// Two desks issue at the same moment on one server: the second waits for
// the first's numbers and goes on from them.
TEST(CertificatesOnAServer, TwoDesksIssuingAtOnceNeverShareANumber) {
  TempDb db{Engine::PostgreSQL};
  db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,结束日期,总人数) VALUES('电脑班','2026-03-01','2026-06-30',30);"
          "INSERT INTO 学员基本信息(姓名,编号,参加班次) VALUES('张三','20260301001','电脑班'),('李四','20260301002','电脑班')"_qs);
  Connection one, two;
  db.open(one);
  db.open(two);
  setCompletionRules(one, u"电脑班"_qs, {0, false, false});
  QString first, second, refused;
  {
    Transaction tx(one);
    first = issue(one, u"电脑班"_qs, {u"20260301001"_qs}, QDate(2026, 6, 30)).first().number;
    std::thread other([&] {
      try {
        second = issue(two, u"电脑班"_qs, {u"20260301002"_qs}, QDate(2026, 6, 30)).first().number;
      } catch (const std::exception &e) {
        refused = QString::fromStdString(e.what());
      }
    });
    QThread::msleep(300);
    tx.commit();
    other.join();
  }
  EXPECT_EQ(refused, QString());
  EXPECT_EQ(first, u"2026-000001"_qs);
  EXPECT_EQ(second, u"2026-000002"_qs);
}
} // namespace
