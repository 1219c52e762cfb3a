// 收款 as the front desk meets it all day: reached from every part of the
// main window, a student found from the main window's find box by a few
// keys (Enter into 收款, Ctrl+Enter into 学员信息), and a history read whole.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "controls/dbtree.h"
#include "data/datamodule.h"
#include "data/payments.h"
#include "students/finder.h"
#include "students/paymentpage.h"
#include "students/shoukuan.h"
#include "students/stuinf.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class ShoukuanTest : public ::testing::Test {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数,培训费,资料费) VALUES('电脑班',30,1000,200),('会计班',30,800,0);"
            "INSERT INTO 学员基本信息(姓名,编号,电话,手机,参加班次) VALUES"
            "('张三','20261201001','111','13800000001','电脑班'),('李四','20261201002','222',null,'电脑班'),"
            "('张松','20261202001','333',null,'会计班'),('赵六','20261202002','444',null,'已结束的班')"_qs);
    program = startProgram(db.path, false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->show();
    QApplication::setActiveWindow(form);
    Dialogs::setModalRunner([this](QDialog *d) {
      opened << d;
      d->show();
      QApplication::setActiveWindow(d);
      return 0;
    });
  }
  void TearDown() override { Dialogs::setModalRunner(nullptr); }
  void type(QWidget *w, const char *keys) {
    QTest::keyClicks(w, QString::fromLatin1(keys));
    QApplication::processEvents();
  }
  QStringList listed(StudentFinder *f) const {
    QStringList l;
    for (int r = 0; r < f->matches_grid->rowCount(); ++r)
      l << f->matches_grid->item(r, 1)->text();
    return l;
  }
  TempDb db;
  FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(10, 0))};
  DialogScript dialogs;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
  QList<QDialog *> opened;
};

TEST_F(ShoukuanTest, EveryPartOfTheMainWindowOpensIt) {
  auto *side = form->findChild<QListWidget *>(u"fcOutlookBar1OutlookList1"_qs);
  ASSERT_TRUE(side);
  QListWidgetItem *sideItem = side->findItems(u"收款"_qs, Qt::MatchExactly).value(0);
  ASSERT_TRUE(sideItem);
  const std::vector<std::pair<const char *, std::function<void()>>> ways = {
      {"menu 业务操作 → 收款", [&] { form->findChild<QAction *>(u"N5"_qs)->trigger(); }},
      {"tool button", [&] { QTest::mouseClick(form->findChild<QWidget *>(u"ToolButton3"_qs), Qt::LeftButton); }},
      {"side bar", [&] {
         const QRect r = side->visualItemRect(sideItem);
         QTest::mouseClick(side->viewport(), Qt::LeftButton, {}, r.center());
       }},
      {"home page", [&] { QTest::mouseClick(form->findChild<QWidget *>(u"Image8"_qs), Qt::LeftButton); }},
      {"Ctrl+J", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_J, Qt::ControlModifier); }},
  };
  for (const auto &[way, open] : ways) {
    opened.clear();
    QApplication::setActiveWindow(form);
    open();
    QApplication::processEvents();
    ASSERT_EQ(opened.size(), 1) << way;
    EXPECT_EQ(opened[0], shoukuan_form) << way;
    EXPECT_EQ(shoukuan_form->windowTitle(), u"收款"_qs);
    // Nobody chosen yet: the typing goes into its find box.
    EXPECT_EQ(QApplication::focusWidget(), shoukuan_form->finder->find_edit) << way;
    EXPECT_FALSE(shoukuan_form->page->pay_button->isEnabled()) << way;
    shoukuan_form->close();
  }
  // Sized for its content on a 1024×768 screen, and resizable.
  EXPECT_LE(shoukuan_form->width(), 1024);
  EXPECT_LE(shoukuan_form->height(), 700);
  EXPECT_LT(shoukuan_form->minimumSize().width(), shoukuan_form->maximumSize().width());
  shoukuan_form->resize(1000, 680);
  EXPECT_EQ(shoukuan_form->size(), QSize(1000, 680));
}

TEST_F(ShoukuanTest, AStudentFoundByAFewKeysGoesToTheMoneyOrTheRecord) {
  // The main window starts in its find box.
  QLineEdit *box = form->finder->find_edit;
  EXPECT_EQ(QApplication::focusWidget(), box);
  type(box, "zs");
  EXPECT_EQ(listed(form->finder), (QStringList{u"张三"_qs, u"张松"_qs}));
  EXPECT_EQ(form->finder->count_label->text(), u"找到 2 位学员。"_qs);
  // Down picks 张松 of another class; Enter takes him into 收款.
  QTest::keyClick(box, Qt::Key_Down);
  QTest::keyClick(box, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(opened.value(0), shoukuan_form);
  PaymentPage *page = shoukuan_form->page;
  EXPECT_TRUE(page->due_label->text().contains(u"张松（20261202001）"_qs)) << page->due_label->text().toStdString();
  EXPECT_EQ(QApplication::focusWidget(), page->amount_edit);
  EXPECT_EQ(page->amount_edit->text(), u"800.00"_qs);
  // Paid by Enter in the amount, its receipt not printed now.
  dialogs.answer(Dialogs::No);
  QTest::keyClick(page->amount_edit, Qt::Key_Return);
  EXPECT_EQ(db.row(u"SELECT 编号, 金额分 FROM 缴费记录"_qs), u"20261202001|80000"_qs);

  // The next student is found in the window itself, by telephone.
  QLineEdit *own = shoukuan_form->finder->find_edit;
  own->setFocus();
  type(own, "1380");
  EXPECT_EQ(listed(shoukuan_form->finder), QStringList{u"张三"_qs});
  QTest::keyClick(own, Qt::Key_Return);
  EXPECT_TRUE(page->due_label->text().contains(u"张三（20261201001）"_qs)) << page->due_label->text().toStdString();
  EXPECT_EQ(QApplication::focusWidget(), page->amount_edit);
  // Nobody: said so; Enter takes nobody.
  own->clear();
  type(own, "wang");
  EXPECT_EQ(shoukuan_form->finder->matches_grid->rowCount(), 0);
  EXPECT_EQ(shoukuan_form->finder->count_label->text(), u"没有找到“wang”开头的学员。"_qs);
  QTest::keyClick(own, Qt::Key_Return);
  EXPECT_TRUE(page->due_label->text().contains(u"张三"_qs));
  shoukuan_form->close();

  // Ctrl+Enter in the main window: 学员信息 on the student, whatever the class.
  opened.clear();
  box->setFocus();
  box->clear();
  type(box, "zhangs");
  EXPECT_TRUE(listed(form->finder).isEmpty()); // initials, not the whole pinyin
  box->clear();
  QApplication::processEvents();
  typeText(box, u"张松"_qs);
  QApplication::processEvents();
  ASSERT_EQ(listed(form->finder), QStringList{u"张松"_qs});
  QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_EQ(opened.value(0), stuinf_form);
  EXPECT_EQ(DM->kaibanjihua_table->asString(u"班次名称"_qs), u"会计班"_qs);
  EXPECT_EQ(DM->stuinf_table->asString(u"编号"_qs), u"20261202001"_qs);
  EXPECT_EQ(stuinf_form->PageControl1->currentWidget(), stuinf_form->edit_sheet);
  EXPECT_TRUE(form->statusPanel(1)->text().contains(u"张松"_qs));
  stuinf_form->close();
  // A student whose class is no longer planned is said to be out of reach.
  opened.clear();
  box->clear();
  type(box, "zl");
  QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(dialogs.texts().back().contains(u"“已结束的班”不在开班计划中"_qs)) << dialogs.texts().back().toStdString();
}

TEST_F(ShoukuanTest, TheHistoryIsReadWholeAtTheWindowsOwnSize) {
  Connection c;
  db.open(c);
  const QString reason = u"收款时把学员选错了，这一笔应记在同班的李四名下，已经另开收据给他"_qs;
  for (int i = 0; i < 10; ++i)
    Payments::record(c, {u"20261201001"_qs, u"其他"_qs, u"现金"_qs, u"小王"_qs, {}, 1000 + i, false});
  Payments::voidPayment(c, u"202612130003"_qs, reason, u"小王"_qs);
  form->findChild<QAction *>(u"N3"_qs)->trigger(); // 学员信息 on 张三, whose 缴费 opens 收款
  stuinf_form->SpeedButton7->click();
  QApplication::processEvents();
  ASSERT_TRUE(shoukuan_form->isVisible());
  QTableWidget *grid = shoukuan_form->page->payments_grid;
  ASSERT_EQ(grid->rowCount(), 10);
  // Every payment in view, no scroll bar either way.
  EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
  EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
  // The void's reason, wrapped in its row, is there whole.
  const QTableWidgetItem *note = grid->item(2, 6);
  ASSERT_TRUE(note->text().contains(reason));
  const QRect cell = grid->visualItemRect(note);
  const QRect needed = grid->fontMetrics().boundingRect(QRect(0, 0, cell.width() - 8, 1000), Qt::TextWordWrap, note->text());
  EXPECT_GE(cell.height(), needed.height()) << cell.height() << " < " << needed.height();
  EXPECT_GT(cell.width(), 150);
}

} // namespace
