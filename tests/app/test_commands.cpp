// Commands as the front desk meets them. One key press or click is one
// command: a failure it causes is told once for it, and again each time the
// user does it again, also in the windows the main window opens modally
// (run here as the program runs them, in an event loop of their own). And a
// command refused to the operator says why where the pointer rests, in the
// menu bar and the side bar, and tells accessibility tools it is disabled.
#include "app/mainwindow.h"
#include "app/operatorforms.h"
#include "app/startup.h"
#include "controls/dbnavigator.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "data/payments.h"
#include "students/stuinf.h"
#include "testsupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

class CommandsTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数,培训费,资料费) VALUES('电脑班',30,1000,200)"_qs);
    db.exec(u"INSERT INTO 学员基本信息(姓名,编号,电话,参加班次) VALUES('张三','20261201001','111','电脑班')"_qs);
    db.open(c);
    Operators::setCurrent(std::nullopt);
  }
  void TearDown() override {
    Dialogs::setModalRunner(nullptr);
    Operators::setCurrent(std::nullopt);
  }
  void start() {
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->show();
    QApplication::setActiveWindow(form);
  }
  // Runs the main window's command `action`; the window it opens is shown
  // modally as the program shows it, `inside` runs in its event loop, and the
  // window is then closed.
  void inModalWindow(const char *action, const std::function<void(QDialog *)> &inside) {
    bool ran = false;
    Dialogs::setModalRunner([&](QDialog *d) {
      // Once the window's own loop runs (showing it may already process
      // events, as reading a server's changes does).
      const int level = QThread::currentThread()->loopLevel();
      auto *poll = new QTimer(d);
      poll->setInterval(10);
      QObject::connect(poll, &QTimer::timeout, d, [&, d, poll, level] {
        if (QThread::currentThread()->loopLevel() != level + 1)
          return;
        poll->stop();
        QApplication::setActiveWindow(d);
        inside(d);
        ran = true;
        d->reject();
      });
      poll->start();
      const int result = d->exec();
      delete poll;
      return result;
    });
    form->findChild<QAction *>(QString::fromLatin1(action))->trigger();
    Dialogs::setModalRunner(nullptr);
    EXPECT_TRUE(ran) << action;
  }
  // How often the error box said `text`.
  int told(const QString &text) const {
    return int(dialogs.texts().count(Dialogs::errorText(text)));
  }
  void pressAlt(QWidget *w, Qt::Key key) {
    QTest::keyClick(w, key, Qt::AltModifier);
    QTest::qWait(250); // a mnemonic presses its button visibly first
  }
  TempDb db{GetParam()};
  Connection c;
  FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(9, 0))};
  DialogScript dialogs;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
};

TEST_P(CommandsTest, EachPressInAModalWindowTellsItsFailure) {
  start();
  // 操作员管理: 新增 with no login name, by click and by Alt+A, twice each.
  const QString nobody = u"请填写登录名。"_qs;
  inModalWindow("N32", [&](QDialog *d) {
    auto *w = qobject_cast<Tczygl_form *>(d);
    ASSERT_TRUE(w);
    w->login_edit->clear();
    int expected = 0;
    for (int round = 0; round < 2; ++round) {
      QTest::mouseClick(w->add_button, Qt::LeftButton);
      EXPECT_EQ(told(nobody), ++expected) << "click " << round;
      pressAlt(w, Qt::Key_A);
      EXPECT_EQ(told(nobody), ++expected) << "Alt+A " << round;
    }
  });
  // Opened again: the same failure is told again.
  inModalWindow("N32", [&](QDialog *d) {
    auto *w = qobject_cast<Tczygl_form *>(d);
    ASSERT_TRUE(w);
    QTest::mouseClick(w->add_button, Qt::LeftButton);
  });
  EXPECT_EQ(told(nobody), 5);

  // 学员信息: deleting a student who paid, by the navigator's button and by
  // Ctrl+Delete, each refusal told (each "Delete record?" answered OK).
  Payments::record(c, {u"20261201001"_qs, u"培训费"_qs, u"现金"_qs, {}, {}, 100, false});
  const QString keeps = Payments::keepsPaymentsText(u"张三"_qs);
  inModalWindow("N3", [&](QDialog *d) {
    auto *w = qobject_cast<Tstuinf_form *>(d);
    ASSERT_TRUE(w);
    ASSERT_EQ(DM->stuinf_table->asString(u"编号"_qs), u"20261201001"_qs);
    int expected = 0;
    for (int round = 0; round < 2; ++round) {
      QTest::mouseClick(w->dbn1->button(DBNavigator::Delete), Qt::LeftButton);
      EXPECT_EQ(told(keeps), ++expected) << "click " << round;
      QTest::keyClick(w, Qt::Key_Delete, Qt::ControlModifier);
      QApplication::processEvents();
      EXPECT_EQ(told(keeps), ++expected) << "Ctrl+Delete " << round;
    }
  });
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 1);
}

// The windows the front desk opens now and then are made by their first
// command, as the user meets them: none exists after start-up, the command
// opens its window, and a second time the same one.
TEST_P(CommandsTest, WindowsOpenedNowAndThenAreMadeByTheirFirstCommand) {
  start();
  const QList<std::pair<const char *, const char *>> windows{
      {"N13", "zhichumingxi_form"},   {"N14", "bancitongji_form"},  {"N15", "jingyinggaikuang_form"},
      {"N16", "shoukuanribao_form"},  {"N17", "qianfeimingdan_form"}, {"N42", "chuqintongji_form"},
      {"N47", "chengjidan_form"},     {"N44", "chengjiluru_form"},  {"N45", "jieyeshenhe_form"},
      {"N46", "zhengshuchaxun_form"}, {"N34", "czrz_form"},         {"N35", "xuexiaoxinxi_form"},
      {"N32", "czygl_form"},          {"N36", "daoru_form"},        {"N37", "biaogedaoru_form"},
      {"N43", "zhaopiandaoru_form"},  {"N25", "about_form"}};
  for (const auto &[action, name] : windows)
    EXPECT_FALSE(form->findChild<QDialog *>(QString::fromLatin1(name))) << name;
  for (const auto &[action, name] : windows) {
    QDialog *first = nullptr;
    for (int round = 0; round < 2; ++round) {
      QDialog *shown = nullptr;
      inModalWindow(action, [&](QDialog *d) { shown = d; });
      ASSERT_TRUE(shown) << action;
      EXPECT_EQ(shown->objectName(), QString::fromLatin1(name)) << action;
      if (round == 0)
        first = shown;
      EXPECT_EQ(shown, first) << action;
      EXPECT_EQ(form->findChildren<QDialog *>(QString::fromLatin1(name)).size(), 1) << action;
    }
  }
  EXPECT_EQ(dialogs.texts(), QStringList());
}

// A 前台 operator: 数据恢复 in the menu bar and 费用支出 in the side bar are
// disabled, say why on hover, and the side-bar item tells accessibility
// tools it is disabled; for an administrator they are plain commands again.
TEST_P(CommandsTest, RefusedCommandsSayWhyOnHoverAndAreDisabledToAccessibility) {
  start();
  // Logged in as 前台 (the login itself is tested with the operators).
  const auto actAs = [&](const QString &login, Operators::Role role) {
    Operators::Operator o;
    o.login = login;
    o.name = login;
    o.role = role;
    Operators::setCurrent(o);
    form->applyRole();
  };
  actAs(u"qt"_qs, Operators::Role::Desk);

  QMenuBar *bar = form->menuBar();
  QAction *restore = form->findChild<QAction *>(u"N12"_qs);
  auto *side = form->findChild<QListWidget *>(u"fcOutlookBar1OutlookList1"_qs);
  ASSERT_TRUE(side);
  QListWidgetItem *expenses = side->item(1);
  ASSERT_EQ(expenses->text(), u"费用支出"_qs);
  // The pointer resting on each, as the system asks for a tool tip (a tip
  // shown before is gone first: it fades out).
  const auto hideTip = [] {
    QToolTip::hideText();
    for (int i = 0; i < 100 && QToolTip::isVisible(); ++i)
      QTest::qWait(20);
  };
  const auto hoverBar = [&] {
    hideTip();
    const QPoint at = bar->actionGeometry(restore).center();
    QHelpEvent e(QEvent::ToolTip, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &e);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  const auto hoverSide = [&] {
    hideTip();
    const QPoint at = side->visualItemRect(expenses).center();
    QHelpEvent e(QEvent::ToolTip, at, side->viewport()->mapToGlobal(at));
    QApplication::sendEvent(side->viewport(), &e);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  QAccessibleInterface *list = QAccessible::queryAccessibleInterface(side);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->childCount(), 4);
  EXPECT_FALSE(list->child(3)->state().disabled); // 课程安排: the desk reads the lessons

  EXPECT_FALSE(restore->isEnabled());
  EXPECT_EQ(hoverBar(), Operators::refusal(Operators::Action::Restore));
  EXPECT_FALSE(expenses->flags() & Qt::ItemIsEnabled);
  EXPECT_EQ(hoverSide(), Operators::refusal(Operators::Action::Expenses));
  EXPECT_EQ(list->child(1)->text(QAccessible::Name), u"费用支出"_qs);
  EXPECT_TRUE(list->child(1)->state().disabled);
  EXPECT_EQ(list->child(1)->text(QAccessible::Description), Operators::refusal(Operators::Action::Expenses));
  EXPECT_FALSE(list->child(0)->state().disabled); // 院校设置: the desk keeps the school list
  EXPECT_EQ(list->indexOfChild(list->child(1)), 1);

  // The administrator: enabled, nothing to explain.
  actAs(u"admin"_qs, Operators::Role::Admin);
  EXPECT_TRUE(restore->isEnabled());
  EXPECT_EQ(hoverBar(), QString());
  EXPECT_EQ(hoverSide(), QString());
  EXPECT_FALSE(list->child(1)->state().disabled);
  EXPECT_EQ(list->child(1)->text(QAccessible::Description), QString());
}

INSTANTIATE_TEST_SUITE_P(Engines, CommandsTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

} // namespace
