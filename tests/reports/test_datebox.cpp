// The report windows' date boxes as staff type into them: a date is taken
// as it is typed, in any of the ways people write one, and a click does not
// trap the cursor in a part of it.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "platform/datebox.h"
#include "reports/reportforms.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(DateBox, TheWaysADateIsWritten) {
  const std::pair<const char16_t *, QDate> cases[] = {
      {u"2020-01-01", {2020, 1, 1}},  {u"20200101", {2020, 1, 1}},     {u"2020/1/1", {2020, 1, 1}},
      {u"2020.12.31", {2020, 12, 31}}, {u"2020年1月5日", {2020, 1, 5}}, {u"2020年1月5", {2020, 1, 5}},
      {u" 2020-1-5 ", {2020, 1, 5}},  {u"2020-02-30", {}},             {u"2020", {}},
      {u"202001", {}},                {u"2020-13-01", {}},             {u"20-1-1", {}},
      {u"abc", {}},                   {u"", {}},
  };
  for (const auto &[text, date] : cases)
    EXPECT_EQ(DateBox::parse(QString::fromUtf16(text)), date) << QString::fromUtf16(text).toStdString();
}

class DateBoxWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 支出(支出项目,金额,日期,经手人) VALUES('房租',1000,'2020-01-05','李'),('水电',20,'2026-12-02','李')"_qs);
    program = startProgram(db.path, false);
    ASSERT_TRUE(program);
    program->form1->show();
    Dialogs::setModalRunner([](QDialog *d) {
      d->show();
      QApplication::setActiveWindow(d);
      return 0;
    });
    program->form1->findChild<QAction *>(u"N13"_qs)->trigger(); // 支出明细
    w = zhichumingxi_form;
    ASSERT_TRUE(w && w->isVisible());
  }
  void TearDown() override { Dialogs::setModalRunner(nullptr); }
  // A click into the box's text, where its day stands, as a person clicks.
  QLineEdit *clickIntoDay(QDateEdit *box) {
    QLineEdit *line = box->findChild<QLineEdit *>();
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() - 12, line->height() / 2));
    QApplication::processEvents();
    return line;
  }
  void typeAndEnter(const QString &text) {
    typeText(QApplication::focusWidget(), text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
  }
  TempDb db;
  FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(9, 0))};
  DialogScript dialogs;
  std::unique_ptr<Program> program;
  Tzhichumingxi_form *w = nullptr;
};

TEST_F(DateBoxWindowTest, ATypedDateIsTakenAsTyped) {
  for (const char16_t *typed : {u"2020-01-01", u"20200101", u"2020/1/1", u"2020年1月1日"}) {
    w->from_edit->setDate(QDate(2026, 12, 1));
    w->preview_button->setFocus(); // the person comes to the box from elsewhere
    QSignalSpy changed(w->from_edit, &QDateEdit::dateChanged);
    QLineEdit *line = clickIntoDay(w->from_edit);
    ASSERT_EQ(QApplication::focusWidget(), w->from_edit);
    // The click selected the whole date: what is typed replaces it.
    EXPECT_EQ(line->selectedText(), u"2026-12-01"_qs);
    typeAndEnter(QString::fromUtf16(typed));
    EXPECT_EQ(w->from_edit->date(), QDate(2020, 1, 1)) << QString::fromUtf16(typed).toStdString();
    EXPECT_EQ(line->text(), u"2020-01-01"_qs);
    EXPECT_EQ(changed.count(), 1);
  }
  // The report follows: the rent of 2020 is in it.
  EXPECT_EQ(w->result().lines.size(), 2);
  // A year alone is no date: the box keeps the one it had (not 2026-12-20).
  w->preview_button->setFocus();
  clickIntoDay(w->to_edit);
  typeAndEnter(u"2020"_qs);
  EXPECT_EQ(w->to_edit->date(), QDate(2026, 12, 31));
  // Letters are not taken at all; once in the box, a click puts the cursor
  // where it falls, to mend a date typed wrong.
  w->to_edit->selectAll();
  typeText(QApplication::focusWidget(), u"x"_qs);
  EXPECT_EQ(w->to_edit->findChild<QLineEdit *>()->text(), u"2026-12-31"_qs);
  QLineEdit *line = clickIntoDay(w->to_edit);
  EXPECT_FALSE(line->hasSelectedText());
  EXPECT_EQ(line->cursorPosition(), line->text().size());
  QTest::keyClick(w->to_edit, Qt::Key_Backspace);
  typeAndEnter(u"0"_qs);
  EXPECT_EQ(w->to_edit->date(), QDate(2026, 12, 30));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
}

TEST_F(DateBoxWindowTest, ArrowsStepADayAndTabLeaves) {
  w->from_edit->setDate(QDate(2020, 2, 28));
  clickIntoDay(w->from_edit);
  // Editing in the middle: the cursor moves as in any line.
  QLineEdit *line = w->from_edit->findChild<QLineEdit *>();
  QTest::keyClick(w->from_edit, Qt::Key_Home);
  EXPECT_EQ(line->cursorPosition(), 0);
  EXPECT_FALSE(line->hasSelectedText());
  QTest::keyClick(w->from_edit, Qt::Key_Right);
  QTest::keyClick(w->from_edit, Qt::Key_Right);
  EXPECT_EQ(line->cursorPosition(), 2);
  QTest::keyClick(w->from_edit, Qt::Key_Up);
  EXPECT_EQ(w->from_edit->date(), QDate(2020, 2, 29));
  QTest::keyClick(w->from_edit, Qt::Key_Up);
  EXPECT_EQ(w->from_edit->date(), QDate(2020, 3, 1));
  // One Tab leaves for the next box, its date selected to be typed over.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w->to_edit);
  EXPECT_EQ(w->to_edit->findChild<QLineEdit *>()->selectedText(), w->to_edit->text());
}

} // namespace
