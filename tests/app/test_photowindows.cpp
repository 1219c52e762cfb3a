// Students' photos on the real windows, on the file and on a server: 学员信息
// shows the current student's photo, takes one from a file chosen in the
// file dialog (a hostile one refused with its reason, nothing stored),
// removes it, and waits for a new student to be saved; 导入学员照片 from the
// main menu previews a folder named by 编号 and 身份证号 and stores it; a
// role that may not change students sees why; photos go into a backup and
// come back with a restore, through the backup and restore windows.
#include "app/mainwindow.h"
#include "app/operatorforms.h"
#include "app/startup.h"
#include "backup/backupform.h"
#include "backup/restoreform.h"
#include "controls/dbcontrols.h"
#include "controls/dbnavigator.h"
#include "controls/dbtree.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "photos/photofolderform.h"
#include "photos/photopanel.h"
#include "photos/photostore.h"
#include "photos/photofiles.h"
#include "platform/fileservices.h"
#include "platform/settings.h"
#include "students/stuinf.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Seed rows: two class plans and three students, each student with a 编号 and a 身份证号. SetUp runs
// them as they stand. PhotoBackupTest rewrites the two INSERT targets to base tables first. The
// tests pick 张三 as tree node (0, 0) and 李四 as (0, 1), and the folder test names its files by these
// 编号 and 身份证号 values.
const char *kStudents =
    "INSERT INTO 开班计划(班次名称,开始时间,结束日期,总人数) VALUES('电脑班','2026-03-01','2026-06-30',30),"
    "('会计班','2026-03-01','2026-06-30',30);"
    "INSERT INTO 学员基本信息(姓名,编号,参加班次,电话,身份证号) VALUES"
    "('张三','20260301001','电脑班','111','110101199001011234'),"
    "('李四','20260301002','电脑班','222','110101199202021235'),"
    "('王五','20260301003','会计班','333','11010119930303567X')";

// Reads a fixture image through Photos::read and records a non-fatal failure with the refusal text
// when the reading is not ok. It returns r.photo either way, so a caller goes on with whatever
// photo the failed reading holds.
Photos::Photo photoOf(const QString &file) {
  const Photos::Reading r = Photos::read(photoFile(file));
  EXPECT_TRUE(r.ok()) << r.refusal.toStdString();
  return r.photo;
}

// Per engine, seeds a fresh database and starts the program on db.location() with no operators, so
// no login window appears. It then keeps pointers to the main window, the global student window
// and its photo panel for the tests to drive.
class PhotoWindowsTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    // Points the settings file into the test's own directory, so settings written during a test do
    // not reach other tests; TearDown clears it again.
    AppSettings::setFileName(db.dir.filePath(u"settings.conf"_qs));
    db.exec(QString::fromUtf8(kStudents));
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->show();
    w = stuinf_form;
    panel = w->photo_panel;
  }
  void TearDown() override {
    // Operators::setCurrent is process-wide, and one test sets a finance operator, so it is
    // cleared here before the next test runs.
    Operators::setCurrent(std::nullopt);
    AppSettings::setFileName({});
  }
  // An ASSERT inside this void helper only returns from the helper; the calling test keeps running
  // after a failure here.
  void openRecords() {
    form->findChild<QAction *>(u"N3"_qs)->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(w->isVisible());
  }
  // The first index picks the class node, the second the student under it. processEvents lets the
  // photo panel follow the new current record before the test looks at it.
  void select(int cls, int student) {
    w->fcDBTreeView1->selectNode(cls, student);
    QApplication::processEvents();
  }
  // Opens a connection of its own on every call, so the check reads the database apart from the
  // program's connection. It returns nullopt when the student has no stored photo.
  std::optional<Photos::Stored> stored(const QString &number) {
    Connection c;
    db.open(c);
    return Photos::load(c, number);
  }
  // True only when a pixmap is set and the label has no text. The "无照片" state carries text, so it
  // fails here even if a stale pixmap were left.
  bool showsPhoto() const {
    return !panel->photo_label->pixmap().isNull() && panel->photo_label->text().isEmpty();
  }

  TempDb db{GetParam()};
  FixedClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 0))};
  DialogScript dialogs;
  // Each path pushed onto seams.answers is consumed by the next file or folder dialog, and
  // seams.requests records what each dialog asked for.
  WindowSeams seams;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
  Tstuinf_form *w = nullptr;
  PhotoPanel *panel = nullptr;
};

TEST_P(PhotoWindowsTest, TheStudentWindowTakesAPhotoFromAFileShowsItAndRemovesIt) {
  openRecords();
  select(0, 0); // 张三
  EXPECT_EQ(panel->photo_label->text(), u"无照片"_qs);
  EXPECT_TRUE(panel->choose_button->isEnabled());
  EXPECT_FALSE(panel->remove_button->isEnabled());
  // The panel stands beside the pages, inside the window.
  EXPECT_TRUE(w->rect().contains(panel->geometry()));
  EXPECT_FALSE(panel->geometry().intersects(w->PageControl1->geometry()));

  // The answer is queued before the click, and the click consumes it as the file dialog's reply.
  seams.answers << photoFile(u"im_portrait.jpg"_qs);
  QTest::mouseClick(panel->choose_button, Qt::LeftButton);
  ASSERT_EQ(seams.requests.size(), 1);
  EXPECT_EQ(seams.requests[0].kind, Dialogs::FileRequest::Open);
  EXPECT_EQ(seams.requests[0].title, u"选择张三的照片"_qs);
  EXPECT_TRUE(seams.requests[0].filter.contains(u"*.jpg *.jpeg *.png"_qs));
  auto p = stored(u"20260301001"_qs);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size, QSize(390, 520));
  EXPECT_EQ(p->source, u"im_portrait.jpg"_qs);
  EXPECT_TRUE(showsPhoto());
  EXPECT_TRUE(panel->info_label->text().startsWith(u"390 × 520，"_qs)) << panel->info_label->text().toStdString();
  EXPECT_TRUE(panel->remove_button->isEnabled());
  // The file dialog starts where the last photo came from.
  EXPECT_EQ(PhotoPanel::startFolder(), QFileInfo(photoFile(u"im_portrait.jpg"_qs)).absolutePath());

  // A hostile file: said, and the photo stays as it was.
  for (const char *hostile : {"bomb.png", "truncated.jpg", "not_image.jpg", "huge.jpg"}) {
    // Clearing the log first leaves asked() holding only this file's messages. Each hostile file
    // must give exactly one Critical message naming it in quotes, and the unchanged digest shows
    // the earlier photo was kept.
    dialogs.clearAsked();
    seams.answers << photoFile(QString::fromLatin1(hostile));
    QTest::mouseClick(panel->choose_button, Qt::LeftButton);
    ASSERT_EQ(dialogs.asked().size(), 1u) << hostile;
    EXPECT_EQ(dialogs.asked()[0].icon, Dialogs::Icon::Critical);
    EXPECT_TRUE(dialogs.asked()[0].text.contains(u'“' + QString::fromLatin1(hostile) + u'”')) << dialogs.asked()[0].text.toStdString();
    EXPECT_EQ(stored(u"20260301001"_qs)->digest, p->digest) << hostile;
    EXPECT_TRUE(showsPhoto());
  }
  // Cancelled: nothing happens.
  dialogs.clearAsked();
  // Nothing is queued in seams.answers at this point, which is how the cancelled dialog is played.
  QTest::mouseClick(panel->choose_button, Qt::LeftButton);
  EXPECT_TRUE(dialogs.asked().empty());

  // Another student has none; back to the first shows the first's again.
  select(0, 1);
  EXPECT_EQ(panel->photo_label->text(), u"无照片"_qs);
  EXPECT_TRUE(panel->info_label->text().isEmpty());
  seams.answers << photoFile(u"pil_rotated.jpg"_qs);
  QTest::mouseClick(panel->choose_button, Qt::LeftButton);
  EXPECT_EQ(stored(u"20260301002"_qs)->size, QSize(390, 520));
  // Moving back with First must reload 张三's photo; the tooltip naming im_portrait.jpg shows the
  // panel did not keep 李四's.
  w->dbn2edit->click(DBNavigator::First);
  QApplication::processEvents();
  EXPECT_EQ(DM->stuinf_table->asString(u"姓名"_qs), u"张三"_qs);
  EXPECT_TRUE(panel->photo_label->toolTip().contains(u"im_portrait.jpg"_qs)) << panel->photo_label->toolTip().toStdString();

  // Removed after the question, answered No first, then Yes.
  dialogs.clearAsked();
  dialogs.answer(Dialogs::No);
  QTest::mouseClick(panel->remove_button, Qt::LeftButton);
  ASSERT_EQ(dialogs.texts(), QStringList{u"删除张三（20260301001）的照片？"_qs});
  EXPECT_TRUE(stored(u"20260301001"_qs));
  QTest::mouseClick(panel->remove_button, Qt::LeftButton);
  EXPECT_FALSE(stored(u"20260301001"_qs));
  EXPECT_EQ(panel->photo_label->text(), u"无照片"_qs);
  EXPECT_FALSE(panel->remove_button->isEnabled());
  EXPECT_TRUE(stored(u"20260301002"_qs)); // the other's stays

  // All in the record, by the student's 编号.
  const QStringList log = db.list(u"SELECT 操作 || '|' || 键 FROM %1 WHERE 表名='学员照片' ORDER BY 时间, %2"_qs
                                      .arg(db.table(u"操作日志"_qs), db.key()));
  // The fixed clock gives every entry the same 时间, so the table's key decides the order: the two
  // adds in the order made, then the delete.
  EXPECT_EQ(log, QStringList({u"新增|20260301001"_qs, u"新增|20260301002"_qs, u"删除|20260301001"_qs}));
}

TEST_P(PhotoWindowsTest, ANewStudentGetsAPhotoOnceSaved) {
  openRecords();
  select(0, 0);
  // A row in insert mode has no 编号 yet, so the panel refuses photos until Post stores the row. The
  // number is read from the table only after the post.
  w->dbn1->click(DBNavigator::Insert);
  QApplication::processEvents();
  EXPECT_EQ(panel->info_label->text(), u"新学员保存以后才能加照片。"_qs);
  EXPECT_FALSE(panel->choose_button->isEnabled());
  EXPECT_TRUE(panel->photo_label->pixmap().isNull());
  typeText(w->DBEdit2, u"赵六"_qs);
  typeText(w->DBEdit4, u"444"_qs);
  w->dbn1->click(DBNavigator::Post);
  QApplication::processEvents();
  const QString number = DM->stuinf_table->asString(u"编号"_qs);
  ASSERT_FALSE(number.isEmpty());
  EXPECT_TRUE(panel->choose_button->isEnabled());
  EXPECT_EQ(panel->photo_label->text(), u"无照片"_qs);
  seams.answers << photoFile(u"pil_small.jpg"_qs);
  QTest::mouseClick(panel->choose_button, Qt::LeftButton);
  EXPECT_EQ(stored(number)->source, u"pil_small.jpg"_qs);
  EXPECT_TRUE(showsPhoto());
}

TEST_P(PhotoWindowsTest, TheFolderWindowPreviewsAndStoresFromTheMainMenu) {
  // The folder: one by 编号, one by 身份证号 with the name after it, one that
  // matches nobody, one refused.
  const QString folder = db.dir.filePath(u"新生照片"_qs);
  // Four files: one named by 张三's 编号, one by 李四's 身份证号 plus a name, one by a 编号 no student has,
  // and bomb.png under 王五's 身份证号.
  QDir().mkpath(folder);
  ASSERT_TRUE(QFile::copy(photoFile(u"im_portrait.jpg"_qs), folder + u"/20260301001.jpg"_qs));
  ASSERT_TRUE(QFile::copy(photoFile(u"pil_alpha.png"_qs), folder + u"/110101199202021235 李四.png"_qs));
  ASSERT_TRUE(QFile::copy(photoFile(u"pil_small.jpg"_qs), folder + u"/20269999999.jpg"_qs));
  ASSERT_TRUE(QFile::copy(photoFile(u"bomb.png"_qs), folder + u"/11010119930303567X.png"_qs));
  {
    Connection c;
    db.open(c);
    // A photo stored for 张三 beforehand makes the preview report that row as a replacement.
    Photos::save(c, u"20260301001"_qs, photoOf(u"im_gray.jpg"_qs)); // 张三 has one already
  }

  QAction *item = form->findChild<QAction *>(u"N43"_qs);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->text(), u"导入学员照片…"_qs);
  EXPECT_TRUE(item->isEnabled());
  item->trigger();
  auto *f = zhaopiandaoru_form;
  ASSERT_TRUE(f && f->isVisible());
  EXPECT_FALSE(f->store_button->isEnabled());
  seams.answers << folder;
  QTest::mouseClick(f->browse_button, Qt::LeftButton);
  ASSERT_EQ(seams.requests.last().kind, Dialogs::FileRequest::Folder);
  EXPECT_EQ(f->folder_edit->text(), QDir::toNativeSeparators(folder));
  QTableWidget *g = f->preview_grid;
  // The expected rows come out sorted by file name, not in the order the files were copied.
  // Columns 1–4 hold file, student, class and status, column 5 the reason, and column 0 a
  // thumbnail icon.
  ASSERT_EQ(g->rowCount(), 4);
  QStringList rows;
  for (int r = 0; r < g->rowCount(); ++r)
    rows << QStringList({g->item(r, 1)->text(), g->item(r, 2)->text(), g->item(r, 3)->text(), g->item(r, 4)->text()}).join(u'|');
  EXPECT_EQ(rows, QStringList({u"110101199202021235 李四.png|李四（20260301002）|电脑班|将存入"_qs,
                               u"11010119930303567X.png|王五（20260301003）|会计班|照片有问题"_qs,
                               u"20260301001.jpg|张三（20260301001）|电脑班|将替换原照片"_qs,
                               u"20269999999.jpg|||对应不到学员"_qs}))
      << rows.join(u'\n').toStdString();
  EXPECT_TRUE(g->item(1, 5)->text().contains(u"声称有 100000 × 100000 像素"_qs));
  EXPECT_FALSE(g->item(0, 0)->icon().isNull()); // a thumbnail of what is stored
  EXPECT_TRUE(g->item(1, 0)->icon().isNull());
  // The counts in this summary: 4 files, 2 to store of which 1 replaces, and 2 skipped (1
  // unmatched, 1 refused).
  EXPECT_EQ(f->summary_label->text(), u"共 4 个文件：2 张照片将存入，其中 1 张替换原有照片；2 个不存入（对应不到学员 1 个，照片有问题 1 个）。"_qs);
  // Nothing stored yet.
  EXPECT_FALSE(stored(u"20260301002"_qs));
  // Only the problems, on asking.
  QTest::mouseClick(f->problems_check, Qt::LeftButton);
  // With the check on, the rows to store or replace (0 and 2) are hidden, and the refused and
  // unmatched rows (1 and 3) stay visible.
  EXPECT_TRUE(g->isRowHidden(0));
  EXPECT_FALSE(g->isRowHidden(1));
  EXPECT_TRUE(g->isRowHidden(2));
  EXPECT_FALSE(g->isRowHidden(3));

  ASSERT_TRUE(f->store_button->isEnabled());
  dialogs.clearAsked();
  QTest::mouseClick(f->store_button, Qt::LeftButton);
  EXPECT_EQ(dialogs.texts(), QStringList({u"把 2 张照片存入 2 名学员的资料？其中 1 张将替换学员原有的照片。"_qs,
                                          u"已存入 2 名学员的照片。"_qs}));
  EXPECT_EQ(stored(u"20260301002"_qs)->source, u"110101199202021235 李四.png"_qs);
  EXPECT_EQ(stored(u"20260301001"_qs)->source, u"20260301001.jpg"_qs);
  // 王五 gets nothing because the only file matching him was refused in the preview.
  EXPECT_FALSE(stored(u"20260301003"_qs));
  EXPECT_EQ(f->summary_label->text(), u"已存入 2 名学员的照片。"_qs);
  EXPECT_EQ(g->item(0, 4)->text(), u"已存入"_qs);
  EXPECT_FALSE(f->store_button->isEnabled()); // once
  f->close();

  // 学员信息 shows what was stored.
  openRecords();
  select(0, 1);
  EXPECT_TRUE(showsPhoto());
  EXPECT_TRUE(panel->photo_label->toolTip().contains(u"110101199202021235 李四.png"_qs));
}

TEST_P(PhotoWindowsTest, ARoleThatMayNotChangeStudentsSeesWhy) {
  Operators::setCurrent(Operators::Operator{u"cw"_qs, u"李会计"_qs, Operators::Role::Finance, false, 0, {}});
  // setCurrent does not change the widgets by itself here: applyRole re-reads the role for the
  // menu, and panel->refresh does it for the panel further down.
  form->applyRole();
  QAction *item = form->findChild<QAction *>(u"N43"_qs);
  EXPECT_FALSE(item->isEnabled());
  EXPECT_EQ(item->toolTip(), u"只有管理员和前台可以招收和修改学员。"_qs);
  {
    Connection c;
    db.open(c);
    // The photo is stored through a separate connection before the window opens, so the read-only
    // view has something to show.
    Photos::save(c, u"20260301001"_qs, photoOf(u"pil_small.jpg"_qs));
  }
  openRecords();
  select(0, 0);
  EXPECT_TRUE(showsPhoto()); // reads it
  EXPECT_FALSE(panel->choose_button->isEnabled());
  EXPECT_FALSE(panel->remove_button->isEnabled());
  EXPECT_EQ(panel->choose_button->toolTip(), u"只有管理员和前台可以招收和修改学员。"_qs);
  // 前台 may.
  Operators::setCurrent(Operators::Operator{u"qt"_qs, u"小张"_qs, Operators::Role::Desk, false, 0, {}});
  panel->refresh();
  EXPECT_TRUE(panel->choose_button->isEnabled());
  EXPECT_TRUE(panel->remove_button->isEnabled());
}

// Names each instance File or Server, shared by both suites in this namespace.
const auto engineName = [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); };
INSTANTIATE_TEST_SUITE_P(Engines, PhotoWindowsTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

// Photos go into a backup and come back with a restore, through the
// program's own windows, as a school's 管理员 (on a server, as that role).
class PhotoBackupTest : public ::testing::TestWithParam<Engine> {
protected:
  TempDb db{GetParam(), true};
  DialogScript dialogs;
  FixedClock clock{QDateTime(QDate(2026, 3, 13), QTime(17, 0))};
  WindowSeams seams;
};

TEST_P(PhotoBackupTest, PhotosComeBackWithARestore) {
  FileServices::setArchiveRegister(db.dir.filePath(u"marks"_qs));
  AppSettings::setFileName(db.dir.filePath(u"settings.conf"_qs));
  {
    Connection c;
    // On a server, setup connects as the school's owner. The seed's table names are swapped for
    // base tables by plain string replacement of the two INSERT prefixes only.
    GetParam() == Engine::SQLite ? c.open(db.path) : c.openServer(db.school.owner);
    c.exec(QString::fromUtf8(kStudents).replace(u"INSERT INTO 开班计划"_qs, u"INSERT INTO %1"_qs.arg(c.baseTable(u"开班计划"_qs)))
               .replace(u"INSERT INTO 学员基本信息"_qs, u"INSERT INTO %1"_qs.arg(c.baseTable(u"学员基本信息"_qs))));
    // An administrator plus operators turned on make start-up demand a login, which the first
    // modal runner answers.
    Operators::add(c, {u"admin"_qs, u"王校长"_qs, Operators::Role::Admin, false, 0, {}}, u"admin-pass"_qs);
    Operators::setEnabled(c, true);
  }
  std::unique_ptr<Program> p;
  {
    Dialogs::setModalRunner([](QDialog *d) {
      if (auto *l = qobject_cast<Tlogin_form *>(d)) {
        l->login_edit->setText(u"admin"_qs);
        l->password_edit->setText(u"admin-pass"_qs);
        l->ok_button->click();
        return l->result() ? 1 : 0;
      }
      d->show();
      return 0;
    });
    p = startProgram(db.gateLocation(), false);
    // This second runner stays installed for the rest of the test: the backup and restore windows
    // are shown without blocking and read as 0.
    Dialogs::setModalRunner([](QDialog *d) {
      d->show();
      return 0;
    });
  }
  ASSERT_TRUE(p) << dialogs.texts().join(u'|').toStdString();
  TForm1 *form = p->form1.get();
  form->show();
  const Photos::Photo zhang = photoOf(u"im_portrait.jpg"_qs), li = photoOf(u"pil_alpha.png"_qs);
  // Saved through the logged-in administrator's connection, so they are part of the state the
  // backup captures.
  Photos::save(DM->ADOConnection1, u"20260301001"_qs, zhang);
  Photos::save(DM->ADOConnection1, u"20260301002"_qs, li);

  const QString archive = db.dir.filePath(u"备份/周五.bck"_qs);
  QDir().mkpath(QFileInfo(archive).absolutePath());
  // The queued path is consumed by the backup window's file chooser, opened through
  // ToolButton1Click.
  seams.answers << archive;
  form->findChild<QAction *>(u"N11"_qs)->trigger();
  backup_form->ToolButton1Click();
  backup_form->BitBtn1Click();
  ASSERT_TRUE(dialogs.texts().last().startsWith(u"数据备份成功!"_qs)) << dialogs.texts().join(u'|').toStdString();
  backup_form->close();

  // After the backup: one removed, one replaced, one added.
  Photos::remove(DM->ADOConnection1, u"20260301001"_qs);
  // Three changes after the backup, each of which the restore must undo: 001 removed, 002
  // replaced, 003 added.
  Photos::save(DM->ADOConnection1, u"20260301002"_qs, photoOf(u"pil_small.jpg"_qs));
  Photos::save(DM->ADOConnection1, u"20260301003"_qs, photoOf(u"pil_small.jpg"_qs));

  seams.answers << archive;
  form->findChild<QAction *>(u"N12"_qs)->trigger();
  Trestore_form *r = restore_form;
  QTest::mouseClick(r->ToolButton1, Qt::LeftButton);
  ASSERT_TRUE(r->database_button->isEnabled());
  dialogs.clearAsked();
  // Yes answers the restore window's confirmation question.
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(r->database_button, Qt::LeftButton);
  ASSERT_TRUE(dialogs.texts().join(u'|').contains(u"数据库已从备份恢复!"_qs)) << dialogs.texts().join(u'|').toStdString();

  Connection c;
  GetParam() == Engine::SQLite ? c.open(db.path) : c.openServer(db.school.owner);
  ASSERT_TRUE(Photos::load(c, u"20260301001"_qs));
  // The restored photos must be byte for byte the JPEG data saved before the backup, and 003,
  // added later, must be gone.
  EXPECT_EQ(Photos::load(c, u"20260301001"_qs)->jpeg, zhang.jpeg);
  EXPECT_EQ(Photos::load(c, u"20260301002"_qs)->jpeg, li.jpeg);
  EXPECT_FALSE(Photos::load(c, u"20260301003"_qs));
  // Reset by hand here, since this fixture has no TearDown.
  Operators::setCurrent(std::nullopt);
  AppSettings::setFileName({});
}

INSTANTIATE_TEST_SUITE_P(Engines, PhotoBackupTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

} // namespace
