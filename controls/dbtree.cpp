/*
 * Two tree views bound to datasets, each keeping its current node and the dataset's current row in
 * step. DBTreeView shows a read-only DataSetModel as a flat list with every column but the first
 * hidden. MasterDetailTreeModel gives two levels: top rows are master rows, the current master
 * row's children are the detail dataset's live rows, and other rows' children come from the
 * detail's firstColumnFor() on expansion, cached by link value. DBMasterDetailTree calls sync() on
 * signals from either source, reloading the model when rows or the current master row change and
 * highlighting the node for the current rows. In both views m_following stops a move made by one
 * side from echoing back from the other.
 */
#include "dbtree.h"

#include "data/datasource.h"
#include "controls/dbgrid.h"
#include "platform/guard.h"

#include <QHeaderView>
#include <QTimer>

DBTreeView::DBTreeView(QWidget *parent) : QTreeView(parent), m_model(new DataSetModel(this)) {
  m_model->setReadOnly(true);
  setModel(m_model);
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setIndentation(19);
  setEditTriggers(NoEditTriggers);
  setUniformRowHeights(true);
  setStyleSheet(QStringLiteral("QTreeView::item { min-height: 18px; }"));
  // A reset drops the view's current index and may change the column count, so the extra columns
  // are hidden and the current row is selected again.
  connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
    for (int c = 1; c < m_model->columnCount(); ++c)
      setColumnHidden(c, true);
    followDataSet();
  });
}

void DBTreeView::setDataSource(DataSource *source) {
  m_model->setDataSource(source);
  if (source)
    connect(source, &DataSource::dataChanged, this, &DBTreeView::followDataSet);
  for (int c = 1; c < m_model->columnCount(); ++c)
    setColumnHidden(c, true);
  followDataSet();
}

void DBTreeView::followDataSet() {
  DataSet *ds = m_model->dataSet();
  if (!ds || !ds->active() || m_following)
    return;
  // While inserting, the pending row sits at insertPosition() rather than recNo().
  const int row = ds->state() == DataSetState::Insert ? ds->insertPosition() : ds->recNo();
  if (row < 0)
    return;
  // Rows are fetched until the target exists, e.g. row 250 with 100 fetched keeps fetching until
  // 251 rows are read or no more can be.
  while (row >= m_model->rowCount() && m_model->canFetchMore({}))
    m_model->fetchMore({});
  // setCurrentIndex() calls currentChanged(); the flag keeps that from moving the dataset back.
  m_following = true;
  const QModelIndex target = m_model->index(row, 0);
  if (currentIndex() != target)
    setCurrentIndex(target);
  scrollTo(target);
  m_following = false;
}

void DBTreeView::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QTreeView::currentChanged(current, previous);
  if (m_following || !current.isValid())
    return;
  DataSet *ds = m_model->dataSet();
  if (!ds || !ds->active())
    return;
  m_following = true;
  // The dataset may refuse or change the move, so the view is set from where it actually ended, on
  // the next event-loop turn after the view has finished this change.
  guarded(this, [&] { ds->moveTo(current.row()); });
  m_following = false;
  QTimer::singleShot(0, this, &DBTreeView::followDataSet);
}

// -------------------------------------------------- MasterDetailTreeModel

namespace {
// Child indexes carry their master row + 1; top-level indexes carry 0.
quintptr childId(int masterRow) { return quintptr(masterRow) + 1; }
} // namespace

MasterDetailTreeModel::MasterDetailTreeModel(DataSource *master, DataSource *detail, QObject *parent)
    : QAbstractItemModel(parent), m_master(master), m_detail(detail) {}

// Null once the source is destroyed, since m_master is a QPointer.
DataSet *MasterDetailTreeModel::master() const { return m_master ? m_master->dataSet() : nullptr; }
TableDataSet *MasterDetailTreeModel::detail() const {
  // Null too when the detail's dataset is not a TableDataSet.
  return m_detail ? qobject_cast<TableDataSet *>(m_detail->dataSet()) : nullptr;
}

int MasterDetailTreeModel::currentMasterRow() const {
  DataSet *m = master();
  if (!m || !m->active())
    return -1;
  return m->state() == DataSetState::Insert ? m->insertPosition() : m->recNo();
}

int MasterDetailTreeModel::currentDetailRow() const {
  DataSet *d = detail();
  if (!d || !d->active())
    return -1;
  return d->state() == DataSetState::Insert ? d->insertPosition() : d->recNo();
}

// The text of the master's column named by the detail's masterField(), or empty text when that
// column is missing; master rows with equal link text share one cache entry.
QString MasterDetailTreeModel::linkValueAt(int masterRow) const {
  DataSet *m = master();
  TableDataSet *d = detail();
  if (!m || !d)
    return {};
  const int col = m->fieldIndex(d->masterField());
  return col < 0 ? QString() : FieldValue::toText(m->valueAt(masterRow, col));
}

void MasterDetailTreeModel::reload() {
  beginResetModel();
  // Both caches are emptied inside the reset, so every unread row shows an expand button again.
  m_children.clear();
  m_fetched.clear();
  endResetModel();
}

QModelIndex MasterDetailTreeModel::index(int row, int column, const QModelIndex &parent) const {
  // Only column 0 exists.
  if (column != 0 || row < 0)
    return {};
  if (!parent.isValid())
    return createIndex(row, 0, quintptr(0));
  // A child's own children would be a third level: none.
  if (parent.internalId() != 0)
    return {};
  return createIndex(row, 0, childId(parent.row()));
}

QModelIndex MasterDetailTreeModel::parent(const QModelIndex &child) const {
  if (!child.isValid() || child.internalId() == 0)
    return {};
  // The child's id minus one is its master row: a child of master row 4 carries 5.
  return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int MasterDetailTreeModel::rowCount(const QModelIndex &parent) const {
  DataSet *m = master();
  if (!m || !m->active())
    return 0;
  if (!parent.isValid()) {
    int n = m->fetchedCount();
    // A pending insert adds one top row beyond the fetched ones.
    if (m->state() == DataSetState::Insert)
      ++n;
    return n;
  }
  if (parent.internalId() != 0)
    return 0;
  const int r = parent.row();
  // The current master row's children are the detail's own rows, plus one for its pending insert.
  if (r == currentMasterRow()) {
    DataSet *d = detail();
    if (!d || !d->active())
      return 0;
    return d->fetchedCount() + (d->state() == DataSetState::Insert ? 1 : 0);
  }
  // Other rows have no children until fetchMore() has read them.
  if (!m_fetched.contains(r))
    return 0;
  const QString link = linkValueAt(r);
  auto it = m_children.find(link);
  if (it == m_children.end())
    it = m_children.insert(link, detail()->firstColumnFor(link));
  return int(it->size());
}

bool MasterDetailTreeModel::hasChildren(const QModelIndex &parent) const {
  if (!parent.isValid())
    return true;
  if (parent.internalId() != 0)
    return false;
  // Not yet read: offer the expand button; once read, only when there are children.
  if (parent.row() != currentMasterRow() && !m_fetched.contains(parent.row()))
    return true;
  return rowCount(parent) > 0;
}

bool MasterDetailTreeModel::canFetchMore(const QModelIndex &parent) const {
  if (!parent.isValid()) {
    DataSet *m = master();
    return m && m->canFetchMore();
  }
  // Only a top-level row that is not current and not yet read can be fetched, which is what makes
  // expanding it call fetchMore().
  return parent.internalId() == 0 && parent.row() != currentMasterRow() && !m_fetched.contains(parent.row());
}

void MasterDetailTreeModel::fetchMore(const QModelIndex &parent) {
  if (!parent.isValid()) {
    DataSet *m = master();
    // Counts before and after announce only the new rows, e.g. 100 then 150 inserts rows 100 to
    // 149.
    const int before = rowCount();
    m->fetchMore();
    const int after = rowCount();
    if (after > before) {
      beginInsertRows({}, before, after - 1);
      endInsertRows();
    }
    return;
  }
  const int r = parent.row();
  const QString link = linkValueAt(r);
  const QStringList kids = m_children.contains(link) ? m_children.value(link) : detail()->firstColumnFor(link);
  m_children.insert(link, kids);
  // No children: the row is marked read without an insert, so hasChildren() turns false and the
  // expand button goes away.
  if (kids.isEmpty()) {
    m_fetched.insert(r);
    return;
  }
  beginInsertRows(parent, 0, int(kids.size()) - 1);
  // Marked between begin and end, so rowCount() reports the children only once their insertion is
  // announced.
  m_fetched.insert(r);
  endInsertRows();
}

QVariant MasterDetailTreeModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
    return {};
  // Top rows show the master's first column, children of the current row the detail's first
  // column, others the cached text.
  if (index.internalId() == 0)
    return FieldValue::toText(master()->valueAt(index.row(), 0));
  const int r = int(index.internalId() - 1);
  if (r == currentMasterRow())
    return FieldValue::toText(detail()->valueAt(index.row(), 0));
  return m_children.value(linkValueAt(r)).value(index.row());
}

// ----------------------------------------------------- DBMasterDetailTree

DBMasterDetailTree::DBMasterDetailTree(DataSource *master, DataSource *detail, QWidget *parent)
    : QTreeView(parent), m_model(new MasterDetailTreeModel(master, detail, this)) {
  setModel(m_model);
  setHeaderHidden(true);
  setIndentation(19);
  setRootIsDecorated(true);
  setEditTriggers(NoEditTriggers);
  setUniformRowHeights(true);
  setStyleSheet(QStringLiteral("QTreeView::item { min-height: 18px; }"));
  // Both scroll bars always show.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Row and state signals reload the model; a data change only re-highlights, unless the current
  // master row has moved.
  auto rows = [this] { sync(true); };
  auto moved = [this] { sync(false); };
  connect(master, &DataSource::rowsChanged, this, rows);
  connect(master, &DataSource::dataChanged, this, moved);
  connect(master, &DataSource::stateChanged, this, rows);
  connect(detail, &DataSource::rowsChanged, this, rows);
  connect(detail, &DataSource::dataChanged, this, moved);
  connect(detail, &DataSource::stateChanged, this, rows);
  sync(true);
}

void DBMasterDetailTree::sync(bool rowsChanged, bool fromUser) {
  if (m_following)
    return;
  const int mr = m_model->currentMasterRow();
  const int dr = m_model->currentDetailRow();
  // Another class is current: its children now come from the detail itself.
  if (rowsChanged || mr != m_lastMaster)
    m_model->reload();
  m_following = true;
  QModelIndex node;
  if (mr >= 0) {
    while (mr >= m_model->rowCount() && m_model->canFetchMore({}))
      m_model->fetchMore({});
    const QModelIndex top = m_model->index(mr, 0);
    node = top;
    // A move made elsewhere (a navigator) highlights the student again.
    if (!fromUser && (dr != m_lastDetail || mr != m_lastMaster))
      m_onClass = false;
    // The child is highlighted only if the user has not chosen the class node and it exists, e.g.
    // master row 2 with detail row 5 of 8 selects child 5 under node 2; otherwise node 2 itself.
    if (!m_onClass && dr >= 0 && dr < m_model->rowCount(top)) {
      expand(top);
      node = m_model->index(dr, 0, top);
    }
  }
  if (node.isValid()) {
    setCurrentIndex(node);
    scrollTo(node);
  }
  m_following = false;
  // The last rows start at -2, which no current row can equal, so the first sync always emits
  // nodeChanged().
  if (mr != m_lastMaster || dr != m_lastDetail || rowsChanged) {
    m_lastMaster = mr;
    m_lastDetail = dr;
    emit nodeChanged();
  }
}

void DBMasterDetailTree::selectNode(int masterRow, int child) {
  QModelIndex top = m_model->index(masterRow, 0);
  if (child < 0) {
    setCurrentIndex(top);
    return;
  }
  // For the current master row nothing needs fetching, its children being the detail's rows.
  if (m_model->canFetchMore(top))
    m_model->fetchMore(top);
  expand(top);
  // Setting the index goes through currentChanged(), as a click does.
  setCurrentIndex(m_model->index(child, 0, top));
}

void DBMasterDetailTree::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QTreeView::currentChanged(current, previous);
  if (m_following || !current.isValid())
    return;
  DataSet *m = m_model->master();
  TableDataSet *d = m_model->detail();
  const bool child = current.internalId() != 0;
  // A child's id minus one is its master row and its own row the detail row; a top node has no
  // detail row.
  const int mr = child ? int(current.internalId() - 1) : current.row();
  const int dr = child ? current.row() : -1;
  // Remembered so the deferred sync keeps a chosen class node highlighted instead of its current
  // child.
  m_onClass = !child;
  m_following = true;
  guarded(this, [&] {
    m->moveTo(mr);
    if (dr >= 0)
      d->moveTo(dr);
    else if (mr != m_lastMaster)
      d->first();
  });
  m_following = false;
  // The model is read anew after the view has finished with this change.
  QTimer::singleShot(0, this, [this] { sync(false, true); });
}
