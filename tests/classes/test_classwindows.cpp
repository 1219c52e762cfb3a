// The class plan, expenses ledger and school list windows, driven as a user
// would through their controls; every message box answered by the seam.
#include "classes/kaibanjihua.h"
#include "classes/xuexiaoliebiao.h"
#include "classes/zhichu.h"
#include "data/datamodule.h"
#include "data/rules.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "controls/dbtree.h"
#include "testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// New class plans take their default start date from this moment, through the fixture's clock.
const QDateTime kNow(QDate(2026, 12, 11), QTime(10, 0, 0));

// Every test runs once against a file database and once against a server database; see the
// instantiations at the end.
class WindowTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override { dm = std::make_unique<TDM>(db.location()); }
  // Windows are destroyed here, before the data module, clock and dialog recorder they use.
  void TearDown() override { windows.clear(); }
  // The fixture owns the window. Making it active sends QTest key and focus events to it as they
  // would reach a user's window.
  template <class W> W *open() {
    auto *w = new W;
    windows.emplace_back(w);
    w->show();
    QApplication::setActiveWindow(w);
    return w;
  }
  // Returns the first visible line edit inside the grid's viewport, which is the open cell editor,
  // or null when no cell is being edited.
  static QLineEdit *openEditor(DBGrid *grid) {
    for (QLineEdit *e : grid->viewport()->findChildren<QLineEdit *>())
      if (e->isVisible())
        return e;
    return nullptr;
  }
  // Types into a grid cell and commits it with Return, as a user does.
  static void typeIntoCell(DBGrid *grid, int row, int col, const QString &text) {
    const QModelIndex idx = grid->model()->index(row, col);
    grid->setCurrentIndex(idx);
    grid->edit(idx);
    QLineEdit *editor = openEditor(grid);
    ASSERT_TRUE(editor);
    // Selecting all first means the typed text replaces the cell's content instead of being added
    // to it.
    editor->selectAll();
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the view commits a Return queued
  }
  TempDb db{GetParam()};
  FixedClock clock{kNow};
  DialogScript dialogs;
  std::unique_ptr<TDM> dm;
  std::vector<std::unique_ptr<QWidget>> windows;
};

// One '1' or '0' per button in the fixed order, skipping buttons a navigator lacks. dbn1 gives
// five characters and wwDBNavigator1 gives four, matching the Case comments.
QString enabledButtons(DBNavigator *nav) {
  QString s;
  for (auto b : {DBNavigator::First, DBNavigator::Prior, DBNavigator::Next, DBNavigator::Last, DBNavigator::Insert,
                 DBNavigator::Delete, DBNavigator::Edit, DBNavigator::Post, DBNavigator::Cancel})
    if (QPushButton *p = nav->button(b))
      s += p->isEnabled() ? u'1' : u'0';
  return s;
}

TEST_P(WindowTest, NavigatorEnableRulesFollowStateAndPosition) {
  auto *w = open<Tkaibanjihua_form>();
  TableDataSet &t = *dm->kaibanjihua_table;
  struct Case {
    const char *what;
    std::function<void()> step;
    const char *edit;  // 增加 删除 修改 保存 取消
    const char *moves; // 头记录 前一条 后一条 尾记录
  };
  auto add = [&](const char *name) {
    t.append();
    t.setValue(u"班次名称"_qs, QString::fromUtf8(name));
    t.setValue(u"总人数"_qs, 10);
    t.post();
  };
  // Steps build on each other: each case starts from the table state the previous step left.
  const Case cases[] = {
      {"empty table", [] {}, "10100", "0000"},
      {"inserting into the empty table", [&] { t.insert(); }, "10011", "0000"},
      {"one row", [&] { t.cancel(); add("甲班"); }, "11100", "0000"},
      {"three rows, on the last", [&] { add("乙班"); add("丙班"); }, "11100", "1100"},
      {"on the first", [&] { t.first(); }, "11100", "0011"},
      {"in the middle", [&] { t.next(); }, "11100", "1111"},
      {"editing", [&] { t.edit(); }, "11011", "1111"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.step();
    EXPECT_EQ(enabledButtons(w->dbn1), QString::fromLatin1(c.edit));
    EXPECT_EQ(enabledButtons(w->wwDBNavigator1), QString::fromLatin1(c.moves));
  }
}

TEST_P(WindowTest, NewClassPlanDefaultsWarningAndCount) {
  auto *w = open<Tkaibanjihua_form>();
  EXPECT_EQ(w->Label7->text(), u"共开了0个班次"_qs);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
  EXPECT_EQ(w->DBDateTimePicker1->text(), u"2026-12-11"_qs);
  EXPECT_TRUE(w->DBDateTimePicker2->text().isEmpty());
  typeText(w->DBEdit1, u"电脑一班"_qs);
  w->sncDBCurrencyEdit1->setFocus();
  typeText(w->sncDBCurrencyEdit1, u"1200.5"_qs);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  // No places: one warning, saved all the same.
  ASSERT_EQ(dialogs.texts(), QStringList{QString::fromUtf16(Rules::kClassWarning)});
  EXPECT_EQ(dm->kaibanjihua_table->state(), DataSetState::Browse);
  EXPECT_EQ(w->Label7->text(), u"共开了1个班次"_qs);
  EXPECT_EQ(db.row(u"SELECT 班次名称, 培训费, 开始时间, 结束日期, 结束时间 FROM 开班计划"_qs),
            u"电脑一班|1200.5|2026-12-11|-|2026-12-11"_qs);
  EXPECT_EQ(w->sncDBCurrencyEdit1->text(), u"￥1200.50"_qs);
  EXPECT_EQ(w->fcDBTreeView1->model()->index(0, 0).data().toString(), u"电脑一班"_qs);
}

TEST_P(WindowTest, TypingIntoAnEmptyTableStartsANewClassPlan) {
  auto *w = open<Tkaibanjihua_form>();
  // Typing into a field of an empty table starts an insert by itself, with the start date already
  // filled in.
  typeText(w->DBEdit2, u"30"_qs);
  EXPECT_EQ(dm->kaibanjihua_table->state(), DataSetState::Insert);
  EXPECT_EQ(w->DBEdit2->text(), u"30"_qs);
  EXPECT_EQ(w->DBDateTimePicker1->text(), u"2026-12-11"_qs);
  w->wwDBNavigator1->click(DBNavigator::First); // moving posts what was typed
  EXPECT_EQ(db.scalar(u"SELECT 总人数 FROM 开班计划"_qs).toInt(), 30);
}

TEST_P(WindowTest, DeleteAsksAndTheCountWaitsForTheNextShowOrPost) {
  db.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('甲',1),('乙',2)"_qs);
  dm->kaibanjihua_table->refresh();
  auto *w = open<Tkaibanjihua_form>();
  EXPECT_EQ(w->Label7->text(), u"共开了2个班次"_qs);
  // The Cancel answer goes to the first confirmation, so the count must stay at 2.
  dialogs.answer(Dialogs::Cancel);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Delete), Qt::LeftButton);
  // The confirmation is a warning of the Conventions: title "Warning", the
  // warning icon, OK and Cancel.
  EXPECT_EQ(dialogs.asked().back().text, u"Delete record?"_qs);
  EXPECT_EQ(dialogs.asked().back().title, u"Warning"_qs);
  EXPECT_EQ(dialogs.asked().back().icon, Dialogs::Icon::Warning);
  EXPECT_EQ(dialogs.asked().back().buttons, Dialogs::Ok | Dialogs::Cancel);
  EXPECT_EQ(dm->kaibanjihua_table->recordCount(), 2);
  dialogs.answer(Dialogs::Ok);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Delete), Qt::LeftButton);
  EXPECT_EQ(dm->kaibanjihua_table->recordCount(), 1);
  // The label is not recomputed on delete; it updates only when the window is shown again or a
  // record is posted.
  EXPECT_EQ(w->Label7->text(), u"共开了2个班次"_qs);
  w->hide();
  w->show();
  EXPECT_EQ(w->Label7->text(), u"共开了1个班次"_qs);
}

TEST_P(WindowTest, ValueThatDoesNotFitIsReportedAndKept) {
  db.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('甲',1)"_qs);
  dm->kaibanjihua_table->refresh();
  auto *w = open<Tkaibanjihua_form>();
  w->DBEdit2->selectAll();
  // A non-numeric count is refused at post time. The box names the typed text, the table stays in
  // Edit, and the stored value does not change.
  typeText(w->DBEdit2, u"三十"_qs);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  ASSERT_FALSE(dialogs.asked().empty());
  EXPECT_EQ(dialogs.asked().back().icon, Dialogs::Icon::Critical);
  EXPECT_TRUE(dialogs.asked().back().text.contains(u"三十"_qs));
  EXPECT_EQ(dm->kaibanjihua_table->state(), DataSetState::Edit);
  EXPECT_EQ(w->DBEdit2->text(), u"三十"_qs);
  EXPECT_EQ(db.scalar(u"SELECT 总人数 FROM 开班计划"_qs).toInt(), 1);
  // The currency box takes only what can be an amount.
  typeText(w->sncDBCurrencyEdit2, u"12a.5"_qs);
  EXPECT_EQ(w->sncDBCurrencyEdit2->text(), u"12.5"_qs);
}

// A fee with a comma out of its place is a mistyped amount: told, kept in
// the box, and nothing stored; in its place the comma only groups digits.
TEST_P(WindowTest, AFeeWithACommaOutOfPlaceIsRefusedAndKept) {
  db.exec(u"INSERT INTO 开班计划(班次名称,总人数,培训费) VALUES('甲',1,800)"_qs);
  dm->kaibanjihua_table->refresh();
  auto *w = open<Tkaibanjihua_form>();
  // Misplaced commas: single digits after a comma, a leading comma, doubled commas, a trailing
  // comma. Each one must be refused and left in the box as typed.
  for (const char16_t *typed : {u"1,20", u"12,5", u",120", u"1,,200", u"1200,"}) {
    SCOPED_TRACE(QString::fromUtf16(typed).toStdString());
    dialogs.clearAsked();
    w->sncDBCurrencyEdit1->setFocus();
    w->sncDBCurrencyEdit1->selectAll();
    typeText(w->sncDBCurrencyEdit1, QString::fromUtf16(typed));
    QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
    ASSERT_FALSE(dialogs.asked().empty());
    EXPECT_EQ(dialogs.asked().back().icon, Dialogs::Icon::Critical);
    EXPECT_TRUE(dialogs.asked().back().text.contains(QString::fromUtf16(typed))) << dialogs.asked().back().text.toStdString();
    EXPECT_EQ(w->sncDBCurrencyEdit1->text(), QString::fromUtf16(typed));
    EXPECT_EQ(db.scalar(u"SELECT 培训费 FROM 开班计划"_qs).toDouble(), 800.0);
  }
  w->sncDBCurrencyEdit1->selectAll();
  // With the comma grouping three digits, the amount parses and is stored.
  typeText(w->sncDBCurrencyEdit1, u"1,200.5"_qs);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  EXPECT_EQ(db.scalar(u"SELECT 培训费 FROM 开班计划"_qs).toDouble(), 1200.5);
}

TEST_P(WindowTest, DatePickerShowsAndStoresAnEmptyDate) {
  db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,结束日期) VALUES('甲','2026-01-01','2026-03-01')"_qs);
  dm->kaibanjihua_table->refresh();
  auto *w = open<Tkaibanjihua_form>();
  EXPECT_EQ(w->DBDateTimePicker2->text(), u"2026-03-01"_qs);
  w->DBDateTimePicker2->lineEdit()->selectAll();
  // Backspace over the selected text empties the picker, and the date is then stored as null.
  QTest::keyClick(w->DBDateTimePicker2->lineEdit(), Qt::Key_Backspace);
  w->DBDateTimePicker1->pick(QDate(2026, 2, 2)); // as chosen in the calendar
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  EXPECT_EQ(db.row(u"SELECT 开始时间, 结束日期 FROM 开班计划"_qs), u"2026-02-02|-"_qs);
  EXPECT_TRUE(w->DBDateTimePicker2->text().isEmpty());
}

TEST_P(WindowTest, TreeHighlightFollowsTheCurrentClassAndSelects) {
  db.exec(u"INSERT INTO 开班计划(班次名称) VALUES('甲'),('乙'),('丙')"_qs);
  dm->kaibanjihua_table->refresh();
  auto *w = open<Tkaibanjihua_form>();
  // Moving the table moves the tree's current row, and choosing a tree row moves the table and the
  // edit boxes in turn.
  w->wwDBNavigator1->click(DBNavigator::Last);
  EXPECT_EQ(w->fcDBTreeView1->currentIndex().row(), 2);
  w->fcDBTreeView1->setCurrentIndex(w->fcDBTreeView1->model()->index(1, 0));
  EXPECT_EQ(dm->kaibanjihua_table->asString(u"班次名称"_qs), u"乙"_qs);
  EXPECT_EQ(w->DBEdit1->text(), u"乙"_qs);
}

TEST_P(WindowTest, ClosingLeavesAPendingClassPlanPending) {
  auto *w = open<Tkaibanjihua_form>();
  QTest::mouseClick(w->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
  typeText(w->DBEdit1, u"夜班"_qs);
  // SpeedButton4 hides the window without posting or cancelling the insert, so the next move of
  // the table saves it.
  QTest::mouseClick(w->SpeedButton4, Qt::LeftButton);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(dm->kaibanjihua_table->state(), DataSetState::Insert);
  dm->kaibanjihua_table->first(); // the next move posts it
  EXPECT_EQ(db.scalar(u"SELECT 班次名称 FROM 开班计划"_qs).toString(), u"夜班"_qs);
}

TEST_P(WindowTest, LedgerRowsStartEmptyAndABadDayIsRefusedAndKept) {
  auto *w = open<Tzhichu_Form>();
  DBGrid *g = w->zhichu_dbgrid;
  EXPECT_FALSE(w->dbn1->button(DBNavigator::Delete)->isEnabled());
  EXPECT_EQ(g->model()->headerData(0, Qt::Horizontal).toString(), u"支出项目"_qs);
  // Columns here are 0 for the item, 1 for the amount and 2 for the date. Typing into the empty
  // grid starts an insert with every other field null.
  typeIntoCell(g, 0, 0, u"粉笔"_qs); // typing into the empty grid starts a row
  EXPECT_EQ(dm->zhichu_table->state(), DataSetState::Insert);
  for (const char16_t *f : {u"金额", u"日期", u"经手人"})
    EXPECT_TRUE(dm->zhichu_table->value(QString::fromUtf16(f)).isNull());
  // An unreadable date brings up a single box; the row stays in Insert.
  typeIntoCell(g, 0, 2, u"上周三"_qs);
  ASSERT_EQ(dialogs.asked().size(), 1u) << dialogs.texts().join(u'|').toStdString();
  EXPECT_TRUE(dialogs.asked()[0].text.contains(u"上周三"_qs));
  // The editor reopens through queued events, so two turns of the event loop are needed before it
  // can be found.
  QApplication::processEvents(); // the editor opens again with the typed text
  QApplication::processEvents();
  QLineEdit *again = openEditor(g);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text(), u"上周三"_qs);
  EXPECT_EQ(dm->zhichu_table->state(), DataSetState::Insert);
  again->setText(u"2026-12-01"_qs);
  QTest::keyClick(again, Qt::Key_Return);
  QApplication::processEvents();
  typeIntoCell(g, 0, 1, u"35.5"_qs);
  QTest::mouseClick(w->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  EXPECT_EQ(db.row(u"SELECT 支出项目, 金额, 日期 FROM 支出"_qs), u"粉笔|35.5|2026-12-01"_qs);
  EXPECT_EQ(g->model()->index(0, 1).data().toString(), u"￥35.50"_qs);
}

TEST_P(WindowTest, LedgerGridKeysAddAndDeleteRows) {
  db.exec(u"INSERT INTO 支出(支出项目,金额) VALUES('房租',3000)"_qs);
  dm->zhichu_table->refresh();
  auto *w = open<Tzhichu_Form>();
  DBGrid *g = w->zhichu_dbgrid;
  g->setFocus();
  g->setCurrentIndex(g->model()->index(0, 0));
  // Down from the last row appends an insert row, and Escape removes it again.
  QTest::keyClick(g, Qt::Key_Down); // down from the last row adds one
  EXPECT_EQ(dm->zhichu_table->state(), DataSetState::Insert);
  EXPECT_EQ(g->model()->rowCount(), 2);
  QTest::keyClick(g, Qt::Key_Escape);
  EXPECT_EQ(g->model()->rowCount(), 1);
  dialogs.answer(Dialogs::Ok);
  // Ctrl+Delete asks the same warning as the navigator's delete button; the queued Ok lets the row
  // go.
  QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(dialogs.asked().back().text, u"Delete record?"_qs);
  EXPECT_EQ(dialogs.asked().back().title, u"Warning"_qs);
  EXPECT_EQ(dialogs.asked().back().icon, Dialogs::Icon::Warning);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 支出"_qs).toInt(), 0);
  // The amount's in-cell editor is the currency box.
  g->edit(g->model()->index(0, 1));
  EXPECT_TRUE(qobject_cast<DBCurrencyEdit *>(openEditor(g)));
}

// The combo box starts with one stale item, so a test can tell a reload from an unchanged box.
class SchoolReloadTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    box = std::make_unique<DBComboBox>();
    box->setItems({u"旧的学校"_qs});
  }
  std::unique_ptr<DBComboBox> box;
};

TEST_P(SchoolReloadTest, ClosingReloadsTheStudentsSchoolBox) {
  struct Case {
    const char *what;
    const char16_t *rows; // statement filling 学校列表
    QStringList items;
  };
  // An empty table leaves the box alone. Otherwise the box gets the table's names in order,
  // keeping duplicates but dropping empty and null names.
  const Case cases[] = {
      {"empty table keeps the old items", u"DELETE FROM 学校列表", {u"旧的学校"_qs}},
      {"names in table order, duplicates kept, empty and null skipped",
       u"INSERT INTO 学校列表 VALUES('乙中'),(''),('甲中'),(NULL),('乙中')",
       {u"乙中"_qs, u"甲中"_qs, u"乙中"_qs}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    db.exec(u"DELETE FROM 学校列表"_qs);
    db.exec(QString::fromUtf16(c.rows));
    dm->xuexiaoliebiao_table->refresh();
    auto *w = open<Txuexiao_form>();
    w->setSchoolBox(box.get());
    w->close();
    EXPECT_EQ(box->items(), c.items);
  }
}

TEST_P(SchoolReloadTest, FirstSchoolTypedIntoAnEmptyListIsKeptAndOffered) {
  auto *w = open<Txuexiao_form>();
  w->setSchoolBox(box.get());
  DBGrid *g = w->DBGrid1;
  g->setFocus();
  g->edit(g->model()->index(0, 0));
  ASSERT_TRUE(openEditor(g));
  typeText(openEditor(g), u"实验中学"_qs);
  w->close();
  EXPECT_EQ(box->items(), QStringList{u"实验中学"_qs});
  EXPECT_EQ(db.list(u"SELECT 学校 FROM 学校列表"_qs), QStringList{u"实验中学"_qs});
}

TEST_P(SchoolReloadTest, SchoolBeingTypedIsPostedAndOffered) {
  db.exec(u"INSERT INTO 学校列表 VALUES('一中')"_qs);
  dm->xuexiaoliebiao_table->refresh();
  auto *w = open<Txuexiao_form>();
  w->setSchoolBox(box.get());
  DBGrid *g = w->DBGrid1;
  g->setFocus();
  g->setCurrentIndex(g->model()->index(0, 0));
  // Insert adds a row below the current one; the name typed there is still unposted when the
  // window closes.
  QTest::keyClick(g, Qt::Key_Insert);
  g->edit(g->model()->index(0, 0));
  QLineEdit *editor = openEditor(g);
  ASSERT_TRUE(editor);
  typeText(editor, u"二中"_qs);
  // reject() is the route Escape and the close box take, and it still posts the pending row before
  // the reload.
  w->reject(); // Escape / close box: closing by any route reloads
  EXPECT_EQ(box->items(), (QStringList{u"一中"_qs, u"二中"_qs})); // posted rows follow table order
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学校列表"_qs).toInt(), 2);
  // The table is left on its last row.
  EXPECT_TRUE(dm->xuexiaoliebiao_table->isLastRow());
}

// Names the instances File and Server instead of parameter numbers.
auto engineName = [](const ::testing::TestParamInfo<Engine> &i) {
  return std::string(i.param == Engine::SQLite ? "File" : "Server");
};
INSTANTIATE_TEST_SUITE_P(Engines, WindowTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);
INSTANTIATE_TEST_SUITE_P(Engines, SchoolReloadTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

} // namespace

namespace {
// After 增加 and after 修改 the cursor stands in the first field to type;
// what is typed goes there (the ledger's 增加 once left it on 取消).
TEST_P(WindowTest, AfterAddOrChangeTheTypingStartsInTheFirstField) {
  auto *plans = open<Tkaibanjihua_form>();
  // Focus starts on the tree, so the checks show that Insert and Edit themselves move it to the
  // first field.
  plans->fcDBTreeView1->setFocus();
  QTest::mouseClick(plans->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), plans->DBEdit1);
  QTest::keyClicks(QApplication::focusWidget(), u"Java"_qs);
  QTest::mouseClick(plans->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 开班计划 WHERE 班次名称='Java'"_qs).toInt(), 1);
  plans->fcDBTreeView1->setFocus();
  QTest::mouseClick(plans->dbn1->button(DBNavigator::Edit), Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), plans->DBEdit1);
  // Edit selects the field's existing text, so typing would replace it.
  EXPECT_EQ(plans->DBEdit1->selectedText(), u"Java"_qs);
  QTest::mouseClick(plans->dbn1->button(DBNavigator::Cancel), Qt::LeftButton);

  auto *ledger = open<Tzhichu_Form>();
  QTest::mouseClick(ledger->dbn1->button(DBNavigator::Insert), Qt::LeftButton);
  // In the ledger the grid keeps focus, standing on the current row's first field.
  ASSERT_EQ(QApplication::focusWidget(), ledger->zhichu_dbgrid);
  const QModelIndex at = ledger->zhichu_dbgrid->currentIndex();
  EXPECT_EQ(ledger->zhichu_dbgrid->dataModel()->fieldOf(at.column()), u"支出项目"_qs);
  EXPECT_TRUE(ledger->zhichu_dbgrid->dataModel()->isCurrentRow(at.row()));
  // Typing starts the cell's editor with the key typed; the keys go where
  // the focus is, as a person's do.
  for (const QChar ch : u"rent"_qs)
    QTest::keyClicks(QApplication::focusWidget(), QString(ch));
  QLineEdit *editor = openEditor(ledger->zhichu_dbgrid);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->text(), u"rent"_qs);
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  QTest::mouseClick(ledger->dbn1->button(DBNavigator::Post), Qt::LeftButton);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 支出 WHERE 支出项目='rent'"_qs).toInt(), 1);
  QTest::mouseClick(ledger->dbn1->button(DBNavigator::Edit), Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), ledger->zhichu_dbgrid);
  EXPECT_EQ(ledger->zhichu_dbgrid->dataModel()->fieldOf(ledger->zhichu_dbgrid->currentIndex().column()), u"支出项目"_qs);
}
} // namespace
