// 证书查询 on the file and on a server: certificates found by number, by
// 身份证号 and by name as typed (a part of a number finds nothing); a
// reprint counted and printed through the preview with 补发 on it; a void
// with its reason asked (a blank one refused) and shown; a 前台 refused with
// the reason, nothing changed; a year's register exported and read back by
// openpyxl and as CSV; and Tab going round the window.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "pdftext.h"
#include "reports/workbook.h"
#include "teaching/certificateform.h"
#include "teaching/scores.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Teaching::Certificate;

// Parameterised by engine, so each test below runs twice, once on the SQLite file and once on the
// PostgreSQL server, as named by the generator at the end of the file.
class CertificateWindowTest : public ::testing::TestWithParam<Engine> {
protected:
  // Classes, students and certificates are all written before the program starts, through a
  // connection that closes at the end of the inner block, so the window finds three issued
  // certificates from its first search.
  void SetUp() override {
    // Two students named 张三 in two classes; 李四 in the first.
    db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,结束日期,总人数) VALUES"
            "('会计班','2026-03-01','2026-06-30',30),('电脑班','2026-04-01','2026-07-15',30);"
            "INSERT INTO 学员基本信息(姓名,编号,参加班次,性别,身份证号) VALUES"
            "('张三','20260301001','会计班','男','110101199001011231'),"
            "('李四','20260301002','会计班','女','11010119920202123X'),"
            "('张三','20260401001','电脑班','女','110101199303031248')"_qs);
    {
      Connection c;
      db.open(c);
      Teaching::setSubjects(c, u"会计班"_qs, {{u"会计基础"_qs, 40, {}, true, 60}});
      Teaching::setSubjects(c, u"电脑班"_qs, {{u"办公软件"_qs, 30, {}, true, 60}});
      for (const QString klass : {u"会计班"_qs, u"电脑班"_qs})
        Teaching::setCompletionRules(c, klass, {0, false, false});
      Teaching::setCertificatePrefix(c, u"TS"_qs);
      Teaching::issue(c, u"会计班"_qs, {u"20260301001"_qs, u"20260301002"_qs}, QDate(2026, 6, 30)); // 000001, 000002
      Teaching::issue(c, u"电脑班"_qs, {u"20260401001"_qs}, QDate(2026, 7, 15));                     // 000003
    }
    // The program starts only after the connection above is closed.
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->show();
    // The window is given the main window as its parent; TearDown closes it but does not delete
    // it.
    w = new Tzhengshuchaxun_form(form);
    w->show();
    // Made active so that key clicks and the focus check in the first test reach this window.
    QApplication::setActiveWindow(w);
  }
  // The current operator is reset because the front-desk test sets one, and otherwise it would
  // still be set for the next test.
  void TearDown() override {
    Operators::setCurrent(std::nullopt);
    if (w)
      w->close();
  }
  // Selecting everything first makes the typed text replace the last search instead of adding to
  // it. For example, 张三 typed after TS2026-000002 searches for 张三 alone. Return then runs the
  // search.
  void find(const QString &typed) {
    w->find_edit->setFocus();
    w->find_edit->selectAll();
    typeText(w->find_edit, typed);
    QTest::keyClick(w->find_edit, Qt::Key_Return);
  }
  // Texts of column c, from top to bottom; a cell with no item counts as an empty string, so the
  // list always has rowCount entries.
  QStringList column(QTableWidget *t, int c) const {
    QStringList l;
    for (int r = 0; r < t->rowCount(); ++r)
      l << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return l;
  }
  // The same for one row, taken across every column.
  QStringList row(QTableWidget *t, int r) const {
    QStringList l;
    for (int c = 0; c < t->columnCount(); ++c)
      l << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return l;
  }
  // Reads the table directly, not through the window; columns may be an expression, such as the
  // concatenation used in the front-desk test.
  QString stored(const QString &number, const QString &columns) const {
    return db.row(u"SELECT %1 FROM 证书 WHERE 证书号 = '%2'"_qs.arg(columns, number));
  }

  TempDb db{GetParam()};
  // The clock is fixed after both issue dates, 2026-06-30 and 2026-07-15.
  FixedClock clock{QDateTime(QDate(2026, 7, 20), QTime(9, 0))};
  DialogScript dialogs;
  // answers feeds the file dialogs in order (the PDF, the xlsx, the CSV), and requests records
  // what each dialog was asked for.
  WindowSeams seams;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
  Tzhengshuchaxun_form *w = nullptr;
};

TEST_P(CertificateWindowTest, FoundByNumberByIdNumberOrByNameAsTyped) {
  EXPECT_EQ(w->objectName(), u"zhengshuchaxun_form"_qs);
  EXPECT_EQ(w->windowTitle(), u"证书查询"_qs);
  EXPECT_EQ(QApplication::focusWidget(), w->find_edit);
  struct Case {
    QString typed;
    QStringList numbers; // newest first
  };
  // Newest first means 张三 lists 000003, issued 2026-07-15, before 000001, issued 2026-06-30.
  // Surrounding spaces and a small x in the 身份证号 must still match.
  const Case cases[] = {
      {u"TS2026-000002"_qs, {u"TS2026-000002"_qs}},
      {u"ts2026-000001"_qs, {u"TS2026-000001"_qs}}, // the prefix in small letters
      {u"11010119920202123x"_qs, {u"TS2026-000002"_qs}},
      {u" 110101199303031248 "_qs, {u"TS2026-000003"_qs}},
      {u"张三"_qs, {u"TS2026-000003"_qs, u"TS2026-000001"_qs}},
      {u"TS2026-00000"_qs, {}}, // a part of a number is no number
      {u"1101011990"_qs, {}},
      {u"张"_qs, {}},
  };
  for (const Case &k : cases) {
    // A failed expectation is labelled with the text that was typed.
    SCOPED_TRACE(k.typed.toStdString());
    find(k.typed);
    EXPECT_EQ(column(w->result_grid, 0), k.numbers);
    // An empty result must say 没有找到; otherwise the count is given, for example 找到 2 张 for 张三.
    EXPECT_TRUE(w->summary_label->text().contains(k.numbers.isEmpty() ? u"没有找到"_qs : u"找到 %1 张"_qs.arg(k.numbers.size())))
        << w->summary_label->text().toStdString();
  }
  // A screenshot is taken only when the environment variable names a folder.
  if (!qEnvironmentVariableIsEmpty("TESSALY_KEEP_SCREENS")) { // to look at
    find(u"张三"_qs);
    w->grab().save(qEnvironmentVariable("TESSALY_KEEP_SCREENS") + u"/zhengshuchaxun.png"_qs);
  }
  // Each column as the register and the class plan hold it.
  find(u"110101199001011231"_qs);
  const QStringList titles{u"证书号"_qs, u"姓名"_qs,     u"性别"_qs,     u"身份证号"_qs, u"班次"_qs,
                           u"开班日期"_qs, u"结业日期"_qs, u"发证日期"_qs, u"发证人"_qs,   u"状态"_qs};
  for (int c = 0; c < titles.size(); ++c)
    EXPECT_EQ(w->result_grid->horizontalHeaderItem(c)->text(), titles[c]);
  // The 发证人 cell is compared with whatever issuing stored, with NULL read as the empty string the
  // grid shows.
  EXPECT_EQ(row(w->result_grid, 0),
            QStringList({u"TS2026-000001"_qs, u"张三"_qs, u"男"_qs, u"110101199001011231"_qs, u"会计班"_qs, u"2026-03-01"_qs,
                         u"2026-06-30"_qs, u"2026-06-30"_qs, stored(u"TS2026-000001"_qs, u"coalesce(发证人, '')"_qs), u"有效"_qs}));
  // Nothing typed: asked for.
  w->find_edit->clear();
  // The earlier single row stays in the grid after the empty search is refused.
  QTest::keyClick(w->find_edit, Qt::Key_Return);
  ASSERT_FALSE(dialogs.texts().isEmpty());
  EXPECT_TRUE(dialogs.texts().last().contains(u"请输入证书编号、身份证号或姓名"_qs));
  EXPECT_EQ(w->result_grid->rowCount(), 1);
}

TEST_P(CertificateWindowTest, AReprintIsCountedAndPrintedMarkedAsOne) {
  find(u"张三"_qs);
  w->result_grid->setFocus();
  // Down from the top row moves to row 1, which is 000001 because 张三's newest certificate comes
  // first.
  QTest::keyClick(w->result_grid, Qt::Key_Down); // 000001, 会计班
  ASSERT_TRUE(w->reprint_button->isEnabled());
  // The preview shown is saved as a PDF from its own 保存PDF.
  const QString file = db.dir.filePath(u"补发.pdf"_qs);
  int previews = 0;
  // The preview is never exec'd: the runner queues the PDF path and triggers the preview's own
  // savePdf action, so each print writes the same file.
  Dialogs::setModalRunner([&](QDialog *d) {
    if (auto *preview = qobject_cast<QPrintPreviewDialog *>(d)) {
      ++previews;
      seams.answers << file;
      preview->findChild<QAction *>(u"savePdf"_qs)->trigger();
    }
    return 0;
  });
  // Each round answers the confirmation with Yes. Afterwards the selection stays on row 1 and the
  // status shows the running count, 1 and then 2.
  for (int n = 1; n <= 2; ++n) {
    dialogs.answer(Dialogs::Yes);
    QTest::mouseClick(w->reprint_button, Qt::LeftButton);
    EXPECT_EQ(previews, n);
    EXPECT_EQ(w->result_grid->currentRow(), 1);
    EXPECT_EQ(row(w->result_grid, 1).last(), u"有效（补发 %1 次）"_qs.arg(n));
  }
  EXPECT_EQ(stored(u"TS2026-000001"_qs, u"补发次数"_qs), u"2"_qs);
  EXPECT_TRUE(dialogs.asked().back().text.contains(u"补发 张三 的证书 TS2026-000001"_qs));
  // The file holds the second print, so it must say 第2次补发.
  const QString text = PdfText::joined(file);
  for (const QString &s : {u"TS2026-000001"_qs, u"张三"_qs, u"110101199001011231"_qs, u"补发"_qs, u"第2次补发"_qs})
    EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
  // Answered No: nothing counted, nothing printed.
  dialogs.answer(Dialogs::No);
  QTest::mouseClick(w->reprint_button, Qt::LeftButton);
  EXPECT_EQ(previews, 2);
  EXPECT_EQ(stored(u"TS2026-000001"_qs, u"补发次数"_qs), u"2"_qs);
  // The earlier runner captured previews and file by reference, and they go out of scope when this
  // test ends, so a runner that only shows the dialog is put back.
  Dialogs::setModalRunner([](QDialog *d) {
    d->show();
    return 0;
  });
}

TEST_P(CertificateWindowTest, AnAdministratorVoidsWithAReasonAndTheCertificateStaysAsVoided) {
  find(u"TS2026-000002"_qs);
  // Each click takes the next answer: blank (refused), cancelled (std::nullopt, nothing changes)
  // and then a real reason.
  std::deque<std::optional<QString>> answers{u"   "_qs, std::nullopt, u"身份证号写错"_qs};
  QStringList asked;
  Dialogs::setTextAnswerer([&](const Dialogs::TextRequest &r) {
    asked << r.label;
    auto a = answers.front();
    answers.pop_front();
    return a;
  });
  // A blank reason is refused, a cancelled question changes nothing.
  QTest::mouseClick(w->void_button, Qt::LeftButton);
  EXPECT_TRUE(dialogs.texts().last().contains(u"请写明作废的原因"_qs));
  QTest::mouseClick(w->void_button, Qt::LeftButton);
  EXPECT_EQ(stored(u"TS2026-000002"_qs, u"作废"_qs), u"0"_qs);
  EXPECT_EQ(row(w->result_grid, 0).last(), u"有效"_qs);
  QTest::mouseClick(w->void_button, Qt::LeftButton);
  Dialogs::setTextAnswerer(nullptr);
  EXPECT_TRUE(asked.value(0).contains(u"李四 的证书 TS2026-000002"_qs));
  EXPECT_EQ(row(w->result_grid, 0).last(), u"作废（身份证号写错）"_qs);
  EXPECT_EQ(stored(u"TS2026-000002"_qs, u"作废原因"_qs), u"身份证号写错"_qs);
  // Voiding keeps the row in the table: there are still three certificates.
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 证书"_qs).toInt(), 3);
  // A voided one is neither reprinted nor voided again.
  EXPECT_FALSE(w->reprint_button->isEnabled());
  EXPECT_FALSE(w->void_button->isEnabled());
  EXPECT_EQ(w->void_button->toolTip(), u"这张证书已作废"_qs);
}

TEST_P(CertificateWindowTest, TheFrontDeskFindsButMayNotReprintOrVoid) {
  const Operators::Operator desk{u"qt"_qs, u"小张"_qs, Operators::Role::Desk, false, 0, {}};
  // The role changed while the window was open: the library refuses, the
  // window says why, nothing is written.
  find(u"TS2026-000001"_qs);
  // The buttons are still enabled before the role changes, so the clicks reach the library's
  // refusal rather than a disabled button.
  ASSERT_TRUE(w->void_button->isEnabled());
  Operators::setCurrent(desk);
  int texts = 0;
  // The answerer counts its calls; a count of 0 proves the refusal comes before the reason is
  // asked for.
  Dialogs::setTextAnswerer([&](const Dialogs::TextRequest &) {
    ++texts;
    return std::optional<QString>(u"不要了"_qs);
  });
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->reprint_button, Qt::LeftButton);
  EXPECT_EQ(dialogs.texts().last(), Operators::refusal(Operators::Action::IssueCertificates));
  QTest::mouseClick(w->void_button, Qt::LeftButton);
  EXPECT_EQ(dialogs.texts().last(), Operators::refusal(Operators::Action::IssueCertificates));
  Dialogs::setTextAnswerer(nullptr);
  EXPECT_EQ(texts, 0); // refused before a reason is asked
  // One concatenated value checks both columns: not voided and no reprints.
  EXPECT_EQ(stored(u"TS2026-000001"_qs, u"作废 || '|' || 补发次数"_qs), u"0|0"_qs);
  // Shown again: the buttons are off and say why; finding still works.
  w->close();
  w->show();
  find(u"张三"_qs);
  EXPECT_EQ(w->result_grid->rowCount(), 2);
  for (QPushButton *b : {w->reprint_button, w->void_button}) {
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(b->toolTip(), Operators::refusal(Operators::Action::IssueCertificates));
  }
}

TEST_P(CertificateWindowTest, TheYearsRegisterIsListedAndExported) {
  {
    Connection c;
    db.open(c);
    // The certificate is voided through the library before the register page is opened, so the
    // listing already includes the void.
    Teaching::voidCertificate(c, u"TS2026-000002"_qs, u"姓名写错"_qs);
  }
  // Alt+2 switches to the register page.
  QTest::keyClick(w, Qt::Key_2, Qt::AltModifier);
  ASSERT_EQ(w->PageControl1->currentIndex(), int(Tzhengshuchaxun_form::RegisterPage));
  EXPECT_EQ(w->year_spin->value(), 2026);
  EXPECT_EQ(column(w->register_grid, 0), QStringList({u"TS2026-000001"_qs, u"TS2026-000002"_qs, u"TS2026-000003"_qs}));
  EXPECT_EQ(column(w->register_grid, 9), QStringList({u"有效"_qs, u"作废（姓名写错）"_qs, u"有效"_qs}));
  EXPECT_TRUE(w->summary_label->text().contains(u"共发证书 3 张，其中作废 1 张"_qs)) << w->summary_label->text().toStdString();
  w->year_spin->setFocus();
  // Down moves to 2025, which is empty; Up returns to 2026 for the exports.
  QTest::keyClick(w->year_spin, Qt::Key_Down);
  EXPECT_EQ(w->register_grid->rowCount(), 0);
  EXPECT_TRUE(w->summary_label->text().contains(u"2025 年没有发过证书"_qs));
  QTest::keyClick(w->year_spin, Qt::Key_Up);

  // To Excel, read back by openpyxl: numbers kept as text, days as dates.
  const QString xlsx = db.dir.filePath(u"登记簿.xlsx"_qs);
  seams.answers << xlsx;
  QTest::keyClick(w, Qt::Key_E, Qt::AltModifier);
  // The mnemonic's click comes after a short visible press, so the test waits for it.
  QTest::qWait(250);
  EXPECT_TRUE(seams.requests.last().directory.contains(u"证书登记簿2026"_qs));
  // Sheet 0, row 0 holds the headers, so grid row r is workbook row r+1. Number, name, 身份证号, class
  // and status must come back as the same text.
  const QJsonObject book = readBack(xlsx);
  EXPECT_EQ(cell(book, 0, 0, 3)[u"v"_qs].toString(), u"身份证号"_qs);
  for (int r = 0; r < 3; ++r) {
    for (int c : {0, 1, 3, 4, 9})
      EXPECT_EQ(cell(book, 0, r + 1, c)[u"v"_qs].toString(), w->register_grid->item(r, c)->text()) << r << "," << c;
  }
  // Only the date part is checked, because a stored date may come back with a time.
  EXPECT_TRUE(cell(book, 0, 1, 5)[u"v"_qs].toString().startsWith(u"2026-03-01"_qs)) << cell(book, 0, 1, 5)[u"v"_qs].toString().toStdString();
  // To CSV.
  const QString csv = db.dir.filePath(u"登记簿.csv"_qs);
  seams.answers << csv;
  QTest::mouseClick(w->csv_button, Qt::LeftButton);
  const QStringList lines = csvLines(csv);
  // One header line plus the three certificates.
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], u"证书号,姓名,性别,身份证号,班次,开班日期,结业日期,发证日期,发证人,状态"_qs);
  // 发证人 is not fixed by the test, so the line is checked on both sides of that field.
  EXPECT_TRUE(lines[2].startsWith(u"TS2026-000002,李四,女,11010119920202123X,会计班,2026-03-01,2026-06-30,2026-06-30,"_qs))
      << lines[2].toStdString();
  EXPECT_TRUE(lines[2].endsWith(u",作废（姓名写错）"_qs)) << lines[2].toStdString();
}

TEST_P(CertificateWindowTest, TabGoesRoundTheWindowOnce) {
  find(u"张三"_qs);
  w->find_edit->setFocus();
  // The Tab order starts at the search field and must visit these five widgets once before coming
  // back to it.
  expectOneRound(w, w->find_edit, {w->find_edit, w->find_button, w->reprint_button, w->void_button, w->result_grid});
}

// The suffixes File and Server identify each run's engine in the test names.
INSTANTIATE_TEST_SUITE_P(Engines, CertificateWindowTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return info.param == Engine::SQLite ? "File" : "Server"; });

} // namespace
