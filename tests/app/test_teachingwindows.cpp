// The teaching side's windows as the office uses them, on the file and on a
// server: the teacher and room lists (a duplicate and a deletion in use
// refused), 课程安排 (a weekly pattern with closed days and a conflict,
// lessons moved, cancelled and restored, lessons left outside changed
// dates), 培训科目 chosen in 学员信息, the 课表 read back from its PDF, and
// what a 前台 may not do.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "classes/jiaoxueliebiao.h"
#include "classes/kaibanjihua.h"
#include "classes/kechenganpai.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "data/schoolinfo.h"
#include "platform/datebox.h"
#include "students/stuinf.h"
#include "teaching/lessons.h"
#include "pdftext.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {

class TeachingWindowsTest : public ::testing::TestWithParam<Engine> {
protected:
  // Every row is inserted before startProgram so that the program's tables open on them. Subjects
  // and the one 会计班 lesson are added after it starts, through the program's own connection. Both
  // classes run from 2026-03-01 to 2026-03-31, and only 电脑班 has students (two of them).
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,结束日期,总人数) VALUES"
            "('电脑班','2026-03-01','2026-03-31',30),('会计班','2026-03-01','2026-03-31',30)"_qs);
    db.exec(u"INSERT INTO 学员基本信息(姓名,编号,参加班次) VALUES('张三','20260301001','电脑班'),('李四','20260301002','电脑班')"_qs);
    db.exec(u"INSERT INTO 教师(姓名,电话) VALUES('王老师','111'),('李老师','222')"_qs);
    // Room 101 has a single seat, so a pattern for 电脑班's two students in it draws the small-room
    // message; 102 has enough seats for anything here.
    db.exec(u"INSERT INTO 教室(名称,座位数) VALUES('101',1),('102',40)"_qs);
    // 2026-03-05 is a Thursday, so a Tuesday/Thursday pattern from 03-01 to 03-12 meets 03-03,
    // 03-05, 03-10 and 03-12, skips the closed 05, and leaves three lessons.
    db.exec(u"INSERT INTO 停课日(日期,原因) VALUES('2026-03-05','校庆')"_qs);
    Operators::setCurrent(std::nullopt);
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    // Kept as a raw pointer into the running program; it is valid only while program is alive.
    c = &DM->ADOConnection1;
    Teaching::setSubjects(*c, u"电脑班"_qs, {{u"计算机基础"_qs, 40, u"王老师"_qs, true, 60}});
    Teaching::setSubjects(*c, u"会计班"_qs, {{u"会计基础"_qs, 40, u"李老师"_qs, false, 60}});
    // This 会计班 evening of 2026-03-10 with 李老师 in room 102 is what later steps collide with: the
    // teacher conflict in the pattern test and the room conflict when a lesson is moved.
    QList<Teaching::Lesson> other = {lesson(u"会计班"_qs, QDate(2026, 3, 10), u"会计基础"_qs, u"李老师"_qs, u"102"_qs)};
    Teaching::addLessons(*c, other);
    // 电脑班 is the current class plan.
    DM->kaibanjihua_table->moveTo(DM->kaibanjihua_table->locate(u"班次名称"_qs, u"电脑班"_qs));
  }
  // Clears the hooks that single tests install, so that a modal runner or a text answer from one
  // test does not answer dialogs in the next.
  void TearDown() override {
    Dialogs::setModalRunner(nullptr);
    Dialogs::setTextAnswerer(nullptr);
    Operators::setCurrent(std::nullopt);
  }
  // Every lesson made here takes the same 19:00–21:00 slot, so any two on one day overlap in time
  // and clash whenever they share a teacher or a room.
  static Teaching::Lesson lesson(const QString &klass, QDate day, const QString &subject, const QString &teacher,
                                 const QString &room) {
    Teaching::Lesson l;
    l.className = klass;
    l.day = day;
    l.start = QTime(19, 0);
    l.end = QTime(21, 0);
    l.subject = subject;
    l.teacher = teacher;
    l.room = room;
    return l;
  }
  // Looks the window up by object name among the main form's children, then shows and activates it
  // so that simulated keys reach it.
  template <class W> W *window(const char *name) {
    auto *w = form->findChild<W *>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    w->show();
    QApplication::setActiveWindow(w);
    return w;
  }
  Tkechenganpai_form *lessons() { return window<Tkechenganpai_form>("kechenganpai_form"); }
  // The grid's in-place editor is the visible QLineEdit on its viewport; this returns nullptr when
  // no cell is being edited.
  static QLineEdit *openEditor(DBGrid *grid) {
    for (QLineEdit *e : grid->viewport()->findChildren<QLineEdit *>())
      if (e->isVisible())
        return e;
    return nullptr;
  }
  // Chooses a text in a drop-down by typing it, as a user does.
  static void choose(QComboBox *box, const QString &text) {
    box->setFocus();
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    // Steps one item at a time with the arrow keys, so the box changes as it would under a user's
    // hand rather than by a direct setCurrentIndex. The ASSERT above ends only this helper, not
    // the test.
    while (box->currentIndex() != i)
      QTest::keyClick(box, box->currentIndex() < i ? Qt::Key_Down : Qt::Key_Up);
  }
  static void typeDate(DateBox *box, const QString &text) {
    box->setFocus();
    // Ctrl+A selects the date already shown, so the typed text replaces it instead of being
    // inserted into it; Return then commits it.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    typeText(box, text);
    QTest::keyClick(box, Qt::Key_Return);
  }
  int lessonsOf(const QString &klass) {
    return db.scalar(u"SELECT count(*) FROM 课程 WHERE 班次名称 = '%1'"_qs.arg(klass)).toInt();
  }
  TempDb db{GetParam()};
  // 2026-03-02 is a Monday inside both classes' dates, and it is the clock the windows see as
  // today.
  FixedClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
  DialogScript dialogs;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
  Connection *c = nullptr;
};

TEST_P(TeachingWindowsTest, ListsRefuseADuplicateNameAndADeletionInUse) {
  // This lesson has a room and no teacher. Room 101 is therefore in use by a lesson, while 王老师 is
  // in use only through 电脑班's subject; the two expected in-use messages differ in just this way.
  QList<Teaching::Lesson> l = {lesson(u"电脑班"_qs, QDate(2026, 3, 3), u"计算机基础"_qs, {}, u"101"_qs)};
  Teaching::addLessons(*c, l);
  struct Case {
    const char *window, *table, *column;
    const char16_t *name, *duplicate, *inUse;
  };
  // The teacher list and the room list share one window class, so the same steps run on each, with
  // its own table, name column and expected messages.
  const Case cases[] = {
      {"jiaoshi_form", "教师", "姓名", u"王老师", u"教师名单中已有“王老师”，没有保存。",
       u"教师“王老师”还在使用：班次“电脑班”的科目“计算机基础”，不能删除。"},
      {"jiaoshi2_form", "教室", "名称", u"101", u"教室名单中已有“101”，没有保存。",
       u"教室“101”还在使用：班次“电脑班” 2026-03-03（周二）19:00–21:00 的课，不能删除。"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.window);
    const QString table = QString::fromUtf8(k.table), column = QString::fromUtf8(k.column);
    const QString count = u"SELECT count(*) FROM %1"_qs.arg(table);
    const int before = db.scalar(count).toInt();
    auto *w = window<Tjiaoxueliebiao_form>(k.window);
    DBGrid *g = w->DBGrid1;
    g->setFocus();
    // A new row with a name already on the list: told at once, nothing saved.
    g->setCurrentIndex(g->model()->index(0, 0));
    // Insert opens a new row; the name is then typed into the first column's editor.
    QTest::keyClick(g, Qt::Key_Insert);
    g->edit(g->currentIndex());
    QLineEdit *editor = openEditor(g);
    ASSERT_TRUE(editor);
    typeText(editor, QString::fromUtf16(k.name));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    dialogs.clearAsked();
    // Leaving the new row with Down tries to post it. The asked dialogs are cleared just before,
    // so only the refusal of the duplicate is collected.
    QTest::keyClick(g, Qt::Key_Down);
    EXPECT_TRUE(dialogs.texts().join(u'\n').contains(QString::fromUtf16(k.duplicate))) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(db.scalar(count).toInt(), before);
    // Either table may hold the pending insert, depending on the window, so both are cancelled to
    // discard it.
    DM->teacher_table->cancel();
    DM->room_table->cancel();
    // The one in use stays, and the message says where it is used.
    const int row = static_cast<TableDataSet *>(w->DBGrid1->dataModel()->dataSet())->locate(column, QString::fromUtf16(k.name));
    ASSERT_GE(row, 0);
    g->setCurrentIndex(g->model()->index(row, 0));
    dialogs.clearAsked();
    QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(dialogs.texts().join(u'\n').contains(QString::fromUtf16(k.inUse))) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(db.scalar(count).toInt(), before);
    w->close();
  }
  // One not used goes; one in use is not renamed either.
  DM->teacher_table->moveTo(DM->teacher_table->locate(u"姓名"_qs, u"王老师"_qs));
  DM->teacher_table->edit();
  DM->teacher_table->setValue(u"姓名"_qs, u"王明"_qs);
  try {
    DM->teacher_table->post();
    ADD_FAILURE() << "a teacher in use was renamed";
  } catch (const EUserError &e) {
    EXPECT_TRUE(e.text().contains(u"教师“王老师”还在使用"_qs) && e.text().contains(u"不能改名"_qs)) << e.text().toStdString();
  }
  DM->teacher_table->cancel();
  DM->room_table->moveTo(DM->room_table->locate(u"名称"_qs, u"102"_qs));
  EXPECT_THROW(DM->room_table->remove(), EUserError); // the 会计班 lesson is there
  // Inserted behind the program's back, so the table is refreshed before the row can be located.
  db.exec(u"INSERT INTO 教室(名称,座位数) VALUES('空教室',10)"_qs);
  DM->room_table->refresh();
  DM->room_table->moveTo(DM->room_table->locate(u"名称"_qs, u"空教室"_qs));
  DM->room_table->remove();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 教室 WHERE 名称 = '空教室'"_qs).toInt(), 0);
}

TEST_P(TeachingWindowsTest, APatternSkipsClosedDaysAndAConflictSavesNothing) {
  Tkechenganpai_form *w = lessons();
  EXPECT_EQ(w->className(), u"电脑班"_qs);
  // The pattern runs over the class's dates unless changed.
  EXPECT_EQ(w->from_edit->date(), QDate(2026, 3, 1));
  EXPECT_EQ(w->to_edit->date(), QDate(2026, 3, 31));
  w->PageControl1->setCurrentWidget(w->pattern_sheet);
  // No weekday: the preview says so and nothing can be made.
  EXPECT_FALSE(w->generate_button->isEnabled());
  EXPECT_FALSE(w->preview_label->text().isEmpty());
  // Day 2 and day 4 are index 1 and 3 of week_boxes, Tuesday and Thursday, each ticked with the
  // space bar.
  for (int day : {2, 4}) {
    w->week_boxes[day - 1]->setFocus();
    QTest::keyClick(w->week_boxes[day - 1], Qt::Key_Space);
  }
  typeDate(w->to_edit, u"2026-03-12"_qs);
  choose(w->subject_box, u"计算机基础"_qs);
  choose(w->teacher_box, u"李老师"_qs);
  choose(w->room_box, u"101"_qs);
  EXPECT_EQ(w->preview_grid->rowCount(), 3);
  EXPECT_TRUE(w->preview_label->text().contains(u"将生成 3 节课，跳过停课日 2026-03-05"_qs)) << w->preview_label->text().toStdString();
  // 李老师 teaches 会计班 on 2026-03-10 at that time.
  dialogs.clearAsked();
  QTest::mouseClick(w->generate_button, Qt::LeftButton);
  const QString said = dialogs.texts().join(u'\n');
  EXPECT_TRUE(said.contains(u"教师李老师在 2026-03-10（周二）19:00–21:00 已有“会计班”的课（2026-03-10（周二）19:00–21:00 会计基础）"_qs))
      << said.toStdString();
  EXPECT_TRUE(said.contains(u"没有保存"_qs));
  EXPECT_EQ(lessonsOf(u"电脑班"_qs), 0);
  // Another teacher: made, the small room told.
  choose(w->teacher_box, u"王老师"_qs);
  dialogs.clearAsked();
  QTest::mouseClick(w->generate_button, Qt::LeftButton);
  EXPECT_EQ(lessonsOf(u"电脑班"_qs), 3);
  EXPECT_TRUE(dialogs.texts().join(u'\n').contains(u"教室“101”只有 1 个座位，“电脑班”有 2 名学员。"_qs))
      << dialogs.texts().join(u'\n').toStdString();
  EXPECT_EQ(w->PageControl1->currentWidget(), w->lessons_sheet);
  EXPECT_EQ(w->lessons_grid->rowCount(), 3);
  // Row 1 is the second of 03-03, 03-10 and 03-12.
  EXPECT_EQ(w->lessons_grid->item(1, 0)->text(), u"2026-03-10"_qs);
  EXPECT_EQ(w->lessons_grid->item(1, 1)->text(), u"周二"_qs);
}

TEST_P(TeachingWindowsTest, ALessonIsMovedCancelledAndRestoredAndLessonsOutsideChangedDatesAreListed) {
  QList<Teaching::Lesson> l = {lesson(u"电脑班"_qs, QDate(2026, 3, 3), u"计算机基础"_qs, u"王老师"_qs, u"102"_qs),
                               lesson(u"电脑班"_qs, QDate(2026, 3, 24), u"计算机基础"_qs, u"王老师"_qs, u"102"_qs)};
  Teaching::addLessons(*c, l);
  Tkechenganpai_form *w = lessons();
  w->PageControl1->setCurrentWidget(w->lessons_sheet);
  ASSERT_EQ(w->lessons_grid->rowCount(), 2);
  // Moved onto 会计班's evening with the same room: refused, nothing changed;
  // then to the day after, fine.
  QDate moveTo(2026, 3, 10);
  // Stands in for running the lesson dialog: it sets the day and accepts, as if the user had
  // pressed OK.
  Dialogs::setModalRunner([&](QDialog *d) {
    auto *dialog = static_cast<TLessonDialog *>(d);
    dialog->day_edit->setDate(moveTo);
    return int(QDialog::Accepted);
  });
  w->lessons_grid->setFocus();
  w->lessons_grid->setCurrentCell(0, 0);
  dialogs.clearAsked();
  QTest::mouseClick(w->change_button, Qt::LeftButton);
  // 2026-03-10 puts the lesson in room 102 at the same hour as the 会计班 lesson, so it is refused.
  // Only the first ten characters, the date part, are compared.
  EXPECT_TRUE(dialogs.texts().join(u'\n').contains(u"教室102在"_qs)) << dialogs.texts().join(u'\n').toStdString();
  EXPECT_EQ(db.list(u"SELECT 日期 FROM 课程 WHERE 班次名称 = '电脑班' ORDER BY 课号"_qs).first().left(10), u"2026-03-03"_qs);
  // 2026-03-11 is a Wednesday with nothing in room 102, so this move goes through.
  moveTo = QDate(2026, 3, 11);
  QTest::mouseClick(w->change_button, Qt::LeftButton);
  EXPECT_EQ(w->lessons_grid->item(0, 0)->text(), u"2026-03-11"_qs);
  EXPECT_EQ(w->lessons_grid->item(0, 1)->text(), u"周三"_qs);
  // Cancelled with a reason, kept as 停课; restored.
  Dialogs::setTextAnswerer([](const Dialogs::TextRequest &) { return std::optional<QString>(u"老师出差"_qs); });
  w->lessons_grid->setCurrentCell(0, 0);
  QTest::mouseClick(w->cancel_button, Qt::LeftButton);
  EXPECT_EQ(w->lessons_grid->item(0, 6)->text(), u"停课：老师出差"_qs);
  // db.row joins the columns with '|', so 1|老师出差 means the lesson is cancelled and the reason is
  // kept.
  EXPECT_EQ(db.row(u"SELECT 停课, 停课原因 FROM 课程 WHERE 日期 = '2026-03-11'"_qs), u"1|老师出差"_qs);
  w->lessons_grid->setCurrentCell(0, 0);
  QTest::mouseClick(w->restore_button, Qt::LeftButton);
  EXPECT_EQ(db.row(u"SELECT 停课 FROM 课程 WHERE 日期 = '2026-03-11'"_qs), u"0"_qs);
  // The class now ends on the 20th: the lesson of the 24th is listed and kept
  // until it is cancelled (or moved).
  // Changed in 开班计划, which tells at once which lessons its dates leave out.
  w->close();
  auto *plans = window<Tkaibanjihua_form>("kaibanjihua_form");
  dialogs.clearAsked();
  DM->kaibanjihua_table->edit();
  // Ending the class on the 20th leaves the lesson of 2026-03-24 outside its dates; the plan
  // window lists it as soon as the change is posted.
  DM->kaibanjihua_table->setValue(u"结束日期"_qs, QDate(2026, 3, 20));
  DM->kaibanjihua_table->post();
  EXPECT_TRUE(dialogs.texts().join(u'\n').contains(
      u"班次“电脑班”有 1 节课不在新的日期内：2026-03-24（周二）19:00–21:00。这些课仍然保留"_qs))
      << dialogs.texts().join(u'\n').toStdString();
  plans->close();
  // Opened again so that it reads the new end date; the outside lesson is shown both in the label
  // and in row 1's status column.
  w = lessons();
  EXPECT_TRUE(w->outside_label->isVisibleTo(w));
  EXPECT_TRUE(w->outside_label->text().contains(u"2026-03-24（周二）19:00–21:00"_qs)) << w->outside_label->text().toStdString();
  EXPECT_EQ(w->lessons_grid->item(1, 6)->text(), u"不在班次日期内"_qs);
  EXPECT_EQ(lessonsOf(u"电脑班"_qs), 2);
  w->lessons_grid->setCurrentCell(1, 0);
  // Once cancelled, the outside lesson is no longer listed as outside, so the label is hidden.
  QTest::mouseClick(w->cancel_button, Qt::LeftButton);
  EXPECT_FALSE(w->outside_label->isVisibleTo(w));
}

TEST_P(TeachingWindowsTest, TheTimetablePrintsTheClassAndItsLessons) {
  SchoolInfo school;
  school.name = u"明德培训学校"_qs;
  school.write(*c);
  QList<Teaching::Lesson> l = {lesson(u"电脑班"_qs, QDate(2026, 3, 3), u"计算机基础"_qs, u"王老师"_qs, u"102"_qs),
                               lesson(u"电脑班"_qs, QDate(2026, 3, 12), u"计算机基础"_qs, u"王老师"_qs, u"101"_qs)};
  Teaching::addLessons(*c, l);
  // The 03-12 lesson is cancelled by the number held in l[1] after addLessons, so the printed
  // timetable has to show its reason.
  Teaching::cancelLesson(*c, l[1].number, u"停电"_qs);
  Tkechenganpai_form *w = lessons();
  const QString pdf = db.dir.filePath(u"课表.pdf"_qs);
  // Answers the save dialog with the path, so that pdfClick writes straight to it; the hook is
  // removed right after.
  Dialogs::setFileAnswerer([&](const Dialogs::FileRequest &) { return pdf; });
  w->pdfClick();
  Dialogs::setFileAnswerer(nullptr);
  const QString text = PdfText::joined(pdf);
  // The expected pieces run on with no spaces between the cells of a row, just as they are matched
  // against the joined text.
  for (const QString &expected : {u"明德培训学校"_qs, u"课表"_qs, u"电脑班"_qs, u"2026-03-01至2026-03-31"_qs,
                                  u"2026-03-03周二19:00–21:00计算机基础王老师102"_qs, u"2026-03-12周四"_qs, u"停课：停电"_qs})
    EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
  const QSizeF size = PdfText::pageSize(pdf);
  EXPECT_GT(size.width(), size.height()); // A4 across
}

TEST_P(TeachingWindowsTest, TheStudentsSubjectIsChosenFromTheClassSubjects) {
  Teaching::setSubjects(*c, u"电脑班"_qs, {{u"计算机基础"_qs, 40, u"王老师"_qs, true, 60}, {u"上机"_qs, 20, {}, false, 60}});
  auto *w = window<Tstuinf_form>("stuinf_form");
  w->edit_sheetShow();
  // The class's two subjects, followed by an empty entry.
  EXPECT_EQ(w->DBComboBox4->items(), (QStringList{u"计算机基础"_qs, u"上机"_qs, QString()}));
  w->DBComboBox4->setFocus();
  w->DBComboBox4->lineEdit()->selectAll();
  // One character is typed and then erased before choosing from the list, so the box has been
  // edited by typing, then set from its list.
  typeText(w->DBComboBox4->lineEdit(), u"上"_qs); // typed text is taken; the list helps
  QTest::keyClick(w->DBComboBox4->lineEdit(), Qt::Key_Backspace);
  choose(w->DBComboBox4, u"上机"_qs);
  DM->stuinf_table->post();
  EXPECT_EQ(db.scalar(u"SELECT 培训科目 FROM 学员基本信息 WHERE 编号 = '%1'"_qs.arg(DM->stuinf_table->asString(u"编号"_qs))).toString(),
            u"上机"_qs);
  // Any other text is taken too.
  w->DBComboBox4->setFocus();
  w->DBComboBox4->lineEdit()->selectAll();
  typeText(w->DBComboBox4->lineEdit(), u"补习"_qs);
  DM->stuinf_table->post();
  EXPECT_EQ(db.scalar(u"SELECT 培训科目 FROM 学员基本信息 WHERE 编号 = '%1'"_qs.arg(DM->stuinf_table->asString(u"编号"_qs))).toString(),
            u"补习"_qs);
}

TEST_P(TeachingWindowsTest, AFrontDeskReadsButDoesNotArrange) {
  Operators::Operator o;
  o.login = o.name = u"qt"_qs;
  o.role = Operators::Role::Desk;
  Operators::setCurrent(o);
  form->applyRole();
  // The same refusal text serves as the disabled items' tooltip and the list window's hint.
  const QString why = Operators::refusal(Operators::Action::ArrangeLessons);
  QAction *closed = form->findChild<QAction *>(u"N41"_qs);
  ASSERT_TRUE(closed);
  EXPECT_FALSE(closed->isEnabled());
  EXPECT_EQ(closed->toolTip(), why);
  EXPECT_TRUE(form->findChild<QAction *>(u"N39"_qs)->isEnabled()); // the teachers are read
  EXPECT_TRUE(form->findChild<QAction *>(u"N38"_qs)->isEnabled());
  auto *teachers = window<Tjiaoxueliebiao_form>("jiaoshi_form");
  // Called after the window is shown, so that it picks up the role set above.
  teachers->setRole();
  EXPECT_TRUE(teachers->DBGrid1->dataModel()->readOnly());
  EXPECT_EQ(teachers->hint_label->text(), why);
  // The table itself refuses, not only the read-only grid.
  EXPECT_THROW(DM->teacher_table->insert(), EUserError);
  Tkechenganpai_form *w = lessons();
  for (QPushButton *b : {w->generate_button, w->saveSubjects_button, w->add_button, w->change_button, w->cancel_button}) {
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(b->toolTip(), why);
  }
  EXPECT_TRUE(w->print_button->isEnabled());
}

TEST_P(TeachingWindowsTest, TheLessonsWindowGoesRoundByTab) {
  Tkechenganpai_form *w = lessons();
  w->PageControl1->setCurrentWidget(w->pattern_sheet);
  w->week_boxes[1]->setFocus();
  // Until a weekday is ticked the generate button is disabled and takes no Tab focus.
  QTest::keyClick(w->week_boxes[1], Qt::Key_Space); // the button takes Tab once there is something to make
  const QList<QWidget *> round = tabCycle(w->week_boxes[0]);
  for (QWidget *expected : std::initializer_list<QWidget *>{w->from_edit, w->to_edit, w->start_edit, w->end_edit, w->subject_box,
                                                            w->teacher_box, w->room_box, w->generate_button})
    EXPECT_TRUE(round.contains(expected) || round.contains(expected->focusProxy())) << expected->objectName().toStdString();
  // Every label with a & shortcut must have a buddy to move focus to.
  for (QLabel *l : w->pattern_sheet->findChildren<QLabel *>())
    if (l->text().contains(u'&'))
      EXPECT_TRUE(l->buddy()) << l->text().toStdString();
  EXPECT_EQ(w->room_box->accessibleName(), u"教室(R)"_qs);
}

// Names the instances File and Server instead of their index.
auto engineName = [](const ::testing::TestParamInfo<Engine> &i) {
  return std::string(i.param == Engine::SQLite ? "File" : "Server");
};
INSTANTIATE_TEST_SUITE_P(Engines, TeachingWindowsTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

} // namespace
