/*
 * Checks, against both the file engine and the server engine, the rules applied when rows are
 * added through the data module. New students get a class, a birth date and a day-numbered 编号
 * drawn from the counter table 记数. Required-field warnings are shown but never stop a post, and
 * class plans get dates and announce the class count. The fixture seeds one planned class, then
 * opens a data module on a temporary database with a fixed clock and scripted dialogs; enrol
 * appends a student and posts or cancels it. Later tests add a second data module on the same
 * database, and a Blocker that holds off the counter's writers, to check that numbers stay unique
 * and that a busy database never stores a student without one.
 */
#include "data/datamodule.h"
#include "data/rules.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Fixed instant each test's clock starts at; the student numbers below begin with its date,
// 20261211.
const QDateTime kDay(QDate(2026, 12, 11), QTime(9, 30));

class RulesTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    // One planned class, which a new student row takes as its 参加班次 by default (电脑班 in the tests
    // below).
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('电脑班',30)"_qs);
    dm = std::make_unique<TDM>(db.location());
  }
  // Returns the 编号 given at append, so a cancelled row (save false) still reports the number it
  // used up; a saved row gets a name and a telephone, so its post draws no required-field warning.
  QString enrol(const QString &name = u"张三"_qs, bool save = true) {
    dm->stuinf_table->append();
    const QString number = dm->stuinf_table->asString(u"编号"_qs);
    if (save) {
      dm->stuinf_table->setValue(u"姓名"_qs, name);
      dm->stuinf_table->setValue(u"电话"_qs, u"123"_qs);
      dm->stuinf_table->post();
    } else {
      dm->stuinf_table->cancel();
    }
    return number;
  }
  TempDb db{GetParam()};
  FixedClock clock{kDay};
  DialogScript dialogs;
  // Declared last, so it is destroyed first, before the dialogs, clock and database it was opened
  // with.
  std::unique_ptr<TDM> dm;
};

TEST(StudentNumber, DigitsOfTheSequence) {
  const QDate d(2026, 12, 11);
  // Sequences below 1000 are padded to three digits after the yyyyMMdd date; from 1000 on the
  // number simply grows, so 1000 gives 202612111000.
  const std::pair<qint64, const char *> cases[] = {
      {1, "20261211001"}, {2, "20261211002"}, {10, "20261211010"},   {100, "20261211100"},
      {999, "20261211999"}, {1000, "202612111000"}, {1001, "202612111001"},
  };
  for (const auto &[n, text] : cases)
    EXPECT_EQ(Rules::studentNumber(d, n), QString::fromLatin1(text));
}

TEST_P(RulesTest, NewStudentGetsClassNumberAndBirthDate) {
  dm->stuinf_table->append();
  EXPECT_EQ(dm->stuinf_table->asString(u"参加班次"_qs), u"电脑班"_qs);
  EXPECT_EQ(dm->stuinf_table->asString(u"编号"_qs), u"20261211001"_qs);
  EXPECT_EQ(dm->stuinf_table->value(u"出生年月"_qs), QVariant(QDate(1980, 1, 1)));
  // The counter row was created (记数 was empty) and posted at once.
  EXPECT_EQ(db.scalar(u"SELECT 日期||':'||计数 FROM 记数"_qs).toString(), u"20261211:1"_qs);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 0);
}

TEST_P(RulesTest, NumbersAcrossDaysCancelsAndTheThousandth) {
  EXPECT_EQ(enrol(), u"20261211001"_qs);
  EXPECT_EQ(enrol(u""_qs, false), u"20261211002"_qs); // cancelled: keeps its number
  EXPECT_EQ(enrol(), u"20261211003"_qs);
  clock.set(kDay.addDays(1));
  EXPECT_EQ(enrol(), u"20261212001"_qs);
  clock.set(kDay.addDays(-3)); // the date set back: numbering restarts
  EXPECT_EQ(enrol(), u"20261208001"_qs);
  // Counter set to 998 so the next two numbers cross from three digits to four: 999, then 1000.
  db.exec(u"UPDATE 记数 SET 计数=998"_qs);
  EXPECT_EQ(enrol(), u"20261208999"_qs);
  EXPECT_EQ(enrol(), u"202612081000"_qs);
  EXPECT_EQ(enrol(), u"202612081001"_qs);
  // Only one counter row exists whatever the day: it is rewritten, not added to.
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 记数"_qs).toInt(), 1);
}

TEST_P(RulesTest, ClockSetBackNeverRepeatsAStoredNumber) {
  EXPECT_EQ(enrol(), u"20261211001"_qs);
  EXPECT_EQ(enrol(), u"20261211002"_qs);
  EXPECT_EQ(enrol(), u"20261211003"_qs);
  clock.set(kDay.addDays(1));
  EXPECT_EQ(enrol(), u"20261212001"_qs);
  clock.set(kDay); // back a day: the day's numbering restarts, past what is taken
  EXPECT_EQ(enrol(), u"20261211004"_qs);
  db.exec(u"DELETE FROM 学员基本信息 WHERE 编号='20261211002'"_qs); // a gap stays a gap
  EXPECT_EQ(enrol(), u"20261211005"_qs);
  clock.set(kDay.addDays(1)); // forward again
  // Forward to the 12th again: the counter only held the 11th, yet numbering resumes after the
  // stored 20261212001 instead of giving it again.
  EXPECT_EQ(enrol(), u"20261212002"_qs);
  EXPECT_EQ(db.scalar(u"SELECT count(*)-count(DISTINCT 编号) FROM 学员基本信息"_qs).toInt(), 0);
  EXPECT_EQ(db.scalar(u"SELECT 日期||'/'||计数 FROM 记数"_qs).toString(), u"20261212/2"_qs);
}

TEST_P(RulesTest, TwoProgramsOnOneFileNeverShareANumber) {
  // A second data module on the same database, standing for another program.
  TDM other(db.location());
  QStringList numbers;
  for (int i = 0; i < 5; ++i) {
    numbers << enrol();
    other.stuinf_table->append();
    numbers << other.stuinf_table->asString(u"编号"_qs);
    // Cancelling still uses the number up, so ten numbers are drawn in all and the counter ends at
    // 10.
    other.stuinf_table->cancel();
  }
  numbers.removeDuplicates();
  EXPECT_EQ(numbers.size(), 10);
  EXPECT_EQ(db.scalar(u"SELECT 计数 FROM 记数"_qs).toInt(), 10);
}

TEST_P(RulesTest, RequiredFieldWarningsNeverStopThePost) {
  struct Case {
    const char16_t *name, *phone;
    bool warned;
  };
  // The last case shows that blank-only text counts as filled: only empty fields draw the warning.
  const Case cases[] = {{u"", u"123", true}, {u"李四", u"", true}, {u"", u"", true}, {u"王五", u"456", false},
                        {u" ", u" ", false}};
  for (const Case &c : cases) {
    dialogs.clearAsked();
    dm->stuinf_table->append();
    dm->stuinf_table->setValue(u"姓名"_qs, QString::fromUtf16(c.name));
    dm->stuinf_table->setValue(u"电话"_qs, QString::fromUtf16(c.phone));
    dm->stuinf_table->setValue(u"备注"_qs, u"x"_qs);
    dm->stuinf_table->post();
    // Warned or not, the post completes and the row is stored, so five cases leave five records.
    EXPECT_EQ(dm->stuinf_table->state(), DataSetState::Browse);
    ASSERT_EQ(dialogs.asked().size(), c.warned ? 1u : 0u);
    if (c.warned) {
      const Dialogs::Request &r = dialogs.asked()[0];
      EXPECT_EQ(r.text, QString::fromUtf16(Rules::kStudentWarning));
      EXPECT_EQ(r.title, u"Warning"_qs);
      EXPECT_EQ(r.icon, Dialogs::Icon::Warning);
      EXPECT_EQ(r.buttons, int(Dialogs::Cancel));
    }
  }
  EXPECT_EQ(dm->stuinf_table->recordCount(), 5);
}

TEST_P(RulesTest, ClassPlanDefaultsWarningAndCount) {
  QSignalSpy count(dm.get(), &TDM::classCountChanged);
  dm->kaibanjihua_table->append();
  EXPECT_EQ(dm->kaibanjihua_table->value(u"开始时间"_qs), QVariant(kDay.date()));
  EXPECT_EQ(dm->kaibanjihua_table->value(u"结束时间"_qs), QVariant(kDay.date()));
  EXPECT_TRUE(dm->kaibanjihua_table->value(u"结束日期"_qs).isNull());
  dm->kaibanjihua_table->setValue(u"班次名称"_qs, u"会计班"_qs);
  dm->kaibanjihua_table->post(); // no places
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_EQ(dialogs.asked()[0].text, QString::fromUtf16(Rules::kClassWarning));
  EXPECT_EQ(dialogs.asked()[0].buttons, int(Dialogs::Cancel));
  // Posting the new class announces the count once; with the seeded class it is 2.
  ASSERT_EQ(count.count(), 1);
  EXPECT_EQ(count[0][0].toString(), u"共开了2个班次"_qs);
  // A delete does not announce a new count.
  dm->kaibanjihua_table->remove();
  EXPECT_EQ(count.count(), 1);
  EXPECT_EQ(dm->classCountText(), u"共开了1个班次"_qs);
}

// Holds off every writer of the counter for as long as it lives: on the
// file a long read of a third program, on the server a desk that keeps the
// counter locked.
struct Blocker {
  // On the server an exclusive lock on 记数 stops other writers; on the file an unfinished read
  // inside an open transaction keeps a read lock that the counter's writers must wait on.
  Blocker(const TempDb &db) : server(db.engine == Engine::PostgreSQL) {
    db.open(c);
    c.exec(u"BEGIN"_qs);
    if (server) {
      c.exec(u"LOCK TABLE tessaly.\"记数\" IN EXCLUSIVE MODE"_qs);
    } else {
      hold = std::make_unique<Statement>(c, u"SELECT * FROM 学员基本信息"_qs);
      hold->step();
    }
  }
  // Drops the pending read, then ends the transaction, which lets the held-off writers through.
  void release() {
    hold.reset();
    c.exec(u"COMMIT"_qs);
  }
  bool server;
  Connection c;
  std::unique_ptr<Statement> hold;
};

// Cuts the time a connection waits on a lock to 50 ms, so a blocked append fails fast with a busy
// error instead of hanging.
void waitBriefly(Connection &c) {
  c.exec(c.isServer() ? u"SET lock_timeout='50ms'"_qs : u"PRAGMA busy_timeout=50"_qs);
}

TEST_P(RulesTest, BusyFileNeverStoresAStudentWithoutANumber) {
  Blocker blocker(db);
  TDM other(db.location()); // a second front desk
  for (TDM *desk : {dm.get(), &other})
    waitBriefly(desk->ADOConnection1);

  for (TDM *desk : {dm.get(), &other}) {
    TableDataSet &t = *desk->stuinf_table;
    try {
      t.append();
      ADD_FAILURE() << "the counter was taken through a read lock";
    } catch (const EDatabaseError &e) {
      EXPECT_EQ(e.kind(), ErrorKind::Busy);
      // The sentence names the other party in Chinese, chosen by engine, while the engine's own
      // wording goes only into the detail.
      EXPECT_TRUE(e.sentence().contains(db.engine == Engine::SQLite ? u"另一个程序"_qs : u"另一台前台电脑"_qs))
          << e.what();
      EXPECT_FALSE(e.sentence().contains(u"lock"_qs));
      EXPECT_TRUE(e.detail().contains(u"lock"_qs)); // the engine's text is kept as the detail
    }
    // The row stays open for typing, without a number.
    EXPECT_EQ(t.state(), DataSetState::Insert);
    EXPECT_TRUE(t.asString(u"编号"_qs).isEmpty());
    EXPECT_EQ(t.asString(u"出生年月"_qs), u"1980-01-01"_qs);
    t.setValue(u"姓名"_qs, u"赵六"_qs);
    t.setValue(u"电话"_qs, u"1"_qs);
    // 保存 tries the number again; still busy, nothing is stored.
    EXPECT_THROW(t.post(), EDatabaseError);
    EXPECT_EQ(t.state(), DataSetState::Insert);
    EXPECT_EQ(t.asString(u"姓名"_qs), u"赵六"_qs);
  }
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 0);

  blocker.release();
  // Once released, the same pending rows post and draw their numbers in the order of posting: 001
  // for the first desk, 002 for the second.
  dm->stuinf_table->post();
  other.stuinf_table->post();
  EXPECT_EQ(db.list(u"SELECT 编号 FROM %1 ORDER BY %2"_qs.arg(db.table(u"学员基本信息"_qs), db.key())),
            (QStringList{u"20261211001"_qs, u"20261211002"_qs}));
  // No stored row has an empty or null 编号.
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息 WHERE coalesce(编号,'')=''"_qs).toInt(), 0);
}

TEST_P(RulesTest, ANewRowWithNothingSetIsDroppedNotStoredEmpty) {
  TableDataSet &t = *dm->zhichu_table;
  t.append();
  // A 支出 row appended with no value set is dropped on post; setting a single field is enough to
  // store it.
  t.post();
  EXPECT_EQ(t.state(), DataSetState::Browse);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 支出"_qs).toInt(), 0);
  t.append();
  t.setValue(u"经手人"_qs, u"李"_qs);
  t.post();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 支出"_qs).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, RulesTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &i) { return std::string(i.param == Engine::SQLite ? "File" : "Server"); });

} // namespace
