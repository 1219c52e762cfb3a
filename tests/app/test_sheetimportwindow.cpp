// 业务操作 → 从表格导入学员… (and 学员信息's 导入…) on the real program, on
// the file and on a server, with sheets written by openpyxl: the mapping
// proposed and changed, every row previewed with what is wrong, the good
// rows or the ticked ones imported with today's numbers in the sheet's
// order, the report exported, the import undone (and refused once a student
// of it changed), 取消 leaving nothing, a CSV whose encoding cannot be told
// asked about, another sheet chosen, Tab going round once, a 前台 refused.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "importers/sheet/sheetfixtures.h"
#include "importers/window/importwork.h"
#include "importers/window/sheetimportform.h"
#include "platform/dialogs.h"
#include "platform/elidededit.h"
#include "platform/fileservices.h"
#include "platform/settings.h"
#include "students/stuinf.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using SheetImport::Field;

// window.xlsx and many.xlsx (sheetwindowfiles.py), made once a run.
QString windowFile(const QString &name) {
  static QTemporaryDir dir;
  static const bool made = [] {
    QProcess p;
    p.start(u"/usr/bin/python3"_qs, {QStringLiteral(TESSALY_SHEETWINDOWFILES), dir.path()});
    const bool ok = p.waitForFinished(60000) && p.exitCode() == 0;
    if (!ok) ADD_FAILURE() << p.readAllStandardError().toStdString();
    return ok;
  }();
  (void)made;
  return dir.filePath(name);
}

class SheetWindowTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    Operators::setCurrent(std::nullopt);
    FileServices::setArchiveRegister(db.dir.filePath(u"marks"_qs));
    // Mappings remembered by one test are not offered in the next.
    settings = AppSettings::fileName();
    AppSettings::setFileName(db.dir.filePath(u"CorvaneTessaly.conf"_qs));
    db.exec(QStringLiteral("INSERT INTO %1(班次名称,总人数) VALUES('电脑1期班',30),('会计2期班',30)").arg(db.table(u"开班计划"_qs)));
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->makeAllWindows(); // driven here without their commands
    form->show();
  }
  void TearDown() override {
    program.reset();
    Operators::setCurrent(std::nullopt);
    AppSettings::setFileName(settings);
  }
  // The window as 业务操作 opens it, the file chosen in its dialog.
  Tbiaogedaoru_form *open(const QString &file) {
    form->findChild<QAction *>(u"N37"_qs)->trigger();
    Tbiaogedaoru_form *w = biaogedaoru_form;
    EXPECT_TRUE(w && w->isVisible());
    answers << file;
    QTest::mouseClick(w->ToolButton1, Qt::LeftButton);
    return w;
  }
  qint64 count(const QString &table, const QString &where = u"1=1"_qs) const {
    return db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(db.table(table), where)).toLongLong();
  }
  QStringList students() const {
    return db.list(QStringLiteral("SELECT 编号 || ' ' || 姓名 || ' ' || 参加班次 FROM %1 ORDER BY 编号").arg(db.table(u"学员基本信息"_qs)));
  }
  static QStringList column(QTreeWidget *list, int c) {
    QStringList l;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      l << list->topLevelItem(i)->text(c);
    return l;
  }
  static QStringList column(QTableView *view, int c, int role = Qt::DisplayRole) {
    QStringList l;
    for (int r = 0; r < view->model()->rowCount(); ++r)
      l << view->model()->index(r, c).data(role).toString();
    return l;
  }
  // The preview's column of a field.
  static int fieldColumn(Field f) { return int(f) + 2; } // after 行 and 问题
  static void mapColumn(Tbiaogedaoru_form *w, int column, Field f) {
    w->PageControl1->setCurrentWidget(w->mapping_sheet);
    w->mapping_list->setCurrentItem(w->mapping_list->topLevelItem(column));
    w->field_box->setCurrentIndex(w->field_box->findData(int(f)));
  }
  static void chooseClass(Tbiaogedaoru_form *w, const QString &name) { w->class_box->setCurrentIndex(w->class_box->findText(name)); }

  TempDb db{GetParam()};
  DialogScript dialogs;
  FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(10, 0))};
  WindowSeams seams;
  QStringList &answers = seams.answers;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
  QString settings;
};

// The whole road: the sheet read from the menu, its mapping proposed and
// changed, the preview following; the good rows imported in the sheet's
// order, the report exported, and the import taken back.
TEST_P(SheetWindowTest, MapPreviewImportAllExportAndUndo) {
  QStringList items;
  for (QAction *a : form->findChild<QMenu *>(u"N1"_qs)->actions())
    if (!a->isSeparator())
      items << a->text();
  EXPECT_TRUE(items.contains(u"从表格导入学员…"_qs)) << items.join(u'|').toStdString();

  Tbiaogedaoru_form *w = open(windowFile(u"window.xlsx"_qs));
  ASSERT_TRUE(w->book().ok()) << w->book().result.sentence.toStdString();
  // The titles found under the merged title; each column proposed a field,
  // the running number left out.
  EXPECT_EQ(w->title_spin->value(), 2);
  EXPECT_EQ(column(w->mapping_list, 1),
            (QStringList{u"姓名"_qs, u"性别"_qs, u"身份证号码"_qs, u"联系电话"_qs, u"班次"_qs, u"备注"_qs, u"序号"_qs}));
  EXPECT_EQ(column(w->mapping_list, 2)[0], u"张三"_qs);
  EXPECT_EQ(w->mapping().fields, (QVector<Field>{Field::Name, Field::Sex, Field::Identity, Field::Phone, Field::ClassName,
                                                 Field::Remark, Field::None}));
  EXPECT_EQ(column(w->mapping_list, 3)[6], u"不导入"_qs);

  // The class for the row without one; the one that does not exist listed,
  // never made.
  chooseClass(w, u"会计2期班"_qs);
  QTableView *grid = w->preview_view;
  ASSERT_EQ(grid->model()->rowCount(), 5);
  EXPECT_EQ(column(grid, 0), (QStringList{u"3"_qs, u"4"_qs, u"5"_qs, u"6"_qs, u"7"_qs}));
  EXPECT_EQ(column(grid, fieldColumn(Field::ClassName)),
            (QStringList{u"电脑1期班"_qs, u"会计2期班"_qs, u"电脑1期班"_qs, QString(), u"电脑1期班"_qs}));
  EXPECT_EQ(w->summary_label->text().section(u'。', 0, 0), u"共 5 行：可导入 3，有疑问 0，不能导入 2"_qs);
  const QStringList problems = column(grid, 1);
  EXPECT_TRUE(problems[2].contains(u"后几位已经丢失"_qs)) << problems[2].toStdString();
  EXPECT_TRUE(problems[3].contains(u"不存在的班"_qs)) << problems[3].toStdString();
  EXPECT_TRUE(problems[0].isEmpty());
  EXPECT_TRUE(column(w->problems_list, 0).join(u'\n').contains(u"班次“不存在的班”不在开班计划中"_qs));
  // Refused rows are tinted and cannot be ticked; the good ones are ticked.
  EXPECT_EQ(column(grid, 0, Qt::CheckStateRole), (QStringList{u"2"_qs, u"2"_qs, u"0"_qs, u"0"_qs, u"2"_qs}));
  EXPECT_FALSE(grid->model()->flags(grid->model()->index(2, 0)) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(grid->model()->index(3, 0).data(Qt::BackgroundRole).isValid());

  // 备注 left out, 联系电话 taken as 手机: the preview follows.
  mapColumn(w, 5, Field::None);
  mapColumn(w, 3, Field::Mobile);
  EXPECT_EQ(column(w->mapping_list, 3)[5], u"不导入"_qs);
  EXPECT_EQ(column(grid, fieldColumn(Field::Remark))[0], QString());
  EXPECT_EQ(column(grid, fieldColumn(Field::Mobile))[0], u"13800138000"_qs);
  EXPECT_EQ(column(grid, fieldColumn(Field::Phone))[0], QString());
  EXPECT_TRUE(column(grid, 1)[0].contains(u"联系电话"_qs));
  mapColumn(w, 3, Field::Phone);
  EXPECT_EQ(column(grid, fieldColumn(Field::Phone))[0], u"13800138000"_qs);

  dialogs.clearAsked();
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->all_button, Qt::LeftButton);
  ASSERT_EQ(dialogs.asked().size(), 2u) << dialogs.texts().join(u'|').toStdString();
  EXPECT_TRUE(dialogs.texts()[0].contains(u"3 行"_qs)) << dialogs.texts()[0].toStdString();
  EXPECT_TRUE(dialogs.texts()[1].startsWith(u"已导入（第 1 批）：新增学员 3 人；不能导入 2 行"_qs)) << dialogs.texts()[1].toStdString();
  EXPECT_EQ(students(), (QStringList{u"20261213001 张三 电脑1期班"_qs, u"20261213002 李四 会计2期班"_qs,
                                     u"20261213003 钱七 电脑1期班"_qs}));
  EXPECT_EQ(count(u"学员基本信息"_qs, u"备注 IS NOT NULL AND 备注<>''"_qs), 0); // left out
  EXPECT_EQ(count(u"开班计划"_qs), 2);
  EXPECT_EQ(count(u"操作日志"_qs, u"操作='导入'"_qs), 1);
  EXPECT_FALSE(w->all_button->isEnabled()); // a reading is imported once
  // 学员信息 sees them.
  DM->kaibanjihua_table->first();
  EXPECT_EQ(DM->stuinf_table->recordCount(), 2);

  // The report: every row, its number or why not; exported and read back.
  EXPECT_EQ(w->PageControl1->currentWidget(), w->report_sheet);
  EXPECT_EQ(column(w->report_view, 2),
            (QStringList{u"20261213001"_qs, u"20261213002"_qs, QString(), QString(), u"20261213003"_qs}));
  const QString csv = db.dir.filePath(u"导入结果.csv"_qs);
  answers << csv;
  QTimer::singleShot(0, [] {
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QAction *asCsv = menu->actions().value(1);
    menu->close();
    asCsv->trigger();
  });
  emit w->report_view->customContextMenuRequested(QPoint(10, 10));
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(f.readAll()).remove(QChar(0xFEFF)).split(u"\r\n"_qs, Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 6) << lines.join(u'\n').toStdString();
  EXPECT_EQ(lines[0], u"行,姓名,编号,未导入的原因"_qs);
  EXPECT_EQ(lines[1], u"3,张三,20261213001,"_qs);
  EXPECT_TRUE(lines[3].startsWith(u"5,王五,,"_qs) && lines[3].contains(u"后几位已经丢失"_qs)) << lines[3].toStdString();

  // Taken back: exactly those three.
  w->PageControl1->setCurrentWidget(w->history_sheet);
  ASSERT_EQ(w->history_list->topLevelItemCount(), 1);
  EXPECT_TRUE(w->history_list->topLevelItem(0)->text(3).startsWith(u"电子表格 "_qs));
  w->history_list->setCurrentItem(w->history_list->topLevelItem(0));
  db.exec(QStringLiteral("INSERT INTO %1(编号,姓名,参加班次) VALUES('20261212001','老学员','电脑1期班')").arg(db.table(u"学员基本信息"_qs)));
  dialogs.clearAsked();
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->undo_button, Qt::LeftButton);
  ASSERT_EQ(dialogs.asked().size(), 2u) << dialogs.texts().join(u'|').toStdString();
  EXPECT_TRUE(dialogs.texts()[1].startsWith(u"已撤销第 1 批导入"_qs)) << dialogs.texts()[1].toStdString();
  EXPECT_EQ(students(), QStringList{u"20261212001 老学员 电脑1期班"_qs});
  EXPECT_TRUE(w->history_list->topLevelItem(0)->text(5).startsWith(u"已于"_qs));
}

// 导入勾选的行: a good row unticked with the space bar stays out; the
// import is then refused an undo once one of its students has changed.
TEST_P(SheetWindowTest, TickedRowsOnlyAndUndoRefusedAfterAChange) {
  Tbiaogedaoru_form *w = open(windowFile(u"window.xlsx"_qs));
  chooseClass(w, u"会计2期班"_qs);
  w->PageControl1->setCurrentWidget(w->preview_sheet);
  QTableView *grid = w->preview_view;
  grid->setFocus();
  grid->setCurrentIndex(grid->model()->index(1, 0)); // 李四
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_EQ(w->ticked(), (QVector<bool>{true, false, false, false, true}));
  grid->setCurrentIndex(grid->model()->index(2, 0)); // 王五: refused, the space bar does nothing
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_EQ(w->ticked(), (QVector<bool>{true, false, false, false, true}));

  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->ticked_button, Qt::LeftButton);
  EXPECT_EQ(students(), (QStringList{u"20261213001 张三 电脑1期班"_qs, u"20261213002 钱七 电脑1期班"_qs}));
  EXPECT_EQ(w->written().outcomes[1].reason, u"没有勾选"_qs);
  EXPECT_TRUE(w->result_label->text().contains(u"没有勾选 1 行"_qs)) << w->result_label->text().toStdString();
  // The same titles again: the mapping imported with is offered, and said to be.
  EXPECT_FALSE(w->mapping().remembered);
  answers << windowFile(u"window.xlsx"_qs);
  QTest::mouseClick(w->ToolButton1, Qt::LeftButton);
  EXPECT_TRUE(w->mapping().remembered);
  EXPECT_TRUE(w->summary_label->text().contains(u"沿用上次"_qs)) << w->summary_label->text().toStdString();

  db.exec(QStringLiteral("UPDATE %1 SET 电话='1' WHERE 编号='20261213002'").arg(db.table(u"学员基本信息"_qs)));
  w->PageControl1->setCurrentWidget(w->history_sheet);
  w->history_list->setCurrentItem(w->history_list->topLevelItem(0));
  dialogs.clearAsked();
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->undo_button, Qt::LeftButton);
  ASSERT_EQ(dialogs.asked().size(), 2u);
  EXPECT_EQ(dialogs.asked()[1].icon, Dialogs::Icon::Critical);
  EXPECT_TRUE(dialogs.texts()[1].contains(u"20261213002"_qs) && dialogs.texts()[1].contains(u"导入之后被修改过"_qs))
      << dialogs.texts()[1].toStdString();
  EXPECT_EQ(count(u"学员基本信息"_qs), 2);
}

// 取消 while the rows are written: the window answered all along, and
// nothing of the import is left.
TEST_P(SheetWindowTest, CancelWhileWritingLeavesNothing) {
  Tbiaogedaoru_form *w = open(windowFile(u"many.xlsx"_qs));
  ASSERT_EQ(w->preview().rows.size(), 3000);
  ASSERT_TRUE(w->all_button->isEnabled());
  bool pressed = false;
  // The first thing the window's loop does once the writing has begun.
  QTimer::singleShot(0, w, [&] {
    pressed = true;
    EXPECT_EQ(w->close_button->text(), u"取消(&C)"_qs);
    EXPECT_TRUE(w->ProgressBar1->isVisible());
    QTest::mouseClick(w->close_button, Qt::LeftButton);
  });
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->all_button, Qt::LeftButton);
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(w->result_label->text().contains(u"已取消"_qs)) << w->result_label->text().toStdString();
  EXPECT_EQ(count(u"学员基本信息"_qs), 0);
  EXPECT_EQ(count(u"导入批次"_qs), 0);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->close_button->text(), u"关闭(&C)"_qs);
  EXPECT_TRUE(w->all_button->isEnabled()); // nothing was written: it can be imported still
}

INSTANTIATE_TEST_SUITE_P(Engines, SheetWindowTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL));

class SheetWindowFileTest : public SheetWindowTest {};

// A CSV whose bytes read as UTF-8 and as GBK alike: the window shows both
// readings and reads it as the user says.
TEST_P(SheetWindowFileTest, ACsvOfUncertainEncodingIsAskedAbout) {
  QFile expected(SheetFixtures::file(u"ambiguous.txt"_qs));
  ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
  const QString firstName = QString::fromUtf8(expected.readAll()).section(u',', 0, 0);
  dialogs.answer(Dialogs::No); // the second reading: GBK
  Tbiaogedaoru_form *w = open(SheetFixtures::file(u"ambiguous.csv"_qs));
  ASSERT_FALSE(dialogs.asked().empty());
  const Dialogs::Request &q = dialogs.asked().front();
  EXPECT_EQ(q.icon, Dialogs::Icon::Question);
  EXPECT_TRUE(q.text.contains(u"GBK"_qs) && q.text.contains(firstName)) << q.text.toStdString();
  ASSERT_TRUE(w->book().ok());
  EXPECT_EQ(w->book().encoding, u"gb18030"_qs);
  EXPECT_EQ(SheetImport::Book::displayText(w->book().cells(0).value(0)), firstName);
}

// A workbook of several sheets: the hidden one marked, another chosen and read.
TEST_P(SheetWindowFileTest, AnotherSheetIsChosen) {
  Tbiaogedaoru_form *w = open(SheetFixtures::file(u"students.xlsx"_qs));
  ASSERT_TRUE(w->book().ok()) << w->book().result.sentence.toStdString();
  QStringList sheets;
  for (int i = 0; i < w->sheet_box->count(); ++i)
    sheets << w->sheet_box->itemText(i);
  EXPECT_EQ(sheets, (QStringList{u"说明（隐藏）"_qs, u"学员名单"_qs, u"去年"_qs}));
  EXPECT_EQ(w->sheet_box->currentText(), u"学员名单"_qs);
  w->sheet_box->setCurrentIndex(2);
  ASSERT_EQ(w->preview().rows.size(), 1);
  EXPECT_EQ(w->preview().rows[0].value(Field::Name).toString(), u"周九"_qs);
  EXPECT_EQ(w->title_spin->value(), 1);
}

// The keyboard: Tab goes round the window once on every page, Shift+Tab
// back; Escape closes it.
TEST_P(SheetWindowFileTest, TabGoesRoundOnceAndEscapeCloses) {
  Tbiaogedaoru_form *w = open(windowFile(u"window.xlsx"_qs));
  for (QWidget *page : {w->mapping_sheet, w->preview_sheet, w->report_sheet, w->history_sheet}) {
    w->PageControl1->setCurrentWidget(page);
    w->source_edit->setFocus();
    expectOneRound(w, w->source_edit,
                   {w->source_edit, w->ToolButton1, w->title_spin, w->class_box, w->PageControl1->findChild<QTabBar *>()});
    EXPECT_FALSE(w->sheet_box->isEnabled()); // one sheet: nothing to choose
  }
  EXPECT_EQ(w->Label1->buddy(), w->source_edit);
  EXPECT_EQ(w->title_label->buddy(), w->title_spin);
  EXPECT_EQ(w->class_label->buddy(), w->class_box);
  EXPECT_EQ(w->field_label->buddy(), w->field_box);
  for (QWidget *x : std::initializer_list<QWidget *>{w->source_edit, w->ToolButton1, w->sheet_box, w->title_spin, w->class_box,
                                                     w->mapping_list, w->field_box, w->preview_view, w->problems_list,
                                                     w->report_view, w->history_list})
    EXPECT_FALSE(x->accessibleName().isEmpty()) << x->objectName().toStdString();
  QTest::keyClick(w->source_edit, Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
}

// A 前台 cannot import: the menu item and 学员信息's button are disabled and
// say why, and the window refuses too.
TEST_P(SheetWindowFileTest, ADeskOperatorIsRefused) {
  Operators::setCurrent(Operators::Operator{u"qt"_qs, u"小张"_qs, Operators::Role::Desk, false, 0, {}});
  form->applyRole();
  QAction *item = form->findChild<QAction *>(u"N37"_qs);
  EXPECT_FALSE(item->isEnabled());
  EXPECT_EQ(item->toolTip(), Operators::refusal(Operators::Action::Import));
  form->findChild<QAction *>(u"N3"_qs)->trigger(); // 招收学员 opens 学员信息
  ASSERT_TRUE(stuinf_form->isVisible());
  EXPECT_FALSE(stuinf_form->SpeedButton8->isEnabled());
  EXPECT_EQ(stuinf_form->SpeedButton8->toolTip(), Operators::refusal(Operators::Action::Import));
  stuinf_form->close();
  biaogedaoru_form->openFile(windowFile(u"window.xlsx"_qs));
  EXPECT_EQ(biaogedaoru_form->preview().rows.size(), 5);
  EXPECT_FALSE(biaogedaoru_form->all_button->isEnabled());
  EXPECT_EQ(biaogedaoru_form->all_button->toolTip(), Operators::refusal(Operators::Action::Import));
  EXPECT_THROW(SheetImport::write(DM->ADOConnection1, biaogedaoru_form->preview(), {true}, u"x"_qs), EUserError);
  EXPECT_EQ(count(u"学员基本信息"_qs), 0);
}

// 学员信息's 导入… opens the same window, the class current there chosen.
TEST_P(SheetWindowFileTest, StudentWindowOpensIt) {
  form->findChild<QAction *>(u"N3"_qs)->trigger();
  ASSERT_TRUE(stuinf_form->isVisible());
  EXPECT_TRUE(stuinf_form->SpeedButton8->isEnabled());
  QTest::mouseClick(stuinf_form->SpeedButton8, Qt::LeftButton);
  ASSERT_TRUE(biaogedaoru_form->isVisible());
  EXPECT_EQ(biaogedaoru_form->class_box->currentText(), DM->kaibanjihua_table->asString(u"班次名称"_qs));
}

INSTANTIATE_TEST_SUITE_P(File, SheetWindowFileTest, ::testing::Values(Engine::SQLite));

} // namespace
