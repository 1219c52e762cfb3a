/*
 * Builds the two 成绩单 pages. The class page is a grid with one column per examined subject, each
 * student's counted result, and 平均分 and 及格率 rows beneath. The student page lists one student's
 * results in every class, found by the typed 编号. Each load builds a Teaching::ListSheet of
 * columns, rows and a summary, and hands it to setSheet for its page. refresh refills the class
 * list and reloads the class page, and reloads the student page only when a number is already
 * typed. A student lookup that fails throws EUserError instead of showing an empty sheet.
 */
#include "scoresheetform.h"

#include "data/connection.h"
#include "data/datamodule.h"
#include "platform/combobox.h"
#include "platform/guard.h"
#include "reports/exportmenu.h"
#include "teaching/classchoice.h"
#include "teaching/scores.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>

using Col = Teaching::ListSheet::Col;
using Teaching::Result;
using Teaching::SubjectResult;

namespace {
// The counted result as printed: a 补考 that counts is marked so.
QString countedText(const SubjectResult &r, int passMark) {
  // Gives empty text when counted() yields no result. The （补） mark needs three things: a make-up
  // that is set, a counted result equal to that make-up, and a first result that differs from it.
  // So a counted make-up that beat the first exam prints its text with （补）, while equal first and
  // make-up results print no mark.
  const Result c = r.counted(passMark);
  if (c.kind == Result::None)
    return {};
  return c.text() + (r.makeUp.kind != Result::None && c == r.makeUp && !(c == r.first) ? QStringLiteral("（补）") : QString());
}
// Gives empty text with no counted result, and 缺考 when the counted one is an absence. Otherwise
// passed() against the subject's pass mark chooses 合格/不合格 under PassFail grading and 及格/不及格 under
// any other grading.
QString outcomeText(const SubjectResult &r, const Teaching::Subject &s, Teaching::Grading g) {
  const Result c = r.counted(s.passMark);
  if (c.kind == Result::None)
    return {};
  if (c.kind == Result::Absent)
    return QStringLiteral("缺考");
  if (g == Teaching::Grading::PassFail)
    return r.passed(s.passMark) ? QStringLiteral("合格") : QStringLiteral("不合格");
  return r.passed(s.passMark) ? QStringLiteral("及格") : QStringLiteral("不及格");
}
} // namespace

Tchengjidan_form::Tchengjidan_form(QWidget *parent)
    : ListPagesForm(QStringLiteral("chengjidan_form"), QStringLiteral("成绩单"), parent) {
  // The lambda given with each page reloads that page's sheet.
  class_grid = addClassPage(class_combo, [this] { loadClass(); });
  class_grid->horizontalHeader()->setStretchLastSection(false); // a subject's results stay beside its title
  student_grid = addStudentPage(number_edit, QStringLiteral("编号(&H)"), [this] { loadStudent(); });
  addList(class_grid, QStringLiteral("班级成绩单"));
  addList(student_grid, QStringLiteral("学员成绩单"));
  finishPages();
}

void Tchengjidan_form::showClass(const QString &className) {
  showOnClass(class_combo, className, [this] { refresh(); });
}

void Tchengjidan_form::showEvent(QShowEvent *e) {
  ReportForm::showEvent(e);
  openedByMenu(e, class_combo, [this] { refresh(); });
}

void Tchengjidan_form::refresh() {
  // Without a data module or a live query connection nothing is read, and the pages keep what they
  // already show.
  if (!DM || !DM->queryConnection.connected())
    return;
  Teaching::setClasses(class_combo, Teaching::classNames(DM->queryConnection));
  loadClass();
  // The student page is reloaded only when a number was typed, and only through guarded, because
  // loadStudent throws EUserError for an empty or unknown number.
  if (!number_edit->text().trimmed().isEmpty())
    guarded(this, [this] { loadStudent(); });
}

void Tchengjidan_form::loadClass() {
  const QString klass = class_combo->currentText();
  // An empty class name (no classes exist) skips the query. The sheet is then empty but still gets
  // the two fixed columns and the 没有班次 summary.
  const Teaching::ScoreSheet sheet = klass.isEmpty() ? Teaching::ScoreSheet{} : Teaching::scoreSheet(DM->queryConnection, klass);
  QList<Col> cols{{QStringLiteral("编号"), 26, Export::Kind::CodeText}, {QStringLiteral("姓名"), 18}};
  for (const Teaching::Subject &s : sheet.subjects)
    cols << Col{s.name, std::max(16.0, 3.5 * s.name.size()), Export::Kind::Text, true};
  Teaching::ListSheet s(QStringLiteral("班级成绩单：%1").arg(klass),
                        QStringLiteral("计入第一次考试与补考中较好的一次，（补）为补考成绩"), cols);
  // More than five subject columns switch the printout to landscape.
  s.report.landscape = sheet.subjects.size() > 5;
  for (int r = 0; r < sheet.students.size(); ++r) {
    QVariantList v{sheet.students[r].number, sheet.students[r].name};
    // results is indexed [student][subject], in the same order as sheet.students and
    // sheet.subjects.
    for (int k = 0; k < sheet.subjects.size(); ++k)
      v << countedText(sheet.results[r][k], sheet.subjects[k].passMark);
    s.addRow(v);
  }
  // The 平均分 and 及格率 rows are added only when there are both students and subjects.
  if (!sheet.students.isEmpty() && !sheet.subjects.isEmpty()) {
    QVariantList mean{QString(), QStringLiteral("平均分")}, rate{QString(), QStringLiteral("及格率")};
    for (int k = 0; k < sheet.subjects.size(); ++k) {
      // If no student has a first result for a subject, its mean and rate cells stay empty. The
      // mean is printed only for Points grading.
      bool any = false;
      for (const QList<SubjectResult> &row : sheet.results)
        any = any || row[k].first.kind != Result::None;
      mean << (any && sheet.gradings[k] == Teaching::Grading::Points ? QString::number(sheet.mean(k), 'f', 1) : QString());
      // passRate is a fraction, so 0.75 prints as 75.0%.
      rate << (any ? QStringLiteral("%1%").arg(sheet.passRate(k) * 100, 0, 'f', 1) : QString());
    }
    // The bold indices are taken before the two rows are added, so they point at the mean and rate
    // rows. With three students they are 3 and 4.
    s.report.bold << int(s.report.rows.size()) << int(s.report.rows.size()) + 1;
    s.addRow(mean);
    s.addRow(rate);
  }
  s.summary = klass.isEmpty()          ? QStringLiteral("没有班次：请先在开班计划中建立班次。")
              : sheet.subjects.isEmpty() ? QStringLiteral("班次“%1”没有要考试的科目。").arg(klass)
                                         : QStringLiteral("%1：%2名学员，%3门考试科目").arg(klass).arg(sheet.students.size()).arg(sheet.subjects.size());
  s.file = QStringLiteral("班级成绩单") + klass;
  setSheet(ClassPage, std::move(s));
}

void Tchengjidan_form::loadStudent() {
  const QString number = number_edit->text().trimmed();
  if (number.isEmpty())
    throw EUserError(QStringLiteral("请输入学员的编号。"));
  Statement who(DM->queryConnection, QStringLiteral("SELECT 姓名 FROM %1 WHERE 编号 = ?").arg(DM->queryConnection.baseTable(QStringLiteral("学员基本信息"))));
  who.bind(1, number);
  // An unknown number throws before any scores are read. The typed text is not cleared.
  if (!who.step())
    throw EUserError(QStringLiteral("没有编号为“%1”的学员，请核对后再输入。").arg(number));
  const QString name = who.column(0).toString();
  const QList<Teaching::StudentScore> list = Teaching::studentScores(DM->queryConnection, number);
  Teaching::ListSheet s(QStringLiteral("学员成绩单：%1（%2）").arg(name, number), QString(),
                        {{QStringLiteral("班次"), 34},
                         {QStringLiteral("科目"), 30},
                         {QStringLiteral("课时"), 12, Export::Kind::Integer},
                         {QStringLiteral("成绩"), 16, Export::Kind::Text, true},
                         {QStringLiteral("补考"), 16, Export::Kind::Text, true},
                         {QStringLiteral("计入"), 16, Export::Kind::Text, true},
                         {QStringLiteral("结果"), 16}});
  int passed = 0;
  for (const Teaching::StudentScore &x : list) {
    s.addRow({x.className, x.subject.name, x.subject.hours, x.result.first.text(), x.result.makeUp.text(),
              x.result.counted(x.subject.passMark).text(), outcomeText(x.result, x.subject, x.grading)});
    // passed() is a bool added as 0 or 1, so this counts the passed subjects for the summary.
    passed += x.result.passed(x.subject.passMark);
  }
  s.summary = list.isEmpty() ? QStringLiteral("%1（%2）还没有要考试的科目。").arg(name, number)
                             : QStringLiteral("%1（%2）：%3门科目，及格 %4 门").arg(name, number).arg(list.size()).arg(passed);
  s.file = QStringLiteral("学员成绩单") + number;
  setSheet(StudentPage, std::move(s));
  // The student page is brought to the front once its sheet is set.
  PageControl1->setCurrentIndex(StudentPage);
}
