// 今日课表 on the home page and the 点名 window, on the file and on a
// server: a roll marked key by key down its rows, a note, 其余全到, closed
// and reopened with what was saved; a second desk that marked first is
// shown and told; a role that may not take a roll, and a cancelled lesson,
// mark nothing; the 签到表 read back from its PDF.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "classes/kechenganpai.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "data/schoolinfo.h"
#include "pdftext.h"
#include "teaching/lessons.h"
#include "teaching/rollform.h"
#include "teaching/todaylessons.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Teaching::Lesson;
using Teaching::Mark;

const QDate kDay(2026, 3, 10);

Lesson at(const QString &klass, const QDate &day, const QString &from, const QString &to, const QString &subject,
          const QString &teacher, const QString &room) {
  Lesson l;
  l.className = klass;
  l.day = day;
  l.start = QTime::fromString(from, u"HH:mm");
  l.end = QTime::fromString(to, u"HH:mm");
  l.subject = subject;
  l.teacher = teacher;
  l.room = room;
  return l;
}

class RollWindowTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,结束日期,总人数) VALUES"
            "('电脑班','2026-03-01','2026-06-30',30),('会计班','2026-03-01','2026-06-30',30);"
            "INSERT INTO 学员基本信息(姓名,编号,参加班次,电话) VALUES"
            "('张三','20260301001','电脑班','111'),('李四','20260301002','电脑班','222'),"
            "('王五','20260301003','电脑班','333'),('孙七','20260301004','电脑班','555'),"
            "('赵六','20260301005','会计班','444');"
            "INSERT INTO 教师(姓名) VALUES('王老师'),('李老师');INSERT INTO 教室(名称,座位数) VALUES('101',40),('102',40)"_qs);
    Connection c;
    db.open(c);
    SchoolInfo{u"阳光职业培训学校"_qs, {}, {}, {}}.write(c);
    Teaching::setSubjects(c, u"电脑班"_qs, {{u"计算机基础"_qs, 40, u"王老师"_qs, true, 60}});
    Teaching::setSubjects(c, u"会计班"_qs, {{u"会计基础"_qs, 40, u"李老师"_qs, true, 60}});
    // Saved out of time order: the timetable puts them in it.
    lessons = {at(u"电脑班"_qs, kDay, u"19:00"_qs, u"21:00"_qs, u"计算机基础"_qs, u"王老师"_qs, u"101"_qs),
               at(u"会计班"_qs, kDay, u"08:30"_qs, u"10:30"_qs, u"会计基础"_qs, u"李老师"_qs, u"102"_qs),
               at(u"电脑班"_qs, kDay, u"14:00"_qs, u"16:00"_qs, u"计算机基础"_qs, u"王老师"_qs, u"101"_qs),
               at(u"电脑班"_qs, kDay.addDays(2), u"19:00"_qs, u"21:00"_qs, u"计算机基础"_qs, u"王老师"_qs, u"101"_qs)};
    Teaching::addLessons(c, lessons);
    Teaching::cancelLesson(c, lessons[2].number, u"停电"_qs);
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->makeAllWindows(); // driven here without their commands
    form->show();
    roll = form->findChild<Tdianming_form *>();
    ASSERT_TRUE(roll);
  }
  void TearDown() override {
    Operators::setCurrent(std::nullopt);
    if (roll)
      roll->close();
  }
  // Opens the roll as the front desk does: its lesson chosen in 今日课表.
  void openFromToday(int row) {
    QTableWidget *grid = form->today->lessons_grid;
    QApplication::setActiveWindow(form);
    grid->setFocus();
    grid->setCurrentCell(row, 0);
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(roll->isVisible());
    QApplication::setActiveWindow(roll);
  }
  // A mnemonic presses its button visibly first, then clicks it.
  void alt(Qt::Key k) {
    QTest::keyClick(roll, k, Qt::AltModifier);
    QTest::qWait(250);
  }
  void key(Qt::Key k) {
    QWidget *w = QApplication::focusWidget();
    ASSERT_TRUE(w);
    QTest::keyClick(w, k);
  }
  QString cell(int row, int column) const {
    QTableWidgetItem *item = roll->roll_grid->item(row, column);
    return item ? item->text() : QString();
  }
  QStringList marks() const {
    QStringList out;
    for (int i = 0; i < roll->roll_grid->rowCount(); ++i)
      out << cell(i, 1) + u':' + cell(i, 2) + (cell(i, 3).isEmpty() ? QString() : u'/' + cell(i, 3));
    return out;
  }
  QString saved(const QString &number, qint64 lesson) const {
    return db.row(u"SELECT 状态, 备注 FROM 考勤 WHERE 课号=%1 AND 编号='%2'"_qs.arg(lesson).arg(number));
  }

  TempDb db{GetParam()};
  FixedClock clock{QDateTime(kDay, QTime(18, 55))};
  DialogScript dialogs;
  WindowSeams seams;
  QList<Lesson> lessons;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
  Tdianming_form *roll = nullptr;
};

TEST_P(RollWindowTest, TodayShowsTheDaysLessonsInTimeOrderAndEnterOpensTheRoll) {
  QTableWidget *grid = form->today->lessons_grid;
  ASSERT_EQ(grid->rowCount(), 3);
  QStringList rows;
  for (int i = 0; i < 3; ++i) {
    QStringList cells;
    for (int c = 0; c < grid->columnCount(); ++c)
      cells << grid->item(i, c)->text();
    rows << cells.join(u'|');
  }
  EXPECT_EQ(rows, QStringList({u"08:30–10:30|会计班|会计基础|李老师|102|"_qs, u"14:00–16:00|电脑班|计算机基础|王老师|101|停课：停电"_qs,
                               u"19:00–21:00|电脑班|计算机基础|王老师|101|"_qs}));
  EXPECT_TRUE(form->today->caption_label->text().contains(u"2026-03-10"_qs));

  openFromToday(2);
  EXPECT_EQ(roll->lesson()->number, lessons[0].number);
  EXPECT_EQ(roll->heading_label->text(), u"电脑班　2026-03-10（周二）19:00–21:00\n科目：计算机基础　教师：王老师　教室：101"_qs);
  EXPECT_EQ(marks(), QStringList({u"张三:"_qs, u"李四:"_qs, u"王五:"_qs, u"孙七:"_qs}));
  EXPECT_EQ(QApplication::focusWidget(), roll->roll_grid);
  roll->close();

  // A lesson arranged meanwhile shows when the page is back; past midnight
  // the page turns to the new day by itself.
  Connection c;
  db.open(c);
  QList<Lesson> more = {at(u"会计班"_qs, kDay, u"12:00"_qs, u"13:00"_qs, u"会计基础"_qs, {}, {})};
  Teaching::addLessons(c, more);
  form->today->hide();
  form->today->show();
  EXPECT_EQ(grid->rowCount(), 4);
  EXPECT_EQ(grid->item(1, 0)->text(), u"12:00–13:00"_qs);
  clock.set(QDateTime(kDay.addDays(1), QTime(0, 0, 1)));
  form->Timer1Timer();
  EXPECT_EQ(grid->rowCount(), 0);
  EXPECT_TRUE(form->today->caption_label->text().contains(u"2026-03-11）：今天没有课"_qs));
  clock.set(QDateTime(kDay.addDays(2), QTime(7, 0)));
  form->Timer1Timer();
  ASSERT_EQ(grid->rowCount(), 1);
  // A double click as the hand makes it: the first press, then the second.
  const QPoint on = grid->visualItemRect(grid->item(0, 1)).center();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, on);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, on);
  ASSERT_TRUE(roll->isVisible());
  EXPECT_EQ(roll->lesson()->number, lessons[3].number);
  EXPECT_EQ(marks(), QStringList({u"张三:"_qs, u"李四:"_qs, u"王五:"_qs, u"孙七:"_qs}));
}

// A roll is put right after its day from 课程安排's 点名 (today's timetable
// shows only today), and the change goes into the record with who and what.
TEST_P(RollWindowTest, ALessonOfAnotherDayIsMarkedFromTheClassLessonsAndRecorded) {
  auto *plan = form->findChild<Tkechenganpai_form *>(u"kechenganpai_form"_qs);
  ASSERT_TRUE(plan);
  plan->show();
  plan->PageControl1->setCurrentWidget(plan->lessons_sheet);
  // 电脑班's lessons: 14:00 (停课), 19:00, and the 12th.
  ASSERT_EQ(plan->lessons_grid->rowCount(), 3);
  plan->lessons_grid->setFocus();
  plan->lessons_grid->setCurrentCell(2, 0);
  QApplication::setActiveWindow(plan);
  QTest::keyClick(plan, Qt::Key_M, Qt::AltModifier);
  QTest::qWait(250);
  ASSERT_TRUE(roll->isVisible());
  ASSERT_TRUE(roll->lesson());
  EXPECT_EQ(roll->lesson()->number, lessons[3].number);
  QApplication::setActiveWindow(roll);
  key(Qt::Key_4);
  EXPECT_EQ(saved(u"20260301001"_qs, lessons[3].number), u"缺勤|-"_qs);
  const QString log = db.table(u"操作日志"_qs);
  EXPECT_EQ(db.list(u"SELECT 表名||'|'||键||'|'||修改后 FROM %1 WHERE 表名='考勤' ORDER BY %2"_qs.arg(log, db.key())).size(), 1);
  EXPECT_TRUE(db.scalar(u"SELECT 修改后 FROM %1 WHERE 表名='考勤'"_qs.arg(log)).toString().contains(u"缺勤"_qs));
  roll->close();
  plan->close();
}

TEST_P(RollWindowTest, MarkedKeyByKeyWithANoteAndTheRestThenReopenedAsSaved) {
  openFromToday(2);
  const qint64 n = lessons[0].number;
  key(Qt::Key_1); // 张三 到, on to 李四
  EXPECT_EQ(roll->roll_grid->currentRow(), 1);
  // A note for 李四, then his mark.
  alt(Qt::Key_N);
  ASSERT_EQ(QApplication::focusWidget(), roll->note_edit);
  typeText(roll->note_edit, u"堵车"_qs);
  key(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), roll->roll_grid);
  EXPECT_TRUE(roll->status_label->text().contains(u"备注将随李四的点名一起保存"_qs));
  EXPECT_EQ(saved(u"20260301002"_qs, n), QString());
  key(Qt::Key_2);
  key(Qt::Key_4);
  EXPECT_EQ(marks(), QStringList({u"张三:到"_qs, u"李四:迟到/堵车"_qs, u"王五:缺勤"_qs, u"孙七:"_qs}));
  EXPECT_EQ(saved(u"20260301001"_qs, n), u"到|-"_qs);
  EXPECT_EQ(saved(u"20260301002"_qs, n), u"迟到|堵车"_qs);
  EXPECT_EQ(saved(u"20260301003"_qs, n), u"缺勤|-"_qs);
  EXPECT_EQ(roll->roll_grid->currentRow(), 3);
  EXPECT_EQ(roll->count_label->text(), u"共4人：到1 迟到1 请假0 缺勤1 未点1"_qs);

  // Back up to 王五: a note alone keeps the mark and the place; a key changes it.
  key(Qt::Key_Up);
  alt(Qt::Key_N);
  typeText(roll->note_edit, u"发烧"_qs);
  key(Qt::Key_Return);
  EXPECT_EQ(saved(u"20260301003"_qs, n), u"缺勤|发烧"_qs);
  EXPECT_EQ(roll->roll_grid->currentRow(), 2);
  roll->roll_grid->setFocus();
  key(Qt::Key_3);
  EXPECT_EQ(saved(u"20260301003"_qs, n), u"请假|发烧"_qs);

  // Keys that are no mark mark nothing.
  roll->roll_grid->setCurrentCell(3, 2);
  for (Qt::Key k : {Qt::Key_0, Qt::Key_5, Qt::Key_Space})
    key(k);
  EXPECT_EQ(saved(u"20260301004"_qs, n), QString());

  alt(Qt::Key_A); // 其余全到
  EXPECT_EQ(saved(u"20260301004"_qs, n), u"到|-"_qs);
  EXPECT_EQ(roll->status_label->text(), u"其余1人已点为“到”。"_qs);
  const QStringList done{u"张三:到"_qs, u"李四:迟到/堵车"_qs, u"王五:请假/发烧"_qs, u"孙七:到"_qs};
  EXPECT_EQ(marks(), done);
  EXPECT_EQ(cell(0, 4), Operators::actingName());
  EXPECT_EQ(cell(0, 5), u"03-10 18:55"_qs);

  // Closed and opened again: what was saved, nothing put over it.
  alt(Qt::Key_C);
  EXPECT_FALSE(roll->isVisible());
  openFromToday(2);
  EXPECT_EQ(marks(), done);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 考勤"_qs).toInt(), 4);
  EXPECT_TRUE(dialogs.asked().empty());
}

// Two desks on one roll: the later is shown the earlier's mark and told,
// and changes it only with a second key press, now that it has seen it.
TEST_P(RollWindowTest, ASecondDeskThatMarkedFirstIsShownAndTold) {
  openFromToday(2);
  const qint64 n = lessons[0].number;
  Connection other;
  db.open(other);
  Operators::setCurrent(Operators::Operator{u"xw"_qs, u"小王"_qs, Operators::Role::Desk, false, 0, {}});
  ASSERT_TRUE(Teaching::mark(other, n, u"20260301001"_qs, Mark::Leave, u"电话请假"_qs, Mark::None).saved);
  Operators::setCurrent(std::nullopt);

  const int beeps = Dialogs::beeps();
  key(Qt::Key_4);
  EXPECT_EQ(saved(u"20260301001"_qs, n), u"请假|电话请假"_qs);
  EXPECT_EQ(marks().first(), u"张三:请假/电话请假"_qs);
  EXPECT_EQ(roll->status_label->text(),
            u"张三（20260301001）已由小王在 18:55 点为“请假”，本机的“缺勤”没有保存；要改请再按一次。"_qs);
  EXPECT_EQ(Dialogs::beeps(), beeps + 1);
  EXPECT_EQ(roll->roll_grid->currentRow(), 0);
  EXPECT_EQ(cell(0, 4), u"小王"_qs);

  key(Qt::Key_4);
  EXPECT_EQ(saved(u"20260301001"_qs, n).left(2), u"缺勤"_qs);
  EXPECT_EQ(roll->roll_grid->currentRow(), 1);

  // The other desk's 其余全到 meanwhile: this desk's next mark on a row it
  // showed empty is not put over it.
  EXPECT_EQ(Teaching::markRest(other, n), 3);
  key(Qt::Key_4);
  EXPECT_EQ(saved(u"20260301002"_qs, n), u"到|-"_qs);
  EXPECT_TRUE(roll->status_label->text().contains(u"没有保存"_qs));
}

// Read only: a role that may not take a roll, a cancelled lesson. Keys and
// 其余全到 mark nothing, and the window says why.
TEST_P(RollWindowTest, ARoleWithoutTheRightOrACancelledLessonMarksNothing) {
  struct Case {
    std::optional<Operators::Role> role;
    int todayRow;
    QString says;
  };
  const Case cases[] = {
      {Operators::Role::Finance, 2, Operators::refusal(Operators::Action::TakeRoll)},
      {std::nullopt, 1, u"这节课已停课（停电），不能点名。"_qs},
      {Operators::Role::Desk, 1, u"这节课已停课（停电），不能点名。"_qs},
  };
  for (const Case &k : cases) {
    if (k.role)
      Operators::setCurrent(Operators::Operator{u"op"_qs, u"某人"_qs, *k.role, false, 0, {}});
    else
      Operators::setCurrent(std::nullopt);
    openFromToday(k.todayRow);
    EXPECT_EQ(roll->status_label->text(), k.says);
    EXPECT_FALSE(roll->rest_button->isEnabled());
    EXPECT_EQ(roll->rest_button->toolTip(), k.says);
    EXPECT_TRUE(roll->note_edit->isReadOnly());
    key(Qt::Key_1);
    alt(Qt::Key_A);
    EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 考勤"_qs).toInt(), 0) << k.says.toStdString();
    EXPECT_EQ(roll->roll_grid->currentRow(), 0);
    EXPECT_EQ(marks().first(), u"张三:"_qs);
    roll->close();
  }
  EXPECT_TRUE(dialogs.asked().empty());
}

// The 签到表 of the lesson and of the class's week, through the preview's
// 保存PDF, read back as another program reads it.
TEST_P(RollWindowTest, TheSignSheetIsPrintedWithTheSchoolClassTimeAndNames) {
  openFromToday(2);
  Dialogs::setModalRunner([](QDialog *d) {
    if (auto *pdf = d->findChild<QAction *>(u"savePdf"_qs))
      pdf->trigger();
    return 0;
  });
  const QString one = db.dir.filePath(u"lesson.pdf"_qs), week = db.dir.filePath(u"week.pdf"_qs);
  seams.answers = {one, week};
  alt(Qt::Key_P);
  alt(Qt::Key_W);
  ASSERT_EQ(seams.requests.size(), 2);
  EXPECT_TRUE(seams.requests[0].directory.endsWith(u"签到表电脑班20260310.pdf"_qs));
  const QString text = PdfText::joined(one);
  for (const QString &s : {u"阳光职业培训学校"_qs, u"签到表"_qs, u"班次：电脑班"_qs, u"2026-03-10（周二）19:00–21:00"_qs,
                           u"科目：计算机基础"_qs, u"教师：王老师"_qs, u"教室：101"_qs, u"序号编号姓名"_qs, u"签到"_qs,
                           u"备注"_qs, u"120260301001张三"_qs, u"420260301004孙七"_qs})
    EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains(u"赵六"_qs));
  EXPECT_EQ(PdfText::pages(one), 1);

  // The week: 03-09 to 03-15, the two lessons held (the cancelled one not).
  const QString w = PdfText::joined(week);
  for (const QString &s : {u"2026-03-09至2026-03-15（共2节课）"_qs, u"03-10（周二）"_qs, u"03-12（周四）"_qs,
                           u"220260301002李四"_qs})
    EXPECT_TRUE(w.contains(s)) << s.toStdString() << "\n" << w.toStdString();
  EXPECT_FALSE(w.contains(u"14:00–16:00"_qs));
}

INSTANTIATE_TEST_SUITE_P(Engines, RollWindowTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

} // namespace
