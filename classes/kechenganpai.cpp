/*
 * Builds the 课程安排 window for one class: a subjects grid saved as a whole, a weekly pattern that
 * previews and then generates lessons while skipping closed days, and the class's timetable with
 * buttons to add, change, cancel, restore, take the roll and print. load() is the entry point: it
 * takes the class name, reads the plan's dates when the plan's current row is that class, refills
 * all three pages, applies the operator's rights and recomputes the preview. m_class and m_lessons
 * are the state the pages share; m_lessons holds the lessons in grid row order, so currentLesson()
 * maps the current row straight to a lesson. Each change made through Teaching is followed by
 * fillLessons(), which rereads the store.
 */
#include "kechenganpai.h"

#include "data/datamodule.h"
#include "data/operators.h"
#include "data/schoolinfo.h"
#include "printing/preview.h"
#include "platform/datebox.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/guard.h"
#include "platform/usererror.h"

#include <QCheckBox>
#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

using Teaching::Lesson;
using Teaching::Subject;

namespace {
// Weekday names indexed by QDate::dayOfWeek() − 1, Monday first: dayOfWeek 7, Sunday, gives 日.
const QStringList kDayNames = {u"一"_qs, u"二"_qs, u"三"_qs, u"四"_qs, u"五"_qs, u"六"_qs, u"日"_qs};
// Column numbers of the subjects grid; putSubject, typedSubjects and the teacher delegate all rely
// on this order.
enum SubjectColumn { Name, Hours, Teacher, Exam, PassMark, PassFail };

// Every Teaching call here that reads or writes the store goes through the data module's
// ADOConnection1.
Connection &db() { return DM->ADOConnection1; }

// The grid starts with no rows and one column per title; row numbers are hidden and the last
// column takes the spare width.
QTableWidget *table(QWidget *parent, const char *name, const QString &accessible, const QStringList &titles) {
  auto *t = new QTableWidget(0, int(titles.size()), parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setAccessibleName(accessible);
  t->setHorizontalHeaderLabels(titles);
  t->verticalHeader()->hide();
  t->horizontalHeader()->setStretchLastSection(true);
  t->setTabKeyNavigation(false); // Tab leaves the grid, as it leaves every other field
  return t;
}

// The editable flag is cleared rather than the flags replaced, so the item keeps its other default
// flags.
QTableWidgetItem *cell(const QString &text, bool editable = false) {
  auto *i = new QTableWidgetItem(text);
  if (!editable)
    i->setFlags(i->flags() & ~Qt::ItemIsEditable);
  return i;
}

// A label with its buddy, the field named for accessibility tools by it.
QLabel *labelFor(const QString &text, QWidget *buddy) {
  auto *l = new QLabel(text);
  l->setBuddy(buddy);
  // The accessible name drops the mnemonic & and the full-width colon, so 科目(&U)： is announced as
  // 科目(U).
  buddy->setAccessibleName(QString(text).remove(u'&').remove(u'：'));
  return l;
}

QComboBox *choice(const char *name, QWidget *parent) {
  auto *b = new QComboBox(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setMinimumContentsLength(8);
  return b;
}

// Refills a box with an empty first item, then restores the text that was current; when that text
// is no longer in the list, the box stays on the empty item.
void setItems(QComboBox *box, const QStringList &items) {
  const QString was = box->currentText();
  box->clear();
  box->addItem(QString()); // none chosen
  box->addItems(items);
  box->setCurrentText(was);
}

QTimeEdit *timeEdit(const char *name, QTime t, QWidget *parent) {
  auto *e = new QTimeEdit(t, parent);
  e->setObjectName(QString::fromLatin1(name));
  // Times show as 24-hour hours and minutes, without seconds.
  e->setDisplayFormat(QStringLiteral("HH:mm"));
  return e;
}

// The teacher of a subject row is chosen from the teacher list.
class TeacherDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Each edit reloads the teacher names from the store, so a teacher added meanwhile is offered,
  // and the empty first item lets the cell be cleared.
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override {
    auto *box = new QComboBox(parent);
    setItems(box, Teaching::teacherNames(db()));
    return box;
  }
  void setEditorData(QWidget *editor, const QModelIndex &index) const override {
    static_cast<QComboBox *>(editor)->setCurrentText(index.data().toString());
  }
  // Whatever the box shows is written back, the empty item included.
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override {
    model->setData(index, static_cast<QComboBox *>(editor)->currentText());
  }
};

// A page of the window, its parts one under another.
QVBoxLayout *sheet(QWidget *page, const char *name) {
  page->setObjectName(QString::fromLatin1(name));
  return new QVBoxLayout(page);
}

// One subject as a row of the subjects grid.
void putSubject(QTableWidget *grid, int r, const Subject &s) {
  grid->setItem(r, Name, cell(s.name, true));
  grid->setItem(r, Hours, cell(QString::number(s.hours), true));
  grid->setItem(r, Teacher, cell(s.teacher, true));
  // The exam and pass/fail cells hold only a check box: their text is empty and not editable, but
  // the check state can be toggled.
  auto *exam = cell({});
  exam->setFlags(exam->flags() | Qt::ItemIsUserCheckable);
  exam->setCheckState(s.exam ? Qt::Checked : Qt::Unchecked);
  grid->setItem(r, Exam, exam);
  grid->setItem(r, PassMark, cell(QString::number(s.passMark), true));
  auto *passFail = cell({});
  passFail->setFlags(passFail->flags() | Qt::ItemIsUserCheckable);
  passFail->setCheckState(s.passFail ? Qt::Checked : Qt::Unchecked);
  passFail->setToolTip(QStringLiteral("勾上：只记“合格”或“不合格”；不勾：记 0 到 100 分"));
  grid->setItem(r, PassFail, passFail);
}

QPushButton *button(QWidget *parent, const char *name, const QString &text) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  // autoDefault is off, so in this dialog a button does not become the one Enter presses merely
  // because it got focus.
  b->setAutoDefault(false);
  return b;
}
} // namespace

Tkechenganpai_form::Tkechenganpai_form(QWidget *parent)
    : FormBase(QStringLiteral("kechenganpai_form"), QStringLiteral("课程安排"), QSize(800, 540), parent) {
  setFont(Fonts::sans(9));
  setResizable(QSize(720, 480));
  auto *lay = new QVBoxLayout(this);
  class_label = new QLabel(this);
  class_label->setObjectName(QStringLiteral("class_label"));
  QFont bold = class_label->font();
  bold.setBold(true);
  class_label->setFont(bold);
  lay->addWidget(class_label);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // The pages are built before any of them is filled; load() fills them all later, and the tab
  // texts give them the shortcuts 1 to 3.
  subjects_sheet = buildSubjects();
  pattern_sheet = buildPattern();
  lessons_sheet = buildLessons();
  PageControl1->addTab(subjects_sheet, QStringLiteral("科目(&1)"));
  PageControl1->addTab(pattern_sheet, QStringLiteral("按周排课(&2)"));
  PageControl1->addTab(lessons_sheet, QStringLiteral("课程表(&3)"));
  lay->addWidget(PageControl1, 1);
}

QWidget *Tkechenganpai_form::buildSubjects() {
  auto *page = new QWidget;
  auto *lay = sheet(page, "subjects_sheet");
  subjects_grid = table(page, "subjects_grid", QStringLiteral("本班科目"),
                        {u"科目"_qs, u"课时"_qs, u"任课教师"_qs, u"是否考试"_qs, u"及格分"_qs, u"合格制"_qs});
  subjects_grid->setItemDelegateForColumn(Teacher, new TeacherDelegate(subjects_grid));
  subjects_grid->setColumnWidth(Name, 200);
  subjects_grid->setColumnWidth(Teacher, 140);
  lay->addWidget(subjects_grid, 1);
  auto *row = new QHBoxLayout;
  addSubject_button = button(page, "addSubject_button", QStringLiteral("增加科目(&A)"));
  removeSubject_button = button(page, "removeSubject_button", QStringLiteral("删除科目(&D)"));
  saveSubjects_button = button(page, "saveSubjects_button", QStringLiteral("保存科目(&S)"));
  row->addWidget(addSubject_button);
  row->addWidget(removeSubject_button);
  row->addStretch(1);
  row->addWidget(saveSubjects_button);
  lay->addLayout(row);
  connect(addSubject_button, &QPushButton::clicked, this, [this] {
    // The new row gets a default Subject and its name cell opens for typing at once; nothing is
    // stored until 保存科目.
    const int r = subjects_grid->rowCount();
    subjects_grid->insertRow(r);
    putSubject(subjects_grid, r, Subject{});
    subjects_grid->setCurrentCell(r, Name);
    subjects_grid->setFocus();
    subjects_grid->editItem(subjects_grid->item(r, Name));
  });
  // Taken off the grid only; saving says whether a lesson still teaches it.
  connect(removeSubject_button, &QPushButton::clicked, this, [this] {
    // With no current row, currentRow() is −1 and nothing is removed.
    if (subjects_grid->currentRow() >= 0)
      subjects_grid->removeRow(subjects_grid->currentRow());
  });
  onClick(saveSubjects_button, this, [this] { saveSubjectsClick(); });
  return page;
}

QWidget *Tkechenganpai_form::buildPattern() {
  auto *page = new QWidget;
  auto *lay = sheet(page, "pattern_sheet");
  // Caption and field pairs on a grid: the days across row 0, then dates, times and choices in
  // rows 1 to 3, each pair taking two columns.
  auto *form = new QGridLayout;
  auto *days = new QHBoxLayout;
  auto *daysLabel = new QLabel(QStringLiteral("每周(&W)："));
  // week_boxes[i] stands for weekday i + 1, Monday first, matching kDayNames and the numbers
  // pattern() sends.
  for (int i = 0; i < 7; ++i) {
    week_boxes[i] = new QCheckBox(QStringLiteral("周") + kDayNames[i], page);
    week_boxes[i]->setObjectName(QStringLiteral("week_box%1").arg(i + 1));
    days->addWidget(week_boxes[i]);
  }
  // The W shortcut of the 每周 caption moves focus to Monday's box.
  daysLabel->setBuddy(week_boxes[0]);
  days->addStretch(1);
  form->addWidget(daysLabel, 0, 0);
  form->addLayout(days, 0, 1, 1, 5);
  from_edit = new DateBox(page);
  from_edit->setObjectName(QStringLiteral("from_edit"));
  to_edit = new DateBox(page);
  to_edit->setObjectName(QStringLiteral("to_edit"));
  // A new window suggests lessons from 19:00 to 21:00.
  start_edit = timeEdit("start_edit", QTime(19, 0), page);
  end_edit = timeEdit("end_edit", QTime(21, 0), page);
  subject_box = choice("subject_box", page);
  teacher_box = choice("teacher_box", page);
  room_box = choice("room_box", page);
  // Each box beside its caption, row by row in the order Tab takes them.
  const struct {
    const char16_t *caption;
    QWidget *box;
    int row, column;
  } fields[] = {{u"从(&F)：", from_edit, 1, 0},     {u"到(&T)：", to_edit, 1, 2},       {u"上课(&K)：", start_edit, 2, 0},
                {u"下课(&X)：", end_edit, 2, 2},     {u"科目(&U)：", subject_box, 3, 0}, {u"教师(&J)：", teacher_box, 3, 2},
                {u"教室(&R)：", room_box, 3, 4}};
  // Each caption sits one column left of its field: 从 at (1,0) with its date at (1,1), 到 at (1,2)
  // with its date at (1,3).
  for (const auto &f : fields) {
    form->addWidget(labelFor(QString::fromUtf16(f.caption), f.box), f.row, f.column);
    form->addWidget(f.box, f.row, f.column + 1);
  }
  // Column 6, right of the last pair, takes all spare width, so the pairs stay packed at the left.
  form->setColumnStretch(6, 1);
  lay->addLayout(form);
  preview_label = new QLabel(page);
  preview_label->setObjectName(QStringLiteral("preview_label"));
  preview_label->setWordWrap(true);
  lay->addWidget(preview_label);
  preview_grid = table(page, "preview_grid", QStringLiteral("将生成的课"), {u"日期"_qs, u"时间"_qs, u"科目"_qs, u"教师"_qs, u"教室"_qs});
  preview_grid->setColumnWidth(0, 160);
  preview_grid->setColumnWidth(1, 110);
  preview_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  lay->addWidget(preview_grid, 1);
  auto *row = new QHBoxLayout;
  generate_button = button(page, "generate_button", QStringLiteral("生成(&G)"));
  row->addStretch(1);
  row->addWidget(generate_button);
  lay->addLayout(row);
  // The subject's own teacher is the likely one.
  connect(subject_box, &QComboBox::currentTextChanged, this, [this](const QString &name) {
    // The subjects are read again from the store on each change of choice; when the name matches
    // one with a teacher, that teacher is chosen, and otherwise the teacher box keeps what it had.
    for (const Subject &s : Teaching::subjects(db(), m_class))
      if (s.name == name && !s.teacher.isEmpty())
        teacher_box->setCurrentText(s.teacher);
  });
  // Every input of the pattern recomputes the preview at once; refreshPreview reads all of them
  // through pattern().
  for (QCheckBox *b : week_boxes)
    connect(b, &QCheckBox::toggled, this, [this] { refreshPreview(); });
  // The DateBoxes are cast to QDateEdit to reach dateChanged, which requires DateBox to derive
  // from QDateEdit.
  for (QDateEdit *e : {static_cast<QDateEdit *>(from_edit), static_cast<QDateEdit *>(to_edit)})
    connect(e, &QDateEdit::dateChanged, this, [this] { refreshPreview(); });
  for (QTimeEdit *e : {start_edit, end_edit})
    connect(e, &QTimeEdit::timeChanged, this, [this] { refreshPreview(); });
  for (QComboBox *b : {subject_box, teacher_box, room_box})
    connect(b, &QComboBox::currentTextChanged, this, [this] { refreshPreview(); });
  onClick(generate_button, this, [this] { generateClick(); });
  return page;
}

QWidget *Tkechenganpai_form::buildLessons() {
  auto *page = new QWidget;
  auto *lay = sheet(page, "lessons_sheet");
  outside_label = new QLabel(page);
  outside_label->setObjectName(QStringLiteral("outside_label"));
  outside_label->setWordWrap(true);
  // A dark red line above the timetable, shown only while uncancelled lessons fall outside the
  // class dates; fillLessons fills it and shows or hides it.
  outside_label->setStyleSheet(QStringLiteral("color: #b00000"));
  outside_label->hide();
  lay->addWidget(outside_label);
  lessons_grid = table(page, "lessons_grid", QStringLiteral("本班课程"),
                       {u"日期"_qs, u"星期"_qs, u"时间"_qs, u"科目"_qs, u"教师"_qs, u"教室"_qs, u"状态"_qs});
  lessons_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  lessons_grid->setSelectionMode(QAbstractItemView::SingleSelection);
  lessons_grid->setColumnWidth(0, 96);
  lessons_grid->setColumnWidth(1, 50);
  lessons_grid->setColumnWidth(3, 140);
  lay->addWidget(lessons_grid, 1);
  auto *row = new QHBoxLayout;
  add_button = button(page, "add_button", QStringLiteral("增加(&N)…"));
  change_button = button(page, "change_button", QStringLiteral("修改(&E)…"));
  cancel_button = button(page, "cancel_button", QStringLiteral("停课(&C)…"));
  restore_button = button(page, "restore_button", QStringLiteral("恢复上课(&H)"));
  roll_button = button(page, "roll_button", QStringLiteral("点名(&M)…"));
  print_button = button(page, "print_button", QStringLiteral("打印课表(&P)…"));
  // The editing buttons sit at the left; roll call and printing, which need only the right to read
  // attendance, sit at the right.
  for (QPushButton *b : {add_button, change_button, cancel_button, restore_button})
    row->addWidget(b);
  row->addStretch(1);
  row->addWidget(roll_button);
  row->addWidget(print_button);
  lay->addLayout(row);
  onClick(add_button, this, [this] { addClick(); });
  onClick(change_button, this, [this] { changeClick(); });
  onClick(cancel_button, this, [this] { cancelClick(); });
  onClick(restore_button, this, [this] { restoreClick(); });
  onClick(print_button, this, [this] { printClick(); });
  onClick(roll_button, this, [this] { rollClick(); });
  // changeClick throws EUserError when no lesson is current, so the double click runs it through
  // guarded().
  connect(lessons_grid, &QTableWidget::doubleClicked, this, [this] { guarded(this, [this] { changeClick(); }); });
  return page;
}

void Tkechenganpai_form::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  // Only shows the program requests reload the class; a spontaneous show from the window system
  // keeps what is on screen.
  if (!e->spontaneous())
    guarded(this, [this] { FormShow(); });
}

void Tkechenganpai_form::FormShow() {
  TableDataSet &plan = *DM->kaibanjihua_table;
  // The class shown is the plan's current row, or none when the plan table is closed or empty.
  load(plan.active() && !plan.isEmpty() ? plan.asString(QStringLiteral("班次名称")) : QString());
}

void Tkechenganpai_form::load(const QString &className) {
  m_class = className;
  TableDataSet &plan = *DM->kaibanjihua_table;
  QDate from, to;
  // The dates come from the plan only when its current row is this class; otherwise both stay
  // invalid and show as 未定.
  if (!className.isEmpty() && plan.asString(QStringLiteral("班次名称")) == className) {
    from = plan.value(QStringLiteral("开始时间")).toDate();
    to = plan.value(QStringLiteral("结束日期")).toDate();
  }
  const auto day = [](const QDate &d) { return d.isValid() ? d.toString(u"yyyy-MM-dd") : QStringLiteral("未定"); };
  class_label->setText(className.isEmpty() ? QStringLiteral("没有班次：请先在开班计划中建立班次。")
                                           : QStringLiteral("班次：%1    %2 至 %3").arg(className, day(from), day(to)));
  setWindowTitle(className.isEmpty() ? QStringLiteral("课程安排") : QStringLiteral("课程安排 - ") + className);
  // The pattern runs over the class's dates unless changed here.
  const QDate today = Clock::now().date();
  // Without a start date the pattern starts today; without an end date it ends three months after
  // the start shown.
  from_edit->setDate(from.isValid() ? from : today);
  to_edit->setDate(to.isValid() ? to : from_edit->date().addMonths(3));
  // The subjects grid is rebuilt from the store, which drops any unsaved rows.
  subjects_grid->setRowCount(0);
  const QList<Subject> list = className.isEmpty() ? QList<Subject>() : Teaching::subjects(db(), className);
  for (const Subject &s : list) {
    const int r = subjects_grid->rowCount();
    subjects_grid->insertRow(r);
    putSubject(subjects_grid, r, s);
  }
  // The order matters: the choices and lessons are read for the m_class set above, and setRole and
  // refreshPreview use the pages just filled.
  fillChoices();
  fillLessons();
  setRole();
  refreshPreview();
}

void Tkechenganpai_form::fillChoices() {
  QStringList names;
  for (const Subject &s : m_class.isEmpty() ? QList<Subject>() : Teaching::subjects(db(), m_class))
    names << s.name;
  setItems(subject_box, names);
  setItems(teacher_box, Teaching::teacherNames(db()));
  setItems(room_box, Teaching::roomNames(db()));
}

void Tkechenganpai_form::fillLessons() {
  const int was = lessons_grid->currentRow();
  m_lessons = m_class.isEmpty() ? QList<Lesson>() : Teaching::lessons(db(), m_class);
  QSet<qint64> outside;
  QStringList outsideText;
  // outside holds lesson numbers, used below to mark rows, and outsideText lists the same lessons
  // by time for the label.
  for (const Lesson &l : m_class.isEmpty() ? QList<Lesson>() : Teaching::outsideDates(db(), m_class))
    if (!l.cancelled) { // a cancelled one is decided
      outside.insert(l.number);
      outsideText << l.when();
    }
  // The label text is set even while hidden; the label shows only when at least one uncancelled
  // lesson lies outside.
  outside_label->setVisible(!outside.isEmpty());
  outside_label->setText(QStringLiteral("班次的日期已改，以下 %1 节课不在班次日期内，请修改日期或停课：%2")
                             .arg(outside.size())
                             .arg(outsideText.join(u'；')));
  lessons_grid->setRowCount(0);
  for (const Lesson &l : m_lessons) {
    const int r = lessons_grid->rowCount();
    lessons_grid->insertRow(r);
    // Cancelled comes before outside: a cancelled lesson shows its reason in grey, and an outside
    // one is marked in red.
    const QString state = l.cancelled ? QStringLiteral("停课：") + l.reason
                          : outside.contains(l.number) ? QStringLiteral("不在班次日期内")
                                                       : QString();
    // Row r holds m_lessons[r], which currentLesson() relies on; no code here sorts the grid, so
    // that order holds.
    const QStringList cells = {l.day.toString(u"yyyy-MM-dd"), QStringLiteral("周") + kDayNames[l.day.dayOfWeek() - 1],
                               l.start.toString(u"HH:mm") + u'–' + l.end.toString(u"HH:mm"), l.subject, l.teacher, l.room, state};
    for (int c = 0; c < cells.size(); ++c) {
      QTableWidgetItem *i = cell(cells[c]);
      if (l.cancelled)
        i->setForeground(Qt::gray);
      else if (outside.contains(l.number))
        i->setForeground(QColor(176, 0, 0));
      lessons_grid->setItem(r, c, i);
    }
  }
  // With no lessons the current cell is left alone; otherwise the former row is clamped: row 7
  // with 5 lessons becomes row 4, and row −1 becomes 0.
  if (!m_lessons.isEmpty())
    lessons_grid->setCurrentCell(std::clamp(was, 0, int(m_lessons.size()) - 1), 0);
}

void Tkechenganpai_form::setRole() {
  using Operators::Action;
  // Editing needs the ArrangeLessons right and a class; the refusal tooltip appears only when the
  // right is missing, not when there is merely no class.
  const bool may = Operators::allowed(Action::ArrangeLessons) && !m_class.isEmpty();
  const QString why = Operators::allowed(Action::ArrangeLessons) ? QString() : Operators::refusal(Action::ArrangeLessons);
  for (QPushButton *b : {addSubject_button, removeSubject_button, saveSubjects_button, generate_button, add_button,
                         change_button, cancel_button, restore_button}) {
    b->setEnabled(may);
    b->setToolTip(why);
  }
  // The subjects grid's edit triggers follow the same rule as the editing buttons.
  subjects_grid->setEditTriggers(may ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
  // Printing and roll call need only ReadAttendance, so an operator who may not arrange lessons
  // can still use them.
  print_button->setEnabled(!m_class.isEmpty() && Operators::allowed(Action::ReadAttendance));
  roll_button->setEnabled(!m_class.isEmpty() && Operators::allowed(Action::ReadAttendance));
}

QList<Subject> Tkechenganpai_form::typedSubjects() const {
  QList<Subject> list;
  // A missing cell reads as empty text, and all text is trimmed.
  const auto text = [this](int r, int c) { return subjects_grid->item(r, c) ? subjects_grid->item(r, c)->text().trimmed() : QString(); };
  for (int r = 0; r < subjects_grid->rowCount(); ++r) {
    Subject s;
    s.name = text(r, Name);
    bool ok = true;
    // An empty hours cell means 0 and an empty pass mark means 60; any other text must be a whole
    // number, or saving stops with the row number, counted from 1.
    s.hours = text(r, Hours).isEmpty() ? 0 : text(r, Hours).toInt(&ok);
    if (!ok)
      throw EUserError(QStringLiteral("第 %1 行科目的课时“%2”不是整数，没有保存。").arg(r + 1).arg(text(r, Hours)));
    s.teacher = text(r, Teacher);
    // A check column counts as set only when its item exists and is Checked.
    s.exam = subjects_grid->item(r, Exam) && subjects_grid->item(r, Exam)->checkState() == Qt::Checked;
    s.passMark = text(r, PassMark).isEmpty() ? 60 : text(r, PassMark).toInt(&ok);
    if (!ok)
      throw EUserError(QStringLiteral("第 %1 行科目的及格分“%2”不是整数，没有保存。").arg(r + 1).arg(text(r, PassMark)));
    s.passFail = subjects_grid->item(r, PassFail) && subjects_grid->item(r, PassFail)->checkState() == Qt::Checked;
    list << s;
  }
  return list;
}

void Tkechenganpai_form::saveSubjectsClick() {
  // The typed rows are saved as the class's whole subject list; typedSubjects throws before
  // anything is stored when a row is bad, and the subject choices and preview are refreshed
  // afterwards.
  Teaching::setSubjects(db(), m_class, typedSubjects());
  fillChoices();
  refreshPreview();
}

Teaching::Pattern Tkechenganpai_form::pattern() const {
  Teaching::Pattern p;
  p.className = m_class;
  p.from = from_edit->date();
  p.to = to_edit->date();
  // Checked boxes become weekday numbers 1 to 7: Monday and Wednesday checked give {1, 3}.
  for (int i = 0; i < 7; ++i)
    if (week_boxes[i]->isChecked())
      p.weekdays << i + 1;
  p.start = start_edit->time();
  p.end = end_edit->time();
  p.subject = subject_box->currentText();
  p.teacher = teacher_box->currentText();
  p.room = room_box->currentText();
  return p;
}

void Tkechenganpai_form::refreshPreview() {
  preview_grid->setRowCount(0);
  generate_button->setProperty("lessons", 0);
  if (m_class.isEmpty())
    return;
  const Teaching::Pattern p = pattern();
  Teaching::Plan made;
  // A planning EUserError is shown in the label and disables 生成, instead of opening a message.
  try {
    made = Teaching::plan(p, Teaching::closedDays(db(), p.from, p.to));
  } catch (const EUserError &e) {
    preview_label->setText(e.text());
    generate_button->setEnabled(false);
    return;
  }
  for (const Lesson &l : made.lessons) {
    const int r = preview_grid->rowCount();
    preview_grid->insertRow(r);
    // The date cell keeps the text of when() up to and including its first full-width closing
    // parenthesis; anything after it is dropped.
    const QStringList cells = {l.when().section(u'）', 0, 0) + u'）', l.start.toString(u"HH:mm") + u'–' + l.end.toString(u"HH:mm"),
                               l.subject, l.teacher, l.room};
    for (int c = 0; c < cells.size(); ++c)
      preview_grid->setItem(r, c, cell(cells[c]));
  }
  QStringList skipped;
  for (const QDate &d : made.skipped)
    skipped << d.toString(u"yyyy-MM-dd");
  // For example, 12 lessons with two closed days skipped read 将生成 12 节课，跳过停课日, followed by both
  // dates joined by 、 and a full stop.
  preview_label->setText(QStringLiteral("将生成 %1 节课").arg(made.lessons.size()) +
                         (skipped.isEmpty() ? QStringLiteral("。")
                                            : QStringLiteral("，跳过停课日 %1。").arg(skipped.join(u'、'))));
  // This also enables the button again after an earlier planning error disabled it.
  generate_button->setEnabled(Operators::allowed(Operators::Action::ArrangeLessons) && !made.lessons.isEmpty());
}

void Tkechenganpai_form::generateClick() {
  const Teaching::Pattern p = pattern();
  // The plan is computed again rather than taken from the preview, so it uses the boxes and the
  // closed days as they are at the click.
  QList<Lesson> made = Teaching::plan(p, Teaching::closedDays(db(), p.from, p.to)).lessons;
  if (made.isEmpty())
    throw EUserError(QStringLiteral("这个安排没有生成任何课。"));
  Teaching::addLessons(db(), made);
  fillLessons();
  QString said = QStringLiteral("已生成 %1 节课。").arg(made.size());
  // Only the first generated lesson is checked for seats.
  if (const auto seats = Teaching::seatsWarning(db(), made.first()))
    said += u'\n' + *seats;
  Dialogs::information(this, QStringLiteral("课程安排"), said);
  PageControl1->setCurrentWidget(lessons_sheet);
}

void Tkechenganpai_form::rollClick() {
  // Roll call is left to whoever listens to rollAsked, which gets the lesson's number.
  if (const auto at = currentLesson())
    emit rollAsked(at->number);
  else
    Dialogs::information(this, QStringLiteral("点名"), QStringLiteral("请先在课程表中选择一节课。"));
}

std::optional<Lesson> Tkechenganpai_form::currentLesson() const {
  const int r = lessons_grid->currentRow();
  if (r < 0 || r >= m_lessons.size())
    return std::nullopt;
  return m_lessons[r];
}

namespace {
// The lesson as changed in its window; none when cancelled.
std::optional<Lesson> askLesson(QWidget *parent, const QString &caption, const Lesson &l, const QStringList &subjects) {
  // The teacher and room lists are read from the store each time the dialog opens.
  TLessonDialog dialog(caption, l, subjects, Teaching::teacherNames(db()), Teaching::roomNames(db()), parent);
  if (Dialogs::execModal(&dialog) != QDialog::Accepted)
    return std::nullopt;
  return dialog.lesson();
}

QStringList subjectNames(const QString &className) {
  QStringList names;
  for (const Subject &s : Teaching::subjects(db(), className))
    names << s.name;
  return names;
}
} // namespace

void Tkechenganpai_form::addClick() {
  // A new lesson starts as a copy of the selected one, or from the pattern's start date and times;
  // the number is then set to 0 and the cancelled state and reason cleared, so the copy keeps
  // nothing of the selected lesson's identity or cancellation.
  Lesson l;
  if (const auto at = currentLesson())
    l = *at;
  else {
    l.day = from_edit->date();
    l.start = start_edit->time();
    l.end = end_edit->time();
  }
  l.number = 0;
  l.className = m_class;
  l.cancelled = false;
  l.reason.clear();
  const auto added = askLesson(this, QStringLiteral("增加一节课"), l, subjectNames(m_class));
  if (!added)
    return;
  QList<Lesson> one = {*added};
  Teaching::addLessons(db(), one);
  fillLessons();
  // A seat warning follows the add and does not undo it.
  if (const auto seats = Teaching::seatsWarning(db(), one.first()))
    Dialogs::warning(this, *seats, Dialogs::Ok);
}

void Tkechenganpai_form::changeClick() {
  const auto at = currentLesson();
  if (!at)
    throw EUserError(QStringLiteral("请先在课程表中选一节课。"));
  // The dialog starts from the selected lesson, so its number, class and cancelled state carry
  // through to changeLesson.
  const auto changed = askLesson(this, QStringLiteral("修改课程"), *at, subjectNames(m_class));
  if (!changed)
    return;
  Teaching::changeLesson(db(), *changed);
  fillLessons();
  if (const auto seats = Teaching::seatsWarning(db(), *changed))
    Dialogs::warning(this, *seats, Dialogs::Ok);
}

void Tkechenganpai_form::cancelClick() {
  const auto at = currentLesson();
  if (!at)
    throw EUserError(QStringLiteral("请先在课程表中选一节课。"));
  const auto reason = Dialogs::askText(this, {QStringLiteral("停课"), QStringLiteral("%1 停课的原因：").arg(at->when())});
  // When no reason is returned, the lesson stays as it was.
  if (!reason)
    return;
  Teaching::cancelLesson(db(), at->number, *reason);
  fillLessons();
}

void Tkechenganpai_form::restoreClick() {
  const auto at = currentLesson();
  if (!at)
    throw EUserError(QStringLiteral("请先在课程表中选一节课。"));
  if (!at->cancelled)
    throw EUserError(QStringLiteral("%1 没有停课。").arg(at->when()));
  Teaching::restoreLesson(db(), at->number);
  fillLessons();
}

TableReport Tkechenganpai_form::timetable() const {
  TableReport r;
  r.school = SchoolInfo::read(db()).name;
  r.title = QStringLiteral("课表");
  // The subtitle reuses the class label with its four-space gap shortened to two, then adds the
  // lesson count.
  r.subtitle = class_label->text().replace(QStringLiteral("    "), QStringLiteral("  ")) +
               QStringLiteral("  共 %1 节课").arg(m_lessons.size());
  r.landscape = true;
  r.columns = {{u"日期"_qs, 26}, {u"星期"_qs, 14}, {u"时间"_qs, 26}, {u"科目"_qs, 50},
               {u"教师"_qs, 30}, {u"教室"_qs, 26}, {u"备注"_qs, 70}};
  for (int i = 0; i < m_lessons.size(); ++i) {
    const Lesson &l = m_lessons[i];
    r.rows << QStringList{l.day.toString(u"yyyy-MM-dd"), QStringLiteral("周") + kDayNames[l.day.dayOfWeek() - 1],
                          l.start.toString(u"HH:mm") + u'–' + l.end.toString(u"HH:mm"), l.subject, l.teacher, l.room,
                          l.cancelled ? QStringLiteral("停课：") + l.reason : QString()};
    // Cancelled lessons show their reason, and their indexes in m_lessons, counted from 0, go into
    // struck.
    if (l.cancelled)
      r.struck << i;
  }
  return r;
}

void Tkechenganpai_form::printClick() {
  const TableReport r = timetable();
  // The preview prints the report built when it opened, captured by value; its PDF action calls
  // pdfClick, which builds the report again from the current lessons.
  Preview::show(
      this, QStringLiteral("课表 - ") + m_class,
      [r](QPrinter *printer) {
        QPainter p(printer);
        TablePrint::render(p, *printer, r);
      },
      [this](QWidget *) { pdfClick(); }, QPageLayout::Landscape);
}

void Tkechenganpai_form::pdfClick() {
  // The suggested file is 课表-<class>.pdf in the home folder; with an empty path nothing is
  // written.
  const QString path = Dialogs::saveFileName(this, {QStringLiteral("保存为PDF"), QDir::home().filePath(QStringLiteral("课表-%1.pdf").arg(m_class)),
                                                    QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"), true});
  if (!path.isEmpty())
    TablePrint::writePdf(path, timetable());
}

// Fills each field from the lesson given; a subject, teacher or room missing from its list leaves
// that box on the empty item.
TLessonDialog::TLessonDialog(const QString &caption, const Lesson &l, const QStringList &subjects,
                             const QStringList &teachers, const QStringList &rooms, QWidget *parent)
    : FormBase(QStringLiteral("lesson_dialog"), caption, QSize(320, 230), parent), m_lesson(l) {
  setFont(Fonts::sans(9));
  auto *form = new QFormLayout(this);
  day_edit = new DateBox(this);
  day_edit->setObjectName(QStringLiteral("day_edit"));
  day_edit->setDate(l.day);
  start_edit = timeEdit("start_edit", l.start, this);
  end_edit = timeEdit("end_edit", l.end, this);
  subject_box = choice("subject_box", this);
  setItems(subject_box, subjects);
  subject_box->setCurrentText(l.subject);
  teacher_box = choice("teacher_box", this);
  setItems(teacher_box, teachers);
  teacher_box->setCurrentText(l.teacher);
  room_box = choice("room_box", this);
  setItems(room_box, rooms);
  room_box->setCurrentText(l.room);
  form->addRow(labelFor(QStringLiteral("日期(&D)："), day_edit), day_edit);
  form->addRow(labelFor(QStringLiteral("上课(&K)："), start_edit), start_edit);
  form->addRow(labelFor(QStringLiteral("下课(&X)："), end_edit), end_edit);
  form->addRow(labelFor(QStringLiteral("科目(&U)："), subject_box), subject_box);
  form->addRow(labelFor(QStringLiteral("教师(&J)："), teacher_box), teacher_box);
  form->addRow(labelFor(QStringLiteral("教室(&R)："), room_box), room_box);
  auto *row = new QHBoxLayout;
  ok_button = new QPushButton(QStringLiteral("确定"), this);
  ok_button->setObjectName(QStringLiteral("ok_button"));
  // 确定 is the default button, so Enter accepts the dialog.
  ok_button->setDefault(true);
  cancel_button = new QPushButton(QStringLiteral("取消"), this);
  cancel_button->setObjectName(QStringLiteral("cancel_button"));
  row->addStretch(1);
  row->addWidget(ok_button);
  row->addWidget(cancel_button);
  form->addRow(row);
  connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
}

Lesson TLessonDialog::lesson() const {
  // Starting from the lesson given keeps the fields the dialog does not show, such as the number,
  // class, cancelled state and reason.
  Lesson l = m_lesson;
  l.day = day_edit->date();
  l.start = start_edit->time();
  l.end = end_edit->time();
  l.subject = subject_box->currentText();
  l.teacher = teacher_box->currentText();
  l.room = room_box->currentText();
  return l;
}
