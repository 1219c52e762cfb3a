// The front desk speaks Chinese, works from the keyboard and notices a wrong
// identity number, a look-alike student or a full class as they are typed,
// without ever refusing a save.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "classes/kaibanjihua.h"
#include "controls/dbcontrols.h"
#include "controls/dbnavigator.h"
#include "controls/dbtree.h"
#include "data/datamodule.h"
#include "students/conditiongroup.h"
#include "students/conditions.h"
#include "students/idnumber.h"
#include "students/jiaofeipeixun.h"
#include "students/stuinf.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QComboBox>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Qt's own standard texts must be translated, while the program's texts pass through unchanged.
// Ampersands are stripped from Ok before comparing, and Cancel is compared by prefix only.
TEST(Chinese, QtsOwnButtonsAndDialogsSpeakChinese) {
  QMessageBox box(QMessageBox::Warning, u"Warning"_qs, u"Delete record?"_qs, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove(u'&'), u"确定"_qs);
  EXPECT_TRUE(box.button(QMessageBox::Cancel)->text().startsWith(u"取消"_qs));
  EXPECT_EQ(box.text(), u"Delete record?"_qs); // the program's own texts stay as they are

  QFileDialog files(nullptr, u"备份到"_qs);
  // Without the native dialog, the labels and button box are Qt widgets that findChildren can
  // reach.
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.setAcceptMode(QFileDialog::AcceptSave);
  QStringList labels;
  for (QLabel *l : files.findChildren<QLabel *>())
    labels << l->text();
  EXPECT_TRUE(labels.join(u'|').contains(u"文件"_qs)) << labels.join(u'|').toStdString();
  auto *buttons = files.findChild<QDialogButtonBox *>();
  ASSERT_TRUE(buttons);
  EXPECT_TRUE(buttons->button(QDialogButtonBox::Cancel)->text().startsWith(u"取消"_qs));

  QPrintPreviewDialog preview;
  QStringList tips;
  for (QAction *a : preview.findChildren<QAction *>())
    tips << a->toolTip();
  EXPECT_TRUE(tips.contains(u"打印"_qs)) << tips.join(u'|').toStdString();
}

// Every case checks against the same birth date, 1990-05-06. A 15-character, partly typed or empty
// number gives Problem::None, so only a complete 18-character number is judged. describe() returns
// empty text exactly when there is no problem.
TEST(IdNumber, ChecksAsTyped) {
  const QDate born(1990, 5, 6);
  struct Case {
    const char *what, *id;
    IdNumber::Problem problem;
  };
  const Case cases[] = {
      {"valid", "320120199005060018", IdNumber::Problem::None},
      {"valid, ending in X", "32012019900506123X", IdNumber::Problem::None},
      {"valid, x typed small", "32012019900506123x", IdNumber::Problem::None},
      {"wrong check character", "320120199005060019", IdNumber::Problem::CheckCharacter},
      {"impossible date", "11010519900230001X", IdNumber::Problem::BirthDate},
      {"birth date differs", "11010519491231002X", IdNumber::Problem::Mismatch},
      {"old 15-digit number: not checked", "320120900506001", IdNumber::Problem::None},
      {"not yet typed out", "3201201990", IdNumber::Problem::None},
      {"empty", "", IdNumber::Problem::None},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const IdNumber::Result r = IdNumber::check(QString::fromLatin1(c.id), born);
    EXPECT_EQ(r.problem, c.problem);
    EXPECT_EQ(IdNumber::describe(r).isEmpty(), c.problem == IdNumber::Problem::None);
  }
  // The birth date is read from the number even when it disagrees with the student's date.
  EXPECT_EQ(IdNumber::check(u"11010519491231002X"_qs, born).birth, QDate(1949, 12, 31));
  // No 出生年月 yet: the number's date is offered to fill it.
  const IdNumber::Result empty = IdNumber::check(u"11010519491231002X"_qs, QDate());
  // With an invalid QDate the result is NoBirthDate rather than Mismatch, and the description
  // offers the number's date.
  EXPECT_EQ(empty.problem, IdNumber::Problem::NoBirthDate);
  EXPECT_TRUE(IdNumber::describe(empty).contains(u"1949-12-31"_qs));
  // X only as the 18th character, stored upper-case.
  EXPECT_EQ(IdNumber::acceptTyped(u'x', 17), QChar(u'X'));
  EXPECT_TRUE(IdNumber::acceptTyped(u'X', 5).isNull());
  EXPECT_EQ(IdNumber::acceptTyped(u'7', 5), QChar(u'7'));
}

TEST(Conditions, BirthDateValueMustBeADate) {
  // The value 1990-5-6 is written out zero-padded as 1990-05-06.
  EXPECT_EQ(Conditions::line(true, Conditions::Relation::And, u"出生年月"_qs, u"<="_qs, u"1990-5-6"_qs),
            u"出生年月<=date('1990-05-06')"_qs);
  // Each bad value must throw EUserError with the date message. If line() returns instead,
  // ADD_FAILURE records that the value was taken.
  for (const char16_t *bad : {u"abc", u"1990-13-40", u"", u"1990-02-30"}) {
    SCOPED_TRACE(QString::fromUtf16(bad).toStdString());
    try {
      Conditions::line(true, Conditions::Relation::And, u"出生年月"_qs, u"="_qs, QString::fromUtf16(bad));
      ADD_FAILURE() << "taken";
    } catch (const EUserError &e) {
      EXPECT_TRUE(e.text().contains(u"不是有效的日期"_qs));
    }
  }
}

class FrontDeskTest : public ::testing::Test {
protected:
  void SetUp() override {
    // 电脑班 has 2 as its 总人数 and one student, 张三, whose identity number is the valid one above. 会计班
    // has 李四. The later tests rely on these numbers.
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('电脑班',2),('会计班',20);"
            "INSERT INTO 学员基本信息(姓名,编号,电话,身份证号,参加班次) VALUES"
            "('张三','20261201001','111','320120199005060018','电脑班'),('李四','20261201002','222','','会计班')"_qs);
    program = startProgram(db.path, false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->show();
    // Dialogs are shown without blocking and return 0 at once, so a test can go on driving the
    // windows. TearDown clears the runner so it does not carry into later tests.
    Dialogs::setModalRunner([](QDialog *d) {
      d->show();
      QApplication::setActiveWindow(d);
      return 0;
    });
  }
  void TearDown() override { Dialogs::setModalRunner(nullptr); }
  // processEvents lets the opened window settle before stuinf_form is returned.
  Tstuinf_form *openRecords() {
    form->Image5Click();
    QApplication::processEvents();
    return stuinf_form;
  }
  // The focus widget is recorded before the first Tab and after each one, giving steps+1 entries.
  // Callers pass size-1 so the two lists compare one to one.
  static QList<QWidget *> tabWalk(QWidget *start, int steps) {
    QList<QWidget *> seen;
    start->setFocus();
    seen << QApplication::focusWidget();
    for (int i = 0; i < steps; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen << QApplication::focusWidget();
    }
    return seen;
  }
  void settle() {
    QTest::qWait(200); // the look-up waits for a pause in the typing
  }
  TempDb db;
  // Fixes the current time the program sees for the whole test.
  FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(10, 0))};
  DialogScript dialogs;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
};

TEST_F(FrontDeskTest, TabWalksTheFieldsInTheirOrder) {
  Tstuinf_form *w = openRecords();
  const QList<QWidget *> edit{w->DBEdit1, w->DBEdit2, w->DBDateTimePicker1->lineEdit(), w->DBComboBox3,
                              w->DBComboBox2, w->DBComboBox1, w->DBEdit3, w->DBEdit5, w->DBComboBox4,
                              w->DBEdit6, w->DBEdit4, w->DBEdit7, w->DBEdit8, w->DBCheckBox1};
  // For the date picker, the focus lands on its inner line edit, not on the picker itself.
  EXPECT_EQ(tabWalk(w->DBEdit1, int(edit.size()) - 1), edit);
  w->close();

  form->Image4Click();
  Tkaibanjihua_form *k = kaibanjihua_form;
  const QList<QWidget *> plan{k->DBEdit1, k->DBEdit2, k->DBDateTimePicker1->lineEdit(),
                              k->DBDateTimePicker2->lineEdit(), k->fcDBTreeView1, k->sncDBCurrencyEdit1,
                              k->sncDBCurrencyEdit2};
  // Masking with TabFocus passes even when the button also takes focus by click.
  EXPECT_EQ(tabWalk(k->DBEdit1, int(plan.size()) - 1), plan);
  // The record buttons are reached from the keyboard too.
  EXPECT_EQ(k->dbn1->button(DBNavigator::Insert)->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

// expectOneRound starts from 姓名 and expects the listed fields in order within one round of Tab
// presses.
TEST_F(FrontDeskTest, TabGoesRoundTheWholeWindowOnce) {
  Tstuinf_form *w = openRecords();
  // From 姓名, as a user clicks into it and keeps pressing Tab: the page,
  // then the tree, the record buttons and the bottom navigator.
  expectOneRound(w, w->DBEdit2,
                 {w->DBEdit1, w->DBEdit2, w->DBDateTimePicker1->lineEdit(), w->DBComboBox3, w->DBComboBox2,
                  w->DBComboBox1, w->DBEdit3, w->DBEdit5, w->DBComboBox4, w->DBEdit6, w->DBEdit4, w->DBEdit7, w->DBEdit8,
                  w->DBCheckBox1});
  // A second walk from 姓名 must also reach the tree and the navigator's Insert button.
  const QList<QWidget *> round = tabCycle(w->DBEdit2);
  EXPECT_TRUE(round.contains(w->fcDBTreeView1));
  EXPECT_TRUE(round.contains(w->dbn1->button(DBNavigator::Insert)));
  w->close();

  form->Image4Click();
  Tkaibanjihua_form *k = kaibanjihua_form;
  expectOneRound(k, k->DBEdit2,
                 {k->DBEdit1, k->DBEdit2, k->DBDateTimePicker1->lineEdit(), k->DBDateTimePicker2->lineEdit(),
                  k->fcDBTreeView1, k->sncDBCurrencyEdit1, k->sncDBCurrencyEdit2});
}

// Two plans are seeded, so after 夜班 is saved there are three rows and Ctrl+End moves recNo to 2,
// counting from zero. Deleting one row after the confirmation leaves the count at 2.
TEST_F(FrontDeskTest, RecordKeysRunTheNavigatorsCommands) {
  form->Image4Click();
  Tkaibanjihua_form *k = kaibanjihua_form;
  TableDataSet &t = *DM->kaibanjihua_table;
  EXPECT_TRUE(k->dbn1->button(DBNavigator::Post)->toolTip().contains(u"Ctrl+S"_qs));
  EXPECT_TRUE(k->dbn1->button(DBNavigator::Insert)->toolTip().contains(u"Ctrl+N"_qs));
  k->DBEdit1->setFocus();
  // The shortcut is sent to the focused edit, not to the navigator, so it must work from within a
  // field.
  QTest::keyClick(k->DBEdit1, Qt::Key_N, Qt::ControlModifier); // 增加
  EXPECT_EQ(t.state(), DataSetState::Insert);
  typeText(k->DBEdit1, u"夜班"_qs);
  typeText(k->DBEdit2, u"9"_qs);
  QTest::keyClick(k->DBEdit1, Qt::Key_S, Qt::ControlModifier); // 保存
  EXPECT_EQ(t.state(), DataSetState::Browse);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 开班计划 WHERE 班次名称='夜班'"_qs).toInt(), 1);
  QTest::keyClick(k->DBEdit1, Qt::Key_Home, Qt::ControlModifier); // 头记录
  EXPECT_EQ(t.recNo(), 0);
  QTest::keyClick(k->DBEdit1, Qt::Key_End, Qt::ControlModifier); // 尾记录
  EXPECT_EQ(t.recNo(), 2);
  typeText(k->DBEdit1, u"x"_qs);
  // Escape drops the typed x and the text returns to the saved 夜班.
  QTest::keyClick(k->DBEdit1, Qt::Key_Escape); // 取消
  EXPECT_EQ(t.state(), DataSetState::Browse);
  EXPECT_EQ(k->DBEdit1->text(), u"夜班"_qs);
  EXPECT_TRUE(k->isVisible()); // Escape with a row pending cancels it, not the window
  // The answer is queued before the key, so the delete question gets Ok.
  dialogs.answer(Dialogs::Ok);
  QTest::keyClick(k->DBEdit1, Qt::Key_Delete, Qt::ControlModifier); // 删除, after the question
  EXPECT_EQ(dialogs.asked().back().text, u"Delete record?"_qs);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 开班计划"_qs).toInt(), 2);
  // The main window's commands have keys too.
  k->close();
  QApplication::setActiveWindow(form);
  // The key comes from the command table and is then pressed on the main window itself.
  EXPECT_EQ(TForm1::keyFor(TForm1::Command::Enrol), QKeySequence(Qt::Key_F3));
  QTest::keyClick(form, Qt::Key_F3);
  EXPECT_TRUE(stuinf_form->isVisible());
}

TEST_F(FrontDeskTest, WheelOverAClosedListWithoutTheFocusLeavesItsValue) {
  Tstuinf_form *w = openRecords();
  w->DBEdit2->setFocus();
  const QString before = w->DBComboBox1->currentText();
  // This is one notch downward (-120) over a combo box that neither has the focus nor is open.
  QWheelEvent wheel(QPointF(5, 5), w->DBComboBox1->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w->DBComboBox1, &wheel);
  EXPECT_EQ(w->DBComboBox1->currentText(), before);
  // The dataset stays in Browse, so the wheel did not start an edit.
  EXPECT_EQ(DM->stuinf_table->state(), DataSetState::Browse);
}

// The first record shown is 张三, stored with his number but no 出生年月, so the label offers the date
// read from the number along with a button.
TEST_F(FrontDeskTest, IdentityNumberEndingInXAndItsBirthDate) {
  Tstuinf_form *w = openRecords();
  // 张三 was stored without 出生年月: his number's date is offered.
  ASSERT_EQ(w->DBEdit2->text(), u"张三"_qs);
  ASSERT_TRUE(w->DBDateTimePicker1->text().isEmpty());
  EXPECT_TRUE(w->idcheck_label->text().contains(u"1990-05-06"_qs)) << w->idcheck_label->text().toStdString();
  EXPECT_TRUE(w->idbirth_button->isVisible());
  QTest::mouseClick(w->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
  w->DBEdit3->setFocus();
  // A lowercase x typed as the 18th character is stored as X.
  typeText(w->DBEdit3, u"11010519491231002x"_qs);
  EXPECT_EQ(w->DBEdit3->text(), u"11010519491231002X"_qs);
  // The number is right, but its birth date is not the student's (1980-01-01).
  EXPECT_TRUE(w->idcheck_label->text().contains(u"1949-12-31"_qs));
  EXPECT_TRUE(w->idbirth_button->isVisible());
  // Alt+R reaches idbirth_button, which writes the number's date into the picker and clears the
  // message.
  QTest::keyClick(w->DBEdit3, Qt::Key_R, Qt::AltModifier); // one key takes the date over
  QTest::qWait(150);                                        // a button's key presses it for a moment
  EXPECT_EQ(w->DBDateTimePicker1->text(), u"1949-12-31"_qs);
  EXPECT_TRUE(w->idcheck_label->text().isEmpty());
  // A wrong check character is said as it is typed.
  w->DBEdit3->selectAll();
  // The selection is replaced, so the edit holds only the new number, whose last character is
  // wrong.
  typeText(w->DBEdit3, u"110105194912310021"_qs);
  EXPECT_TRUE(w->idcheck_label->text().contains(u"校验码"_qs));
  typeText(w->DBEdit2, u"王五"_qs);
  typeText(w->DBEdit4, u"333"_qs);
  // Neither the wrong check character nor the taken date blocks the save, and no dialog is raised.
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton); // never refused
  EXPECT_TRUE(dialogs.asked().empty()) << dialogs.texts().join(u'|').toStdString();
  // The wrong number is stored as typed, together with the date taken over from the earlier
  // number.
  EXPECT_EQ(db.scalar(u"SELECT 身份证号||'|'||出生年月 FROM 学员基本信息 WHERE 姓名='王五'"_qs).toString(),
            u"110105194912310021|1949-12-31"_qs);
}

TEST_F(FrontDeskTest, LookAlikeStudentIsShownWithAWayToIt) {
  Tstuinf_form *w = openRecords();
  // Node 1 is 会计班, so the new student goes into a different class from 张三.
  w->fcDBTreeView1->selectNode(1); // 会计班
  QApplication::processEvents();
  QTest::mouseClick(w->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
  w->DBEdit3->setFocus();
  typeText(w->DBEdit3, u"320120199005060018"_qs);
  // settle() gives the look-up its pause before the label is read.
  settle();
  EXPECT_TRUE(w->duplicate_label->text().contains(u"张三"_qs)) << w->duplicate_label->text().toStdString();
  EXPECT_TRUE(w->duplicate_label->text().contains(u"20261201001"_qs));
  EXPECT_TRUE(w->duplicate_label->text().contains(u"电脑班"_qs));
  EXPECT_TRUE(w->duplicate_button->isVisible());
  // Siblings may share a telephone: saving stays possible.
  w->DBEdit3->clear();
  // With no identity number, the same name and telephone as a stored student is still reported as
  // a match, and saving goes ahead.
  typeText(w->DBEdit2, u"张三"_qs);
  typeText(w->DBEdit4, u"111"_qs);
  settle();
  EXPECT_TRUE(w->duplicate_label->text().contains(u"姓名和联系电话"_qs));
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  // Two rows named 张三 prove the save was not refused.
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息 WHERE 姓名='张三'"_qs).toInt(), 2);
  // The stored student itself is no duplicate of itself; the other one is.
  settle();
  // Once saved, the new row is not matched against itself, so the label still points at the
  // original 张三.
  EXPECT_TRUE(w->duplicate_label->text().contains(u"20261201001"_qs));
  // The button moves both the plan table and the student table to the matched student, and the
  // tree selection follows.
  QTest::mouseClick(w->duplicate_button, Qt::LeftButton);
  EXPECT_EQ(DM->kaibanjihua_table->asString(u"班次名称"_qs), u"电脑班"_qs);
  EXPECT_EQ(DM->stuinf_table->asString(u"编号"_qs), u"20261201001"_qs);
  QApplication::processEvents();
  EXPECT_EQ(w->fcDBTreeView1->currentIndex().data().toString(), u"张三"_qs);
}

TEST_F(FrontDeskTest, FullClassIsShownAndEnrolmentBeyondItIsSaidNotRefused) {
  Tstuinf_form *w = openRecords();
  // One of the two places is taken, so no full message shows yet.
  w->fcDBTreeView1->selectNode(0); // 电脑班: 1 of 2 places
  QApplication::processEvents();
  EXPECT_TRUE(w->full_label->text().isEmpty());
  auto enrol = [&](const QString &name) {
    QTest::mouseClick(w->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
    typeText(w->DBEdit2, name);
    typeText(w->DBEdit4, u"9"_qs);
    QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  };
  enrol(u"赵六"_qs);
  // The second student fills the class, and the label says so once the row is posted.
  EXPECT_EQ(w->full_label->text(), u"已满"_qs);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
  // The label warns of the third person as soon as Insert is pressed, before anything is typed.
  EXPECT_TRUE(w->full_label->text().contains(u"第3人"_qs)) << w->full_label->text().toStdString();
  typeText(w->DBEdit2, u"钱七"_qs);
  typeText(w->DBEdit4, u"9"_qs);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  // The third enrolment is stored, the label reports the class is over its number, and no dialog
  // was asked.
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息 WHERE 参加班次='电脑班'"_qs).toInt(), 3);
  EXPECT_TRUE(w->full_label->text().contains(u"超出"_qs));
  EXPECT_TRUE(dialogs.asked().empty()) << dialogs.texts().join(u'|').toStdString();
}

} // namespace
