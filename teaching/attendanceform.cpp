/*
 * Builds the 出勤统计 window's three pages and fills each one by reading through the Teaching helpers
 * on the query connection, turning the result into a ListSheet and handing it to setSheet under
 * its Page index. refresh reads the class names again into both class boxes and then reloads every
 * page. The class page and the absence page also reload whenever their own inputs change. The
 * student page reloads only from its number box, the 查看 button, showStudent, a refresh with a
 * number typed, or an opening from the menu. loadStudent refuses a missing or unknown number with
 * EUserError, so each caller either wraps it in guarded or lets the error pass up.
 */
#include "attendanceform.h"

#include "data/connection.h"
#include "data/datamodule.h"
#include "platform/combobox.h"
#include "platform/guard.h"
#include "reports/exportmenu.h"
#include "teaching/classchoice.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

// The first form constructed claims this pointer, and the destructor clears it only while it still
// points at that form, so a later instance never replaces or erases it.
Tchuqintongji_form *chuqintongji_form = nullptr;

using Teaching::Mark;
using Teaching::Rate;

namespace {
// Sits at index 0 of the absence page's class box, and loadAbsences reads index 0 as "no class
// filter", so this text is never sent as a class name.
const QString kAllClasses = QStringLiteral("（全部班次）");

// rate() is a fraction: 0.8 prints as "80.0%". The cell stays blank while nothing is marked,
// instead of showing 0%.
QString rateText(const Rate &r) {
  return r.marked() ? QStringLiteral("%1%").arg(r.rate() * 100, 0, 'f', 1) : QString();
}

// "到 3，迟到 1，请假 0，缺勤 1；出勤率 80.0%" ("—" when nothing is marked).
QString countsText(const Rate &r) {
  return QStringLiteral("到 %1，迟到 %2，请假 %3，缺勤 %4；出勤率 %5")
      .arg(r.present)
      .arg(r.late)
      .arg(r.leave)
      .arg(r.absent)
      .arg(r.marked() ? rateText(r) : QStringLiteral("—"));
}

QString hhmm(const QTime &t) { return t.toString(u"HH:mm"); }

using Col = Teaching::ListSheet::Col;
} // namespace

Tchuqintongji_form::Tchuqintongji_form(QWidget *parent)
    : ListPagesForm(QStringLiteral("chuqintongji_form"), QStringLiteral("出勤统计"), parent) {
  if (!chuqintongji_form)
    chuqintongji_form = this;
  class_grid = addClassPage(class_combo, [this] { loadClass(); });
  student_grid = addStudentPage(number_edit, QStringLiteral("编号(&N)"), [this] { loadStudent(); }, [this](QWidget *page) {
    // onClick below uses find_button, so it depends on addStudentPage having already run this
    // callback.
    find_button = pushButton(page, "find_button", QStringLiteral("查看(&K)"), {228, 7, 72, 26});
  });
  onClick(find_button, this, [this] { loadStudent(); });

  QWidget *absentPage = addPage(PageControl1, QStringLiteral("连续缺勤(&3)"));
  run_spin = new QSpinBox(absentPage);
  run_spin->setObjectName(QStringLiteral("run_spin"));
  // With the default of 3, a student is listed after three or more absences in a row; the
  // threshold can go from 1 to 99.
  run_spin->setRange(1, 99);
  run_spin->setValue(3);
  run_spin->setSuffix(QStringLiteral(" 次及以上"));
  run_spin->setGeometry(100, 8, 110, 24);
  addCaption(absentPage, QStringLiteral("连续缺勤(&N)"), run_spin, 8, 90);
  absent_class_combo = new ComboBox(absentPage);
  absent_class_combo->setObjectName(QStringLiteral("absent_class_combo"));
  absent_class_combo->setGeometry(282, 8, 220, 24);
  addCaption(absentPage, QStringLiteral("班次(&B)"), absent_class_combo, 226, 52);
  absent_grid = addPageList(absentPage, "absent_grid");
  // Changing the threshold or the class filter reloads the list at once, and guarded keeps any
  // failure inside this form.
  connect(run_spin, &QSpinBox::valueChanged, this, [this] { guarded(this, [this] { loadAbsences(); }); });
  connect(absent_class_combo, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { loadAbsences(); }); });

  addList(class_grid, QStringLiteral("班级出勤表"));
  addList(student_grid, QStringLiteral("学员出勤"));
  addList(absent_grid, QStringLiteral("连续缺勤"));
  finishPages();
}

Tchuqintongji_form::~Tchuqintongji_form() {
  if (chuqintongji_form == this)
    chuqintongji_form = nullptr;
}

void Tchuqintongji_form::showClass(const QString &className) {
  showOnClass(class_combo, className, [this] { refresh(); });
}

// The opened-on flag is set only for the length of this modal showing. The page is filled before
// showModal, and because loadStudent is not guarded here, an unknown number throws to the caller
// before the window appears.
void Tchuqintongji_form::showStudent(const QString &number) {
  setOpenedOn(true);
  refresh();
  number_edit->setText(number);
  loadStudent();
  PageControl1->setCurrentIndex(StudentPage);
  showModal();
  setOpenedOn(false);
}

void Tchuqintongji_form::showEvent(QShowEvent *e) {
  ReportForm::showEvent(e);
  // From the menu: the current class plan, and the current student.
  if (!openedByMenu(e, class_combo, [this] { refresh(); }))
    return;
  guarded(this, [this] {
    TableDataSet &students = *DM->stuinf_table;
    // The current row of the student table fills the box only when it is empty, so a number the
    // user typed earlier is kept.
    if (number_edit->text().trimmed().isEmpty() && students.active() && !students.isEmpty()) {
      number_edit->setText(students.asString(QStringLiteral("编号")));
      loadStudent();
    }
  });
}

void Tchuqintongji_form::refresh() {
  // Without a connection nothing is read, and every page keeps what it last showed.
  if (!DM || !DM->queryConnection.connected())
    return;
  const QStringList names = Teaching::classNames(DM->queryConnection);
  Teaching::setClasses(class_combo, names);
  Teaching::setClasses(absent_class_combo, names, {kAllClasses});
  loadClass();
  loadAbsences();
  if (!number_edit->text().trimmed().isEmpty())
    guarded(this, [this] { loadStudent(); }); // a student gone since is told, the rest still shown
}

void Tchuqintongji_form::loadClass() {
  const QString klass = class_combo->currentText();
  // When there is no class at all, the name is empty and no query is made; the empty sheet's
  // summary then points the user to 开班计划.
  const Teaching::ClassSheet cs = klass.isEmpty() ? Teaching::ClassSheet{} : Teaching::classSheet(DM->queryConnection, klass);
  QList<Col> cols{{QStringLiteral("编号"), 26, Export::Kind::CodeText}, {QStringLiteral("姓名"), 16}};
  // A lesson's column is headed by its day; two on one day are told apart by the time.
  for (int i = 0; i < cs.lessons.size(); ++i) {
    const Teaching::Lesson &l = cs.lessons[i];
    // Only neighbouring lessons are compared, so this depends on cs.lessons being in date order.
    // For example, lessons at 09:00 and 14:00 on 03-05 are headed "03-05 09:00" and "03-05 14:00"
    // with width 14, while a lone lesson on 03-06 is headed "03-06" with width 10.
    const bool sameDay = (i > 0 && cs.lessons[i - 1].day == l.day) ||
                         (i + 1 < cs.lessons.size() && cs.lessons[i + 1].day == l.day);
    cols << Col{l.day.toString(u"MM-dd") + (sameDay ? u' ' + hhmm(l.start) : QString()), sameDay ? 14.0 : 10.0};
  }
  for (const QString &t : {QStringLiteral("到"), QStringLiteral("迟到"), QStringLiteral("请假"), QStringLiteral("缺勤")})
    cols << Col{t, 9, Export::Kind::Integer};
  cols << Col{QStringLiteral("出勤率"), 14, Export::Kind::Text, true};
  Sheet s(QStringLiteral("班级出勤表：%1").arg(klass),
                    cs.lessons.isEmpty() ? QStringLiteral("这个班次还没有课")
                                         : QStringLiteral("%1 至 %2，共%3节课")
                                               .arg(cs.lessons.first().day.toString(u"yyyy-MM-dd"),
                                                    cs.lessons.last().day.toString(u"yyyy-MM-dd"))
                                               .arg(cs.lessons.size()),
                    cols);
  s.report.landscape = true;
  // A class with more than 12 lesson columns is printed dense.
  s.report.dense = cs.lessons.size() > 12;
  Rate all;
  for (int r = 0; r < cs.students.size(); ++r) {
    QVariantList v{cs.students[r].number, cs.students[r].name};
    // cs.marks[r] and cs.rates[r] share row r with cs.students. The marks follow the order of
    // cs.lessons, so each mark falls under its own date column.
    for (Mark m : cs.marks[r])
      v << Teaching::markText(m);
    const Rate &rate = cs.rates[r];
    v << rate.present << rate.late << rate.leave << rate.absent << rateText(rate);
    s.addRow(v);
    // These counts are summed across all students to give the class line in the summary.
    all.present += rate.present;
    all.late += rate.late;
    all.leave += rate.leave;
    all.absent += rate.absent;
  }
  s.summary = klass.isEmpty() ? QStringLiteral("没有班次：请先在开班计划中建立班次。")
                              : QStringLiteral("%1：%2名学员，%3节课；%4")
                                    .arg(klass)
                                    .arg(cs.students.size())
                                    .arg(cs.lessons.size())
                                    .arg(countsText(all));
  s.file = QStringLiteral("班级出勤表") + klass;
  setSheet(ClassPage, std::move(s));
}

void Tchuqintongji_form::loadStudent() {
  const QString number = number_edit->text().trimmed();
  if (number.isEmpty())
    throw EUserError(QStringLiteral("请输入学员的编号。"));
  // Name and class are looked up first, so an unknown number is refused before any lessons are
  // read and the page keeps its previous sheet.
  Statement who(DM->queryConnection, QStringLiteral("SELECT 姓名, 参加班次 FROM 学员基本信息 WHERE 编号 = ?"));
  who.bind(1, number);
  if (!who.step())
    throw EUserError(QStringLiteral("没有编号为“%1”的学员，请核对后再输入。").arg(number));
  const QString name = who.column(0).toString(), klass = who.column(1).toString();
  const QList<Teaching::StudentLesson> lessons = Teaching::studentLessons(DM->queryConnection, number);
  Sheet s(QStringLiteral("学员出勤记录：%1（%2）").arg(name, number), QStringLiteral("班次：%1").arg(klass),
                    {{QStringLiteral("日期"), 22, Export::Kind::Date},
                     {QStringLiteral("班次"), 30},
                     {QStringLiteral("时间"), 22},
                     {QStringLiteral("科目"), 26},
                     {QStringLiteral("状态"), 12},
                     {QStringLiteral("备注"), 50}});
  Rate rate;
  for (const Teaching::StudentLesson &l : lessons) {
    // A lesson cancelled after its roll keeps its marks: said so, not counted.
    QString note = l.note;
    // A cancelled lesson still shows its mark, but its note starts "停课：reason", followed by "；"
    // and any earlier note.
    if (l.lesson.cancelled)
      note = QStringLiteral("停课：%1").arg(l.lesson.reason) + (note.isEmpty() ? QString() : u'；' + note);
    else
      switch (l.mark) {
      case Mark::Present: ++rate.present; break;
      case Mark::Late: ++rate.late; break;
      case Mark::Leave: ++rate.leave; break;
      case Mark::Absent: ++rate.absent; break;
      // A lesson with no mark yet is listed but counted nowhere, so the number of records in the
      // summary can be larger than the four counts added together.
      case Mark::None: break;
      }
    s.addRow({l.lesson.day.toString(u"yyyy-MM-dd"), l.lesson.className,
               hhmm(l.lesson.start) + QStringLiteral("–") + hhmm(l.lesson.end), l.lesson.subject, Teaching::markText(l.mark),
               note});
  }
  s.summary = QStringLiteral("%1（%2）：%3条记录；%4").arg(name, number).arg(lessons.size()).arg(countsText(rate));
  s.file = QStringLiteral("学员出勤") + number;
  setSheet(StudentPage, std::move(s));
}

void Tchuqintongji_form::loadAbsences() {
  const int n = run_spin->value();
  // Index 0 is kAllClasses, which gives an empty class name and so covers every class.
  const QString klass = absent_class_combo->currentIndex() > 0 ? absent_class_combo->currentText() : QString();
  const QList<Teaching::Absentee> list = Teaching::consecutiveAbsences(DM->queryConnection, n, klass);
  Sheet s(QStringLiteral("连续缺勤%1次及以上的学员").arg(n), klass.isEmpty() ? kAllClasses : klass,
                    {{QStringLiteral("姓名"), 16},
                     {QStringLiteral("编号"), 26, Export::Kind::CodeText},
                     {QStringLiteral("班次"), 30},
                     {QStringLiteral("连续缺勤次数"), 20, Export::Kind::Integer},
                     {QStringLiteral("最后一次"), 22, Export::Kind::Date},
                     {QStringLiteral("电话"), 40, Export::Kind::CodeText}});
  for (const Teaching::Absentee &a : list)
    s.addRow({a.name, a.number, a.className, a.run, a.last.toString(u"yyyy-MM-dd"), a.phone});
  s.summary = list.isEmpty() ? QStringLiteral("没有连续缺勤%1次及以上的学员。").arg(n)
                             : QStringLiteral("%1名学员连续缺勤%2次及以上，请电话联系。").arg(list.size()).arg(n);
  // The export file name carries today's date, because this list changes from day to day.
  s.file = QStringLiteral("连续缺勤") + Clock::today().toString(u"yyyyMMdd");
  setSheet(AbsentPage, std::move(s));
}

