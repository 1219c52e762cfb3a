/*
 * Shows a DataSource's dataset as an editable table. DataSetModel turns dataset rows into grid
 * rows: rows are fetched as the view needs them, there is one extra row while inserting, and an
 * empty editable table gets one blank row. DBGrid keeps its current cell and the dataset's current
 * record in step in both directions, using m_following so that neither side echoes the other's
 * move back. DBGridDelegate builds each in-cell editor and hands it to the grid, which registers
 * itself with the dataset as a record writer so the open editor's text can be written into the row
 * on demand. A value the row refuses is kept in file-level pending state, and the editor is
 * reopened with it on the next event-loop turn.
 */
#include "dbgrid.h"

#include "data/datasource.h"
#include "controls/dbcontrols.h"
#include "platform/dialogs.h"
#include "platform/guard.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

// ----------------------------------------------------------- DataSetModel

namespace {
// "￥3199600.00" as a person reads it in a column of amounts: "￥3,199,600.00".
// The cell's editor keeps the plain digits.
QString grouped(QString amount) {
  // Commas go in right to left, so earlier insert positions stay valid. For "￥3199600.00", end is
  // 8 (the '.') and start is 1 (the first digit). A comma goes in at 5, giving "￥3199,600.00",
  // then at 2, giving "￥3,199,600.00"; the loop stops at -1. Because the loop needs at > start,
  // "￥123.00" gets no leading comma. With no '.', grouping counts from the string's end.
  qsizetype end = amount.indexOf(u'.');
  if (end < 0)
    end = amount.size();
  qsizetype start = end;
  while (start > 0 && amount[start - 1].isDigit())
    --start;
  for (qsizetype at = end - 3; at > start; at -= 3)
    amount.insert(at, u',');
  return amount;
}
} // namespace

DataSetModel::DataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

// With no source there is no dataset; every method below checks for a null result.
DataSet *DataSetModel::dataSet() const { return m_source ? m_source->dataSet() : nullptr; }

void DataSetModel::setDataSource(DataSource *source) {
  // Drops every connection from the previous source, so its signals no longer reach this model.
  if (m_source)
    disconnect(m_source, nullptr, this, nullptr);
  m_source = source;
  if (source) {
    // A change that keeps the shape (same row count as the view was last told, and the same field
    // count when columns come from the dataset) only repaints every cell, which keeps the open
    // editor and current index. Any other change resets the model.
    auto changed = [this] {
      DataSet *ds = dataSet();
      const bool sameShape = ds && ds->active() && m_rows == rowCount() &&
                             (m_columns.isEmpty() ? columnCount() == ds->fields().size() : true);
      if (!sameShape) {
        reset();
      } else if (m_rows > 0) {
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
      }
    };
    connect(source, &DataSource::rowsChanged, this, &DataSetModel::reset);
    connect(source, &DataSource::stateChanged, this, changed);
    connect(source, &DataSource::dataChanged, this, changed);
    connect(source, &DataSource::fieldChanged, this, changed);
  }
  // Resets even for a null source, so the view empties.
  reset();
}

void DataSetModel::setColumns(const QList<GridColumn> &columns) {
  beginResetModel();
  m_columns = columns;
  endResetModel();
}

void DataSetModel::reset() {
  beginResetModel();
  endResetModel();
  // Recorded after the reset, so the shape check in setDataSource compares against the count the
  // view now knows.
  m_rows = rowCount();
}

QString DataSetModel::fieldOf(int column) const {
  // An out-of-range declared column gives an empty field name.
  if (!m_columns.isEmpty())
    return m_columns.value(column).field;
  DataSet *ds = dataSet();
  return ds && column >= 0 && column < ds->fields().size() ? ds->fields()[column].name : QString();
}

int DataSetModel::rowCount(const QModelIndex &parent) const {
  DataSet *ds = dataSet();
  if (parent.isValid() || !ds || !ds->active())
    return 0;
  // For example, 10 fetched rows while inserting give 11 grid rows. The blank row below is the
  // only row shown on an empty table.
  int n = ds->fetchedCount();
  if (ds->state() == DataSetState::Insert)
    ++n;
  // An empty table that can take rows shows one blank row to type into.
  if (n == 0 && !m_readOnly && ds->canModify())
    n = 1;
  return n;
}

int DataSetModel::columnCount(const QModelIndex &parent) const {
  if (parent.isValid())
    return 0;
  if (!m_columns.isEmpty())
    return int(m_columns.size());
  DataSet *ds = dataSet();
  return ds && ds->active() ? int(ds->fields().size()) : 0;
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const {
  DataSet *ds = dataSet();
  // Any other role yields a null QVariant.
  if (!ds || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole))
    return {};
  const int col = ds->fieldIndex(fieldOf(index.column()));
  if (col < 0)
    return {};
  if (role == Qt::TextAlignmentRole) {
    // Amounts and numbers stand right, so their digits line up.
    const FieldType t = ds->fields()[col].type;
    const bool figure = t == FieldType::Currency || t == FieldType::Integer || t == FieldType::Float;
    return int((figure ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  }
  const QVariant v = ds->valueAt(index.row(), col);
  // Display gets the symbol and thousands commas. Edit gets plain two-decimal digits (e.g.
  // "3199600.00"), or empty for null, which the delegate prefixes with the symbol.
  if (ds->fields()[col].type == FieldType::Currency)
    return role == Qt::DisplayRole ? grouped(DBCurrencyEdit::format(m_symbol, v))
                                   : (v.isNull() ? QString() : QString::number(v.toDouble(), 'f', 2));
  return FieldValue::toText(v);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role == Qt::TextAlignmentRole && o == Qt::Horizontal)
    return int(Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole)
    return {};
  // No row headings are shown.
  if (o == Qt::Vertical)
    return {};
  if (!m_columns.isEmpty() && !m_columns.value(section).title.isEmpty())
    return m_columns.value(section).title;
  return fieldOf(section);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  DataSet *ds = dataSet();
  // Editability is all or nothing for the whole grid; individual cells are not distinguished.
  if (!m_readOnly && ds && ds->canModify())
    f |= Qt::ItemIsEditable;
  return f;
}

bool DataSetModel::isCurrentRow(int row) const {
  DataSet *ds = dataSet();
  if (!ds || !ds->active())
    return false;
  // While inserting, only the pending row is current. On an empty dataset any row, such as the
  // blank row, counts as current.
  return ds->state() == DataSetState::Insert ? row == ds->insertPosition() : row == ds->recNo() || ds->isEmpty();
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  DataSet *ds = dataSet();
  if (role != Qt::EditRole || !ds || !m_source)
    return false;
  // The dataset is moved to the edited row first, so the value lands in that record.
  if (!isCurrentRow(index.row()))
    ds->moveTo(index.row());
  const QString field = fieldOf(index.column());
  if (data(index, Qt::EditRole).toString() == value.toString() && ds->state() == DataSetState::Browse)
    return true; // nothing changed: no edit is started
  // A refused edit returns false without writing; setValue itself may throw on a value that does
  // not fit.
  if (!m_source->beginEdit())
    return false;
  ds->setValue(field, value);
  return true;
}

bool DataSetModel::canFetchMore(const QModelIndex &parent) const {
  DataSet *ds = dataSet();
  return !parent.isValid() && ds && ds->canFetchMore();
}

void DataSetModel::fetchMore(const QModelIndex &parent) {
  DataSet *ds = dataSet();
  if (parent.isValid() || !ds)
    return;
  // Rows are counted before and after the fetch, so only the newly loaded rows are announced as
  // inserted.
  const int before = rowCount();
  ds->fetchMore();
  const int after = rowCount();
  if (after > before) {
    beginInsertRows({}, before, after - 1);
    endInsertRows();
  }
  // Keeps m_rows in step, so the next dataChanged does not mistake the new rows for a shape change
  // and reset.
  m_rows = after;
}

// ---------------------------------------------------------------- DBGrid

DBGrid::DBGrid(QWidget *parent) : QTableView(parent), m_model(new DataSetModel(this)) {
  setModel(m_model);
  // The delegate's parent is this grid; DBGridDelegate finds the grid through parent().
  setItemDelegate(new DBGridDelegate(this));
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  // A reset drops the current index and column widths, so both are restored after each one.
  connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
    applyWidths();
    followDataSet();
  });
}

void DBGrid::setDataSource(DataSource *source) {
  m_model->setDataSource(source);
  if (source) {
    connect(source, &DataSource::dataChanged, this, &DBGrid::followDataSet);
    connect(source, &DataSource::stateChanged, this, &DBGrid::stateChanged);
    // Registers writeOpenEditor with the dataset, so the dataset can pull the open cell's text
    // into the row.
    source->dataSet()->addRecordWriter(this, [this] { writeOpenEditor(); });
  }
  applyWidths();
  followDataSet();
}

void DBGrid::setColumns(const QList<GridColumn> &columns) {
  m_model->setColumns(columns);
  applyWidths();
}

void DBGrid::setReadOnly(bool on) {
  m_model->setReadOnly(on);
  // An editable grid moves between cells on Tab, as a spreadsheet; a grid
  // that only shows rows lets Tab go on to the next control.
  setTabKeyNavigation(!on);
  // The same triggers as the constructor, or none when read-only.
  setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                     : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
}

void DBGrid::setResultGrid(DataSource *source) {
  setReadOnly(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  setDataSource(source);
}

void DBGrid::applyWidths() {
  // For example, widthChars 10 with a 7-pixel '0' gives 78 pixels. Undeclared widths get the
  // title's width plus 16, at least 64.
  const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  for (int c = 0; c < m_model->columnCount(); ++c) {
    const int chars = m_model->columns().isEmpty() ? 0 : m_model->columns()[c].widthChars;
    if (chars > 0)
      setColumnWidth(c, chars * digit + 8);
    else
      setColumnWidth(c, std::max(64, horizontalHeader()->fontMetrics().horizontalAdvance(
                                         m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 16));
  }
}

void DBGrid::editorOpened(QWidget *editor, const QModelIndex &index) {
  m_editor = editor;
  m_editorIndex = index;
  // Only line edits, currency boxes included, are watched for typing; the first textEdited starts
  // the row's edit.
  if (auto *line = qobject_cast<QLineEdit *>(editor))
    connect(line, &QLineEdit::textEdited, this, [this, editor] { cellTyped(editor); });
}

// The "typed" flag lives on the editor widget itself, so each newly created editor starts untyped.
bool DBGrid::editorTyped() const { return m_editor && m_editor->property("typed").toBool(); }

void DBGrid::cellTyped(QWidget *editor) {
  // Only the first keystroke in the current editor acts.
  if (editor != m_editor || editorTyped())
    return;
  editor->setProperty("typed", true);
  // The first key puts the row into edit (or, on an empty table, insert)
  // state at once, so the navigator offers 保存 and 取消 while typing.
  DataSource *src = m_model->dataSource();
  DataSet *ds = m_model->dataSet();
  if (!src || !ds)
    return;
  bool started = guarded(this, [&] { src->beginEdit(); });
  // Typing counts as started if the edit began, or the row was already being edited or inserted.
  // Otherwise the editor closes, reverting its text, so nothing stays typed into a row that cannot
  // take it.
  started = started || ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert;
  if (!started && m_editor == editor) {
    editor->setProperty("typed", false);
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
  }
}

void DBGrid::writeOpenEditor() {
  auto *line = qobject_cast<QLineEdit *>(m_editor.data());
  // Only an editor on the dataset's current row is written, since that is the record the dataset
  // is about to act on.
  if (!line || !m_editorIndex.isValid() || !m_model->isCurrentRow(m_editorIndex.row()))
    return;
  m_model->setData(m_editorIndex, line->text(), Qt::EditRole); // throws on a value that does not fit
}

void DBGrid::stateChanged() {
  // After a post or a cancel the open editor holds nothing pending any more:
  // it closes, showing the row as it now is.
  DataSet *ds = m_model->dataSet();
  // m_committing skips this while the delegate is writing, so the editor being committed from is
  // not closed during its own commit.
  if (m_editor && !m_committing && ds && ds->state() == DataSetState::Browse)
    closeEditor(m_editor, QAbstractItemDelegate::RevertModelCache);
}

void DBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
  // Tracking is cleared before the base class closes the editor, so writeOpenEditor never reaches
  // a closing editor.
  if (editor == m_editor) {
    m_editor = nullptr;
    m_editorIndex = QPersistentModelIndex();
  }
  QTableView::closeEditor(editor, hint);
}

void DBGrid::hideEvent(QHideEvent *e) {
  // Closing the window neither posts nor cancels, but what the open cell
  // holds goes into the pending row, where the next post finds it. A value
  // the row refuses stays in its editor.
  if (m_editor) {
    bool written = false;
    try {
      writeOpenEditor();
      written = true;
    } catch (const std::exception &) {
    }
    // m_editor is checked again because writing can change the dataset's state, and stateChanged
    // may already have closed the editor.
    if (written && m_editor)
      closeEditor(m_editor, QAbstractItemDelegate::NoHint);
  }
  QTableView::hideEvent(e);
}

void DBGrid::followDataSet() {
  DataSet *ds = m_model->dataSet();
  if (!ds || !ds->active() || m_following)
    return;
  int row = ds->state() == DataSetState::Insert ? ds->insertPosition() : ds->recNo();
  if (row < 0)
    row = 0;
  // Loads rows until the dataset's row is in the grid. For example, recNo 250 with 100 fetched
  // keeps fetching until there are at least 251 rows or nothing more can be fetched.
  while (row >= m_model->rowCount() && m_model->canFetchMore({}))
    m_model->fetchMore({});
  if (row >= m_model->rowCount())
    return;
  // Set so the currentChanged fired by setCurrentIndex does not move the dataset back.
  m_following = true;
  // Keeps the user's column; only the row follows the dataset.
  const int col = std::max(0, currentIndex().column());
  const QModelIndex target = m_model->index(row, col);
  if (currentIndex().row() != row)
    setCurrentIndex(target);
  scrollTo(target);
  m_following = false;
}

void DBGrid::focusField(const QString &field) {
  followDataSet();
  int column = 0;
  for (int c = 0; c < m_model->columnCount(); ++c)
    if (m_model->fieldOf(c) == field)
      column = c;
  const int row = std::max(0, currentIndex().row());
  if (row < m_model->rowCount()) {
    m_following = true;
    setCurrentIndex(m_model->index(row, column));
    m_following = false;
    scrollTo(currentIndex());
  }
  setFocus(Qt::OtherFocusReason);
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QTableView::currentChanged(current, previous);
  // Moving between columns on the same row does not touch the dataset.
  if (m_following || !current.isValid() || current.row() == previous.row())
    return;
  DataSet *ds = m_model->dataSet();
  if (!ds || !ds->active())
    return;
  const int dsRow = ds->state() == DataSetState::Insert ? ds->insertPosition() : ds->recNo();
  if (current.row() == dsRow)
    return;
  // Grid rows below a pending insert are one ahead of the dataset. For example, inserting at 3 and
  // clicking grid row 5 moves the dataset to 4.
  const int target = ds->state() == DataSetState::Insert && current.row() > ds->insertPosition() ? current.row() - 1
                                                                                                  : current.row();
  m_following = true;
  guarded(this, [&] {
    ds->moveTo(target);
  });
  m_following = false;
  // Deferred, so that once the move has succeeded or been refused, the grid snaps to wherever the
  // dataset really is.
  QTimer::singleShot(0, this, &DBGrid::followDataSet);
}

bool DBGrid::event(QEvent *e) {
  // Tab and Shift+Tab move between cells, as in a spreadsheet, whether a
  // cell's editor is open or not; Ctrl+Tab (and Ctrl+Shift+Tab) leave the
  // grid for the window's next (previous) control.
  if (e->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(e);
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (k->modifiers() & Qt::ControlModifier)) {
      // The open cell is committed before leaving.
      if (m_editor)
        closeEditor(m_editor, QAbstractItemDelegate::SubmitModelCache);
      // QFrame's version is called to skip QAbstractItemView's, which would move between cells
      // instead of leaving the grid.
      QFrame::focusNextPrevChild(k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
      return true;
    }
  }
  return QTableView::event(e);
}

void DBGrid::keyPressEvent(QKeyEvent *e) {
  DataSet *ds = m_model->dataSet();
  // Row keys work only while no cell editor is open; while one is open, these keys belong to the
  // editor.
  if (ds && ds->active() && m_rowKeys && !m_model->readOnly() && ds->canModify() && state() != EditingState) {
    const bool editing = ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert;
    if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier) {
      guarded(this, [&] { ds->insert(); });
      return;
    }
    // Acts only once every row is fetched, so Down on the last loaded row still scrolls to more
    // rows.
    if (e->key() == Qt::Key_Down && currentIndex().row() == m_model->rowCount() - 1 && !m_model->canFetchMore({})) {
      // Down from the last row adds a row, unless that row is an untouched new one.
      if (!(ds->state() == DataSetState::Insert && !ds->modified()) && !ds->isEmpty())
        guarded(this, [&] { ds->append(); });
      return;
    }
    if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
      guarded(this, [&] {
        if (ds->isEmpty())
          return;
        if (Dialogs::confirmDelete(this))
          ds->remove();
      });
      return;
    }
    if (e->key() == Qt::Key_Escape && editing) {
      guarded(this, [&] { ds->cancel(); });
      return;
    }
  }
  QTableView::keyPressEvent(e);
}

void DBGrid::focusOutEvent(QFocusEvent *e) {
  QTableView::focusOutEvent(e);
  if (!m_dropOnLeave)
    return;
  // Deferred until focus has settled on its new widget.
  QTimer::singleShot(0, this, [this] {
    QWidget *f = QApplication::focusWidget();
    if (f && (f == this || isAncestorOf(f)))
      return; // the in-cell editor has it
    if (editorTyped())
      return; // something was typed: the row is not unchanged
    DataSet *ds = m_model->dataSet();
    // Only an insert nobody has changed is dropped.
    if (ds && ds->state() == DataSetState::Insert && !ds->modified())
      ds->cancel();
  });
}

// -------------------------------------------------------- DBGridDelegate

namespace {
// The refused text waiting to be shown again in the reopened editor.
QPersistentModelIndex g_pendingIndex;
// A single pending value is shared by every grid; it is used once by the editor reopened at that
// index.
QString g_pendingText;
} // namespace

bool DBGridDelegate::eventFilter(QObject *editor, QEvent *event) {
  // Ctrl+Tab in an open cell leaves the grid (the grid handles it); plain
  // Tab commits and moves to the next cell, as the delegate always does.
  if (event->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(event);
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (k->modifiers() & Qt::ControlModifier)) {
      // A copy is sent to the grid, so DBGrid::event handles Ctrl+Tab the same way whether or not
      // an editor is open.
      if (auto *grid = qobject_cast<DBGrid *>(parent())) {
        QKeyEvent copy(QEvent::KeyPress, k->key(), k->modifiers());
        QCoreApplication::sendEvent(grid, &copy);
        return true;
      }
    }
  }
  return QStyledItemDelegate::eventFilter(editor, event);
}

QWidget *DBGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &o, const QModelIndex &index) const {
  auto *model = qobject_cast<const DataSetModel *>(index.model());
  DataSet *ds = model ? model->dataSet() : nullptr;
  const int col = ds ? ds->fieldIndex(model->fieldOf(index.column())) : -1;
  QWidget *editor;
  // Money columns get a frameless currency box; every other column gets the default editor.
  if (col >= 0 && ds->fields()[col].type == FieldType::Currency) {
    auto *e = new DBCurrencyEdit(parent);
    e->setObjectName(QStringLiteral("sncDBCurrencyEdit1"));
    e->setFrame(false);
    editor = e;
  } else {
    editor = QStyledItemDelegate::createEditor(parent, o, index);
  }
  if (auto *grid = qobject_cast<DBGrid *>(this->parent()))
    grid->editorOpened(editor, index);
  return editor;
}

void DBGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
  // A repaint of the row would otherwise replace what the user typed with the row's value.
  if (editor->property("typed").toBool())
    return; // what the user typed is not overwritten by a repaint of the row
  if (index == g_pendingIndex) {
    if (auto *l = qobject_cast<QLineEdit *>(editor)) {
      l->setText(g_pendingText);
      // Restored once; cleared so later openings show the row's value.
      g_pendingIndex = QPersistentModelIndex();
      return;
    }
  }
  if (auto *c = qobject_cast<DBCurrencyEdit *>(editor)) {
    const QString t = index.data(Qt::EditRole).toString();
    // For example, "3199600.00" becomes "￥3199600.00"; a null value stays empty.
    c->setText(t.isEmpty() ? QString() : c->currencySymbol() + t);
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void DBGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const {
  auto *line = qobject_cast<QLineEdit *>(editor);
  const QString text = line ? line->text() : QString();
  QWidget *view = qobject_cast<QWidget *>(parent());
  auto *grid = qobject_cast<DBGrid *>(view);
  if (grid)
    grid->m_committing = true;
  // Line edits pass their raw text to DataSetModel::setData, so a refused value throws inside
  // guarded.
  const bool ok = guarded(view, [&] {
    if (line)
      model->setData(index, text, Qt::EditRole);
    else
      QStyledItemDelegate::setModelData(editor, model, index);
  });
  if (grid)
    grid->m_committing = false;
  if (!ok && line) {
    g_pendingIndex = index;
    g_pendingText = text;
    if (auto *v = qobject_cast<QAbstractItemView *>(view)) {
      const QPersistentModelIndex again(index);
      // Reopened on the next event-loop turn, after the view has finished closing this editor;
      // setEditorData then puts the refused text back.
      QTimer::singleShot(0, v, [v, again] {
        if (again.isValid()) {
          v->setCurrentIndex(again);
          v->edit(again);
        }
      });
    }
  }
}
