/*
 * Provides a search box over a list of matching students. Each change of the text calls search,
 * which asks StudentFind for at most kListed matches through the data module's connection, fills
 * the seven-column grid and says in the label what was found. The first row is selected, so Enter
 * can take it at once. The event filter on both box and grid turns Enter into the chosen signal,
 * with records set under Ctrl, and passes arrow and page keys from the box to the grid.
 */
#include "finder.h"

#include "data/datamodule.h"
#include "data/errors.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace {
const int kListed = 50;
} // namespace

StudentFinder::StudentFinder(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("finder"));
  find_edit = new QLineEdit(this);
  find_edit->setObjectName(QStringLiteral("find_edit"));
  find_edit->setPlaceholderText(QStringLiteral("编号/姓名/拼音首字母/电话/身份证号"));
  find_edit->setClearButtonEnabled(true);
  find_edit->setMaxLength(40);
  find_edit->setAccessibleName(QStringLiteral("查找学员"));
  find_edit->setToolTip(QStringLiteral("输入编号、姓名或拼音首字母、电话或手机、身份证号的开头；"
                                       "↑↓ 选学员，回车去收款，Ctrl+回车去学员信息"));
  count_label = new QLabel(this);
  count_label->setObjectName(QStringLiteral("count_label"));
  matches_grid = new QTableWidget(this);
  matches_grid->setObjectName(QStringLiteral("matches_grid"));
  matches_grid->setAccessibleName(QStringLiteral("找到的学员"));
  matches_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  matches_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  matches_grid->setSelectionMode(QAbstractItemView::SingleSelection);
  matches_grid->setTabKeyNavigation(false);
  matches_grid->verticalHeader()->hide();
  matches_grid->horizontalHeader()->setStretchLastSection(true);
  matches_grid->horizontalHeader()->setDefaultSectionSize(64);
  matches_grid->setColumnCount(7);
  matches_grid->setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("性别"),
                                           QStringLiteral("参加班次"), QStringLiteral("手机"), QStringLiteral("电话"),
                                           QStringLiteral("身份证号")});
  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(2);
  lay->addWidget(find_edit);
  lay->addWidget(count_label);
  lay->addWidget(matches_grid, 1);
  // Every keystroke looks again: the lookup reads a screenful by index.
  connect(find_edit, &QLineEdit::textChanged, this, &StudentFinder::search);
  connect(matches_grid, &QTableWidget::cellDoubleClicked, this, [this] { choose(false); });
  find_edit->installEventFilter(this);
  matches_grid->installEventFilter(this);
}

// Clearing a box that is already empty emits no textChanged, so search is called here to reset the
// list either way.
void StudentFinder::clear() {
  find_edit->clear();
  search();
}

void StudentFinder::search() {
  // The result is reset first, so a database error or a missing data module leaves an empty list
  // rather than the previous matches.
  m_result = {};
  QString said;
  const QString typed = find_edit->text();
  if (StudentFind::kindOf(typed) != StudentFind::Kind::Nothing && DM) {
    try {
      m_result = StudentFind::find(DM->ADOConnection1, typed, kListed);
    } catch (const EDatabaseError &e) {
      // Said beside the box: a busy file is tried again at the next key.
      said = e.sentence();
    }
  }
  const QList<StudentFind::Match> &rows = m_result.rows;
  matches_grid->setRowCount(int(rows.size()));
  for (int r = 0; r < rows.size(); ++r) {
    const StudentFind::Match &m = rows[r];
    const QStringList cells{m.number, m.name, m.sex, m.className, m.mobile, m.phone, m.idNumber};
    for (int c = 0; c < cells.size(); ++c)
      matches_grid->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  matches_grid->resizeColumnsToContents();
  if (!rows.isEmpty())
    matches_grid->selectRow(0);
  // A message is chosen here only when no database error was set. A list cut off at kListed fills
  // both %1 with the same number: 超过 50 位…前 50 位.
  if (said.isEmpty()) {
    if (StudentFind::kindOf(typed) == StudentFind::Kind::Nothing)
      said = QString();
    else if (rows.isEmpty())
      said = QStringLiteral("没有找到“%1”开头的学员。").arg(typed.trimmed());
    else if (m_result.more)
      said = QStringLiteral("超过 %1 位学员，只列出前 %1 位：请再多输入几个字。").arg(kListed);
    else
      said = QStringLiteral("找到 %1 位学员。").arg(rows.size());
  }
  count_label->setText(said);
}

std::optional<StudentFind::Match> StudentFinder::current() const {
  const int row = matches_grid->currentRow();
  // Grid rows and m_result.rows share one index, because search fills the grid from the rows; a
  // row out of range means no student.
  if (row < 0 || row >= m_result.rows.size())
    return std::nullopt;
  return m_result.rows[row];
}

void StudentFinder::choose(bool records) {
  if (const auto m = current())
    emit chosen(*m, records);
}

bool StudentFinder::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  auto *k = static_cast<QKeyEvent *>(event);
  switch (k->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (m_result.rows.isEmpty())
      return watched == find_edit; // nothing to take: not the window's default button either
    // Holding Ctrl passes records = true, which is the Ctrl+回车 route to 学员信息 named in the tooltip.
    choose(k->modifiers() & Qt::ControlModifier);
    return true;
  case Qt::Key_Down:
  case Qt::Key_Up:
  case Qt::Key_PageDown:
  case Qt::Key_PageUp:
    // The arrows move in the list while the typing stays in the box.
    if (watched == find_edit && matches_grid->rowCount() > 0) {
      // A copy is sent to the grid, and sendEvent delivers it at once. Returning true then keeps
      // the box from handling the original key.
      QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text());
      QCoreApplication::sendEvent(matches_grid, &copy);
      return true;
    }
    break;
  default: break;
  }
  return QWidget::eventFilter(watched, event);
}
