// The exam windows on the file and on a server, used from the keyboard:
// 成绩录入 (a score typed and Enter, what cannot be one refused in place,
// 补考 to the right, 缺考 and 合格 by their keys, a role that may not type),
// 成绩单 (counted results, 平均分 and 及格率 against SQL, the export read
// back), 结业审核 (each verdict in words, the 可结业 ones chosen and given
// numbered certificates, a reprint) and the rules' windows.
#include "app/mainwindow.h"
#include "app/schoolinfoform.h"
#include "app/startup.h"
#include "data/audit.h"
#include "data/datamodule.h"
#include "data/payments.h"
#include "reports/workbook.h"
#include "teaching/certificateprint.h"
#include "teaching/certificates.h"
#include "teaching/completionform.h"
#include "teaching/lessons.h"
#include "teaching/scoreform.h"
#include "teaching/scores.h"
#include "teaching/scoresheetform.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Teaching::Mark;

const QString kClass = u"会计班"_qs;

class ExamWindowTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,结束日期,培训费,资料费,总人数) VALUES"
            "('会计班','2026-03-01','2026-06-30',1000,0,30),('电脑班','2026-03-01','2026-06-30',800,0,30);"
            "INSERT INTO 学员基本信息(姓名,性别,编号,参加班次,身份证号) VALUES"
            "('张三','男','20260301001','会计班','110101199001011234'),('李四','女','20260301002','会计班',NULL),"
            "('王五','男','20260301003','会计班',NULL),('赵六','女','20260301004','会计班',NULL),"
            "('孙七','男','20260301005','会计班',NULL),('周八','男','20260301006','电脑班',NULL)"_qs);
    Connection c;
    db.open(c);
    Teaching::setSubjects(c, kClass,
                          {{u"会计基础"_qs, 40, {}, true, 60}, {u"职业道德"_qs, 8, {}, true, 60, true}, {u"上机"_qs, 20, {}, false, 60}});
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    form = program->form1.get();
    form->show();
  }
  void TearDown() override {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w != form && w->isVisible())
        w->close();
    Operators::setCurrent(std::nullopt);
  }
  // Keys as a person presses them: to whatever has the focus.
  static void type(const QString &text) {
    for (QChar ch : text)
      QTest::keyClicks(QApplication::focusWidget(), QString(ch));
  }
  static void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), m);
    if (m & Qt::AltModifier)
      QTest::qWait(250); // a button's key clicks it as the pointer would, a moment later
  }
  Tchengjiluru_form *openScores() {
    form->findChild<QAction *>(u"N44"_qs)->trigger(); // 业务操作 → 成绩录入
    auto *w = form->findChild<Tchengjiluru_form *>();
    EXPECT_TRUE(w && w->isVisible());
    QApplication::setActiveWindow(w);
    return w;
  }
  QStringList scores() const {
    return db.list(u"SELECT 编号 || ':' || 科目 || ':' || 补考 || ':' || 成绩 FROM 成绩 ORDER BY 编号, 科目, 补考"_qs);
  }
  static QStringList column(QTableWidget *t, int c) {
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
      out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
  }
  // Four lessons, each student's marks (d 到, a 缺勤), results typed by the
  // library and 培训费 paid, for the verdicts.
  void fillClass() {
    Connection c;
    db.open(c);
    QList<Teaching::Lesson> l;
    for (int day : {3, 5, 10, 12}) {
      Teaching::Lesson lesson;
      lesson.className = kClass;
      lesson.day = QDate(2026, 3, day);
      lesson.start = QTime(19, 0);
      lesson.end = QTime(21, 0);
      l << lesson;
    }
    Teaching::addLessons(c, l);
    struct Student {
      const char16_t *number;
      const char *marks;
      const char16_t *accounting, *makeUp, *ethics;
      int paid;
    };
    const Student table[] = {
        {u"20260301001", "dddd", u"90", nullptr, u"合格", 1000}, {u"20260301002", "ddda", u"75", nullptr, u"合格", 1000},
        {u"20260301003", "dddd", u"58", nullptr, u"合格", 1000}, {u"20260301004", "dddd", u"50", u"61", u"合格", 800},
        {u"20260301005", "dddd", u"88", nullptr, u"合格", 1000},
    };
    for (const Student &s : table) {
      const QString n = QString::fromUtf16(s.number);
      for (int i = 0; i < 4; ++i)
        Teaching::mark(c, l[i].number, n, s.marks[i] == 'd' ? Mark::Present : Mark::Absent, {}, Mark::None);
      const auto put = [&](const QString &subject, const char16_t *typed, bool makeUp, Teaching::Grading g) {
        Teaching::setResult(c, kClass, subject, n, makeUp, *Teaching::parseResult(QString::fromUtf16(typed), g, nullptr));
      };
      put(u"会计基础"_qs, s.accounting, false, Teaching::Grading::Points);
      if (s.makeUp)
        put(u"会计基础"_qs, s.makeUp, true, Teaching::Grading::Points);
      put(u"职业道德"_qs, s.ethics, false, Teaching::Grading::PassFail);
      payTuition(c, n, s.paid);
    }
    Teaching::setCompletionRules(c, kClass, {80, true, true});
  }

  TempDb db{GetParam()};
  FixedClock clock{QDateTime(QDate(2026, 6, 20), QTime(9, 0))};
  DialogScript dialogs;
  WindowSeams seams;
  std::unique_ptr<Program> program;
  TForm1 *form = nullptr;
};

TEST_P(ExamWindowTest, ScoresAreTypedByKeysWithMakeUpAndAbsenceAndRefusedInPlace) {
  Operators::setCurrent(Operators::Operator{u"qt"_qs, u"小张"_qs, Operators::Role::Desk, false, 0, {}});
  Tchengjiluru_form *w = openScores();
  EXPECT_EQ(w->className(), kClass);
  EXPECT_EQ(w->subject(), u"会计基础"_qs); // 上机 has no exam: not offered
  EXPECT_EQ(w->subject_combo->count(), 2);
  EXPECT_EQ(w->grading_label->text(), u"百分制，60 分及格"_qs);
  ASSERT_EQ(QApplication::focusWidget(), w->score_grid);
  EXPECT_EQ(w->score_grid->currentRow(), 0);
  EXPECT_EQ(w->score_grid->currentColumn(), int(Tchengjiluru_form::First));

  // A score and Enter: stored, and the next student.
  type(u"85.5"_qs);
  key(Qt::Key_Return);
  EXPECT_EQ(scores(), QStringList({u"20260301001:会计基础:0:85.5"_qs}));
  EXPECT_EQ(w->score_grid->currentRow(), 1);
  EXPECT_EQ(QApplication::focusWidget(), w->score_grid);
  // What cannot be a score stays typed in its cell, the reason said, nothing stored.
  for (const QString bad : {u"abc"_qs, u"101"_qs, u"85.55"_qs, u"-3"_qs}) {
    type(bad);
    key(Qt::Key_Return);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_TRUE(editor) << bad.toStdString();
    EXPECT_EQ(editor->text(), bad);
    EXPECT_TRUE(w->status_label->text().contains(u"0 到 100"_qs)) << w->status_label->text().toStdString();
    EXPECT_EQ(scores().size(), 1);
    key(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), w->score_grid);
    EXPECT_EQ(w->score_grid->item(1, Tchengjiluru_form::First)->text(), QString());
  }
  // 58 for the same student, and 缺考 by its key.
  type(u"58"_qs);
  key(Qt::Key_Return);
  key(Qt::Key_Q, Qt::AltModifier);
  EXPECT_EQ(w->score_grid->item(2, Tchengjiluru_form::First)->text(), u"缺考"_qs);
  EXPECT_EQ(w->score_grid->currentRow(), 3);
  // A 补考 beside 58: the better counts. One without a first try is refused.
  w->score_grid->setFocus();
  key(Qt::Key_Up);
  key(Qt::Key_Up);
  key(Qt::Key_Right);
  ASSERT_EQ(w->score_grid->currentColumn(), int(Tchengjiluru_form::MakeUp));
  type(u"72"_qs);
  key(Qt::Key_Return);
  EXPECT_EQ(w->score_grid->item(1, Tchengjiluru_form::Counted)->text(), u"72"_qs);
  EXPECT_EQ(w->score_grid->item(1, Tchengjiluru_form::Outcome)->text(), u"及格"_qs);
  w->score_grid->setCurrentCell(4, Tchengjiluru_form::MakeUp);
  type(u"70"_qs);
  key(Qt::Key_Return);
  EXPECT_TRUE(w->status_label->text().contains(u"不能记补考"_qs)) << w->status_label->text().toStdString();
  key(Qt::Key_Escape);
  EXPECT_EQ(scores(), QStringList({u"20260301001:会计基础:0:85.5"_qs, u"20260301002:会计基础:0:58"_qs,
                                   u"20260301002:会计基础:1:72"_qs, u"20260301003:会计基础:0:缺考"_qs}));
  EXPECT_TRUE(w->summary_label->text().contains(u"已记 3 人"_qs)) << w->summary_label->text().toStdString();
  EXPECT_TRUE(w->summary_label->text().contains(u"平均分 78.8"_qs)) << w->summary_label->text().toStdString();

  // The 合格制 subject, chosen by key: 合格 and 不合格 by their keys; a score refused.
  w->subject_combo->setFocus();
  key(Qt::Key_Down);
  ASSERT_EQ(w->subject(), u"职业道德"_qs);
  EXPECT_EQ(w->grading_label->text(), u"合格制"_qs);
  EXPECT_TRUE(w->pass_button->isVisible());
  w->score_grid->setFocus();
  w->score_grid->setCurrentCell(0, Tchengjiluru_form::First);
  key(Qt::Key_H, Qt::AltModifier);
  key(Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), w->score_grid);
  type(u"80"_qs);
  key(Qt::Key_Return);
  EXPECT_TRUE(w->status_label->text().contains(u"合格"_qs));
  key(Qt::Key_Escape);
  EXPECT_EQ(column(w->score_grid, Tchengjiluru_form::First).mid(0, 3), QStringList({u"合格"_qs, u"不合格"_qs, QString()}));

  // Delete clears a result once confirmed (Cancel keeps it).
  w->score_grid->setCurrentCell(1, Tchengjiluru_form::First);
  dialogs.answer(Dialogs::Cancel);
  key(Qt::Key_Delete);
  EXPECT_EQ(w->score_grid->item(1, Tchengjiluru_form::First)->text(), u"不合格"_qs);
  dialogs.answer(Dialogs::Ok);
  key(Qt::Key_Delete);
  EXPECT_EQ(w->score_grid->item(1, Tchengjiluru_form::First)->text(), QString());
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 成绩 WHERE 科目='职业道德'"_qs).toInt(), 1);

  // Each change is in the record under the student's number.
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM %1 WHERE 表名='成绩'"_qs.arg(db.table(u"操作日志"_qs))).toInt(), 7);

  // Tab goes round the window and out of the grid, never looping in it.
  w->class_combo->setFocus();
  QStringList round;
  for (int i = 0; i < 9; ++i) {
    round << QApplication::focusWidget()->objectName();
    key(Qt::Key_Tab);
  }
  EXPECT_EQ(round, QStringList({u"class_combo"_qs, u"subject_combo"_qs, u"score_grid"_qs, u"absent_button"_qs, u"pass_button"_qs,
                                u"fail_button"_qs, u"clear_button"_qs, u"sheet_button"_qs, u"close_button"_qs}));
  EXPECT_EQ(QApplication::focusWidget(), w->class_combo);
}

// 财务 reads the scores: nothing typed is stored, and the window says why.
TEST_P(ExamWindowTest, ARoleThatMayNotTypeScoresReadsThem) {
  fillClass();
  Operators::setCurrent(Operators::Operator{u"cw"_qs, u"钱会计"_qs, Operators::Role::Finance, false, 0, {}});
  Tchengjiluru_form *w = openScores();
  const QStringList before = scores();
  EXPECT_EQ(column(w->score_grid, Tchengjiluru_form::First), QStringList({u"90"_qs, u"75"_qs, u"58"_qs, u"50"_qs, u"88"_qs}));
  type(u"99"_qs);
  key(Qt::Key_Return);
  key(Qt::Key_Q, Qt::AltModifier);
  key(Qt::Key_Delete);
  EXPECT_EQ(scores(), before);
  EXPECT_FALSE(w->absent_button->isEnabled());
  EXPECT_EQ(w->status_label->text(), Operators::refusal(Operators::Action::EnterScores));
  EXPECT_TRUE(dialogs.asked().empty());
}

TEST_P(ExamWindowTest, TheScoreSheetShowsCountedResultsWithMeanAndPassRateAndExportsThem) {
  fillClass();
  form->findChild<QAction *>(u"N47"_qs)->trigger(); // 报表统计 → 成绩单
  auto *w = form->findChild<Tchengjidan_form *>();
  ASSERT_TRUE(w && w->isVisible());
  QApplication::setActiveWindow(w);
  ASSERT_EQ(w->class_combo->currentText(), kClass);
  w->class_combo->setFocus();
  expectOneRound(w, w->class_combo, {w->class_combo, w->class_grid, w->preview_button, w->pdf_button});
  const QList<QStringList> rows = w->sheet(Tchengjidan_form::ClassPage).report.rows;
  ASSERT_EQ(rows.size(), 7);
  EXPECT_EQ(rows[3], QStringList({u"20260301004"_qs, u"赵六"_qs, u"61（补）"_qs, u"合格"_qs}));
  // 平均分 over the counted scores, 及格率 over those with a result: from SQL.
  const double mean = db.scalar(u"SELECT avg(CASE WHEN b.成绩 IS NOT NULL AND CAST(b.成绩 AS REAL) > CAST(a.成绩 AS REAL) "
                                "THEN CAST(b.成绩 AS REAL) ELSE CAST(a.成绩 AS REAL) END) FROM 成绩 a LEFT JOIN 成绩 b ON "
                                "b.编号=a.编号 AND b.科目=a.科目 AND b.补考=1 WHERE a.补考=0 AND a.科目='会计基础'"_qs)
                          .toDouble();
  EXPECT_EQ(rows[5], QStringList({QString(), u"平均分"_qs, QString::number(mean, 'f', 1), QString()}));
  EXPECT_EQ(rows[6], QStringList({QString(), u"及格率"_qs, u"80.0%"_qs, u"100.0%"_qs}));
  // Exported to CSV as shown.
  const QString csv = db.dir.filePath(u"成绩单.csv"_qs);
  seams.answers << csv;
  QTest::mouseClick(w->csv_button, Qt::LeftButton);
  const QStringList lines = csvLines(csv);
  ASSERT_EQ(lines.size(), 8);
  EXPECT_EQ(lines[0], u"编号,姓名,会计基础,职业道德"_qs);
  EXPECT_EQ(lines[4], u"20260301004,赵六,61（补）,合格"_qs);
  // A student's results, by the number typed; a number nobody has refused, kept typed.
  QTest::keyClick(w, Qt::Key_2, Qt::AltModifier);
  w->number_edit->setFocus();
  type(u"20260301004"_qs);
  key(Qt::Key_Return);
  EXPECT_EQ(w->sheet(Tchengjidan_form::StudentPage).report.rows,
            QList<QStringList>({{kClass, u"会计基础"_qs, u"40"_qs, u"50"_qs, u"61"_qs, u"61"_qs, u"及格"_qs},
                                {kClass, u"职业道德"_qs, u"8"_qs, u"合格"_qs, QString(), u"合格"_qs, u"合格"_qs}}));
  w->number_edit->selectAll();
  type(u"999"_qs);
  key(Qt::Key_Return);
  EXPECT_TRUE(dialogs.texts().last().contains(u"没有编号为“999”的学员"_qs));
  EXPECT_EQ(w->number_edit->text(), u"999"_qs);
}

TEST_P(ExamWindowTest, CompletionSaysWhyNotAndGivesNumberedCertificatesToTheChosen) {
  fillClass();
  {
    Connection c;
    db.open(c);
    Teaching::setCertificatePrefix(c, u"TS"_qs);
  }
  form->findChild<QAction *>(u"N45"_qs)->trigger(); // 业务操作 → 结业审核
  auto *w = form->findChild<Tjieyeshenhe_form *>();
  ASSERT_TRUE(w && w->isVisible());
  QApplication::setActiveWindow(w);
  QList<Teaching::Certificate> printed;
  w->printCertificates = [&](const QList<Teaching::Certificate> &l) { printed << l; };
  EXPECT_EQ(w->rules_label->text(), u"本班要求：出勤率不低于 80%；考试科目全部及格；培训费、资料费结清"_qs);
  w->class_combo->setFocus();
  expectOneRound(w, w->class_combo,
                 {w->class_combo, w->rules_button, w->verdict_grid, w->select_button, w->issue_button, w->preview_button});
  EXPECT_EQ(column(w->verdict_grid, Tjieyeshenhe_form::Verdict),
            QStringList({u"可结业"_qs, u"出勤率 75%（缺勤 1 次）"_qs, u"会计基础 58 分"_qs, u"欠培训费 200.00 元"_qs, u"可结业"_qs}));
  // Only 可结业 students can be chosen: Space on 李四 ticks nothing; 全选可结业 ticks two.
  w->verdict_grid->setFocus();
  w->verdict_grid->setCurrentCell(1, Tjieyeshenhe_form::Chosen);
  key(Qt::Key_Space);
  EXPECT_TRUE(w->chosen().isEmpty());
  w->verdict_grid->setCurrentCell(0, Tjieyeshenhe_form::Chosen);
  key(Qt::Key_Space);
  EXPECT_EQ(w->chosen(), QStringList({u"20260301001"_qs}));
  key(Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(w->chosen(), QStringList({u"20260301001"_qs, u"20260301005"_qs}));
  // Given once confirmed, numbered in order, and printed.
  dialogs.answer(Dialogs::Ok);
  key(Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(db.list(u"SELECT 证书号 || ':' || 编号 || ':' || 发证日期 FROM 证书 ORDER BY 证书号"_qs),
            QStringList({u"TS2026-000001:20260301001:2026-06-20"_qs, u"TS2026-000002:20260301005:2026-06-20"_qs}));
  ASSERT_EQ(printed.size(), 2);
  EXPECT_EQ(printed[0].idNumber, u"110101199001011234"_qs);
  EXPECT_EQ(column(w->verdict_grid, Tjieyeshenhe_form::Held)[0], u"TS2026-000001 有效"_qs);
  EXPECT_TRUE(w->chosen().isEmpty());
  // A student holding one is not chosen again; a reprint keeps the number.
  key(Qt::Key_A, Qt::AltModifier);
  EXPECT_TRUE(w->chosen().isEmpty());
  w->verdict_grid->setCurrentCell(0, Tjieyeshenhe_form::Name);
  dialogs.answer(Dialogs::Ok);
  key(Qt::Key_R, Qt::AltModifier);
  ASSERT_EQ(printed.size(), 3);
  EXPECT_EQ(printed[2].number, u"TS2026-000001"_qs);
  EXPECT_EQ(printed[2].reprints, 1);
  EXPECT_EQ(column(w->verdict_grid, Tjieyeshenhe_form::Held)[0], u"TS2026-000001 有效（补发 1 次）"_qs);
  // The 结业要求 changed for the class: without the fee rule 赵六 completes.
  Tjieyeguize_form rules(kClass, w);
  rules.load();
  rules.show();
  QApplication::setActiveWindow(&rules);
  rules.default_check->setFocus();
  expectOneRound(&rules, rules.default_check,
                 {rules.default_check, rules.attendance_spin, rules.pass_check, rules.paid_check, rules.save_button,
                  rules.cancel_button});
  EXPECT_FALSE(rules.default_check->isChecked());
  EXPECT_EQ(rules.attendance_spin->value(), 80);
  rules.paid_check->setChecked(false);
  rules.saveClick();
  w->load();
  EXPECT_EQ(column(w->verdict_grid, Tjieyeshenhe_form::Verdict)[3], u"可结业"_qs);
  // 前台 reads the list and gives nothing.
  Operators::setCurrent(Operators::Operator{u"qt"_qs, u"小张"_qs, Operators::Role::Desk, false, 0, {}});
  w->load();
  EXPECT_FALSE(w->issue_button->isEnabled());
  EXPECT_FALSE(w->reprint_button->isEnabled());
  EXPECT_EQ(w->issue_button->toolTip(), Operators::refusal(Operators::Action::IssueCertificates));
}

// The school's defaults, which a class without rules of its own follows, and
// a class put back on them; the certificates' prefix in 学校信息.
TEST_P(ExamWindowTest, TheSchoolsDefaultsAndPrefixAreSetInTheirWindows) {
  {
    Tjieyeguize_form school(QString(), form);
    school.load();
    EXPECT_FALSE(school.default_check->isVisibleTo(&school));
    EXPECT_EQ(school.attendance_spin->value(), 80);
    school.attendance_spin->setValue(70);
    school.paid_check->setChecked(true);
    // The certificates' paper: A4 across unless set; a size of its own by key.
    school.show();
    QApplication::setActiveWindow(&school);
    school.attendance_spin->setFocus();
    expectOneRound(&school, school.attendance_spin,
                   {school.attendance_spin, school.pass_check, school.paid_check, school.paper_combo, school.save_button});
    EXPECT_EQ(school.paper_combo->currentIndex(), 0);
    EXPECT_FALSE(school.width_spin->isEnabled());
    school.paper_combo->setCurrentIndex(2);
    ASSERT_TRUE(school.width_spin->isEnabled());
    school.width_spin->setValue(260);
    school.height_spin->setValue(185);
    school.saveClick();
  }
  Connection c;
  db.open(c);
  EXPECT_EQ(Teaching::certificatePaper(c).widthMm, 260);
  EXPECT_EQ(Teaching::certificatePaper(c).heightMm, 185);
  EXPECT_EQ(db.scalar(u"SELECT 修改后 FROM %1 WHERE 操作='证书纸张'"_qs.arg(db.table(u"操作日志"_qs))).toString(),
            u"297.0 × 210.0 毫米 → 260.0 × 185.0 毫米"_qs);
  EXPECT_EQ(Teaching::completionRules(c, kClass).attendance, 70);
  EXPECT_TRUE(Teaching::completionRules(c, kClass).paidUp);
  Teaching::setCompletionRules(c, kClass, {90, false, false});
  {
    Tjieyeguize_form rules(kClass, form);
    rules.load();
    EXPECT_EQ(rules.attendance_spin->value(), 90);
    rules.default_check->setChecked(true);
    EXPECT_EQ(rules.attendance_spin->value(), 70);
    EXPECT_FALSE(rules.attendance_spin->isEnabled());
    rules.saveClick();
  }
  EXPECT_FALSE(Teaching::hasOwnCompletionRules(c, kClass));
  EXPECT_EQ(Teaching::completionRules(c, kClass).attendance, 70);

  form->findChild<QAction *>(u"N35"_qs)->trigger(); // 系统设置 → 学校信息
  auto *info = form->findChild<Txuexiaoxinxi_form *>();
  ASSERT_TRUE(info && info->isVisible());
  QApplication::setActiveWindow(info);
  info->prefix_edit->setFocus();
  type(u"ts-26"_qs); // the dash is not taken
  EXPECT_EQ(info->prefix_edit->text(), u"ts26"_qs);
  key(Qt::Key_Return);
  EXPECT_EQ(Teaching::certificatePrefix(c), u"TS26"_qs);
  EXPECT_EQ(db.scalar(u"SELECT 修改后 FROM %1 WHERE 操作='证书编号前缀'"_qs.arg(db.table(u"操作日志"_qs))).toString(),
            u"（无） → TS26"_qs);
}

INSTANTIATE_TEST_SUITE_P(Engines, ExamWindowTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return info.param == Engine::SQLite ? "File" : "Server"; });

} // namespace
