// What is typed into an editable grid's open cell is never lost: it starts
// the row at the first key and reaches the row before every post, insert,
// move and window close; 取消 drops it. The same for the three editable
// grids: the expenses ledger, the student window's browse grid and the school
// list.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "classes/xuexiaoliebiao.h"
#include "classes/zhichu.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "data/datamodule.h"
#include "students/stuinf.h"
#include "testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Grid {
  const char *name;
  QString table, column; // where the typed text lands
  int gridColumn;        // the grid column of `column`
  QString seed;          // statement giving the table one row
};

const Grid kGrids[] = {
    {"ledger", u"支出"_qs, u"经手人"_qs, 3, u"INSERT INTO 支出(支出项目,金额) VALUES('房租',3000)"_qs},
    {"browse grid", u"学员基本信息"_qs, u"姓名"_qs, 1,
     u"INSERT INTO 学员基本信息(姓名,编号,电话,参加班次) VALUES('张三','20261201001','1','电脑班')"_qs},
    {"school list", u"学校列表"_qs, u"学校"_qs, 0, u"INSERT INTO 学校列表 VALUES('一中')"_qs},
};

void PrintTo(const Grid &g, std::ostream *os) { *os << g.name; }

class GridTyping : public ::testing::TestWithParam<std::tuple<Grid, Engine>> {
protected:
  static const Grid &kind() { return std::get<0>(GetParam()); }
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('电脑班',30)"_qs);
    if (seeded)
      db.exec(kind().seed);
  }
  void start() {
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    Dialogs::setModalRunner([](QDialog *d) {
      d->show();
      return 0;
    });
    const QString n = QString::fromLatin1(kind().name);
    if (n == u"ledger") {
      window = zhichu_Form;
      program->form1->fcOutlookBar1OutlookList1Items1Click();
      grid = zhichu_Form->zhichu_dbgrid;
      nav = zhichu_Form->dbn1;
      ds = DM->zhichu_table;
    } else if (n == u"browse grid") {
      window = stuinf_form;
      program->form1->Image5Click();
      stuinf_form->SpeedButton1Click();
      grid = stuinf_form->wwDBGrid1;
      nav = stuinf_form->dbn1;
      ds = DM->stuinf_table;
    } else {
      window = xuexiao_form;
      program->form1->N6Click();
      grid = xuexiao_form->DBGrid1;
      ds = DM->xuexiaoliebiao_table;
    }
    Dialogs::setModalRunner(nullptr);
    QApplication::setActiveWindow(window);
    grid->setFocus();
    QApplication::processEvents();
  }
  void TearDown() override { Dialogs::setModalRunner(nullptr); }

  // Types into a cell and leaves its editor open, as a user in mid-word.
  QLineEdit *typeIntoCell(int row, const QString &text) {
    const QModelIndex idx = grid->model()->index(row, kind().gridColumn);
    grid->setCurrentIndex(idx);
    grid->edit(idx);
    auto *editor = qobject_cast<QLineEdit *>(grid->openEditor());
    if (!editor)
      return nullptr;
    editor->selectAll();
    typeText(editor, text);
    return editor;
  }
  // 保存, 增加 and 取消: the navigator's buttons; the school list, which has
  // none, saves by closing, adds with Insert and drops with Escape.
  void save() {
    if (nav)
      QTest::mouseClick(nav->button(DBNavigator::Post), Qt::LeftButton);
    else
      window->close();
  }
  void add() {
    if (nav) {
      QTest::mouseClick(nav->button(DBNavigator::Insert), Qt::LeftButton);
    } else {
      grid->setFocus();
      QTest::keyClick(grid, Qt::Key_Insert);
    }
  }
  void cancel() {
    if (nav) {
      QTest::mouseClick(nav->button(DBNavigator::Cancel), Qt::LeftButton);
    } else {
      QTest::keyClick(grid->openEditor(), Qt::Key_Escape);
      QTest::keyClick(grid, Qt::Key_Escape);
    }
  }
  QStringList stored() const {
    return db.list(QStringLiteral("SELECT coalesce(\"%1\",'<null>') FROM %2 ORDER BY %3")
                       .arg(kind().column, db.table(kind().table), db.key()));
  }
  bool editing() const { return ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert; }

  bool seeded = true;
  TempDb db{std::get<1>(GetParam())};
  FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(10, 0))};
  DialogScript dialogs;
  std::unique_ptr<Program> program;
  QWidget *window = nullptr;
  DBGrid *grid = nullptr;
  DBNavigator *nav = nullptr;
  DataSet *ds = nullptr;
};

class EmptyGridTyping : public GridTyping {
protected:
  void SetUp() override {
    seeded = false;
    GridTyping::SetUp();
  }
};

TEST_P(EmptyGridTyping, FirstKeyStartsTheRowAndTheNavigatorFollows) {
  start();
  ASSERT_TRUE(typeIntoCell(0, u"甲"_qs));
  EXPECT_EQ(ds->state(), DataSetState::Insert);
  if (nav) {
    EXPECT_TRUE(nav->button(DBNavigator::Post)->isEnabled());
    EXPECT_TRUE(nav->button(DBNavigator::Cancel)->isEnabled());
  }
  // Typing on goes on in the same editor: nothing typed is overwritten.
  typeText(grid->openEditor(), u"乙"_qs);
  EXPECT_EQ(qobject_cast<QLineEdit *>(grid->openEditor())->text(), u"甲乙"_qs);
  save();
  EXPECT_EQ(stored(), QStringList{u"甲乙"_qs});
}

TEST_P(EmptyGridTyping, AddWithTheCellOpenKeepsItAndAnUntouchedRowIsNeverStored) {
  start();
  ASSERT_TRUE(typeIntoCell(0, u"第一行"_qs));
  add();
  EXPECT_EQ(stored(), QStringList{u"第一行"_qs});
  EXPECT_EQ(ds->state(), DataSetState::Insert);
  if (QString::fromLatin1(kind().name) != u"browse grid") { // a new student carries its number
    save();
    EXPECT_EQ(stored(), QStringList{u"第一行"_qs});
  }
}

TEST_P(GridTyping, SaveWithTheCellStillOpenStoresWhatIsInIt) {
  start();
  ASSERT_TRUE(typeIntoCell(0, u"新值"_qs));
  EXPECT_EQ(ds->state(), DataSetState::Edit);
  save();
  EXPECT_EQ(stored().value(0), u"新值"_qs);
  EXPECT_FALSE(editing());
  EXPECT_FALSE(grid->openEditor()); // the cell shows the stored row again
}

TEST_P(GridTyping, MovingWithTheCellOpenPostsIt) {
  db.exec(kind().seed);
  start();
  ASSERT_TRUE(typeIntoCell(1, u"第二行"_qs));
  ds->first(); // any move: the navigator, the tree, another window
  EXPECT_EQ(stored().value(1), u"第二行"_qs);
  EXPECT_EQ(ds->recNo(), 0);
}

TEST_P(GridTyping, ClosingTheWindowKeepsTheTypedTextAndCancelDropsIt) {
  start();
  const QString before = stored().value(0);
  ASSERT_TRUE(typeIntoCell(0, u"半途"_qs));
  window->close();
  if (nav) {
    // Closing neither posts nor cancels: the text waits in the pending row.
    EXPECT_TRUE(editing());
    EXPECT_EQ(ds->asString(kind().column), u"半途"_qs);
    EXPECT_EQ(stored().value(0), before);
    ds->first();
  }
  EXPECT_EQ(stored().value(0), u"半途"_qs);

  // 取消 drops what is typed, open cell and all.
  window->show();
  grid->setFocus();
  ASSERT_TRUE(typeIntoCell(0, u"不要"_qs));
  cancel();
  EXPECT_FALSE(editing());
  EXPECT_FALSE(grid->openEditor());
  EXPECT_EQ(stored().value(0), u"半途"_qs);
  EXPECT_EQ(grid->model()->index(0, kind().gridColumn).data().toString(), u"半途"_qs);
}

auto gridName = [](const ::testing::TestParamInfo<std::tuple<Grid, Engine>> &i) {
  std::string n = std::get<0>(i.param).name;
  std::replace(n.begin(), n.end(), ' ', '_');
  return n + (std::get<1>(i.param) == Engine::SQLite ? "_File" : "_Server");
};
const auto kBoth = ::testing::Combine(::testing::ValuesIn(kGrids), ::testing::Values(Engine::SQLite, Engine::PostgreSQL));
TEST_P(GridTyping, TabMovesBetweenCellsWithTheEditorOpenOrClosedAndCtrlTabLeaves) {
  start();
  for (bool closedFirst : {false, true}) {
    SCOPED_TRACE(closedFirst ? "editor closed by Return" : "editor open");
    QLineEdit *editor = typeIntoCell(0, closedFirst ? u"甲"_qs : u"乙"_qs);
    ASSERT_TRUE(editor);
    if (closedFirst) {
      QTest::keyClick(editor, Qt::Key_Return);
      QApplication::processEvents();
      ASSERT_EQ(grid->openEditor(), nullptr);
      ASSERT_EQ(QApplication::focusWidget(), grid);
    }
    const QModelIndex from = grid->currentIndex();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_TRUE(grid->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == grid)
        << "Tab left the grid for " << QApplication::focusWidget()->objectName().toStdString();
    if (grid->model()->columnCount() > 1) { // a list of one column and one row has no next cell
      EXPECT_NE(grid->currentIndex(), from);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QApplication::processEvents();
    EXPECT_EQ(grid->currentIndex(), from);
    if (grid->openEditor())
      QTest::keyClick(grid->openEditor(), Qt::Key_Escape);
  }
  // Ctrl+Tab leaves the grid for the next control of the window, from a
  // closed cell and from an open one (the school list is its window's only
  // control).
  if (QByteArray(kind().name) == "school list")
    return;
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_FALSE(grid->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == grid);
  ASSERT_TRUE(typeIntoCell(0, u"丙"_qs));
  QTest::keyClick(grid->openEditor(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_FALSE(grid->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == grid);
}

INSTANTIATE_TEST_SUITE_P(Grids, GridTyping, kBoth, gridName);
INSTANTIATE_TEST_SUITE_P(Grids, EmptyGridTyping, kBoth, gridName);

class LedgerTyping : public ::testing::Test {
protected:
  void SetUp() override {
    program = startProgram(db.path, false);
    ASSERT_TRUE(program);
    w = zhichu_Form;
    w->show();
    g = w->zhichu_dbgrid;
  }
  TempDb db;
  DialogScript dialogs;
  std::unique_ptr<Program> program;
  Tzhichu_Form *w = nullptr;
  DBGrid *g = nullptr;
};

TEST_F(LedgerTyping, WhatIsTypedAfterReturnAndTabReachesTheNextCell) {
  QApplication::setActiveWindow(w);
  g->setFocus();
  g->setCurrentIndex(g->model()->index(0, 0));
  // Typed as a person types: each cell, Return, Tab to the next.
  for (const QString &text : {u"粉笔"_qs, u"35.5"_qs, u"2026-12-01"_qs, u"王五"_qs}) {
    QApplication::processEvents();
    for (QChar c : text)
      QTest::keyClick(QApplication::focusWidget(), c.toLatin1() ? c.toLatin1() : 'x', Qt::NoModifier);
    if (auto *e = qobject_cast<QLineEdit *>(g->openEditor()); e && e->text() != text)
      e->setText(text); // the CJK letters: no key of their own
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  EXPECT_EQ(db.scalar(u"SELECT 支出项目||'|'||金额||'|'||日期||'|'||经手人 FROM 支出"_qs).toString(),
            u"粉笔|35.5|2026-12-01|王五"_qs);
}

// The ledger's four cells filled in turn, 保存 pressed with the last still open.
TEST_F(LedgerTyping, AllFourCellsReachTheRow) {
  const QString texts[] = {u"粉笔"_qs, u"35.5"_qs, u"2026-12-01"_qs, u"李老师"_qs};
  for (int col = 0; col < 4; ++col) {
    const QModelIndex idx = g->model()->index(0, col);
    g->setCurrentIndex(idx);
    g->edit(idx);
    ASSERT_TRUE(g->openEditor());
    typeText(g->openEditor(), texts[col]);
    if (col < 3) {
      QTest::keyClick(g->openEditor(), Qt::Key_Return);
      QApplication::processEvents();
    }
  }
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  EXPECT_EQ(db.scalar(u"SELECT 支出项目||'|'||金额||'|'||日期||'|'||经手人 FROM 支出"_qs).toString(),
            u"粉笔|35.5|2026-12-01|李老师"_qs);
  EXPECT_TRUE(dialogs.asked().empty()) << dialogs.texts().join(u'|').toStdString();
}

} // namespace
