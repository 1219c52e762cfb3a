// 出勤统计 on the file and on a server: a class's marks and 出勤率 set
// against SQL written here, another class chosen by key; a student's
// lessons by 编号 typed, a number nobody has refused and kept; who missed
// N or more in a row as N and the class change; an export read back; and
// the window opened from the menu and from 点名 on the lesson's class.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "data/datamodule.h"
#include "reports/workbook.h"
#include "teaching/attendanceform.h"
#include "teaching/lessons.h"
#include "teaching/rollform.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Teaching::Lesson;
using Teaching::Mark;

// Builds a lesson two hours long in room 101 from an HH:mm start; the class, day, subject and
// teacher are given.
Lesson at(const QString &klass, const QDate &day, const QString &from, const QString &subject, const QString &teacher) {
  Lesson l;
  l.className = klass;
  l.day = day;
  l.start = QTime::fromString(from, u"HH:mm");
  l.end = l.start.addSecs(2 * 3600);
  l.subject = subject;
  l.teacher = teacher;
  l.room = u"101"_qs;
  return l;
}

// Each test runs once per Engine. SetUp seeds two classes, their students, lessons and marks, then
// opens the attendance window from its menu command.
class AttendanceWindowTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    // Four students go into 电脑班 and one into 会计班. Only 李四 has both 电话 and 手机, which the absence
    // test expects joined.
    db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,结束日期,总人数) VALUES"
            "('电脑班','2026-03-01','2026-06-30',30),('会计班','2026-03-01','2026-06-30',30);"
            "INSERT INTO 学员基本信息(姓名,编号,参加班次,电话,手机) VALUES"
            "('张三','20260301001','电脑班','111',NULL),('李四','20260301002','电脑班','222','13900000002'),"
            "('王五','20260301003','电脑班','333',NULL),('孙七','20260301004','电脑班','555',NULL),"
            "('赵六','20260301005','会计班','444',NULL);"
            "INSERT INTO 教师(姓名) VALUES('王老师'),('李老师');INSERT INTO 教室(名称,座位数) VALUES('101',40)"_qs);
    Connection c;
    db.open(c);
    Teaching::setSubjects(c, u"电脑班"_qs, {{u"计算机基础"_qs, 40, u"王老师"_qs, true, 60}});
    Teaching::setSubjects(c, u"会计班"_qs, {{u"会计基础"_qs, 40, u"李老师"_qs, true, 60}});
    // 电脑班: five lessons, two on 03-10 and one cancelled after its roll;
    // 会计班: three in the mornings.
    lessons = {at(u"电脑班"_qs, QDate(2026, 3, 10), u"14:00"_qs, u"计算机基础"_qs, u"王老师"_qs),
               at(u"电脑班"_qs, QDate(2026, 3, 10), u"19:00"_qs, u"计算机基础"_qs, u"王老师"_qs),
               at(u"电脑班"_qs, QDate(2026, 3, 12), u"19:00"_qs, u"计算机基础"_qs, u"王老师"_qs),
               at(u"电脑班"_qs, QDate(2026, 3, 14), u"19:00"_qs, u"计算机基础"_qs, u"王老师"_qs),
               at(u"电脑班"_qs, QDate(2026, 3, 17), u"19:00"_qs, u"计算机基础"_qs, u"王老师"_qs),
               at(u"会计班"_qs, QDate(2026, 3, 10), u"08:30"_qs, u"会计基础"_qs, u"李老师"_qs),
               at(u"会计班"_qs, QDate(2026, 3, 11), u"08:30"_qs, u"会计基础"_qs, u"李老师"_qs),
               at(u"会计班"_qs, QDate(2026, 3, 12), u"08:30"_qs, u"会计基础"_qs, u"李老师"_qs)};
    Teaching::addLessons(c, lessons);
    // [lesson] = marks of 张三, 李四, 王五 (孙七 never marked); "" none.
    const char *computer[5][3] = {{"到", "缺勤", "迟到"},
                                  {"到", "缺勤", "缺勤"},
                                  {"迟到", "缺勤", ""},
                                  {"缺勤", "请假", "缺勤"}, // cancelled below: counts for nothing
                                  {"到", "缺勤", "缺勤"}};
    const QString numbers[] = {u"20260301001"_qs, u"20260301002"_qs, u"20260301003"_qs};
    // An entry's first character is tested, so an empty string leaves that student unmarked on
    // that lesson. 张三's mark on the second lesson also carries a note.
    for (int l = 0; l < 5; ++l)
      for (int s = 0; s < 3; ++s)
        if (*computer[l][s])
          Teaching::mark(c, lessons[l].number, numbers[s], Teaching::markFrom(QString::fromUtf8(computer[l][s])),
                         l == 1 && s == 0 ? u"早退十分钟"_qs : QString(), Mark::None);
    // 赵六 is absent on all three 会计班 lessons, a run of three.
    for (int l = 5; l < 8; ++l)
      Teaching::mark(c, lessons[l].number, u"20260301005"_qs, Mark::Absent, {}, Mark::None);
    // The cancel comes after the marks, so lesson 3 keeps marks that every count must ignore.
    Teaching::cancelLesson(c, lessons[3].number, u"停电"_qs);
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->makeAllWindows(); // driven here without their commands
    form->show();
    form->findChild<QAction *>(u"N42"_qs)->trigger(); // 报表统计 → 出勤统计
    w = chuqintongji_form;
    ASSERT_TRUE(w && w->isVisible());
    // Making the window active lets the Alt shortcuts pressed in the tests reach it.
    QApplication::setActiveWindow(w);
  }
  void TearDown() override {
    if (w)
      w->close();
  }
  // A cell with no item reads as an empty string, so whole rows can be compared.
  static QStringList row(QTableWidget *t, int r) {
    QStringList cells;
    for (int c = 0; c < t->columnCount(); ++c)
      cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return cells;
  }
  static QStringList titles(QTableWidget *t) {
    QStringList l;
    for (int c = 0; c < t->columnCount(); ++c)
      l << t->horizontalHeaderItem(c)->text();
    return l;
  }
  // The class's grid as SQL gives it: each student's mark on each lesson not
  // cancelled, then the counts and 出勤率.
  QList<QStringList> expectedGrid(const QString &klass) const {
    // Only lessons not cancelled are taken, ordered by date and then start, which is the order of
    // the grid's columns.
    const QStringList held = db.list(u"SELECT 课号 FROM 课程 WHERE 班次名称='%1' AND coalesce(停课,0)=0 ORDER BY 日期, 开始"_qs.arg(klass));
    QList<QStringList> out;
    for (const QString &number : db.list(u"SELECT 编号 FROM 学员基本信息 WHERE 参加班次='%1' ORDER BY 编号"_qs.arg(klass))) {
      QStringList cells{number, db.scalar(u"SELECT 姓名 FROM 学员基本信息 WHERE 编号='%1'"_qs.arg(number)).toString()};
      // max() picks one mark if several exist, and coalesce turns no mark into an empty cell.
      for (const QString &lesson : held)
        cells << db.scalar(u"SELECT coalesce(max(状态),'') FROM 考勤 WHERE 课号=%1 AND 编号='%2'"_qs.arg(lesson, number))
                     .toString();
      // This base query counts the student's marks on held lessons of the class. Each state below
      // adds its own clause to it.
      const QString of = u"SELECT count(*) FROM 考勤 k JOIN 课程 l ON l.课号=k.课号 WHERE coalesce(l.停课,0)=0 AND l.班次名称='%1' "
                         "AND k.编号='%2'"_qs.arg(klass, number);
      int came = 0, all = 0;
      for (const QString &state : {u"到"_qs, u"迟到"_qs, u"请假"_qs, u"缺勤"_qs}) {
        const int n = db.scalar(of + u" AND k.状态='%1'"_qs.arg(state)).toInt();
        cells << QString::number(n);
        all += n;
        came += state == u"到" || state == u"迟到" ? n : 0;
      }
      // The four states must add up to all marks, so a mark in any other state fails here.
      EXPECT_EQ(all, db.scalar(of).toInt());
      // 到 and 迟到 count as attended. 王五 has 迟到 and two 缺勤 on held lessons, 1 of 3, giving 33.3%. A
      // student with no marks gets an empty cell.
      cells << (all ? QString::number(came * 100.0 / all, 'f', 1) + u'%' : QString());
      out << cells;
    }
    return out;
  }

  // TempDb uses the engine chosen for this test instance.
  TempDb db{GetParam()};
  // The clock is fixed on the morning after the last lesson, so every lesson lies in the past.
  FixedClock clock{QDateTime(QDate(2026, 3, 18), QTime(9, 0))};
  DialogScript dialogs;
  WindowSeams seams;
  // SetUp fills this list; the tests use its lesson numbers to reach rolls.
  QList<Lesson> lessons;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
  Tchuqintongji_form *w = nullptr;
};

TEST_P(AttendanceWindowTest, TheClassGridShowsEveryMarkAndEachStudentsRate) {
  // The current class plan first; a lesson's column headed by its day, two
  // on one day by their times; the cancelled lesson left out.
  EXPECT_EQ(w->PageControl1->currentIndex(), int(Tchuqintongji_form::ClassPage));
  EXPECT_EQ(w->class_combo->currentText(), u"电脑班"_qs);
  // Columns follow date and start order. The two lessons sharing a day are headed with their
  // times, the others by day only, and the cancelled lesson has no column.
  EXPECT_EQ(titles(w->class_grid), QStringList({u"编号"_qs, u"姓名"_qs, u"03-10 14:00"_qs, u"03-10 19:00"_qs, u"03-12"_qs,
                                                u"03-17"_qs, u"到"_qs, u"迟到"_qs, u"请假"_qs, u"缺勤"_qs, u"出勤率"_qs}));
  // Both classes are checked against SQL. Down on the focused combo moves to the next class, as a
  // user would, and the grid must follow.
  for (const QString klass : {u"电脑班"_qs, u"会计班"_qs}) {
    SCOPED_TRACE(klass.toStdString());
    const QList<QStringList> expected = expectedGrid(klass);
    ASSERT_EQ(w->class_grid->rowCount(), expected.size());
    for (int r = 0; r < expected.size(); ++r)
      EXPECT_EQ(row(w->class_grid, r), expected[r]) << r;
    // The next class, chosen as a person does.
    w->class_combo->setFocus();
    QTest::keyClick(w->class_combo, Qt::Key_Down);
  }
  // What SQL gave, spelled out once: 张三's 缺勤 was on the cancelled lesson,
  // 李四 missed all four held, 孙七 has no marks and no 出勤率.
  w->class_combo->setCurrentIndex(0);
  // 张三 has 到, 到, 迟到 and 到 on the four held lessons: 4 of 4.
  EXPECT_EQ(row(w->class_grid, 0).last(), u"100.0%"_qs);
  EXPECT_EQ(row(w->class_grid, 2).last(), u"33.3%"_qs);
  EXPECT_EQ(row(w->class_grid, 1).mid(2), QStringList({u"缺勤"_qs, u"缺勤"_qs, u"缺勤"_qs, u"缺勤"_qs, u"0"_qs, u"0"_qs,
                                                       u"0"_qs, u"4"_qs, u"0.0%"_qs}));
  EXPECT_EQ(row(w->class_grid, 3).last(), QString());
  // The summary counts four students and the four held lessons.
  EXPECT_TRUE(w->summary_label->text().contains(u"4名学员，4节课"_qs)) << w->summary_label->text().toStdString();
}

TEST_P(AttendanceWindowTest, AStudentsLessonsComeInDateOrderByTheNumberTyped) {
  // Alt+2 opens the student page; Return in the edit then loads the typed number.
  QTest::keyClick(w, Qt::Key_2, Qt::AltModifier); // the 学员 page
  EXPECT_EQ(w->PageControl1->currentIndex(), int(Tchuqintongji_form::StudentPage));
  w->number_edit->setFocus();
  w->number_edit->clear();
  QTest::keyClicks(w->number_edit, u"20260301001"_qs);
  QTest::keyClick(w->number_edit, Qt::Key_Return);
  const QList<QStringList> sql = [&] {
    QList<QStringList> out;
    // There is no 停课 filter here: the student page lists cancelled lessons too, with 停课： and the
    // reason in place of the note.
    for (const QString &lesson : db.list(u"SELECT k.课号 FROM 考勤 k JOIN 课程 l ON l.课号=k.课号 WHERE k.编号='20260301001' "
                                         "ORDER BY l.日期, l.开始"_qs)) {
      const QString r = db.row(u"SELECT l.日期, l.班次名称, l.开始, l.结束, l.科目, k.状态, coalesce(k.备注,''), coalesce(l.停课,0), "
                               "coalesce(l.停课原因,'') FROM 考勤 k JOIN 课程 l ON l.课号=k.课号 WHERE k.编号='20260301001' "
                               "AND k.课号=%1"_qs.arg(lesson));
      // db.row joins the selected fields with '|'. left(10) and left(5) cut the date and the times
      // down to what the grid shows.
      const QStringList f = r.split(u'|');
      const QString note = f[7] == u"1" ? u"停课："_qs + f[8] : f[6];
      out << QStringList{f[0].left(10), f[1], f[2].left(5) + u"–"_qs + f[3].left(5), f[4], f[5], note};
    }
    return out;
  }();
  // 张三 is marked on all five lessons, the cancelled one included.
  ASSERT_EQ(sql.size(), 5);
  ASSERT_EQ(w->student_grid->rowCount(), sql.size());
  for (int r = 0; r < sql.size(); ++r)
    EXPECT_EQ(row(w->student_grid, r), sql[r]) << r;
  EXPECT_EQ(row(w->student_grid, 1).last(), u"早退十分钟"_qs);
  EXPECT_EQ(row(w->student_grid, 3).last(), u"停课：停电"_qs);
  EXPECT_TRUE(w->summary_label->text().contains(u"张三（20260301001）"_qs));
  // The cancelled lesson's 缺勤 is left out of the rate, so it is 100.0%.
  EXPECT_TRUE(w->summary_label->text().contains(u"出勤率 100.0%"_qs)) << w->summary_label->text().toStdString();

  // A number nobody has: told, the number kept as typed, the lessons shown stay.
  QTest::keyClick(w->number_edit, Qt::Key_Backspace);
  QTest::keyClicks(w->number_edit, u"9"_qs);
  QTest::keyClick(w->number_edit, Qt::Key_Return);
  ASSERT_FALSE(dialogs.texts().isEmpty());
  EXPECT_TRUE(dialogs.texts().last().contains(u"没有编号为“20260301009”的学员"_qs)) << dialogs.texts().last().toStdString();
  EXPECT_EQ(w->number_edit->text(), u"20260301009"_qs);
  // The five rows from the earlier lookup are still shown.
  EXPECT_EQ(w->student_grid->rowCount(), 5);
  // Nothing typed: asked for one.
  w->number_edit->clear();
  // With the edit cleared, the find button brings the message asking for a number.
  QTest::mouseClick(w->find_button, Qt::LeftButton);
  EXPECT_TRUE(dialogs.texts().last().contains(u"请输入学员的编号"_qs)) << dialogs.texts().last().toStdString();
}

TEST_P(AttendanceWindowTest, ConsecutiveAbsencesFollowTheNumberAndTheClassChosen) {
  QTest::keyClick(w, Qt::Key_3, Qt::AltModifier);
  EXPECT_EQ(w->PageControl1->currentIndex(), int(Tchuqintongji_form::AbsentPage));
  // The run length starts at 3.
  EXPECT_EQ(w->run_spin->value(), 3);
  EXPECT_EQ(titles(w->absent_grid), QStringList({u"姓名"_qs, u"编号"_qs, u"班次"_qs, u"连续缺勤次数"_qs, u"最后一次"_qs,
                                                 u"电话"_qs}));
  // Runs in lessons held: 李四 4 (03-17), 赵六 3 (03-12), 王五 2 (an
  // unmarked lesson and a cancelled one between his 缺勤 neither count nor
  // break the run), 张三 none.
  struct Case {
    int presses; // Up (+) or Down (-) from what the spin box holds
    int classIndex;
    QList<QStringList> rows;
  };
  // 李四 has both 手机 and 电话, joined with a full-width comma.
  const QStringList lisi{u"李四"_qs, u"20260301002"_qs, u"电脑班"_qs, u"4"_qs, u"2026-03-17"_qs, u"13900000002，222"_qs};
  const QStringList zhaoliu{u"赵六"_qs, u"20260301005"_qs, u"会计班"_qs, u"3"_qs, u"2026-03-12"_qs, u"444"_qs};
  const QStringList wangwu{u"王五"_qs, u"20260301003"_qs, u"电脑班"_qs, u"2"_qs, u"2026-03-17"_qs, u"333"_qs};
  // Presses add to the value left by the previous case, so the run length goes 3, 2, 4, 4, 2, 2.
  // The expected rows show index 0 listing both classes, 1 only 电脑班 and 2 only 会计班. At 4, 会计班 is
  // empty because 赵六's run is 3.
  const Case cases[] = {{0, 0, {lisi, zhaoliu}},          {-1, 0, {lisi, zhaoliu, wangwu}}, {+2, 0, {lisi}},
                        {0, 2, {}},                       {-2, 2, {zhaoliu}},               {0, 1, {lisi, wangwu}}};
  for (const Case &k : cases) {
    if (k.presses) {
      w->run_spin->setFocus();
      for (int i = 0; i < std::abs(k.presses); ++i)
        QTest::keyClick(w->run_spin, k.presses > 0 ? Qt::Key_Up : Qt::Key_Down);
    }
    w->absent_class_combo->setCurrentIndex(k.classIndex);
    SCOPED_TRACE(QStringLiteral("%1 %2").arg(w->run_spin->value()).arg(w->absent_class_combo->currentText()).toStdString());
    ASSERT_EQ(w->absent_grid->rowCount(), k.rows.size());
    for (int r = 0; r < k.rows.size(); ++r)
      EXPECT_EQ(row(w->absent_grid, r), k.rows[r]) << r;
    // The summary must name the current run length.
    EXPECT_TRUE(w->summary_label->text().contains(QString::number(w->run_spin->value()))) << w->summary_label->text().toStdString();
  }
}

TEST_P(AttendanceWindowTest, EachPageExportsWhatItShows) {
  // Both grids use a custom context menu policy.
  EXPECT_EQ(w->class_grid->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(w->absent_grid->contextMenuPolicy(), Qt::CustomContextMenu);
  // The class grid to Excel: 编号 kept as text, counts as numbers.
  const QString xlsx = db.dir.filePath(u"班级.xlsx"_qs);
  // The file dialog's answer is queued in the seams before the export asks for a file.
  seams.answers << xlsx;
  QTest::keyClick(w, Qt::Key_E, Qt::AltModifier);
  QTest::qWait(250);
  // The suggested path must carry the sheet's file name with the class.
  EXPECT_TRUE(seams.requests.last().directory.contains(u"班级出勤表电脑班"_qs)) << seams.requests.last().directory.toStdString();
  const QJsonObject book = readBack(xlsx);
  const QList<QStringList> expected = expectedGrid(u"电脑班"_qs);
  // Row 0 of the workbook holds the headers, so data starts at row 1.
  EXPECT_EQ(cell(book, 0, 0, 2)[u"v"_qs].toString(), u"03-10 14:00"_qs);
  for (int r = 0; r < expected.size(); ++r) {
    EXPECT_EQ(cell(book, 0, r + 1, 0)[u"v"_qs].toString(), expected[r][0]) << r;
    EXPECT_EQ(cell(book, 0, r + 1, 5)[u"v"_qs].toString(), expected[r][5]) << r;
    // Column 9 (缺勤) is read back as a number; 编号 in column 0 and the rate in column 10 are
    // compared as text.
    EXPECT_EQ(cell(book, 0, r + 1, 9)[u"v"_qs].toInt(), expected[r][9].toInt()) << r;
    EXPECT_EQ(cell(book, 0, r + 1, 10)[u"v"_qs].toString(), expected[r][10]) << r;
  }
  // 连续缺勤 to CSV.
  w->PageControl1->setCurrentIndex(Tchuqintongji_form::AbsentPage);
  const QString csv = db.dir.filePath(u"缺勤.csv"_qs);
  seams.answers << csv;
  QTest::mouseClick(w->csv_button, Qt::LeftButton);
  const QStringList lines = csvLines(csv);
  // A fresh fixture leaves the run length at 3, so only 李四 and 赵六 are listed.
  EXPECT_EQ(lines, QStringList({u"姓名,编号,班次,连续缺勤次数,最后一次,电话"_qs, u"李四,20260301002,电脑班,4,2026-03-17,"
                                                                         "13900000002，222"_qs,
                                u"赵六,20260301005,会计班,3,2026-03-12,444"_qs}));
}

TEST_P(AttendanceWindowTest, TheRollOpensItOnTheLessonsClass) {
  // The attendance window is closed first, so the roll has to open it again.
  w->close();
  auto *roll = form->findChild<Tdianming_form *>();
  ASSERT_TRUE(roll);
  // Lesson 6 belongs to 会计班, not the class the window shows first.
  roll->showFor(lessons[6].number); // 会计班
  QApplication::setActiveWindow(roll);
  // Alt+T on the roll must open attendance on that lesson's class, on the class page.
  QTest::keyClick(roll, Qt::Key_T, Qt::AltModifier);
  QTest::qWait(250);
  ASSERT_TRUE(w->isVisible());
  EXPECT_EQ(w->class_combo->currentText(), u"会计班"_qs);
  EXPECT_EQ(w->PageControl1->currentIndex(), int(Tchuqintongji_form::ClassPage));
  EXPECT_EQ(row(w->class_grid, 0), expectedGrid(u"会计班"_qs).first());
  roll->close();
}

// Runs every test on a SQLite file and on a PostgreSQL server, named File and Server.
INSTANTIATE_TEST_SUITE_P(Engines, AttendanceWindowTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return info.param == Engine::SQLite ? "File" : "Server"; });

} // namespace
