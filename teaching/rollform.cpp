/*
 * Runs the 点名 window. showFor loads a lesson and its roll into m_rows, fills roll_grid with one
 * read-only row per student and opens modally. Keys 1–4 pressed on the grid reach eventFilter,
 * which turns them into a Mark and calls markCurrent. markCurrent saves through Teaching::mark,
 * puts the returned row into m_rows, and redraws that row and the counts. m_rows and the grid rows
 * share indexes, and whyReadOnly is checked both when loading and again before each mark.
 */
#include "rollform.h"

#include "data/datamodule.h"
#include "data/operators.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "printing/preview.h"
#include "reports/reportforms.h"
#include "teaching/signsheet.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

// Set by the first window constructed; later instances leave it pointing at that first one.
Tdianming_form *dianming_form = nullptr;

using Teaching::Mark;

namespace {
// Column indexes of roll_grid, in the order of the header labels set in the constructor.
enum Column { Number, Name, State, Note, By, At };

// The mark a key gives: 1 到, 2 迟到, 3 请假, 4 缺勤 (the number row or the pad).
Mark markOfKey(int key) {
  switch (key) {
  case Qt::Key_1: return Mark::Present;
  case Qt::Key_2: return Mark::Late;
  case Qt::Key_3: return Mark::Leave;
  case Qt::Key_4: return Mark::Absent;
  default: return Mark::None;
  }
}

// Colour of the 状态 cell: late, leave and absent each have their own colour; present and unmarked
// show black.
QColor markColour(Mark m) {
  switch (m) {
  case Mark::Late: return QColor(170, 110, 0);
  case Mark::Leave: return QColor(40, 90, 170);
  case Mark::Absent: return QColor(190, 30, 30);
  default: return QColor(Qt::black);
  }
}
} // namespace

Tdianming_form::Tdianming_form(QWidget *parent)
    : FormBase(QStringLiteral("dianming_form"), QStringLiteral("点名"), QSize(680, 488), parent) {
  if (!dianming_form)
    dianming_form = this;
  heading_label = new QLabel(this);
  heading_label->setObjectName(QStringLiteral("heading_label"));
  heading_label->setGeometry(8, 6, 664, 42);
  QFont big = heading_label->font();
  big.setPointSize(big.pointSize() + 2);
  big.setBold(true);
  heading_label->setFont(big);

  roll_grid = ReportForm::grid(this, "roll_grid");
  roll_grid->setGeometry(8, 52, 664, 330);
  roll_grid->setSelectionMode(QAbstractItemView::SingleSelection);
  // A class of forty in view without scrolling far.
  roll_grid->verticalHeader()->setDefaultSectionSize(roll_grid->fontMetrics().height() + 8);
  roll_grid->setColumnCount(6);
  roll_grid->setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("状态"),
                                        QStringLiteral("备注"), QStringLiteral("点名人"), QStringLiteral("时间")});
  // At is left out, so the time column keeps the default width.
  for (const auto &[column, width] : {std::pair{Number, 110}, {Name, 90}, {State, 56}, {Note, 200}, {By, 80}})
    roll_grid->setColumnWidth(column, width);
  roll_grid->setToolTip(QStringLiteral("按 1 到、2 迟到、3 请假、4 缺勤，保存后移到下一行"));
  roll_grid->installEventFilter(this);
  // Keeps note_edit in step with the current row: moving shows that student's saved note, so text
  // typed but not saved for one row is not carried to the next. A row outside m_rows empties the
  // field.
  connect(roll_grid, &QTableWidget::currentCellChanged, this, [this](int row) {
    note_edit->setText(row >= 0 && row < m_rows.size() ? m_rows[row].note : QString());
  });

  auto *noteCaption = new QLabel(QStringLiteral("备注(&N)"), this);
  noteCaption->setGeometry(8, 390, 52, 24);
  note_edit = new QLineEdit(this);
  note_edit->setObjectName(QStringLiteral("note_edit"));
  note_edit->setGeometry(60, 390, 380, 24);
  note_edit->setPlaceholderText(QStringLiteral("写好后按回车，再按 1–4 点名"));
  noteCaption->setBuddy(note_edit);
  // Return in the note runs noteEntered through guarded, the same way the mark keys in eventFilter
  // run markCurrent.
  connect(note_edit, &QLineEdit::returnPressed, this, [this] { guarded(this, [this] { noteEntered(); }); });
  count_label = new QLabel(this);
  count_label->setObjectName(QStringLiteral("count_label"));
  count_label->setGeometry(448, 390, 224, 24);
  count_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  status_label = new QLabel(this);
  status_label->setObjectName(QStringLiteral("status_label"));
  status_label->setGeometry(8, 420, 664, 24);
  status_label->setWordWrap(true);

  rest_button = pushButton(this, "rest_button", QStringLiteral("其余全到(&A)"), {8, 452, 100, 28});
  sheet_button = pushButton(this, "sheet_button", QStringLiteral("签到表(&P)"), {114, 452, 100, 28});
  week_button = pushButton(this, "week_button", QStringLiteral("本周签到表(&W)"), {220, 452, 110, 28});
  stats_button = pushButton(this, "stats_button", QStringLiteral("出勤统计(&T)"), {336, 452, 100, 28});
  close_button = pushButton(this, "close_button", QStringLiteral("关闭(&C)"), {592, 452, 80, 28});
  onClick(rest_button, this, [this] { restClick(); });
  onClick(sheet_button, this, [this] { sheetClick(); });
  onClick(week_button, this, [this] { weekClick(); });
  // Does nothing until a lesson is loaded and the owner has set openAttendance.
  onClick(stats_button, this, [this] {
    if (m_lesson && openAttendance)
      openAttendance(m_lesson->className);
  });
  connect(close_button, &QPushButton::clicked, this, &QWidget::close);
  setTabCycle({roll_grid, note_edit, rest_button, sheet_button, week_button, stats_button, close_button});
}

// Row 0 is made current first, so a roll with every student marked starts at the top; the loop
// then moves to the first unmarked student. load runs before showModal, so a missing lesson throws
// before the window opens.
void Tdianming_form::showFor(qint64 number) {
  load(number);
  roll_grid->setCurrentCell(0, State);
  for (int i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].mark == Mark::None) {
      // Taking a roll goes on where it was left.
      roll_grid->setCurrentCell(i, State);
      break;
    }
  roll_grid->setFocus();
  showModal();
}

void Tdianming_form::load(qint64 number) {
  Connection &c = DM->ADOConnection1;
  // When the lesson is gone, m_lesson is left empty and the error is thrown before m_rows or the
  // grid change.
  m_lesson = Teaching::lesson(c, number);
  if (!m_lesson)
    throw EUserError(QStringLiteral("第 %1 号课已不存在。").arg(number));
  const Teaching::Lesson &l = *m_lesson;
  m_rows = Teaching::roll(c, number);
  setWindowTitle(QStringLiteral("点名 - %1 %2").arg(l.className, l.day.toString(u"MM-dd")));
  QStringList about;
  for (const auto &[caption, value] : {std::pair{QStringLiteral("科目"), l.subject}, {QStringLiteral("教师"), l.teacher},
                                       {QStringLiteral("教室"), l.room}})
    if (!value.isEmpty())
      about << caption + u'：' + value;
  if (l.cancelled)
    about << QStringLiteral("已停课：") + l.reason;
  heading_label->setText(l.className + QStringLiteral("　") + l.when() + u'\n' + about.join(QStringLiteral("　")));
  // The current row is read before setRowCount, so a reload such as restClick's keeps the place. A
  // row index past the new size is dropped and the note is cleared.
  const int at = roll_grid->currentRow();
  roll_grid->setRowCount(int(m_rows.size()));
  for (int i = 0; i < m_rows.size(); ++i)
    showRow(i);
  if (at >= 0 && at < m_rows.size())
    roll_grid->setCurrentCell(at, State);
  note_edit->setText(at >= 0 && at < m_rows.size() ? m_rows[at].note : QString());
  // With a reason, the note is read-only and 其余全到 is disabled with the reason as its tooltip. Keys
  // still reach markCurrent, which checks again.
  const QString why = whyReadOnly();
  note_edit->setReadOnly(!why.isEmpty());
  rest_button->setEnabled(why.isEmpty());
  rest_button->setToolTip(why);
  sheet_button->setEnabled(!l.cancelled);
  showCounts();
  // The status line shows the read-only reason in warning colour; otherwise a notice for an empty
  // roll; otherwise nothing.
  say(why.isEmpty() ? (m_rows.isEmpty() ? QStringLiteral("这节课的班次没有学员。") : QString()) : why, !why.isEmpty());
}

QString Tdianming_form::whyReadOnly() const {
  // Permission is checked before cancellation, so a desk without TakeRoll sees the refusal even
  // for a cancelled lesson.
  if (!Operators::allowed(Operators::Action::TakeRoll))
    return Operators::refusal(Operators::Action::TakeRoll);
  if (m_lesson && m_lesson->cancelled)
    return QStringLiteral("这节课已停课（%1），不能点名。").arg(m_lesson->reason);
  return {};
}

void Tdianming_form::showRow(int i) {
  const Teaching::RollRow &r = m_rows[i];
  // at.mid(5, 11) skips the first five characters and keeps the next eleven, while the conflict
  // message takes mid(11, 5); both rely on a fixed-width stamp.
  const QStringList cells{r.number, r.name, Teaching::markText(r.mark), r.note, r.by, r.at.mid(5, 11)};
  for (int c = 0; c < cells.size(); ++c) {
    auto *item = new QTableWidgetItem(cells[c]);
    // Items are never editable: marks arrive only through keys and notes only through note_edit.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (c == State) {
      item->setForeground(markColour(r.mark));
      QFont f = item->font();
      f.setBold(true);
      item->setFont(f);
    }
    roll_grid->setItem(i, c, item);
  }
}

void Tdianming_form::showCounts() {
  // One counter per mark, indexed by int(r.mark), so every Mark must convert to 0–4.
  int n[5] = {};
  for (const Teaching::RollRow &r : m_rows)
    ++n[int(r.mark)];
  count_label->setText(QStringLiteral("共%1人：到%2 迟到%3 请假%4 缺勤%5 未点%6")
                           .arg(m_rows.size())
                           .arg(n[int(Mark::Present)])
                           .arg(n[int(Mark::Late)])
                           .arg(n[int(Mark::Leave)])
                           .arg(n[int(Mark::Absent)])
                           .arg(n[int(Mark::None)]));
}

void Tdianming_form::say(const QString &text, bool warning) {
  status_label->setText(text);
  status_label->setStyleSheet(warning ? QStringLiteral("color: rgb(190, 30, 30);") : QString());
}

// A missing lesson, or a current row outside m_rows, does nothing. A read-only reason beeps and is
// told without saving.
void Tdianming_form::markCurrent(Mark m, bool moveOn) {
  const int i = roll_grid->currentRow();
  if (!m_lesson || i < 0 || i >= m_rows.size())
    return;
  if (const QString why = whyReadOnly(); !why.isEmpty()) {
    Dialogs::beep();
    say(why, true);
    return;
  }
  // was.mark goes along as the mark this window showed. r.now replaces the row whether or not the
  // save happened, so the grid shows what the call returned as stored.
  const Teaching::RollRow was = m_rows[i];
  const Teaching::MarkResult r =
      Teaching::mark(DM->ADOConnection1, m_lesson->number, was.number, m, note_edit->text(), was.mark);
  m_rows[i] = r.now;
  showRow(i);
  showCounts();
  if (!r.saved) {
    // Another desk marked this student first: its mark stands and shows;
    // a second key press (now that it was seen) changes it.
    Dialogs::beep();
    say(QStringLiteral("%1（%2）已由%3在 %4 点为“%5”，本机的“%6”没有保存；要改请再按一次。")
            .arg(r.now.name, r.now.number, r.now.by, r.now.at.mid(11, 5), Teaching::markText(r.now.mark),
                 Teaching::markText(m)),
        true);
    note_edit->setText(r.now.note);
    return;
  }
  // After a save, moveOn goes to the next row, whose note the currentCellChanged handler loads. On
  // the last row, or with moveOn false, note_edit shows the saved note instead.
  say(QStringLiteral("%1：%2，已保存。").arg(r.now.name, Teaching::markText(r.now.mark)));
  if (moveOn && i + 1 < m_rows.size())
    roll_grid->setCurrentCell(i + 1, State);
  else
    note_edit->setText(r.now.note);
  roll_grid->setFocus();
}

// An unmarked row's note is not saved here: it stays in note_edit and is sent with the next key
// mark.
void Tdianming_form::noteEntered() {
  const int i = roll_grid->currentRow();
  if (i < 0 || i >= m_rows.size())
    return;
  if (m_rows[i].mark == Mark::None) {
    say(QStringLiteral("备注将随%1的点名一起保存：按 1 到、2 迟到、3 请假、4 缺勤。").arg(m_rows[i].name));
    roll_grid->setFocus();
    return;
  }
  // The mark stays as it is, and so does the place.
  markCurrent(m_rows[i].mark, false);
}

// Teaching::markRest returns how many students it marked. load then re-reads the whole roll rather
// than patching m_rows, keeping the current row.
void Tdianming_form::restClick() {
  if (!m_lesson)
    return;
  const int n = Teaching::markRest(DM->ADOConnection1, m_lesson->number);
  load(m_lesson->number);
  say(n ? QStringLiteral("其余%1人已点为“到”。").arg(n) : QStringLiteral("没有未点名的学员。"));
}

void Tdianming_form::sheetClick() {
  if (!m_lesson)
    return;
  Preview::showTables(this, {SignSheet::lesson(DM->ADOConnection1, m_lesson->number)},
                      QStringLiteral("签到表%1%2").arg(m_lesson->className, m_lesson->day.toString(u"yyyyMMdd")));
}

void Tdianming_form::weekClick() {
  if (!m_lesson)
    return;
  // The week sheet is built from the class and the lesson's day; its file name ends in 周 to tell
  // it apart from the single lesson's sheet.
  Preview::showTables(this, {SignSheet::week(DM->ADOConnection1, m_lesson->className, m_lesson->day)},
                      QStringLiteral("签到表%1%2周").arg(m_lesson->className, m_lesson->day.toString(u"yyyyMMdd")));
}

bool Tdianming_form::eventFilter(QObject *watched, QEvent *event) {
  if (watched == roll_grid && event->type() == QEvent::KeyPress) {
    const auto *k = static_cast<QKeyEvent *>(event);
    // Only the keys 1–4 without Ctrl or Alt mark; with either held, the key passes on to FormBase.
    // Returning true keeps the grid from also acting on the digit.
    if (const Mark m = markOfKey(k->key()); m != Mark::None && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      guarded(this, [this, m] { markCurrent(m); });
      return true;
    }
  }
  return FormBase::eventFilter(watched, event);
}
