// The student records and student query windows on the real widgets.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "classes/xuexiaoliebiao.h"
#include "data/datamodule.h"
#include "data/rules.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "controls/dbtree.h"
#include "students/conditiongroup.h"
#include "students/jiaofeipeixun.h"
#include "students/stuinf.h"
#include "testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

// Pins the clock so that the numbers made from the day and the query window's time label come out
// the same on every run; the enrolment and query expectations below depend on this value.
const QDateTime kNow(QDate(2026, 12, 11), QTime(10, 0, 0));

// Each test gets a fresh temporary database with seeded classes and students, a started program
// whose main window is shown, and the student records window in `w`.
class StudentWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Seeds three classes and four students, two in each of the first two classes, so the counts
    // "2/30" and "2/20" follow. The third class has no students and a doubled quote in its name,
    // and one student's name has a quote too, to exercise quoting. Only two schools are listed.
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数,培训费,资料费) VALUES('电脑班',30,800,50),('会计班',20,600,0),('O''Neil班',5,1,1);"
            "INSERT INTO 学员基本信息(姓名,编号,性别,电话,参加班次,毕业院校) VALUES"
            "('张三','20261201001','男','111','电脑班','一中'),('李四','20261201002','女','222','电脑班','二中'),"
            "('王五','20261201003','男','333','会计班','一中'),('O''Brien','20261201004','男','444','会计班','三中');"
            "INSERT INTO 学校列表 VALUES('一中'),('二中')"_qs);
    // The test cannot go on without a program, so ASSERT stops it here rather than letting later
    // lines dereference a null pointer.
    program = startProgram(db.path, false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->show();
    // The window pointer is read only after startup, once the program has set it.
    w = stuinf_form;
  }
  // Opens the records window as the main window's command does (not modally).
  void openRecords() {
    // The runner shows the dialog without a modal loop and returns at once, so Image5Click does
    // not block the test. It is reset right after, so later dialogs use the default runner again.
    Dialogs::setModalRunner([](QDialog *d) {
      d->show();
      return 0;
    });
    form->Image5Click();
    Dialogs::setModalRunner(nullptr);
    // Lets queued events run so the window's reaction to opening is finished before the caller
    // checks it.
    QApplication::processEvents();
  }
  // With the default student of -1, only a class node is chosen. A student index picks that row
  // within the class.
  void clickTree(int cls, int student = -1) {
    w->fcDBTreeView1->selectNode(cls, student);
    QApplication::processEvents();
  }
  // Text of the main window's status panel `i`. Panel 0 holds the class summary and panel 1 the
  // current student.
  QString panel(int i) const { return form->statusPanel(i)->text(); }

  // Members are destroyed in reverse order, so `program` goes before `dialogs`, `clock` and `db`,
  // and the program never outlives its database file.
  TempDb db;
  FixedClock clock{kNow};
  // Records every dialog the program asks for. Tests read it through asked() and texts() and empty
  // it with clearAsked().
  DialogScript dialogs;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
  Tstuinf_form *w = nullptr;
};

// Before opening, the window is left on the browse page with dbn1 disabled, so the checks show
// that opening resets both.
TEST_F(StudentWindowTest, OpensOnTheEditPageWithTheSchoolsOffered) {
  w->showPage(w->liulan_sheet);
  w->dbn1->setEnabled(false);
  openRecords();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->PageControl1->currentWidget(), w->edit_sheet);
  EXPECT_TRUE(w->dbn1->isEnabled());
  EXPECT_EQ(w->DBComboBox3->items(), (QStringList{u"一中"_qs, u"二中"_qs}));
  // Ten entries whose last one is empty, whatever the school list holds.
  EXPECT_EQ(w->DBComboBox2->count(), 10);
  EXPECT_TRUE(w->DBComboBox2->itemText(9).isEmpty());
  EXPECT_EQ(w->wwDBGrid1->model()->columnCount(), 10);
  // An empty school list keeps the offered names.
  db.exec(u"DELETE FROM 学校列表"_qs);
  DM->xuexiaoliebiao_table->refresh();
  // Leaving the edit page and coming back is what makes the edit page reload its school list.
  w->showPage(w->liulan_sheet);
  w->showPage(w->edit_sheet);
  EXPECT_EQ(w->DBComboBox3->items(), (QStringList{u"一中"_qs, u"二中"_qs}));
}

// 电脑班 holds two of its 30 places, hence "(2/30)". 会计班 holds two of 20, hence "(2/20)".
TEST_F(StudentWindowTest, ChoosingClassesAndStudentsWritesTheSummaries) {
  openRecords();
  EXPECT_EQ(w->banji_label->text(), u"操作班次:电脑班(2/30)"_qs);
  clickTree(0, 1); // 李四, same class: count unchanged, student panel follows
  EXPECT_EQ(DM->stuinf_table->asString(u"姓名"_qs), u"李四"_qs);
  EXPECT_EQ(w->banji_label->text(), u"操作班次:电脑班(2/30)"_qs);
  EXPECT_EQ(panel(1), u"当前学员:李四"_qs);
  clickTree(1); // another class
  EXPECT_EQ(DM->kaibanjihua_table->asString(u"班次名称"_qs), u"会计班"_qs);
  EXPECT_EQ(w->banji_label->text(), u"操作班次:会计班(2/20)"_qs);
  EXPECT_EQ(panel(0), u"当前班次:会计班    共有学员:2"_qs);
  EXPECT_EQ(panel(1), u"当前学员:王五"_qs);
  // Choosing an empty class asks no question, and the doubled quote from the seed shows as a
  // single quote.
  clickTree(2); // a class without students, and a quote in its name
  EXPECT_TRUE(dialogs.asked().empty());
  EXPECT_EQ(w->banji_label->text(), u"操作班次:O'Neil班(0/5)"_qs);
  EXPECT_EQ(panel(0), u"当前班次:O'Neil班    共有学员:0"_qs);
  // No student belongs to O'Neil班, so the student panel keeps the last student chosen.
  EXPECT_EQ(panel(1), u"当前学员:王五"_qs); // kept
  // The result grid shows the one-value count until a query runs.
  EXPECT_EQ(DM->stuinf_query->recordCount(), 1);
  // The tree follows the navigator.
  clickTree(0);
  // Last moves within 电脑班, whose students are 张三 then 李四, so the tree's current node must become
  // 李四.
  w->dbn2edit->click(DBNavigator::Last);
  QApplication::processEvents();
  EXPECT_EQ(w->fcDBTreeView1->currentIndex().data().toString(), u"李四"_qs);
}

// SpeedButton2 switches to the query page and SpeedButton1 back to the edit page. Edit and the
// bottom navigator are off only while the query page shows.
TEST_F(StudentWindowTest, QueryPageDisablesEditAndTheBottomNavigator) {
  openRecords();
  QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
  EXPECT_FALSE(w->dbn1->button(DBNavigator::Edit)->isEnabled());
  EXPECT_FALSE(w->dbn2edit->isEnabled());
  clickTree(1); // a change of class does not bring 修改 back
  EXPECT_FALSE(w->dbn1->button(DBNavigator::Edit)->isEnabled());
  // A second press on the same button leaves the page and the disabled state as they are.
  QTest::mouseClick(w->SpeedButton2, Qt::LeftButton); // again: nothing changes
  EXPECT_EQ(w->PageControl1->currentWidget(), w->find_sheet);
  QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);
  EXPECT_TRUE(w->dbn1->button(DBNavigator::Edit)->isEnabled());
  EXPECT_TRUE(w->dbn2edit->isEnabled());
  QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
  // Closing takes the other path out of the query page, so the navigator must be re-enabled there
  // as well.
  w->close(); // closing while on the query page re-enables them too
  EXPECT_TRUE(w->dbn2edit->isEnabled());
}

// The four boxes take digits only. Typing "12X3a-" keeps 1, 2 and 3 and beeps once for each of X,
// a and -, so the count is 3. Backspace removes the 3 without a beep, which leaves "12".
TEST_F(StudentWindowTest, DigitBoxesSwallowOtherKeysWithABeep) {
  openRecords();
  for (DBEdit *box : {w->DBEdit3, w->DBEdit6, w->DBEdit4, w->DBEdit7}) {
    box->clear();
    const int before = Dialogs::beeps();
    typeText(box, u"12X3a-"_qs);
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), u"12"_qs) << box->objectName().toStdString();
    EXPECT_EQ(Dialogs::beeps() - before, 3);
  }
  const int before = Dialogs::beeps();
  // The name box has no digit filter, so a letter goes in silently.
  typeText(w->DBEdit2, u"X"_qs); // the name takes letters
  EXPECT_EQ(Dialogs::beeps(), before);
  // Tab and Backtab are no typed characters: they move on, without a beep.
  QApplication::setActiveWindow(w);
  w->DBEdit6->setFocus();
  QTest::keyClick(w->DBEdit6, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w->DBEdit4);
  QTest::keyClick(w->DBEdit4, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), w->DBEdit6);
  EXPECT_EQ(Dialogs::beeps(), before);
}

// Choosing class 1 first makes the new student belong to 会计班.
TEST_F(StudentWindowTest, EnrolmentOnTheRealWindow) {
  openRecords();
  clickTree(1);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
  // The expected number starts with the digits of the fixed clock's day, so it changes with kNow.
  // The seeded students carry another day's digits.
  EXPECT_EQ(w->DBEdit1->text(), u"20261211001"_qs);
  EXPECT_EQ(w->DBDateTimePicker1->text(), u"1980-01-01"_qs);
  typeText(w->DBEdit2, u"赵六"_qs);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  // A student saved without a telephone gets exactly one warning, yet the row is still stored, as
  // the next query shows.
  ASSERT_EQ(dialogs.texts(), QStringList{QString::fromUtf16(Rules::kStudentWarning)}); // no telephone
  EXPECT_EQ(db.scalar(u"SELECT 参加班次||'|'||编号||'|'||出生年月 FROM 学员基本信息 WHERE 姓名='赵六'"_qs).toString(),
            u"会计班|20261211001|1980-01-01"_qs);
  QApplication::processEvents();
  // After saving, the tree selects the new student.
  EXPECT_EQ(w->fcDBTreeView1->currentIndex().data().toString(), u"赵六"_qs);
}

TEST_F(StudentWindowTest, BusyFileSpeaksChineseAndNeverStoresAStudentWithoutANumber) {
  openRecords();
  clickTree(1);
  // Stepping once keeps the read statement open inside the transaction, so the file stays
  // read-locked until reset and COMMIT.
  Connection reader; // a long read elsewhere holds off every write
  reader.open(db.path);
  reader.exec(u"BEGIN"_qs);
  Statement hold(reader, u"SELECT * FROM 学员基本信息"_qs);
  hold.step();
  // The short busy timeout makes the blocked write fail after 50 ms instead of waiting for a long
  // default.
  DM->ADOConnection1.exec(u"PRAGMA busy_timeout=50"_qs);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
  // Insert has to write and cannot, so exactly one critical message is asked for. Its text is in
  // Chinese, and the engine's own message appears only in the details.
  ASSERT_EQ(dialogs.asked().size(), 1u);
  const Dialogs::Request box = dialogs.asked()[0];
  EXPECT_EQ(box.title, u"CorvaneTessaly"_qs);
  EXPECT_EQ(box.icon, Dialogs::Icon::Critical);
  EXPECT_TRUE(box.text.contains(u"另一个程序"_qs)) << box.text.toStdString();
  EXPECT_FALSE(box.text.contains(u"locked"_qs)); // the engine's English stays in the details
  EXPECT_TRUE(box.detail.contains(u"database is locked"_qs));
  // The failed attempt leaves the number box empty, and the row is still in insert mode.
  EXPECT_TRUE(w->DBEdit1->text().isEmpty());
  typeText(w->DBEdit2, u"赵六"_qs);
  typeText(w->DBEdit4, u"555"_qs);
  // Posting while the file is still locked fails: the dataset stays in Insert and the typed name
  // is kept, so nothing is lost.
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  EXPECT_EQ(DM->stuinf_table->state(), DataSetState::Insert);
  EXPECT_EQ(w->DBEdit2->text(), u"赵六"_qs);
  // Resetting the statement and committing release the read lock, so the next Post can write.
  hold.reset();
  reader.exec(u"COMMIT"_qs);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  // The number is given when the row is finally stored and shown in the box afterwards, so no
  // student is ever stored without one.
  EXPECT_EQ(db.scalar(u"SELECT 编号 FROM 学员基本信息 WHERE 姓名='赵六'"_qs).toString(), u"20261211001"_qs);
  EXPECT_EQ(w->DBEdit1->text(), u"20261211001"_qs);
}

TEST_F(StudentWindowTest, OnePressOnABusyFileSaysSoOnce) {
  // The old default is saved and restored by the scope guard even if an assertion fails, so later
  // tests get the usual timeout.
  const int wait = Connection::defaultBusyTimeout();
  Connection::setDefaultBusyTimeout(50); // every connection the program opens from here on
  auto restore = qScopeGuard([wait] { Connection::setDefaultBusyTimeout(wait); });
  // Reopening makes the data module's connections pick up the new default timeout.
  DM->reopenDatabase();
  openRecords();
  clickTree(1);
  DM->ADOConnection1.exec(u"PRAGMA busy_timeout=50"_qs);
  // Another program writes: neither reading nor writing gets through.
  Connection writer;
  writer.open(db.path);
  // An exclusive transaction on another connection blocks reads as well as writes, so Insert and
  // any reload both fail.
  writer.exec(u"BEGIN EXCLUSIVE"_qs);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
  // One press reports the busy file exactly once, not once for each failed step.
  EXPECT_EQ(dialogs.asked().size(), 1u) << dialogs.texts().join(u'|').toStdString();
  dialogs.clearAsked();
  // Cancelling the unfinished row may lead to a reload that also fails. It may report at most once
  // more.
  DM->stuinf_table->cancel();
  QApplication::processEvents();
  EXPECT_LE(dialogs.asked().size(), 1u) << dialogs.texts().join(u'|').toStdString();
  writer.exec(u"ROLLBACK"_qs);
}

TEST_F(StudentWindowTest, SchoolButtonOpensTheSchoolListAndReloads) {
  openRecords();
  int shown = 0;
  // The runner stands in for the school list dialog: it checks which dialog came, adds a school
  // while the dialog is open, and returns.
  Dialogs::setModalRunner([&](QDialog *d) {
    ++shown;
    EXPECT_EQ(d, xuexiao_form);
    db.exec(u"INSERT INTO 学校列表 VALUES('三中')"_qs);
    DM->xuexiaoliebiao_table->refresh();
    d->show();
    d->close();
    return 0;
  });
  QTest::mouseClick(w->SpeedButton6, Qt::LeftButton);
  Dialogs::setModalRunner(nullptr);
  EXPECT_EQ(shown, 1);
  // After the dialog returns, the window reloads the combo box, so the school added while it was
  // open appears third.
  EXPECT_EQ(w->DBComboBox3->items(), (QStringList{u"一中"_qs, u"二中"_qs, u"三中"_qs}));
}

TEST_F(StudentWindowTest, ReceiptButtonOpensThePreview) {
  openRecords();
  int previews = 0;
  // Counts print preview dialogs and returns without showing them, so no preview window stays
  // open.
  Dialogs::setModalRunner([&](QDialog *d) {
    previews += qobject_cast<QPrintPreviewDialog *>(d) != nullptr;
    return 0;
  });
  QTest::mouseClick(w->SpeedButton5, Qt::LeftButton);
  Dialogs::setModalRunner(nullptr);
  EXPECT_EQ(previews, 1);
}

// --- the query page --------------------------------------------------

class QueryPageTest : public StudentWindowTest {
protected:
  // Every query test starts on the query page of an opened records window, with `g` as its
  // condition group.
  void SetUp() override {
    StudentWindowTest::SetUp();
    openRecords();
    QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
    g = w->conditions;
  }
  // Fills the field, operator and value boxes, picks the connector, then presses BitBtn1 to append
  // a line. The boxes keep their contents afterwards.
  void add(const QString &field, const QString &op, const QString &value, bool orRelation = false) {
    g->zhiduan_cb->setEditText(field);
    g->caozuofu_cb->setEditText(op);
    g->zhi_edit->setText(value);
    (orRelation ? g->relationOr : g->relationAnd)->setChecked(true);
    QTest::mouseClick(g->BitBtn1, Qt::LeftButton);
  }
  // Walks the query from first to end and gathers column `c` as text. The cursor is left past the
  // last row.
  QStringList column(int c) {
    QStringList l;
    QueryDataSet &q = *DM->stuinf_query;
    for (q.first(); !q.eof(); q.next())
      l << FieldValue::toText(q.value(c));
    return l;
  }
  ConditionGroup *g = nullptr;
};

TEST_F(QueryPageTest, BuildsRunsAndShowsTheResult) {
  w->Button2Click();
  EXPECT_EQ(w->PageControl2->currentWidget(), w->editzhiduan_sheet);
  // The first line gets no connector even when "or" is chosen. Only later lines start with one.
  add(u"姓名"_qs, u"="_qs, u"张三"_qs, true);
  add(u"性别"_qs, u"="_qs, u"女"_qs, true);
  EXPECT_EQ(g->tiaojian_listbox->item(0)->text(), u"姓名='张三'"_qs);
  EXPECT_EQ(g->tiaojian_listbox->item(1)->text(), u"or 性别='女'"_qs);
  EXPECT_EQ(g->zhi_edit->text(), u"女"_qs); // the boxes keep their contents
  g->zhi_edit->setText(u"不相干"_qs);     // ignored: the list has lines
  // Each line ends with CRLF, and a blank line follows. 张三 matches by name and 李四 is the only 女,
  // so the rows come back in seeded order.
  QTest::mouseClick(g->BitBtn3, Qt::LeftButton);
  EXPECT_EQ(DM->stuinf_query->sqlText(),
            u"select 编号,姓名,性别,电话,参加班次 from 学员基本信息 where 姓名='张三'\r\nor 性别='女'\r\n\r\n"_qs);
  EXPECT_EQ(column(1), (QStringList{u"张三"_qs, u"李四"_qs}));
  EXPECT_EQ(w->PageControl2->currentWidget(), w->findsheet_sheet);
  // Five columns, one for each field in the select list.
  EXPECT_EQ(w->DBGrid3->model()->columnCount(), 5);
}

// With no lines and an empty value, no condition applies and all four students are found.
TEST_F(QueryPageTest, EmptyListUsesTheBoxesOrSelectsEveryStudent) {
  g->zhi_edit->clear();
  QTest::mouseClick(g->BitBtn3, Qt::LeftButton);
  EXPECT_EQ(DM->stuinf_query->recordCount(), 4);
  g->zhiduan_cb->setEditText(u"姓名"_qs);
  g->zhi_edit->setText(u"O'Brien"_qs); // a quote in the value finds the name
  QTest::mouseClick(g->BitBtn3, Qt::LeftButton);
  EXPECT_EQ(column(1), QStringList{u"O'Brien"_qs});
  // Running from the boxes adds no line to the list.
  EXPECT_EQ(g->tiaojian_listbox->count(), 0);
  // Enter in the value box presses the default button.
  g->zhi_edit->setText(u"王五"_qs);
  g->zhi_edit->setFocus();
  QTest::keyClick(g->zhi_edit, Qt::Key_Return);
  EXPECT_EQ(column(1), QStringList{u"王五"_qs});
}

// Picking 出生年月 fills the value with the fixed clock's day in ISO form. Picking another field
// empties it.
TEST_F(QueryPageTest, BirthDateFieldFillsTodayAndComparesAsADate) {
  g->zhiduan_cb->setCurrentText(u"出生年月"_qs);
  EXPECT_EQ(g->zhi_edit->text(), u"2026-12-11"_qs);
  g->zhiduan_cb->setCurrentText(u"姓名"_qs);
  EXPECT_TRUE(g->zhi_edit->text().isEmpty());
  db.exec(u"UPDATE 学员基本信息 SET 出生年月='1990-05-06' WHERE 姓名='张三'"_qs);
  add(u"出生年月"_qs, u"<="_qs, u"1990-05-06"_qs);
  // A birth-date condition wraps its value in date() so it compares as a date, not as text.
  EXPECT_EQ(g->tiaojian_listbox->item(0)->text(), u"出生年月<=date('1990-05-06')"_qs);
  QTest::mouseClick(g->BitBtn3, Qt::LeftButton);
  // Only 张三 has a birth date set. The other students' empty dates do not satisfy <=, so one row
  // remains.
  EXPECT_EQ(column(1), QStringList{u"张三"_qs});
}

TEST_F(QueryPageTest, RemovedFirstLineKeepsItsSuccessorsConnectorAndTheEngineSaysSo) {
  add(u"姓名"_qs, u"="_qs, u"张三"_qs);
  add(u"性别"_qs, u"="_qs, u"男"_qs);
  g->tiaojian_listbox->setCurrentRow(0);
  // BitBtn2 removes the selected first line, and the line that moves up keeps its "and".
  QTest::mouseClick(g->BitBtn2, Qt::LeftButton);
  EXPECT_EQ(g->tiaojian_listbox->item(0)->text(), u"and 性别='男'"_qs);
  w->Button2Click();
  // The statement now reads "where and …", which the engine rejects. The result is one critical
  // message, an inactive query, an empty grid, an unchanged list and no page switch.
  QTest::mouseClick(g->BitBtn3, Qt::LeftButton);
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_EQ(dialogs.asked()[0].icon, Dialogs::Icon::Critical);
  EXPECT_FALSE(DM->stuinf_query->active());
  EXPECT_EQ(w->DBGrid3->model()->rowCount(), 0);
  EXPECT_EQ(g->tiaojian_listbox->count(), 1);
  EXPECT_EQ(w->PageControl2->currentWidget(), w->editzhiduan_sheet); // no switch
}

TEST_F(QueryPageTest, TypedTextThatWouldChangeDataIsRefused) {
  // Each field name carries a second statement after a semicolon. Both runs must be refused with a
  // message, and no row is deleted or changed.
  const char16_t *fields[] = {u"1=1; delete from 学员基本信息 where 姓名", u"姓名 is null; update 学员基本信息 set 姓名"};
  for (const char16_t *f : fields) {
    g->tiaojian_listbox->clear();
    add(QString::fromUtf16(f), u"="_qs, u"x"_qs);
    QTest::mouseClick(g->BitBtn3, Qt::LeftButton);
    EXPECT_FALSE(DM->stuinf_query->active());
  }
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 4);
  EXPECT_EQ(dialogs.asked().size(), 2u);
}

TEST_F(QueryPageTest, ChooserKeepsTheOrderOfMovesAndWarnsWhenEmpty) {
  // With no field left to show, running asks with OK and Cancel instead of building a query.
  QTest::mouseClick(w->BitBtn6, Qt::LeftButton); // <<全部移去
  EXPECT_TRUE(DM->xianshifield_table->isEmpty());
  QTest::mouseClick(g->BitBtn3, Qt::LeftButton);
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_EQ(dialogs.asked()[0].text, u"您没有选择需要显示的字段!"_qs);
  EXPECT_EQ(dialogs.asked()[0].buttons, Dialogs::Ok | Dialogs::Cancel);
  QTest::mouseClick(w->BitBtn5, Qt::LeftButton); // empty source: nothing
  // Moves the cursor of the available-fields table to the named field and presses BitBtn4 to move
  // it over. If the name is absent, the cursor is left at the end.
  auto moveByName = [&](const QString &name) {
    TableDataSet &t = *DM->kexuanfield_table;
    for (t.first(); !t.eof(); t.next())
      if (t.asString(u"字段名"_qs) == name)
        break;
    QTest::mouseClick(w->BitBtn4, Qt::LeftButton);
  };
  moveByName(u"编号"_qs);
  moveByName(u"姓名"_qs);
  moveByName(u"电话"_qs);
  // 姓名 back and forth goes after 电话.
  DM->xianshifield_table->moveTo(1);
  QTest::mouseClick(w->BitBtn5, Qt::LeftButton);
  moveByName(u"姓名"_qs);
  QTest::mouseClick(g->BitBtn3, Qt::LeftButton);
  EXPECT_TRUE(DM->stuinf_query->sqlText().startsWith(u"select 编号,电话,姓名 from"_qs));
  // Moving fields back and forth neither loses nor doubles any: the two tables together always
  // hold 15.
  EXPECT_EQ(DM->kexuanfield_table->recordCount() + DM->xianshifield_table->recordCount(), 15);
  // The choice is still there after a restart.
  program.reset();
  program = startProgram(db.path, false);
  QStringList shown;
  for (DM->xianshifield_table->first(); !DM->xianshifield_table->eof(); DM->xianshifield_table->next())
    shown << DM->xianshifield_table->asString(u"字段名"_qs);
  EXPECT_EQ(shown, (QStringList{u"编号"_qs, u"电话"_qs, u"姓名"_qs}));
}

// --- the student query window ----------------------------------------

TEST_F(StudentWindowTest, QueryWindowSearchesAllClassesWithEveryColumn) {
  Tchaxun_form *q = chaxun_form;
  q->show();
  // Before any query the window shows every student with all 15 columns.
  EXPECT_EQ(q->DBGrid1->model()->rowCount(), 4); // before any query: everyone
  EXPECT_EQ(q->DBGrid1->model()->columnCount(), 15);
  // This window's condition group has no Button2.
  EXPECT_FALSE(q->GroupBox1->Button2);
  ConditionGroup *g = q->GroupBox1;
  g->zhiduan_cb->setEditText(u"性别"_qs);
  g->zhi_edit->setText(u"男"_qs);
  // With no connector chosen, the lines join with "and". 王五 and O'Brien are the men of 会计班, hence
  // two rows.
  QTest::mouseClick(g->BitBtn1, Qt::LeftButton);
  g->zhiduan_cb->setEditText(u"参加班次"_qs);
  g->zhi_edit->setText(u"会计班"_qs);
  QTest::mouseClick(g->BitBtn1, Qt::LeftButton);
  const QString before = DM->kaibanjihua_table->asString(u"班次名称"_qs);
  QTest::mouseClick(g->BitBtn3, Qt::LeftButton);
  EXPECT_EQ(DM->jiaofeistuinf_query->sqlText(),
            u"select * from 学员基本信息 where 性别='男'\r\nand 参加班次='会计班'\r\n\r\n"_qs);
  EXPECT_EQ(DM->jiaofeistuinf_query->recordCount(), 2);
  // Searching here leaves the class the records window is on untouched.
  EXPECT_EQ(DM->kaibanjihua_table->asString(u"班次名称"_qs), before);
  // The navigator moves through the result.
  q->wwDBNavigator2->click(DBNavigator::Last);
  EXPECT_EQ(DM->jiaofeistuinf_query->asString(u"姓名"_qs), u"O'Brien"_qs);
  // Closing and showing again keeps both the conditions and the last result.
  q->close();
  q->show();
  EXPECT_EQ(g->tiaojian_listbox->count(), 2);
  EXPECT_EQ(q->DBGrid1->model()->rowCount(), 2);
  EXPECT_EQ(q->Label13->text(), u"CorvaneTessaly"_qs);
  EXPECT_EQ(q->time_label->text(), u"2026-12-11  10:00:00"_qs);
}

} // namespace

namespace {
// After 增加 and after 修改 the cursor stands in the first field to type,
// whichever way the command came (its button, its key), and what is typed
// goes there.
TEST_F(StudentWindowTest, AfterAddOrChangeTheTypingStartsAtTheName) {
  openRecords();
  QApplication::setActiveWindow(w);
  w->fcDBTreeView1->setFocus();
  QTest::mouseClick(w->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
  // Insert from the tree moves focus to the name box, so the typed name lands there. Ctrl+S then
  // stores it.
  ASSERT_EQ(QApplication::focusWidget(), w->DBEdit2);
  typeText(QApplication::focusWidget(), u"赵六"_qs);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier); // 保存
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息 WHERE 姓名='赵六'"_qs).toInt(), 1);
  // 修改 by its key, from the tree.
  w->fcDBTreeView1->setFocus();
  QTest::keyClick(w->fcDBTreeView1, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), w->DBEdit2);
  // Edit selects the name's text, so typing replaces it.
  EXPECT_TRUE(w->DBEdit2->hasSelectedText());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); // 取消
  // On the browse page: the new row's 姓名 cell.
  w->SpeedButton1Click();
  w->wwDBGrid1->setFocus();
  // On the browse grid, Ctrl+N keeps focus in the grid and puts the current cell on the new row's
  // 姓名 column.
  QTest::keyClick(w->wwDBGrid1, Qt::Key_N, Qt::ControlModifier); // 增加
  EXPECT_EQ(QApplication::focusWidget(), w->wwDBGrid1);
  EXPECT_EQ(w->wwDBGrid1->dataModel()->fieldOf(w->wwDBGrid1->currentIndex().column()), u"姓名"_qs);
  EXPECT_TRUE(w->wwDBGrid1->dataModel()->isCurrentRow(w->wwDBGrid1->currentIndex().row()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  // From the query page 增加 goes to the edit page.
  w->SpeedButton2Click();
  // Inserting from the query page switches to the edit page and brings the Edit button back.
  QTest::mouseClick(w->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
  EXPECT_EQ(w->PageControl1->currentWidget(), w->edit_sheet);
  EXPECT_EQ(QApplication::focusWidget(), w->DBEdit2);
  EXPECT_TRUE(w->dbn1->button(DBNavigator::Edit)->isVisible());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
}
} // namespace

namespace {
// Every query says what it found: how many, or that it found nobody; a
// change of class, whose count the result grid then shows, says nothing.
TEST_F(QueryPageTest, TheResultSaysHowManyOrNone) {
  g->zhiduan_cb->setEditText(u"姓名"_qs);
  g->zhi_edit->setText(u"张三"_qs);
  g->zhi_edit->setFocus();
  QTest::keyClick(g->zhi_edit, Qt::Key_Return);
  // One match gives the count sentence, no match gives the "none found" sentence, and a change of
  // class clears the label.
  EXPECT_EQ(w->count_label->text(), u"共找到 1 位学员。"_qs);
  EXPECT_TRUE(w->count_label->isVisible());
  g->zhi_edit->setText(u"没有这个人"_qs);
  QTest::keyClick(g->zhi_edit, Qt::Key_Return);
  EXPECT_EQ(w->count_label->text(), u"没有找到符合条件的学员。"_qs);
  clickTree(1);
  EXPECT_EQ(w->count_label->text(), QString());

  Tchaxun_form *q = chaxun_form;
  q->show();
  EXPECT_EQ(q->count_label->text(), QString()); // everyone, before any query
  ConditionGroup *cg = q->GroupBox1;
  cg->zhiduan_cb->setEditText(u"性别"_qs);
  cg->zhi_edit->setText(u"男"_qs);
  QTest::mouseClick(cg->BitBtn3, Qt::LeftButton);
  // 张三, 王五 and O'Brien are the men, hence 3.
  EXPECT_EQ(q->count_label->text(), u"共找到 3 位学员。"_qs);
  cg->zhi_edit->setText(u"不男不女"_qs);
  QTest::mouseClick(cg->BitBtn3, Qt::LeftButton);
  EXPECT_EQ(q->count_label->text(), u"没有找到符合条件的学员。"_qs);
  EXPECT_EQ(q->DBGrid1->model()->rowCount(), 0);
  // A statement refused says its reason, and no count.
  cg->zhiduan_cb->setEditText(u"年龄"_qs);
  cg->zhi_edit->setText(u"20"_qs);
  QTest::mouseClick(cg->BitBtn3, Qt::LeftButton);
  EXPECT_EQ(q->count_label->text(), QString());
}

// 学员信息 without any class planned says where to begin.
TEST(StudentWindowWithoutClasses, SaysToOpenAClassFirst) {
  TempDb db;
  DialogScript dialogs;
  auto program = startProgram(db.path, false);
  ASSERT_TRUE(program);
  program->form1->show();
  // This is a plain TEST without the fixture, so it defines its own helper that opens the window
  // the same way.
  const auto openRecords = [&] {
    Dialogs::setModalRunner([](QDialog *d) {
      d->show();
      return 0;
    });
    program->form1->Image5Click();
    Dialogs::setModalRunner(nullptr);
    QApplication::processEvents();
  };
  openRecords();
  ASSERT_FALSE(dialogs.texts().isEmpty());
  // With no class planned, the last message tells the user to start in 开班计划.
  EXPECT_EQ(dialogs.texts().back(), Tstuinf_form::noClassText());
  EXPECT_TRUE(Tstuinf_form::noClassText().contains(u"开班计划"_qs));
  // With a class, nothing is said.
  dialogs.clearAsked();
  // The window is closed and the tables refreshed, so opening again reads the new class and says
  // nothing.
  stuinf_form->close();
  db.exec(u"INSERT INTO 开班计划(班次名称) VALUES('电脑班')"_qs);
  DM->refreshTables();
  openRecords();
  EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'\n').toStdString();
}
} // namespace
