/*
 * Tests start-up and the main window. A first start creates the database file and says so once. A
 * file that is not a database is refused before the window exists, and a damaged page is reported
 * only after the window is up. The tests also cover the status bar, the exit question, the menus,
 * toolbar and command wiring, errors thrown by command handlers, the error text's full-stop rule,
 * and how mnemonics are spelled. The fixture's DialogScript records and answers every message box,
 * and FixedClock pins the time. start() must run before form is used, and program.reset() closes
 * the program so that start() can run again.
 */
#include "app/mainwindow.h"
#include "app/startup.h"
#include "data/datamodule.h"
#include "data/schema.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QAbstractButton>
#include <QDialog>
#include <QMenu>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
  void start() {
    program = startProgram(path);
    ASSERT_TRUE(program);
    form = program->form1.get();
  }
  QTemporaryDir dir;
  // The folder does not exist yet; the first test shows that startProgram creates the file without
  // any mkpath.
  QString path = dir.filePath(u"Tessadb/vindero.mdb"_qs);
  DialogScript dialogs;
  // Pins the clock panel's text to 2026年12月11日  08:05:09.
  FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(8, 5, 9))};
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
};

TEST_F(MainWindowTest, FirstStartCreatesTheFileAndSaysSoOnce) {
  start();
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_TRUE(dialogs.asked()[0].text.contains(path));
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->isMaximized());
  EXPECT_EQ(form->windowTitle(), u"TessalyV2.5"_qs);
  // Closing and restarting finds the file already there, so no box is shown the second time.
  program.reset();
  dialogs.clearAsked();
  start();
  EXPECT_TRUE(dialogs.asked().empty());
}

TEST_F(MainWindowTest, RefusedFileEndsBeforeTheMainWindow) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write("not a database at all, but something else entirely");
  f.close();
  // startProgram returns an empty result, and Form1 is never created.
  EXPECT_FALSE(startProgram(path));
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_EQ(dialogs.asked()[0].title, u"CorvaneTessaly"_qs);
  EXPECT_EQ(dialogs.asked()[0].icon, Dialogs::Icon::Critical);
  EXPECT_TRUE(dialogs.asked()[0].text.contains(path));
  EXPECT_EQ(Form1, nullptr);
}

TEST_F(MainWindowTest, DamagedPageInTheMiddleIsToldOnceTheWindowIsUp) {
  Schema::createDatabase(path);
  {
    Connection c;
    c.open(path);
    Transaction tx(c);
    Statement s(c, u"INSERT INTO 支出(支出项目,经手人) VALUES(?, '李')"_qs);
    // 3000 long rows spread the ledger over many pages, so the last pages hold only its rows.
    for (int i = 0; i < 3000; ++i) {
      s.reset();
      s.bind(1, QStringLiteral("办公用品第%1批，含纸张、墨盒和白板笔").arg(i));
      s.step();
    }
    tx.commit();
  }
  // A page of the ledger's last rows, which start-up does not read, is damaged.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  const qint64 page = 4096;
  // This overwrites the third page from the end. For example, a 100-page file gives (100 − 3) ×
  // 4096 = 397312, the start of page 97 of pages 0–99.
  f.seek((f.size() / page - 3) * page);
  f.write(QByteArray(page, '\x5a'));
  f.close();

  start();
  EXPECT_TRUE(form->isVisible());
  // Polls up to 500 × 10 ms = 5 s, because the damage is reported after the window is shown rather
  // than during start.
  for (int i = 0; i < 500 && dialogs.asked().empty(); ++i)
    QTest::qWait(10);
  ASSERT_EQ(dialogs.asked().size(), 1u);
  const Dialogs::Request box = dialogs.asked()[0];
  EXPECT_EQ(box.icon, Dialogs::Icon::Critical);
  EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(path))) << box.text.toStdString();
  EXPECT_TRUE(box.text.contains(u"已损坏"_qs));
  EXPECT_TRUE(box.text.contains(u"从备份恢复"_qs));

  // A window that meets the page says the same, naming the file.
  try {
    // Moving to the last row reads the damaged page and must throw EDatabaseError of kind Corrupt.
    DM->zhichu_table->last();
    ADD_FAILURE() << "the damaged page was read without a word";
  } catch (const EDatabaseError &e) {
    EXPECT_EQ(e.kind(), ErrorKind::Corrupt);
    EXPECT_TRUE(e.sentence().contains(QDir::toNativeSeparators(path)));
  }
}

TEST_F(MainWindowTest, StatusBarShowsClassStudentsAndClock) {
  Schema::createDatabase(path);
  {
    Connection c;
    c.open(path);
    // The 会计班 student has an empty name, which the second half of the test relies on.
    c.exec(u"INSERT INTO 开班计划(班次名称) VALUES('电脑班'),('会计班');"
           "INSERT INTO 学员基本信息(姓名,参加班次) VALUES('张三','电脑班'),('李四','电脑班'),('','会计班')"_qs);
  }
  start();
  // Panel 0 counts the students whose 参加班次 is the current class, so 电脑班 gives 2.
  EXPECT_EQ(form->statusPanel(0)->text(), u"当前班次:电脑班    共有学员:2"_qs);
  EXPECT_EQ(form->statusPanel(1)->text(), u"当前学员:张三"_qs);
  EXPECT_EQ(form->statusPanel(2)->text(), u"2026年12月11日  08:05:09"_qs);
  EXPECT_EQ(form->statusPanel(0)->width(), 400);
  EXPECT_EQ(form->statusPanel(1)->width(), 150);
  // A class whose first student has no name leaves panel 1 as it was.
  DM->kaibanjihua_table->next();
  form->updateStatusText();
  EXPECT_EQ(form->statusPanel(0)->text(), u"当前班次:会计班    共有学员:1"_qs);
  EXPECT_EQ(form->statusPanel(1)->text(), u"当前学员:张三"_qs);
}

TEST_F(MainWindowTest, NoClassPlanAndEmptyNameAreSaidPlainly) {
  start();
  EXPECT_EQ(form->statusPanel(0)->text(), u"当前班次:（无）    共有学员:0"_qs);
  EXPECT_TRUE(form->statusPanel(1)->text().isEmpty());
}

TEST_F(MainWindowTest, ExitQuestionYesClosesNoKeepsRunning) {
  start();
  dialogs.clearAsked();
  // No keeps the window visible and its tables open.
  dialogs.answer(Dialogs::No);
  QAction *exit = form->findChild<QAction *>(u"ToolButton7"_qs);
  ASSERT_TRUE(exit);
  exit->trigger();
  ASSERT_EQ(dialogs.asked().size(), 1u);
  const Dialogs::Request &r = dialogs.asked()[0];
  EXPECT_EQ(r.text, u"确实要退出本系统!"_qs);
  EXPECT_EQ(r.title, u"Warning"_qs);
  EXPECT_EQ(r.icon, Dialogs::Icon::Warning);
  EXPECT_EQ(r.buttons, Dialogs::Yes | Dialogs::No);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(DM->kaibanjihua_table->active());

  dialogs.answer(Dialogs::Yes);
  // The menu's 退出 asks the same question as the toolbar; Yes hides the window, making two boxes in
  // all.
  form->findChild<QAction *>(u"N8"_qs)->trigger(); // the menu's 退出
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(dialogs.asked().size(), 2u);
}

TEST_F(MainWindowTest, MenuToolBarAndCommands) {
  start();
  QStringList menus;
  for (QAction *a : form->menuBar()->actions())
    menus << a->text();
  // "数据恢复" stands right after "数据备份".
  EXPECT_EQ(menus, (QStringList{u"业务操作"_qs, u"报表统计"_qs, u"数据备份"_qs, u"数据恢复"_qs, u"系统设置"_qs, u"关于"_qs}));
  QStringList tools;
  for (QAction *a : form->findChild<QToolBar *>(u"ToolBar1"_qs)->actions())
    if (!a->isSeparator())
      tools << a->text();
  EXPECT_EQ(tools, (QStringList{u"开班"_qs, u"招收学员"_qs, u"收款"_qs, u"课程安排"_qs, u"学员查询"_qs, u"打印收据"_qs,
                                u"帮助"_qs, u"退出"_qs}));
  // Commands whose windows do not exist yet are present but disabled.
  // Every command's window exists now: all are enabled.
  for (const char *name : {"ToolButton1", "ToolButton2", "ToolButton3", "N5", "ToolButton5", "ToolButton4", "ToolButton8", "N11", "N12", "N13", "N21", "N22", "N25"})
    EXPECT_TRUE(form->findChild<QAction *>(QString::fromLatin1(name))->isEnabled()) << name;
  EXPECT_TRUE(form->findChild<QAction *>(u"ToolButton7"_qs)->isEnabled());
  // Every control of a command runs the same handler.
  int runs = 0;
  // Replaces the Help handler; the toolbar button and the menu item both reach it, so runs ends at
  // 2.
  form->setCommandHandler(TForm1::Command::Help, [&] { ++runs; });
  form->findChild<QAction *>(u"ToolButton8"_qs)->trigger();
  form->findChild<QAction *>(u"N21"_qs)->trigger();
  EXPECT_EQ(runs, 2);
  // The menus open with Alt and a letter, their texts as they stand; a
  // command of the bar itself runs.
  QApplication::setActiveWindow(form);
  const std::pair<Qt::Key, const char16_t *> keys[] = {{Qt::Key_Y, u"业务操作"}, {Qt::Key_B, u"报表统计"},
                                                       {Qt::Key_X, u"系统设置"}, {Qt::Key_G, u"关于"}};
  for (const auto &[key, menu] : keys) {
    QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    ASSERT_TRUE(form->menuBar()->activeAction()) << QString::fromUtf16(menu).toStdString();
    EXPECT_EQ(form->menuBar()->activeAction()->text(), QString::fromUtf16(menu));
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup, form->menuBar()->activeAction()->menu());
    popup->close();
    form->menuBar()->setActiveAction(nullptr);
    QApplication::processEvents();
    QApplication::setActiveWindow(form);
  }
  int backups = 0;
  form->setCommandHandler(TForm1::Command::Backup, [&] { ++backups; });
  // Alt+F runs the backup command straight from the bar, without opening a popup.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(backups, 1);
}

TEST_F(MainWindowTest, CommandErrorsReachTheErrorBoxAndTheWindowStays) {
  start();
  dialogs.clearAsked();
  // The exception's text reaches the error box with a full stop added by errorText.
  form->setCommandHandler(TForm1::Command::StudentQuery, [] { throw EDatabaseError(u"no such column: 年龄"_qs); });
  form->findChild<QAction *>(u"ToolButton5"_qs)->trigger();
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_EQ(dialogs.asked()[0].text, u"no such column: 年龄."_qs);
  EXPECT_EQ(dialogs.asked()[0].title, u"CorvaneTessaly"_qs);
  EXPECT_TRUE(form->isVisible());
}

// errorText adds "." unless the text already ends in "!", "." or "。"; "（字段“金额”）" ends in a
// bracket, so it gets one.
TEST(ErrorBox, FullStopRule) {
  EXPECT_EQ(Dialogs::errorText(u"出错"_qs), u"出错."_qs);
  EXPECT_EQ(Dialogs::errorText(u"Failed!"_qs), u"Failed!"_qs);
  EXPECT_EQ(Dialogs::errorText(u"done."_qs), u"done."_qs);
  EXPECT_EQ(Dialogs::errorText(u"abc"_qs), u"abc."_qs);
  EXPECT_EQ(Dialogs::errorText(u"查询已取消。"_qs), u"查询已取消。"_qs);
  EXPECT_EQ(Dialogs::errorText(u"（字段“金额”）"_qs), u"（字段“金额”）."_qs);
}

} // namespace

namespace {
// Every button, box and caption of every window writes its Alt key one way,
// the letter in brackets after the words ("收款(&S)"); only the captions
// the program was specified with keep theirs as they stand.
TEST_F(MainWindowTest, MnemonicsAreWrittenOneWay) {
  start();
  // Captions exempt from the rule, accepted exactly as written.
  const QStringList specified{u"确定&O"_qs, u"增加&I>"_qs, u"<&D移去"_qs, u"&B备份"_qs, u"&C关闭"_qs};
  // One "(&X)" with an upper-case letter or digit and no other "&": "收款(&S)" matches, "确定&O" does
  // not.
  static const QRegularExpression oneWay(QStringLiteral("^[^&]*\\(&[A-Z0-9]\\)[^&]*$"));
  QStringList others;
  QList<QWidget *> windows{form};
  for (QDialog *d : form->findChildren<QDialog *>())
    windows << d;
  int seen = 0;
  for (QWidget *w : windows) {
    QStringList texts;
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
      texts << b->text();
    for (QLabel *l : w->findChildren<QLabel *>())
      if (l->buddy())
        texts << l->text();
    for (const QString &t : texts) {
      // "&&" is a literal ampersand, so it is removed first; texts with no mnemonic are then
      // skipped.
      if (!QString(t).remove(u"&&"_qs).contains(u'&'))
        continue;
      ++seen;
      if (!oneWay.match(t).hasMatch() && !specified.contains(t))
        others << w->objectName() + u": "_qs + t;
    }
  }
  // Guards against the check passing with nothing found.
  EXPECT_GT(seen, 40);
  EXPECT_TRUE(others.isEmpty()) << others.join(u'\n').toStdString();
}
} // namespace
