/*
 * Runs the 成绩录入 window. A class combo and a subject combo choose one subject of one class's
 * ScoreSheet, and score_grid shows a row per student with 成绩 and 补考 editable. Typed results go
 * through ScoreDelegate to enter, which parses them, handles no change or a clear, and calls save.
 * The buttons go to markCurrent or clearCurrent, which also call save. save writes through
 * Teaching::setResult and then loadGrid re-reads the sheet, so the grid and the summary show
 * stored results.
 */
#include "scoreform.h"

#include "data/connection.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "platform/combobox.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "reports/reportforms.h"
#include "teaching/classchoice.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableWidget>

using Teaching::Grading;
using Teaching::Result;
using Teaching::SubjectResult;

namespace {
// The editor of a result cell: Enter (or Tab) saves what was typed; when it
// cannot be a result the editor stays open with it, so nothing typed is lost.
class ScoreDelegate : public QStyledItemDelegate {
public:
  using Save = std::function<bool(const QModelIndex &, const QString &)>;
  using Saved = std::function<void(const QModelIndex &, int key)>;
  ScoreDelegate(QObject *parent, Save save, Saved saved)
      : QStyledItemDelegate(parent), m_save(std::move(save)), m_saved(std::move(saved)) {}

  // The editor records its cell's row and column as properties, so eventFilter can rebuild the
  // index from the editor alone; input is limited to 8 characters.
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QStringLiteral("score_editor"));
    e->setMaxLength(8);
    e->setProperty("row", index.row());
    e->setProperty("column", index.column());
    return e;
  }
  void setEditorData(QWidget *editor, const QModelIndex &index) const override {
    auto *e = static_cast<QLineEdit *>(editor);
    // A key that opened the editor types itself; F2 or a double click edit
    // what is there.
    if (e->text().isEmpty())
      e->setText(index.data(Qt::EditRole).toString());
  }
  // Leaving the cell another way (a click elsewhere) saves too; a refusal
  // is said and the cell shows what is stored.
  void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override {
    // handled is set by eventFilter after a keyed save, so closing that editor does not save the
    // same text a second time. The result is ignored here because the editor is closing anyway.
    if (!editor->property("handled").toBool())
      m_save(index, static_cast<QLineEdit *>(editor)->text());
  }

protected:
  // Return, Enter, Tab and Backtab are taken before the editor sees them. A refused save keeps the
  // editor open with its text selected for retyping. An accepted save marks the editor handled and
  // closes it with NoHint, so the view does not move by itself; the next move is left to m_saved.
  bool eventFilter(QObject *object, QEvent *event) override {
    auto *e = qobject_cast<QLineEdit *>(object);
    if (e && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent *>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // The editor's parent is the view's viewport, whose parent is the view itself.
        auto *view = qobject_cast<QAbstractItemView *>(e->parentWidget()->parentWidget());
        const QModelIndex index = view->model()->index(e->property("row").toInt(), e->property("column").toInt());
        if (!m_save(index, e->text())) {
          e->selectAll();
          return true;
        }
        e->setProperty("handled", true);
        emit const_cast<ScoreDelegate *>(this)->closeEditor(e, QAbstractItemDelegate::NoHint);
        m_saved(index, key);
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

private:
  Save m_save;
  Saved m_saved;
};

// Every item is selectable and enabled; only the 成绩 and 补考 cells get ItemIsEditable.
QTableWidgetItem *cell(const QString &text, bool editable) {
  auto *i = new QTableWidgetItem(text);
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (editable)
    f |= Qt::ItemIsEditable;
  i->setFlags(f);
  return i;
}

// Empty when the counted result is none, and 缺考 when it is absent. Otherwise pass-fail subjects
// read 合格 or 不合格 and points subjects read 及格 or 不及格, both from r.passed against the subject's pass
// mark.
QString outcome(const SubjectResult &r, const Teaching::Subject &s, Grading g) {
  const Result counted = r.counted(s.passMark);
  switch (counted.kind) {
  case Result::None: return {};
  case Result::Absent: return QStringLiteral("缺考");
  default: break;
  }
  if (g == Grading::PassFail)
    return r.passed(s.passMark) ? QStringLiteral("合格") : QStringLiteral("不合格");
  return r.passed(s.passMark) ? QStringLiteral("及格") : QStringLiteral("不及格");
}
} // namespace

Tchengjiluru_form::Tchengjiluru_form(QWidget *parent)
    : FormBase(QStringLiteral("chengjiluru_form"), QStringLiteral("成绩录入"), QSize(640, 520), parent) {
  auto *classCaption = new QLabel(QStringLiteral("班次(&B)"), this);
  classCaption->setGeometry(8, 10, 50, 24);
  class_combo = new ComboBox(this);
  class_combo->setObjectName(QStringLiteral("class_combo"));
  class_combo->setGeometry(60, 10, 220, 24);
  classCaption->setBuddy(class_combo);
  auto *subjectCaption = new QLabel(QStringLiteral("科目(&K)"), this);
  subjectCaption->setGeometry(292, 10, 50, 24);
  subject_combo = new ComboBox(this);
  subject_combo->setObjectName(QStringLiteral("subject_combo"));
  subject_combo->setGeometry(344, 10, 160, 24);
  subjectCaption->setBuddy(subject_combo);
  grading_label = new QLabel(this);
  grading_label->setObjectName(QStringLiteral("grading_label"));
  grading_label->setGeometry(512, 10, 120, 24);

  score_grid = ReportForm::grid(this, "score_grid");
  score_grid->setGeometry(8, 42, 624, 340);
  score_grid->setSelectionMode(QAbstractItemView::SingleSelection);
  score_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  score_grid->verticalHeader()->setDefaultSectionSize(score_grid->fontMetrics().height() + 8);
  score_grid->setColumnCount(6);
  score_grid->setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("成绩"),
                                         QStringLiteral("补考"), QStringLiteral("计入"), QStringLiteral("结果")});
  // Outcome is left out, so 结果 keeps the default width.
  for (const auto &[column, width] : {std::pair{Number, 120}, {Name, 100}, {First, 90}, {MakeUp, 90}, {Counted, 80}})
    score_grid->setColumnWidth(column, width);
  score_grid->setToolTip(QStringLiteral("输入成绩后按回车保存，到下一位学员；→ 到补考一栏"));
  // The save callback returns enter's verdict. The saved callback moves focus on Tab or Backtab;
  // on Enter it moves down one row in the same column, staying on the last row (row 4 of 5 gives
  // min(5, 4) = 4).
  auto *delegate = new ScoreDelegate(
      score_grid, [this](const QModelIndex &i, const QString &typed) { return enter(i.row(), i.column(), typed); },
      [this](const QModelIndex &i, int key) {
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
          focusNextPrevChild(key == Qt::Key_Tab);
          return;
        }
        score_grid->setCurrentCell(std::min(i.row() + 1, score_grid->rowCount() - 1), i.column());
      });
  score_grid->setItemDelegateForColumn(First, delegate);
  score_grid->setItemDelegateForColumn(MakeUp, delegate);
  score_grid->installEventFilter(this);

  summary_label = new QLabel(this);
  summary_label->setObjectName(QStringLiteral("summary_label"));
  summary_label->setGeometry(8, 388, 624, 22);
  status_label = new QLabel(this);
  status_label->setObjectName(QStringLiteral("status_label"));
  status_label->setGeometry(8, 412, 624, 44);
  status_label->setWordWrap(true);
  status_label->setTextFormat(Qt::PlainText);

  absent_button = pushButton(this, "absent_button", QStringLiteral("缺考(&Q)"), {8, 480, 76, 28});
  pass_button = pushButton(this, "pass_button", QStringLiteral("合格(&H)"), {90, 480, 76, 28});
  fail_button = pushButton(this, "fail_button", QStringLiteral("不合格(&N)"), {172, 480, 84, 28});
  clear_button = pushButton(this, "clear_button", QStringLiteral("清除(&D)"), {262, 480, 76, 28});
  sheet_button = pushButton(this, "sheet_button", QStringLiteral("成绩单(&P)"), {420, 480, 100, 28});
  close_button = pushButton(this, "close_button", QStringLiteral("关闭(&C)"), {552, 480, 80, 28});
  onClick(absent_button, this, [this] { markCurrent(Result::Absent); });
  onClick(pass_button, this, [this] { markCurrent(Result::Pass); });
  onClick(fail_button, this, [this] { markCurrent(Result::Fail); });
  onClick(clear_button, this, [this] { clearCurrent(); });
  onClick(sheet_button, this, [this] {
    if (openSheet && !className().isEmpty())
      openSheet(className());
  });
  connect(close_button, &QPushButton::clicked, this, &QWidget::close);
  // A class change reloads the subjects and then the grid; a subject change reloads only the grid.
  // loadSubjects blocks subject_combo's signals while refilling it, so loadGrid is not also run by
  // the subject change.
  connect(class_combo, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { loadSubjects(); }); });
  connect(subject_combo, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { loadGrid(); }); });
  setTabCycle({class_combo, subject_combo, score_grid, absent_button, pass_button, fail_button, clear_button, sheet_button,
               close_button});
}

QString Tchengjiluru_form::className() const { return class_combo->currentText(); }
QString Tchengjiluru_form::subject() const { return subject_combo->currentText(); }

// Finds the chosen subject by name; -1 when nothing is chosen or the name is gone. loadGrid shows
// no rows at -1, so showRow never receives it.
int Tchengjiluru_form::subjectIndex() const {
  for (int i = 0; i < m_sheet.subjects.size(); ++i)
    if (m_sheet.subjects[i].name == subject())
      return i;
  return -1;
}

// refresh refills the class list first. An unknown class throws, while an unknown subject is
// ignored and the current subject stays. The cursor then goes to the first student with an empty
// 成绩.
void Tchengjiluru_form::showFor(const QString &className, const QString &subject) {
  refresh();
  if (!className.isEmpty()) {
    const int i = class_combo->findText(className);
    if (i < 0)
      throw EUserError(QStringLiteral("开班计划中没有班次“%1”。").arg(className));
    class_combo->setCurrentIndex(i);
  }
  if (!subject.isEmpty() && subject_combo->findText(subject) >= 0)
    subject_combo->setCurrentIndex(subject_combo->findText(subject));
  score_grid->setCurrentCell(0, First);
  for (int i = 0; i < score_grid->rowCount(); ++i)
    if (score_grid->item(i, First)->text().isEmpty()) {
      // Typing goes on where it was left.
      score_grid->setCurrentCell(i, First);
      break;
    }
  score_grid->setFocus();
  showModal();
}

void Tchengjiluru_form::refresh() {
  Teaching::setClasses(class_combo, Teaching::classNames(DM->ADOConnection1));
  loadSubjects();
}

void Tchengjiluru_form::loadSubjects() {
  const QString was = subject();
  {
    QSignalBlocker b(subject_combo);
    subject_combo->clear();
    // m_sheet is replaced inside the blocked section, so the subject list and the sheet match
    // before loadGrid reads them. An empty class name gives an empty sheet.
    m_sheet = className().isEmpty() ? Teaching::ScoreSheet() : Teaching::scoreSheet(DM->ADOConnection1, className());
    for (const Teaching::Subject &s : m_sheet.subjects)
      subject_combo->addItem(s.name);
    // The subject chosen before stays chosen when the new class has it too; otherwise the combo
    // keeps the first item it was given.
    if (subject_combo->findText(was) >= 0)
      subject_combo->setCurrentIndex(subject_combo->findText(was));
  }
  if (!className().isEmpty() && m_sheet.subjects.isEmpty())
    say(QStringLiteral("班次“%1”没有要考试的科目：在课程安排的“科目”一页勾上“是否考试”。").arg(className()));
  else
    say({});
  loadGrid();
}

void Tchengjiluru_form::loadGrid() {
  // The sheet is re-read on every call, so after a save the grid shows what the database holds,
  // computed 计入 and 结果 included; loadSubjects therefore reads it twice.
  if (!className().isEmpty())
    m_sheet = Teaching::scoreSheet(DM->ADOConnection1, className());
  const int k = subjectIndex();
  // The current cell is kept across the reload. The row is clamped to the new count (row 7 with 5
  // students becomes 4, and -1 becomes 0). The column is kept only if it is 补考; otherwise it goes
  // to 成绩.
  const int row = score_grid->currentRow(), column = score_grid->currentColumn();
  score_grid->setRowCount(k < 0 ? 0 : int(m_sheet.students.size()));
  for (int i = 0; i < score_grid->rowCount(); ++i)
    showRow(i);
  if (score_grid->rowCount() > 0)
    score_grid->setCurrentCell(std::clamp(row, 0, score_grid->rowCount() - 1), column == MakeUp ? MakeUp : First);
  if (k < 0)
    grading_label->clear();
  else if (m_sheet.gradings[k] == Grading::PassFail)
    grading_label->setText(QStringLiteral("合格制"));
  else
    grading_label->setText(QStringLiteral("百分制，%1 分及格").arg(m_sheet.subjects[k].passMark));
  // 合格 and 不合格 buttons exist only for pass-fail subjects; 缺考 and 清除 stay for both gradings.
  const bool passFail = k >= 0 && m_sheet.gradings[k] == Grading::PassFail;
  pass_button->setVisible(passFail);
  fail_button->setVisible(passFail);
  setRole();
  showSummary();
}

// Editing needs both the EnterScores permission and at least one row. The refusal text goes to the
// buttons' tooltips and, when there are rows, to the status line.
void Tchengjiluru_form::setRole() {
  using Operators::Action;
  const bool may = Operators::allowed(Action::EnterScores) && score_grid->rowCount() > 0;
  const QString why = Operators::allowed(Action::EnterScores) ? QString() : Operators::refusal(Action::EnterScores);
  for (QPushButton *b : {absent_button, pass_button, fail_button, clear_button}) {
    b->setEnabled(may);
    b->setToolTip(why);
  }
  score_grid->setEditTriggers(may ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                        QAbstractItemView::EditKeyPressed
                                  : QAbstractItemView::NoEditTriggers);
  sheet_button->setEnabled(!className().isEmpty());
  if (!why.isEmpty() && score_grid->rowCount() > 0)
    say(why);
}

void Tchengjiluru_form::showRow(int row) {
  const int k = subjectIndex();
  const Teaching::RollRow &s = m_sheet.students[row];
  // results[row] is indexed by the subject position k, parallel to subjects and gradings.
  const SubjectResult &r = m_sheet.results[row][k];
  const Teaching::Subject &sub = m_sheet.subjects[k];
  const Grading g = m_sheet.gradings[k];
  score_grid->setItem(row, Number, cell(s.number, false));
  score_grid->setItem(row, Name, cell(s.name, false));
  score_grid->setItem(row, First, cell(r.first.text(), true));
  score_grid->setItem(row, MakeUp, cell(r.makeUp.text(), true));
  score_grid->setItem(row, Counted, cell(r.counted(sub.passMark).text(), false));
  const QString out = outcome(r, sub, g);
  auto *o = cell(out, false);
  // Red only for a shown outcome that did not pass; an empty outcome stays plain.
  if (!out.isEmpty() && !r.passed(sub.passMark))
    o->setForeground(QColor(190, 30, 30));
  score_grid->setItem(row, Outcome, o);
  for (int c : {First, MakeUp, Counted})
    score_grid->item(row, c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void Tchengjiluru_form::showSummary() {
  const int k = subjectIndex();
  if (k < 0) {
    summary_label->clear();
    return;
  }
  // A student counts as recorded when the first attempt has any result, absent included. The mean
  // shows only for Points subjects and the pass rate for both (0.75 prints as 75.0%).
  int withResult = 0;
  for (const QList<SubjectResult> &row : m_sheet.results)
    withResult += row[k].first.kind != Result::None;
  QString text = QStringLiteral("%1 人，已记 %2 人").arg(m_sheet.students.size()).arg(withResult);
  if (withResult > 0) {
    if (m_sheet.gradings[k] == Grading::Points)
      text += QStringLiteral("；平均分 %1").arg(m_sheet.mean(k), 0, 'f', 1);
    text += QStringLiteral("；及格率 %1%").arg(m_sheet.passRate(k) * 100, 0, 'f', 1);
  }
  summary_label->setText(text);
}

void Tchengjiluru_form::say(const QString &text, bool warning) {
  status_label->setText(text);
  status_label->setStyleSheet(warning ? QStringLiteral("color: #b00000;") : QString());
}

// A row outside students gives a default RollRow through value(). An EUserError is told in warning
// colour with a beep and returns false, leaving an open editor as it was. On success, loadGrid
// reloads from the database before the message is shown.
bool Tchengjiluru_form::save(int row, bool makeUp, const Result &r) {
  const Teaching::RollRow s = m_sheet.students.value(row);
  try {
    Teaching::setResult(DM->ADOConnection1, className(), subject(), s.number, makeUp, r);
  } catch (const EUserError &e) {
    say(QStringLiteral("%1 %2：%3没有保存。").arg(s.number, s.name, e.text()), true);
    Dialogs::beep();
    return false;
  }
  loadGrid();
  const QString what = r.kind == Result::None ? QStringLiteral("已清除") : QStringLiteral("已保存 ") + r.text();
  say(QStringLiteral("%1 %2 %3%4").arg(s.number, s.name, makeUp ? QStringLiteral("补考") : QString(), what));
  return true;
}

// Returns true when the editor may close: an unchanged value or a declined clear also return true,
// after loadGrid puts the stored text back. False means the text was refused.
bool Tchengjiluru_form::enter(int row, int column, const QString &typed) {
  const int k = subjectIndex();
  if (k < 0 || row < 0 || row >= m_sheet.students.size() || (column != First && column != MakeUp))
    return false;
  QString why;
  // parseResult reads the typed text against the subject's grading; an empty optional, with why
  // filled in, means the text is not a result.
  const std::optional<Result> r = Teaching::parseResult(typed, m_sheet.gradings[k], &why);
  if (!r) {
    say(QStringLiteral("“%1”不是成绩：%2没有保存。").arg(typed.trimmed(), why), true);
    Dialogs::beep();
    return false;
  }
  const SubjectResult &was = m_sheet.results[row][k];
  if ((column == MakeUp ? was.makeUp : was.first) == *r) {
    loadGrid(); // nothing changed; the cell shows what is stored again
    return true;
  }
  // Emptying a cell clears a result: asked first, as any deletion is.
  if (r->kind == Result::None && !Dialogs::confirmDelete(this)) {
    loadGrid();
    return true;
  }
  return save(row, column == MakeUp, *r);
}

// A button saves a bare result of the given kind in the current column (补考 if it is current, else
// 成绩). On success it moves down one row, staying on the last row.
void Tchengjiluru_form::markCurrent(Result::Kind kind) {
  const int row = score_grid->currentRow();
  if (row < 0)
    return;
  Result r;
  r.kind = kind;
  if (save(row, score_grid->currentColumn() == MakeUp, r))
    score_grid->setCurrentCell(std::min(row + 1, score_grid->rowCount() - 1), score_grid->currentColumn() == MakeUp ? MakeUp : First);
  score_grid->setFocus();
}

// An already-empty cell is left alone without asking; otherwise a confirmed clear saves a
// default-constructed Result in that column.
void Tchengjiluru_form::clearCurrent() {
  const int row = score_grid->currentRow();
  if (row < 0)
    return;
  const int column = score_grid->currentColumn() == MakeUp ? MakeUp : First;
  if (score_grid->item(row, column)->text().isEmpty())
    return;
  if (Dialogs::confirmDelete(this))
    save(row, column == MakeUp, Result());
  score_grid->setFocus();
}

bool Tchengjiluru_form::eventFilter(QObject *watched, QEvent *event) {
  if (watched == score_grid && event->type() == QEvent::KeyPress) {
    const auto *k = static_cast<QKeyEvent *>(event);
    // While a cell is edited its keys go to the editor, not here.
    if (k->key() == Qt::Key_Delete && score_grid->editTriggers() != QAbstractItemView::NoEditTriggers) {
      guarded(this, [this] { clearCurrent(); });
      return true;
    }
    // Results are typed in 成绩 and 补考; a key pressed elsewhere in the row
    // goes to 成绩.
    const int c = score_grid->currentColumn();
    // Moves the cell before the grid handles the key, so the AnyKeyPressed trigger opens the 成绩
    // editor and the key types into it, which setEditorData keeps. Typing 8 on a 姓名 cell starts 成绩
    // with 8.
    if (!k->text().isEmpty() && k->text().at(0).isPrint() && c != First && c != MakeUp && score_grid->currentRow() >= 0)
      score_grid->setCurrentCell(score_grid->currentRow(), First);
  }
  return FormBase::eventFilter(watched, event);
}
