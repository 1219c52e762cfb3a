// 系统设置 → 导入旧版数据库… on the real program, on the file and on a
// server: a file chosen and previewed (tables, mapping, what cannot be
// taken, conflicts), choices per row and for all, the import with its
// result shown by every window, the imports so far and 撤销这次导入 (and its
// refusal), 取消 in the middle leaving nothing, Tab going round once, the
// command refused to a 前台, and 数据恢复 offering to import an old archive.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "backup/backup.h"
#include "backup/restoreform.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "importers/window/daoruform.h"
#include "kit/oldschool.h"
#include "platform/elidededit.h"
#include "platform/fileservices.h"
#include "testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using OldImport::Choice;

QVector<JetWriter::Table> oldSchool(int students) { return OldSchool::school(students, 9); }

class ImportWindowTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    Operators::setCurrent(std::nullopt);
    FileServices::setArchiveRegister(db.dir.filePath(u"marks"_qs));
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->makeAllWindows(); // driven here without their commands
    form->show();
  }
  void TearDown() override {
    program.reset();
    Operators::setCurrent(std::nullopt);
  }
  QString write(const QString &name, const QVector<JetWriter::Table> &tables) const {
    const QString p = db.dir.filePath(name);
    OldSchool::write(p, tables);
    return p;
  }
  // The window as 系统设置 opens it, the file chosen in its dialog.
  Tdaoru_form *open(const QString &file) {
    form->findChild<QAction *>(u"N36"_qs)->trigger();
    Tdaoru_form *w = daoru_form;
    EXPECT_TRUE(w && w->isVisible());
    answers << file;
    QTest::mouseClick(w->ToolButton1, Qt::LeftButton);
    return w;
  }
  qint64 count(const QString &table, const QString &where = u"1=1"_qs) const {
    return db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(db.table(table), where)).toLongLong();
  }
  static QStringList column(QTreeWidget *list, int c) {
    QStringList l;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      l << list->topLevelItem(i)->text(c);
    return l;
  }

  TempDb db{GetParam()};
  DialogScript dialogs;
  FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(10, 0))};
  WindowSeams seams;
  QStringList &answers = seams.answers;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
};

// The whole road: a school that imported its old file once brings a
// changed copy; the preview shows it, the school chooses, imports, sees it,
// and takes it back again.
TEST_P(ImportWindowTest, PreviewChooseImportAndUndo) {
  // 系统设置 keeps its items, the import last.
  QStringList items;
  for (QAction *a : form->findChild<QMenu *>(u"N30"_qs)->actions())
    if (!a->isSeparator())
      items << a->text();
  EXPECT_EQ(items, (QStringList{u"自动备份"_qs, u"学校信息"_qs, u"停课日"_qs, u"结业与证书"_qs, u"操作员管理"_qs, u"切换操作员"_qs, u"操作日志"_qs, u"导入旧版数据库…"_qs}));

  auto tables = oldSchool(40);
  Tdaoru_form *w = open(write(u"第一次.mdb"_qs, tables));
  ASSERT_TRUE(w->preview().ok) << w->preview().sentence.toStdString();
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->import_button, Qt::LeftButton);
  ASSERT_EQ(count(u"学员基本信息"_qs), 52) << dialogs.texts().join(u'|').toStdString();
  EXPECT_FALSE(w->import_button->isEnabled()); // a preview is imported once
  // Every window reads the data again.
  DM->kaibanjihua_table->first();
  EXPECT_EQ(DM->kaibanjihua_table->recordCount(), 5);

  auto &st = OldSchool::table(tables, u"学员基本信息"_qs);
  st.rows[20][OldSchool::columnIndex(st, u"姓名"_qs)] = JetWriter::Value::text(u"改过名的"_qs);
  st.rows[21][OldSchool::columnIndex(st, u"电话"_qs)] = JetWriter::Value::text(u"13311112222"_qs);
  auto &cl = OldSchool::table(tables, u"开班计划"_qs);
  cl.rows[1][OldSchool::columnIndex(cl, u"总人数"_qs)] = JetWriter::Value::integer(99);
  answers << write(u"第二次.mdb"_qs, tables);
  QTest::mouseClick(w->ToolButton1, Qt::LeftButton);
  const OldImport::Preview &p = w->preview();
  ASSERT_TRUE(p.ok) << p.sentence.toStdString();
  // The tables and their rows, what maps where, what cannot be taken.
  EXPECT_EQ(column(w->tables_list, 0), (QStringList{u"学员基本信息"_qs, u"记数"_qs, u"学校列表"_qs, u"可选字段"_qs,
                                                   u"显示字段"_qs, u"开班计划"_qs, u"支出"_qs}));
  EXPECT_EQ(w->tables_list->topLevelItem(0)->text(1), u"52"_qs);
  EXPECT_EQ(w->tables_list->topLevelItem(1)->text(2), u"不导入"_qs);
  EXPECT_EQ(w->mapping_list->topLevelItemCount(), 7);
  EXPECT_EQ(w->mapping_list->topLevelItem(0)->childCount(), 15);
  EXPECT_TRUE(column(w->problems_list, 1).join(u'\n').contains(u"不足一分"_qs));
  // The conflicts, one choice a row or one for all.
  ASSERT_EQ(w->conflicts_list->topLevelItemCount(), 3);
  EXPECT_EQ(column(w->conflicts_list, 0), (QStringList{u"学员"_qs, u"学员"_qs, u"开班计划"_qs}));
  EXPECT_EQ(w->conflicts_list->topLevelItem(0)->text(3), u"改过名的"_qs);
  EXPECT_EQ(w->conflicts_list->topLevelItem(1)->text(4), u"电话"_qs);
  EXPECT_EQ(w->PageControl1->tabText(3), u"冲突（3）"_qs);
  EXPECT_EQ(w->conflicts_list->topLevelItem(0)->text(5), u"保留本系统的（一律）"_qs);
  w->PageControl1->setCurrentWidget(w->conflicts_sheet);
  w->conflicts_list->setCurrentItem(w->conflicts_list->topLevelItem(0));
  QTest::mouseClick(w->theirs_button, Qt::LeftButton);
  w->conflicts_list->setCurrentItem(w->conflicts_list->topLevelItem(2));
  QTest::mouseClick(w->both_button, Qt::LeftButton);
  w->all_box->setCurrentIndex(w->all_box->findData(int(Choice::Both)));
  EXPECT_EQ(column(w->conflicts_list, 5),
            (QStringList{u"采用旧文件的"_qs, u"两者都保留（一律）"_qs, u"两者都保留"_qs}));
  const OldImport::Choices ch = w->choices();
  EXPECT_EQ(ch.all, Choice::Both);
  EXPECT_EQ(ch.students.value(p.conflicts[0].row), Choice::Theirs);

  const QString renamed = st.rows[20][0].s, kept = st.rows[21][0].s;
  dialogs.clearAsked();
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->import_button, Qt::LeftButton);
  ASSERT_EQ(dialogs.asked().size(), 2u) << dialogs.texts().join(u'|').toStdString();
  EXPECT_EQ(dialogs.asked()[0].buttons, Dialogs::Yes | Dialogs::No);
  EXPECT_TRUE(dialogs.texts()[1].startsWith(u"已导入（第 2 批）"_qs)) << dialogs.texts()[1].toStdString();
  EXPECT_EQ(w->result_label->text(), dialogs.texts()[1]);
  EXPECT_EQ(db.scalar(QStringLiteral("SELECT 姓名 FROM %1 WHERE 编号='%2'").arg(db.table(u"学员基本信息"_qs), renamed)).toString(),
            u"改过名的"_qs);
  EXPECT_EQ(count(u"学员基本信息"_qs, QStringLiteral("电话='13311112222' AND 编号 LIKE '20261213%'")), 1); // kept beside ours
  EXPECT_EQ(count(u"学员基本信息"_qs, QStringLiteral("编号='%1' AND 电话<>'13311112222'").arg(kept)), 1);
  EXPECT_EQ(count(u"开班计划"_qs, u"班次名称 LIKE '%（旧版）'"_qs), 1);

  // The imports so far, newest first; the second taken back.
  w->PageControl1->setCurrentWidget(w->history_sheet);
  ASSERT_EQ(w->history_list->topLevelItemCount(), 2);
  EXPECT_EQ(column(w->history_list, 0), (QStringList{u"2"_qs, u"1"_qs}));
  EXPECT_EQ(w->history_list->topLevelItem(1)->text(5), u"有效"_qs);
  w->history_list->setCurrentItem(w->history_list->topLevelItem(0));
  dialogs.clearAsked();
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->undo_button, Qt::LeftButton);
  ASSERT_EQ(dialogs.asked().size(), 2u) << dialogs.texts().join(u'|').toStdString();
  EXPECT_TRUE(dialogs.texts()[1].startsWith(u"已撤销第 2 批导入"_qs)) << dialogs.texts()[1].toStdString();
  EXPECT_EQ(count(u"学员基本信息"_qs), 52);
  EXPECT_EQ(count(u"开班计划"_qs), 5);
  EXPECT_TRUE(w->history_list->topLevelItem(0)->text(5).startsWith(u"已于"_qs));
  EXPECT_FALSE(w->undo_button->isEnabled());

  // The first one, once a student of it has changed: refused, saying why.
  db.exec(QStringLiteral("UPDATE %1 SET 电话='1' WHERE 编号='%2'").arg(db.table(u"学员基本信息"_qs), kept));
  w->history_list->setCurrentItem(w->history_list->topLevelItem(1));
  dialogs.clearAsked();
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->undo_button, Qt::LeftButton);
  ASSERT_EQ(dialogs.asked().size(), 2u);
  EXPECT_EQ(dialogs.asked()[1].icon, Dialogs::Icon::Critical);
  EXPECT_TRUE(dialogs.texts()[1].contains(kept + u"（"_qs) && dialogs.texts()[1].contains(u"导入之后被修改过"_qs))
      << dialogs.texts()[1].toStdString();
  EXPECT_EQ(count(u"学员基本信息"_qs), 52);
  // In the record: both imports and the undo, as events.
  EXPECT_EQ(count(u"操作日志"_qs, u"操作 IN ('导入', '撤销导入')"_qs), 3);
}

// 取消 while the rows are written: the window answered all along, and
// nothing of the import is left. The file is large enough that the write
// outlasts several ticks of the bar, whose first one presses 取消.
TEST_P(ImportWindowTest, CancelWhileWritingLeavesNothing) {
  Tdaoru_form *w = open(write(u"大.mdb"_qs, oldSchool(20000)));
  ASSERT_TRUE(w->preview().ok) << w->preview().sentence.toStdString();
  bool pressed = false;
  QObject::connect(w->ProgressBar1, &QProgressBar::valueChanged, w, [&](int value) {
    if (!pressed && value > 0 && w->phase_label->text() == u"正在导入…"_qs) {
      pressed = true;
      EXPECT_EQ(w->close_button->text(), u"取消(&C)"_qs);
      QTest::mouseClick(w->close_button, Qt::LeftButton);
    }
  });
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->import_button, Qt::LeftButton);
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(w->result_label->text().contains(u"已取消"_qs)) << w->result_label->text().toStdString();
  EXPECT_EQ(count(u"学员基本信息"_qs), 0);
  EXPECT_EQ(count(u"导入批次"_qs), 0);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->close_button->text(), u"关闭(&C)"_qs);
}

// A file that is not the old program's: said in Chinese, nothing to import.
TEST_P(ImportWindowTest, AFileThatIsNotTheSchoolsIsRefused) {
  const QString notes = db.dir.filePath(u"笔记.mdb"_qs);
  {
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("这只是一个文本文件。\n");
  }
  Tdaoru_form *w = open(notes);
  EXPECT_FALSE(w->preview().ok);
  ASSERT_FALSE(dialogs.asked().empty());
  EXPECT_EQ(dialogs.asked().back().icon, Dialogs::Icon::Critical);
  EXPECT_TRUE(dialogs.texts().last().contains(u"文本文件"_qs)) << dialogs.texts().last().toStdString();
  EXPECT_FALSE(w->import_button->isEnabled());
  EXPECT_EQ(count(u"导入批次"_qs), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportWindowTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL));

class ImportWindowFileTest : public ImportWindowTest {};

// The keyboard: Tab goes round the window once, Shift+Tab back.
TEST_P(ImportWindowFileTest, TabGoesRoundOnce) {
  Tdaoru_form *w = open(write(u"旧.mdb"_qs, oldSchool(10)));
  for (QWidget *page : {w->tables_sheet, w->conflicts_sheet, w->history_sheet}) {
    w->PageControl1->setCurrentWidget(page);
    w->source_edit->setFocus();
    expectOneRound(w, w->source_edit, {w->source_edit, w->ToolButton1, w->PageControl1->findChild<QTabBar *>()});
  }
  EXPECT_EQ(w->Label1->buddy(), w->source_edit);
  EXPECT_EQ(w->all_label->buddy(), w->all_box);
  for (QWidget *x : std::initializer_list<QWidget *>{w->source_edit, w->ToolButton1, w->tables_list, w->mapping_list,
                                                     w->problems_list, w->conflicts_list, w->history_list, w->all_box})
    EXPECT_FALSE(x->accessibleName().isEmpty()) << x->objectName().toStdString();
}

// A 前台 cannot import: the command is disabled and says why, and the
// window refuses too.
TEST_P(ImportWindowFileTest, ADeskOperatorIsRefused) {
  Operators::setCurrent(Operators::Operator{u"qt"_qs, u"小张"_qs, Operators::Role::Desk, false, 0, {}});
  form->applyRole();
  QAction *item = form->findChild<QAction *>(u"N36"_qs);
  EXPECT_FALSE(item->isEnabled());
  EXPECT_EQ(item->toolTip(), Operators::refusal(Operators::Action::Import));
  daoru_form->previewFile(write(u"旧.mdb"_qs, oldSchool(10)));
  EXPECT_TRUE(daoru_form->preview().ok);
  EXPECT_FALSE(daoru_form->import_button->isEnabled());
  EXPECT_EQ(daoru_form->import_button->toolTip(), Operators::refusal(Operators::Action::Import));
}

// A file with a table whose definition is damaged: the preview is refused,
// the dialog and the window naming the table, and nothing can be imported.
TEST_P(ImportWindowFileTest, ADamagedTableDefinitionIsRefusedNamingTheTable) {
  auto tables = oldSchool(20);
  const QString file = write(u"损坏.mdb"_qs, tables);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  const JetWriter::Definition expenses = JetWriter::definitionOf(bytes, OldSchool::table(tables, u"支出"_qs));
  ASSERT_GE(expenses.page, 0);
  f.seek(expenses.names[0]); // 支出项目's length two longer
  f.putChar(char(bytes[expenses.names[0]] ^ 0x02));
  f.close();
  Tdaoru_form *w = open(file);
  EXPECT_FALSE(w->preview().ok);
  ASSERT_FALSE(dialogs.asked().empty());
  EXPECT_EQ(dialogs.asked().back().icon, Dialogs::Icon::Critical);
  EXPECT_TRUE(dialogs.texts().last().contains(u"表“支出”的定义已损坏"_qs)) << dialogs.texts().last().toStdString();
  EXPECT_TRUE(w->result_label->text().contains(u"表“支出”的定义已损坏"_qs)) << w->result_label->text().toStdString();
  EXPECT_FALSE(w->import_button->isEnabled());
  EXPECT_EQ(count(u"导入批次"_qs) + count(u"支出"_qs), 0);
}

// 数据恢复 with an old backup: its database is the old program's, so the
// restore offers to import it instead; no, and nothing happens; yes, and
// the import window previews the archive. Today's own backups restore as
// before.
TEST_P(ImportWindowFileTest, TheRestoreWindowOffersToImportAnOldArchive) {
  const QString old = write(u"vindero.mdb"_qs, oldSchool(10));
  TBackupFile writer;
  const QString archive = db.dir.filePath(u"旧备份.bck"_qs);
  ASSERT_TRUE(writer.Backup({old}, archive));
  answers << archive;
  form->findChild<QAction *>(u"N12"_qs)->trigger();
  Trestore_form *r = restore_form;
  QTest::mouseClick(r->ToolButton1, Qt::LeftButton);
  ASSERT_TRUE(r->database_button->isEnabled()) << r->result_label->text().toStdString();
  dialogs.clearAsked();
  dialogs.answer(Dialogs::No);
  QTest::mouseClick(r->database_button, Qt::LeftButton);
  ASSERT_EQ(dialogs.asked().size(), 1u) << dialogs.texts().join(u'|').toStdString();
  EXPECT_EQ(dialogs.asked()[0].icon, Dialogs::Icon::Question);
  EXPECT_TRUE(dialogs.texts()[0].contains(u"旧版学员管理系统的 Access 文件"_qs)) << dialogs.texts()[0].toStdString();
  EXPECT_FALSE(daoru_form->isVisible());
  dialogs.clearAsked();
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(r->database_button, Qt::LeftButton);
  EXPECT_TRUE(daoru_form->isVisible());
  ASSERT_TRUE(daoru_form->preview().ok) << daoru_form->preview().sentence.toStdString();
  EXPECT_TRUE(daoru_form->summary_label->text().contains(u"备份中的"_qs));
  EXPECT_EQ(daoru_form->preview().line(OldFile::OldTable::Students).added, 22);
  EXPECT_EQ(count(u"导入批次"_qs), 0); // nothing written until 导入
}

INSTANTIATE_TEST_SUITE_P(File, ImportWindowFileTest, ::testing::Values(Engine::SQLite));

} // namespace
