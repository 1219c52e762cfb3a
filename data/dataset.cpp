/*
 * Implements the record cursor the windows bind to. DataSet holds the state (Inactive, Browse,
 * Edit, Insert), the current row's buffer, bof/eof and the event hooks, and reaches storage only
 * through the do* virtuals. TableDataSet holds just the row keys of its table in ascending order,
 * read in chunks, and reads each row by key into a bounded cache; as a detail, it holds only the
 * keys whose link column matches the master's current value. QueryDataSet runs one read-only
 * statement and holds one window of rows at a time, rereading the statement for each window and
 * counting the rows only when asked. A post goes from the bound controls into the buffer, then
 * through beforePost and doInsertRow or doUpdateRow to afterWrite. An update is refused if the
 * stored row changed since edit().
 */
#include "dataset.h"

#include "datasource.h"
#include "platform/dialogs.h"
#include "platform/longwork.h"

#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace {
// doFetchMore asks for up to this many keys per read. A shorter answer marks the key list
// complete.
const int kChunk = 1024;     // keys read at once from a table
// Windows start at multiples of this size, so row 600 is read from the window that starts at 512.
const int kWindow = 256;     // rows of a query result held at once

// Two stored values the same (1 and 1.0, "1" and 1 are: engines differ in
// how they hand numbers back; two texts are the same only letter for letter,
// so "007" is not "7").
bool sameStored(const QVariant &a, const QVariant &b) {
  // A null equals only another null, so a null and an empty string differ.
  if (a.isNull() || b.isNull())
    return a.isNull() == b.isNull();
  if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
    return a.toString() == b.toString();
  bool okA = false, okB = false;
  const double x = a.toDouble(&okA), y = b.toDouble(&okB);
  if (okA && okB)
    return x == y;
  return a.toString() == b.toString();
}

[[noreturn]] void fail(const QString &text, ErrorKind kind = ErrorKind::General) { throw EDatabaseError(text, kind); }
} // namespace

// ---------------------------------------------------------------- DataSet

DataSet::DataSet(Connection &connection, const QString &name, QObject *parent) : QObject(parent), m_conn(connection) {
  setObjectName(name);
}

DataSet::~DataSet() = default;

// Every cursor and edit entry point calls this first, so using a closed dataset throws instead of
// reading empty buffers.
void DataSet::checkActive() const {
  if (m_state == DataSetState::Inactive)
    fail(QStringLiteral("%1: 数据集未打开").arg(objectName()));
}

// Opening an active dataset does nothing. The name-to-index map is built only after doOpen has
// filled m_fields. afterOpen runs last, once the cursor is on the first row.
void DataSet::open() {
  if (active())
    return;
  doOpen();
  m_index.clear();
  for (int i = 0; i < m_fields.size(); ++i)
    m_index.insert(m_fields[i].name, i);
  m_state = DataSetState::Browse;
  m_modified = false;
  resetCursor();
  emit stateChanged();
  emit rowsChanged();
  emit dataChanged();
  if (afterOpen)
    afterOpen(*this);
}

// Clears the fields and the buffer, then signals, so bound views show nothing while the dataset is
// closed.
void DataSet::close() {
  if (!active())
    return;
  doClose();
  m_state = DataSetState::Inactive;
  m_fields.clear();
  m_index.clear();
  m_buffer.clear();
  m_recNo = -1;
  m_bof = m_eof = true;
  m_modified = false;
  emit stateChanged();
  emit rowsChanged();
  emit dataChanged();
}

// The cursor goes to row 0, or to -1 with eof set when there are no rows. bof is set in both
// cases.
void DataSet::resetCursor() {
  if (doHasRow(0)) {
    m_recNo = 0;
    m_eof = false;
  } else {
    m_recNo = -1;
    m_eof = true;
  }
  m_bof = true;
  loadCurrent();
}

// The buffer always has one slot per field, even with no current row, so value(i) on an empty
// dataset gives null. A stored row shorter than the field list leaves the remaining slots null.
void DataSet::loadCurrent() {
  m_buffer = QVector<QVariant>(m_fields.size());
  m_changed = QVector<bool>(m_fields.size(), false);
  if (m_recNo < 0)
    return;
  const QVector<QVariant> stored = doReadRow(m_recNo);
  for (int i = 0; i < m_fields.size() && i < stored.size(); ++i)
    m_buffer[i] = FieldValue::fromStorage(m_fields[i], stored[i]);
}

// Sets no bof or eof itself: each caller sets those before moving.
void DataSet::setCurrent(int recNo) {
  m_recNo = recNo;
  loadCurrent();
  emit dataChanged();
  if (afterScroll)
    afterScroll(*this);
}

void DataSet::first() {
  checkActive();
  // Posts or drops any pending row, the details' rows first, before the cursor moves.
  checkBrowseMode();
  m_bof = true;
  if (doHasRow(0)) {
    m_eof = false;
    setCurrent(0);
  } else {
    m_eof = true;
    setCurrent(-1);
  }
}

// doRowCount reads all keys or counts the whole query. With no rows the cursor goes to -1, and bof
// and eof are both set.
void DataSet::last() {
  checkActive();
  checkBrowseMode();
  const int n = doRowCount();
  m_eof = true;
  m_bof = n == 0;
  setCurrent(n - 1);
}

// At the last row the cursor stays and only eof is set, so a loop that runs while not eof stops
// after handling the last row.
void DataSet::next() {
  checkActive();
  checkBrowseMode();
  if (m_recNo >= 0 && doHasRow(m_recNo + 1)) {
    m_bof = m_eof = false;
    setCurrent(m_recNo + 1);
  } else {
    m_eof = true;
  }
}

void DataSet::prior() {
  checkActive();
  checkBrowseMode();
  if (m_recNo > 0) {
    m_bof = m_eof = false;
    setCurrent(m_recNo - 1);
  } else {
    m_bof = true;
  }
}

// A position outside the rows is ignored without an error. Moving to the current row reloads
// nothing and runs no afterScroll.
void DataSet::moveTo(int recNo) {
  checkActive();
  checkBrowseMode();
  if (recNo < 0 || !doHasRow(recNo))
    return;
  m_bof = recNo == 0;
  m_eof = false;
  if (recNo != m_recNo)
    setCurrent(recNo);
}

// A new row being inserted into an empty dataset makes it count as not empty.
bool DataSet::isEmpty() {
  if (!active())
    return true;
  return !doHasRow(0) && m_state != DataSetState::Insert;
}

bool DataSet::hasRows() { return active() && doHasRow(0); }

int DataSet::recordCount() {
  if (!active())
    return 0;
  return doRowCount();
}

// True with no current row. Otherwise this may fetch one more chunk of keys to see whether a next
// row exists.
bool DataSet::isLastRow() {
  return m_recNo < 0 || !doHasRow(m_recNo + 1);
}

int DataSet::fieldIndex(const QString &name) const { return m_index.value(name, -1); }

int DataSet::checkedField(const QString &name) const {
  const int i = fieldIndex(name);
  if (i < 0)
    fail(QStringLiteral("%1: 找不到字段“%2”").arg(objectName(), name));
  return i;
}

// An index outside the buffer gives null, as on a closed dataset.
QVariant DataSet::value(int index) const {
  if (index < 0 || index >= m_buffer.size())
    return {};
  return m_buffer[index];
}

QVariant DataSet::value(const QString &name) const { return value(checkedField(name)); }
QString DataSet::asString(const QString &name) const { return FieldValue::toText(value(name)); }
qint64 DataSet::asInteger(const QString &name) const { return value(name).toLongLong(); }
double DataSet::asFloat(const QString &name) const { return value(name).toDouble(); }
bool DataSet::asBoolean(const QString &name) const { return value(name).toBool(); }

void DataSet::setValue(const QString &name, const QVariant &v) { setValue(checkedField(name), v); }

// The value is converted to its stored form, then back to its typed form in setBuffer. The buffer
// thus holds what a later read of the posted row would give.
void DataSet::setValue(int index, const QVariant &v) {
  if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
    fail(QStringLiteral("%1: 数据集不在编辑或插入状态").arg(objectName()));
  const Field &f = m_fields.at(index);
  setBuffer(index, FieldValue::toStorage(f, v));
}

// Setting a value equal to the current one, null for null, changes nothing: the field is not
// marked changed and does not count as entered. The isNull comparison keeps a null apart from a
// value that compares equal to it.
void DataSet::setBuffer(int index, const QVariant &stored) {
  const QVariant typed = FieldValue::fromStorage(m_fields[index], stored);
  if (typed == m_buffer[index] && typed.isNull() == m_buffer[index].isNull())
    return;
  m_buffer[index] = typed;
  m_changed[index] = true;
  // A later real set of a suggested field clears its flag, so that field then counts as entered at
  // post.
  if (index < m_suggested.size())
    m_suggested[index] = false; // set for real now
  m_modified = true;
  emit fieldChanged(index);
}

// Goes through setValue, so it needs Edit or Insert. m_suggested is resized first, because it
// stays empty until the first insert.
void DataSet::suggest(const QString &name, const QVariant &v) {
  const int index = checkedField(name);
  setValue(index, v);
  m_suggested.resize(m_fields.size());
  m_suggested[index] = true;
}

// beforeInsert runs before any state changes, so a refusal leaves the dataset browsing. The new
// row shows at the current position, or at 0 with none. The previous position is kept for cancel,
// or for a post whose row is not shown here. initNewRow fills in a detail's link column.
void DataSet::insert() {
  checkActive();
  if (!canModify())
    fail(QStringLiteral("%1: 数据集是只读的").arg(objectName()));
  checkBrowseMode();
  if (beforeInsert)
    beforeInsert(*this);
  m_savedRecNo = m_recNo;
  m_insertAt = std::max(m_recNo, 0);
  m_state = DataSetState::Insert;
  m_buffer = QVector<QVariant>(m_fields.size());
  m_changed = QVector<bool>(m_fields.size(), false);
  m_suggested = QVector<bool>(m_fields.size(), false);
  initNewRow();
  m_modified = false;
  m_bof = m_eof = false;
  emit stateChanged();
  emit dataChanged();
  if (afterInsert)
    afterInsert(*this);
  // What the insert rules filled in belongs to the new row, but does not
  // count as entered: a new row the user left untouched is dropped on moving.
  m_modified = false;
}

// insert places the new row at the current position. append then moves it to the end, using the
// count taken before the insert: with 5 rows, m_insertAt becomes 5.
void DataSet::append() {
  checkActive();
  if (!canModify())
    fail(QStringLiteral("%1: 数据集是只读的").arg(objectName()));
  checkBrowseMode();
  const int n = doRowCount();
  insert();
  m_insertAt = n;
  emit dataChanged();
}

// Calling edit while already editing or inserting does nothing. Calling it with no current row
// starts an append instead.
void DataSet::edit() {
  checkActive();
  if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
    return;
  if (!canModify())
    fail(QStringLiteral("%1: 数据集是只读的").arg(objectName()));
  if (m_recNo < 0) {
    append();
    return;
  }
  if (beforeEdit)
    beforeEdit(*this);
  m_original = doReadRow(m_recNo); // the row as it was shown, to tell another desk's change at the post
  m_state = DataSetState::Edit;
  m_modified = false;
  m_changed = QVector<bool>(m_fields.size(), false);
  emit stateChanged();
}

// The writer copies a control's pending input into the buffer before a post. It is held with a
// weak pointer to its owner and removed once that owner is gone.
void DataSet::addRecordWriter(QObject *owner, std::function<void()> write) {
  m_writers.push_back({QPointer<QObject>(owner), std::move(write)});
}

// Each writer is copied before it runs, and the index advances only past entries that stay. A
// writer removed or added during the loop therefore neither skips nor repeats another.
void DataSet::writeRecord() {
  emit updateRecord();
  for (qsizetype i = 0; i < m_writers.size();) {
    if (!m_writers[i].first) {
      m_writers.removeAt(i);
      continue;
    }
    const auto write = m_writers[i].second;
    write();
    ++i;
  }
}

// Outside Edit and Insert this does nothing. Controls are flushed first, so typed text counts as
// set.
void DataSet::post() {
  checkActive();
  if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
    return;
  writeRecord();
  bool entered = false;
  for (int i = 0; i < m_changed.size(); ++i)
    entered = entered || (m_changed[i] && !m_suggested.value(i));
  // Fields set only by the insert rules or by suggest leave entered false.
  if (m_state == DataSetState::Insert && !entered) {
    // A new row in which nothing at all was set (a suggestion aside) is
    // dropped, never stored empty.
    cancel();
    return;
  }
  // beforePost may still change the buffer or throw. A throw leaves the dataset in its edit state.
  if (beforePost)
    beforePost(*this);
  QVector<QVariant> stored(m_fields.size());
  for (int i = 0; i < m_fields.size(); ++i)
    stored[i] = FieldValue::toStorage(m_fields[i], m_buffer[i]);
  int pos;
  if (m_state == DataSetState::Insert) {
    // A negative position means the written row is not shown in this dataset. The cursor then
    // falls back to the row it was on before the insert, clamped to the last row: saved row 3 with
    // only 2 rows gives row 1.
    pos = doInsertRow(stored, m_changed);
    if (pos < 0)
      pos = std::min(m_savedRecNo, doRowCount() - 1);
  } else {
    pos = doUpdateRow(m_recNo, stored, m_changed);
    if (pos < 0)
      pos = std::min(m_recNo, doRowCount() - 1);
  }
  // On a server, the keys are reread here and the position follows the written row.
  pos = afterWrite(pos);
  m_state = DataSetState::Browse;
  m_modified = false;
  m_recNo = pos;
  // With no rows left, pos is -1, and bof and eof are both set.
  m_bof = m_eof = pos < 0;
  loadCurrent();
  emit stateChanged();
  emit rowsChanged();
  emit dataChanged();
  if (afterPost)
    afterPost(*this);
}

// Cancelling an insert returns to the saved position, clamped if rows went away meanwhile.
// Cancelling an edit rereads the current row, discarding the buffer.
void DataSet::cancel() {
  checkActive();
  if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
    return;
  if (beforeCancel)
    beforeCancel(*this);
  const bool wasInsert = m_state == DataSetState::Insert;
  m_state = DataSetState::Browse;
  m_modified = false;
  if (wasInsert) {
    m_recNo = m_savedRecNo;
    if (m_recNo >= 0 && !doHasRow(m_recNo))
      m_recNo = doRowCount() - 1;
  }
  m_bof = m_eof = m_recNo < 0;
  loadCurrent();
  emit stateChanged();
  emit dataChanged();
  if (afterCancel)
    afterCancel(*this);
}

// Removing an unposted new row just cancels it. Removing during an edit first discards the edit.
void DataSet::remove() {
  checkActive();
  if (!canModify())
    fail(QStringLiteral("%1: 数据集是只读的").arg(objectName()));
  if (m_state == DataSetState::Insert) {
    cancel();
    return;
  }
  if (m_state == DataSetState::Edit)
    cancel();
  if (m_recNo < 0)
    fail(QStringLiteral("%1: 无法在空数据集上执行此操作").arg(objectName()));
  // beforeDelete can refuse before anything is deleted.
  if (beforeDelete)
    beforeDelete(*this);
  doDeleteRow(m_recNo);
  // The cursor keeps its index, which is now the following row. When no row remains at that index,
  // it moves to the new last row, or to -1.
  if (!doHasRow(m_recNo))
    m_recNo = doRowCount() - 1;
  m_bof = m_recNo <= 0;
  m_eof = m_recNo < 0;
  loadCurrent();
  emit rowsChanged();
  emit dataChanged();
  if (afterDelete)
    afterDelete(*this);
  if (afterScroll)
    afterScroll(*this);
}

void DataSet::addDetail(DataSet *detail) { m_details.push_back(detail); }

// Details are settled before their master, so a pending student row is posted before the class
// plan row changes. Modified rows are posted and untouched ones cancelled. A post that throws
// propagates and leaves the dataset in its edit state.
void DataSet::checkBrowseMode() {
  for (const QPointer<DataSet> &d : m_details)
    if (d && d->active())
      d->checkBrowseMode();
  if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
    return;
  writeRecord();
  if (m_modified)
    post();
  else
    cancel();
}

// doRefresh returns where the current row now is. When that row is gone, the cursor moves to the
// last row.
void DataSet::refresh() {
  checkActive();
  checkBrowseMode();
  const int keep = doRefresh(m_recNo); // the same row, where another program's changes moved it
  if (keep >= 0 && doHasRow(keep))
    m_recNo = keep;
  else
    m_recNo = doRowCount() - 1;
  m_bof = m_recNo <= 0;
  m_eof = m_recNo < 0;
  loadCurrent();
  emit rowsChanged();
  emit dataChanged();
}

int DataSet::fetchedCount() const { return active() ? doFetchedCount() : 0; }
bool DataSet::canFetchMore() const { return active() && doCanFetchMore(); }
void DataSet::fetchMore() {
  if (canFetchMore())
    doFetchMore();
}

// Gives a grid any row's value without moving the cursor. The current row and a new row show the
// buffer, so unposted edits appear. While inserting, stored rows from m_insertAt on shift down by
// one: with m_insertAt 2, row 2 is the buffer and row 3 shows stored row 2.
QVariant DataSet::valueAt(int row, int column) {
  if (!active() || column < 0 || column >= m_fields.size())
    return {};
  if (m_state == DataSetState::Insert) {
    if (row == m_insertAt)
      return m_buffer[column];
    if (row > m_insertAt)
      --row;
  } else if (row == m_recNo) {
    return m_buffer[column];
  }
  if (row < 0 || !doHasRow(row))
    return {};
  return FieldValue::fromStorage(m_fields[column], doReadRow(row).value(column));
}

// ----------------------------------------------------------- TableDataSet

TableDataSet::TableDataSet(Connection &connection, const QString &name, QObject *parent)
    : DataSet(connection, name, parent) {}

TableDataSet::~TableDataSet() = default;

QString TableDataSet::quotedTable() const { return m_conn.baseTable(m_table); }
QString TableDataSet::key() const { return m_conn.keyColumn(); }

// The table can be set only while the dataset is closed, since the fields and the row reader come
// from it.
void TableDataSet::setTableName(const QString &t) {
  if (active())
    fail(QStringLiteral("%1: 数据集打开时不能更换表").arg(objectName()));
  m_table = t;
}

// Setting a new master disconnects the old one. The detail follows the new master's dataChanged
// and registers with the master's dataset, so that checkBrowseMode reaches it.
void TableDataSet::setMaster(DataSource *master, const QString &masterField, const QString &detailField) {
  if (m_master)
    disconnect(m_master, nullptr, this, nullptr);
  m_master = master;
  m_masterField = masterField;
  m_detailField = detailField;
  if (m_master) {
    connect(m_master, &DataSource::dataChanged, this, &TableDataSet::masterMoved);
    m_master->dataSet()->addDetail(this);
  }
}

// Gives empty text when there is no master, when the master is closed, or when its link field is
// missing. linkQuery then selects the rows whose link column is null or empty.
QString TableDataSet::masterValue() const {
  if (!m_master || !m_master->dataSet() || !m_master->dataSet()->active())
    return {};
  DataSet *md = m_master->dataSet();
  const int i = md->fieldIndex(m_masterField);
  return i < 0 ? QString() : FieldValue::toText(md->value(i));
}

// A master move that keeps the same link value changes nothing here. Otherwise a pending detail
// row is settled under the old link, then the keys for the new value are loaded and the cursor
// goes to the first row.
void TableDataSet::masterMoved() {
  if (!active())
    return;
  const QString v = masterValue();
  if (v == m_linkValue)
    return;
  checkBrowseMode();
  m_linkValue = v;
  loadKeys();
  resetCursor();
  emit rowsChanged();
  emit dataChanged();
  if (afterScroll)
    afterScroll(*this);
}

// The fields come from the table's declared columns, and a table with no columns is treated as
// missing. The row reader selects every column in field order, so doReadRow maps column c to field
// c.
void TableDataSet::doOpen() {
  if (m_table.isEmpty())
    fail(QStringLiteral("%1: 没有指定表名").arg(objectName()));
  m_fields.clear();
  for (const auto &[name, declared] : m_conn.tableColumns(m_table))
    m_fields.push_back({name, FieldValue::typeFromDeclaration(declared)});
  if (m_fields.isEmpty())
    fail(QStringLiteral("找不到表“%1”").arg(m_table));
  if (m_master) {
    bool found = false;
    for (const Field &f : m_fields)
      found = found || f.name == m_detailField;
    if (!found)
      fail(QStringLiteral("%1: 找不到字段“%2”").arg(objectName(), m_detailField));
  }
  QStringList cols;
  for (const Field &f : m_fields)
    cols << Connection::quoted(f.name);
  m_readRow = std::make_unique<Statement>(
      m_conn, QStringLiteral("SELECT %1 FROM %2 WHERE %3=?").arg(cols.join(u','), quotedTable(), key()));
  m_linkValue = masterValue();
  loadKeys();
}

void TableDataSet::doClose() {
  m_readRow.reset();
  m_keys.clear();
  m_cache.clear();
  m_complete = false;
}

// A plain table reads only its first chunk of keys here, and the rest on demand.
void TableDataSet::loadKeys() {
  m_keys.clear();
  m_cache.clear();
  m_complete = false;
  if (!m_master) {
    doFetchMore();
    return;
  }
  // A detail holds one master row's rows: read all its keys at once, through
  // the index on the detail column.
  auto s = linkQuery(key(), m_linkValue);
  while (s->step())
    m_keys.push_back(s->column(0).toLongLong());
  m_complete = true;
}

// ORDER BY 1 sorts by the first selected column, which each caller makes the key. With an empty
// value, rows whose link is null and rows whose link is '' both match.
std::unique_ptr<Statement> TableDataSet::linkQuery(const QString &columns, const QString &value) {
  const QString d = Connection::quoted(m_detailField);
  if (value.isEmpty())
    return std::make_unique<Statement>(m_conn, QStringLiteral("SELECT %3 FROM %1 WHERE %2 IS NULL UNION ALL "
                                                              "SELECT %3 FROM %1 WHERE %2='' ORDER BY 1")
                                                   .arg(quotedTable(), d, columns));
  auto s = std::make_unique<Statement>(
      m_conn, QStringLiteral("SELECT %3 FROM %1 WHERE %2=? ORDER BY %4").arg(quotedTable(), d, columns, key()));
  s->bind(1, value);
  return s;
}

// Reads the first field of the rows linked to any value, without moving this dataset. Column 1 is
// that field, because column 0 is the key.
QStringList TableDataSet::firstColumnFor(const QString &linkValue) {
  checkActive();
  QStringList l;
  if (m_fields.isEmpty())
    return l;
  auto s = linkQuery(key() + QStringLiteral(", ") + Connection::quoted(m_fields[0].name), linkValue);
  while (s->step())
    l << FieldValue::toText(FieldValue::fromStorage(m_fields[0], s->column(1)));
  return l;
}

// Gives -1 while inserting, with no current row, or when the dataset is closed.
qint64 TableDataSet::currentKey() const {
  if (!active() || m_state == DataSetState::Insert || m_recNo < 0 || m_recNo >= m_keys.size())
    return -1;
  return m_keys[m_recNo];
}

// Loads every remaining key, then searches them in order.
int TableDataSet::positionOfKey(qint64 key) {
  checkActive();
  while (!m_complete)
    doFetchMore();
  const auto it = std::find(m_keys.cbegin(), m_keys.cend(), key);
  return it == m_keys.cend() ? -1 : int(it - m_keys.cbegin());
}

// Candidates come from the whole table in key order. For a detail, rows under another master give
// -1 from positionOfKey and are skipped. The value is converted to its stored form before binding.
// The cursor does not move.
int TableDataSet::locate(const QString &field, const QVariant &value) {
  checkActive();
  const Field &f = m_fields.at(checkedField(field));
  Statement s(m_conn, QStringLiteral("SELECT %3 FROM %1 WHERE %2=? ORDER BY %3").arg(quotedTable(), Connection::quoted(field), key()));
  s.bind(1, FieldValue::toStorage(f, value));
  while (s.step()) {
    const int at = positionOfKey(s.column(0).toLongLong());
    if (at >= 0)
      return at;
  }
  return -1;
}

// Each read asks for keys above the last one held, starting below any possible key. A table of
// 2500 rows takes reads of 1024, 1024 and 452 keys, and the short third read marks the list
// complete.
void TableDataSet::doFetchMore() {
  if (m_complete)
    return;
  Statement s(m_conn, QStringLiteral("SELECT %3 FROM %1 WHERE %3>? ORDER BY %3 LIMIT %2")
                          .arg(quotedTable())
                          .arg(kChunk)
                          .arg(key()));
  s.bind(1, m_keys.isEmpty() ? std::numeric_limits<qint64>::min() : m_keys.back());
  int n = 0;
  while (s.step()) {
    m_keys.push_back(s.column(0).toLongLong());
    ++n;
  }
  if (n < kChunk)
    m_complete = true;
}

// Fetches chunks only until row i exists or the keys run out.
bool TableDataSet::doHasRow(int i) {
  if (i < 0)
    return false;
  while (i >= m_keys.size() && !m_complete)
    doFetchMore();
  return i < m_keys.size();
}

int TableDataSet::doRowCount() {
  while (!m_complete)
    doFetchMore();
  return int(m_keys.size());
}

// A key whose row no longer exists gives a row of nulls. The statement is reset after the step, so
// it holds no read between calls. The cache is emptied whole once it passes 4096 rows.
QVector<QVariant> TableDataSet::doReadRow(int i) {
  const qint64 key = m_keys.at(i);
  auto it = m_cache.constFind(key);
  if (it != m_cache.constEnd())
    return *it;
  m_readRow->reset();
  m_readRow->bind(1, key);
  QVector<QVariant> row(m_fields.size());
  if (m_readRow->step()) {
    for (int c = 0; c < m_fields.size(); ++c)
      row[c] = m_readRow->column(c);
  }
  m_readRow->reset();
  if (m_cache.size() > 4096)
    m_cache.clear();
  m_cache.insert(key, row);
  return row;
}

// In a detail, the link column of a new row takes the master's current value, unless that value is
// empty.
void TableDataSet::initNewRow() {
  if (!m_master)
    return;
  const int i = fieldIndex(m_detailField);
  if (i >= 0 && !m_linkValue.isEmpty())
    setBuffer(i, m_linkValue);
}

// After a write, this tells whether the row's link text still matches the current link value.
bool TableDataSet::visibleHere(const QVector<QVariant> &row) const {
  if (!m_master)
    return true;
  const QString v = FieldValue::toText(row.value(fieldIndex(m_detailField)));
  return v == m_linkValue;
}

// Only columns that were set or are non-null go into the INSERT, so the others get the table's
// defaults; with none, DEFAULT VALUES is used. The new key comes from RETURNING on a server, and
// from the last insert id on a file.
int TableDataSet::doInsertRow(const QVector<QVariant> &row, const QVector<bool> &set) {
  QStringList cols, marks;
  QVector<QVariant> values;
  for (int c = 0; c < m_fields.size(); ++c) {
    if (!set[c] && row[c].isNull())
      continue;
    cols << Connection::quoted(m_fields[c].name);
    marks << QStringLiteral("?");
    values << row[c];
  }
  QString sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quotedTable())
                               : QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                                     .arg(quotedTable(), cols.join(u','), marks.join(u','));
  if (m_conn.isServer())
    sql += QStringLiteral(" RETURNING ") + key(); // the key the server gave the row
  Statement s(m_conn, sql);
  for (int i = 0; i < values.size(); ++i)
    s.bind(i + 1, values[i]);
  const bool returned = s.step();
  const qint64 key = m_conn.isServer() && returned ? s.column(0).toLongLong() : m_conn.lastInsertRowId();
  // A row linked to another master is stored but not shown here. -1 tells post to fall back.
  if (!visibleHere(row))
    return -1;
  while (!m_complete)
    doFetchMore();
  // Keys stay sorted. A key larger than all others is appended; otherwise it goes to its sorted
  // place, unless it is already held.
  if (m_keys.isEmpty() || m_keys.back() < key) {
    m_keys.push_back(key);
    return int(m_keys.size()) - 1;
  }
  auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
  if (it == m_keys.end() || *it != key)
    it = m_keys.insert(it, key);
  return int(it - m_keys.begin());
}

// Only changed columns are written. The cached row is dropped first, so the next read sees what is
// stored.
int TableDataSet::doUpdateRow(int i, const QVector<QVariant> &row, const QVector<bool> &changed) {
  const qint64 key = m_keys.at(i);
  QStringList sets;
  QVector<QVariant> values;
  for (int c = 0; c < m_fields.size(); ++c) {
    if (!changed[c])
      continue;
    sets << Connection::quoted(m_fields[c].name) + QStringLiteral("=?");
    values << row[c];
  }
  m_cache.remove(key);
  if (!sets.isEmpty()) {
    // Another desk (or program) may have changed or deleted the row since it
    // was shown here: that is told, never overwritten in silence.
    Transaction tx(m_conn);
    {
      QStringList cols;
      for (const Field &f : m_fields)
        cols << Connection::quoted(f.name);
      // The stored row is read again inside the transaction, locked with FOR UPDATE on a server.
      // It is compared with m_original, taken at edit(), only in the columns this edit changed.
      // Another desk's changes to other columns do not block the save.
      Statement now(m_conn, QStringLiteral("SELECT %1 FROM %2 WHERE %3=?%4")
                                .arg(cols.join(u','), quotedTable(), this->key(),
                                     m_conn.isServer() ? QStringLiteral(" FOR UPDATE") : QString()));
      now.bind(1, key);
      if (!now.step())
        fail(QStringLiteral("这条记录已被另一台电脑（或另一个程序）删除，无法保存修改。请按“取消”放弃这次修改。"));
      QStringList clash;
      for (int c = 0; c < m_fields.size(); ++c)
        if (changed[c] && c < m_original.size() && !sameStored(now.column(c), m_original[c]))
          clash << m_fields[c].name;
      if (!clash.isEmpty())
        fail(QStringLiteral("在您修改期间，另一台电脑（或另一个程序）已经改了这条记录的“%1”。为免覆盖别人的修改，"
                            "这次没有保存：请按“取消”看看现在的内容，再重新修改。")
                 .arg(clash.join(QStringLiteral("”、“"))));
    }
    Statement s(m_conn, QStringLiteral("UPDATE %1 SET %2 WHERE %3=?").arg(quotedTable(), sets.join(u','), this->key()));
    for (int k = 0; k < values.size(); ++k)
      s.bind(k + 1, values[k]);
    s.bind(int(values.size()) + 1, key);
    s.step();
    // No row changed means the row went away between the check and the update.
    if (m_conn.changes() == 0)
      fail(QStringLiteral("这条记录已被另一台电脑（或另一个程序）删除，无法保存修改。请按“取消”放弃这次修改。"));
    tx.commit();
  }
  // A detail row whose link value now differs is dropped from this detail's keys.
  if (!visibleHere(row)) {
    m_keys.removeAt(i);
    return -1;
  }
  return i;
}

void TableDataSet::doDeleteRow(int i) {
  const qint64 key = m_keys.at(i);
  Statement s(m_conn, QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(quotedTable(), this->key()));
  s.bind(1, key);
  s.step();
  m_cache.remove(key);
  m_keys.removeAt(i);
}

// Remembers the key at pos, reloads the keys, and finds that key again. If key 40 sat at position
// 3 and another desk added key 35, it is found at 4. When the key is gone, the old index is
// returned for callers to clamp.
int TableDataSet::reloadKeeping(int pos) {
  const qint64 was = pos >= 0 && pos < m_keys.size() ? m_keys[pos] : -1;
  loadKeys();
  const int now = was >= 0 ? positionOfKey(was) : -1;
  return now >= 0 ? now : pos;
}

// Only a server write rereads the keys, which picks up rows other desks added. The returned
// position is clamped to the new row count.
int TableDataSet::afterWrite(int pos) {
  if (!m_conn.isServer() || pos < 0 || pos >= m_keys.size())
    return pos;
  const int now = reloadKeeping(pos); // first: the count below is the new one
  return std::min(now, doRowCount() - 1);
}

// The link value is read again, so a detail follows a master that moved during the refresh.
int TableDataSet::doRefresh(int keep) {
  m_linkValue = masterValue();
  return reloadKeeping(keep);
}

// ----------------------------------------------------------- QueryDataSet

QueryDataSet::QueryDataSet(Connection &connection, const QString &name, QObject *parent)
    : DataSet(connection, name, parent) {}

QueryDataSet::~QueryDataSet() = default;

// The statement can change only while the query is closed. Any run kept by execSql is dropped,
// since it belongs to the old text.
void QueryDataSet::clearSql() {
  if (active())
    fail(QStringLiteral("%1: 查询打开时不能更换语句").arg(objectName()));
  m_sql.clear();
  m_primed.reset();
}

void QueryDataSet::addSql(const QString &line) {
  if (active())
    fail(QStringLiteral("%1: 查询打开时不能更换语句").arg(objectName()));
  m_sql << line;
  m_primed.reset();
}

// Each line ends with CRLF, including the last.
QString QueryDataSet::sqlText() const {
  QString t;
  for (const QString &l : m_sql)
    t += l + QStringLiteral("\r\n");
  return t;
}

// Trailing semicolons are removed, because the server text is wrapped in a subquery.
QString QueryDataSet::serverText() const {
  QString t = sqlText().trimmed();
  while (t.endsWith(u';'))
    t.chop(1);
  return t;
}

std::unique_ptr<Statement> QueryDataSet::prepareChecked() {
  auto s = std::make_unique<Statement>(m_conn, sqlText());
  // The statement may come from what a user typed: it must be one statement
  // and it must only read. (On the data module's read-only connection the
  // engine itself refuses whatever would write.)
  if (!s->tail().isEmpty())
    fail(QStringLiteral("查询只能包含一条语句"));
  if (!s->readOnly())
    fail(QStringLiteral("查询只能读取数据，不能修改数据"), ErrorKind::NotAllowed);
  return s;
}

// One run of the statement by the engine, watched: past a moment the user
// sees that the query is working and may stop it; the windows repaint
// meanwhile. Nothing re-enters the statement while it runs.
class QueryDataSet::Run {
public:
  // While a Run exists, the connection's progress handler polls the LongWork, and m_running makes
  // nested fetches return at once. The destructor removes the handler even when the run ends by an
  // exception.
  explicit Run(QueryDataSet &q) : q(q), work(QStringLiteral("正在查询，请稍候……")) {
    q.m_running = true;
    q.m_conn.setProgressHandler([this] { return work.poll(); });
  }
  ~Run() {
    q.m_conn.setProgressHandler(nullptr);
    q.m_running = false;
  }

private:
  QueryDataSet &q;
  LongWork work;
};

// Runs the checked statement and reads its first window now, so errors show at this call. The
// statement is then kept in m_primed for doOpen.
void QueryDataSet::execSql() {
  // The run the caller asks for is kept for the open that follows, so a slow
  // statement is not run twice.
  m_primed.reset();
  auto s = prepareChecked();
  m_stmt = std::move(s);
  m_knownCount = -1;
  m_seen = 0;
  fetchWindow(0);
  m_primed = std::move(m_stmt);
}

// A primed statement comes with its first window and counts already read. Otherwise the statement
// is prepared and its first window read now. The fields come from the statement's result columns.
void QueryDataSet::doOpen() {
  if (m_primed) {
    m_stmt = std::move(m_primed);
  } else {
    m_stmt = prepareChecked();
    m_knownCount = -1;
    m_seen = 0;
    fetchWindow(0);
  }
  m_fields.clear();
  for (int c = 0; c < m_stmt->columnCount(); ++c)
    m_fields.push_back({m_stmt->columnName(c), FieldValue::typeFromDeclaration(m_stmt->declaredType(c))});
}

void QueryDataSet::doClose() {
  m_stmt.reset();
  m_window.clear();
  m_knownCount = -1;
  m_seen = 0;
}

void QueryDataSet::fetchWindow(int start) {
  if (m_running)
    return; // asked again while the engine runs (a repaint): nothing new yet
  // Each window is read by one run of the statement, reset at once so that
  // no read lock is held while the user looks at the rows.
  Run watched(*this);
  // On a server the window is asked for as such; the file's statement steps
  // over the rows before it.
  std::unique_ptr<Statement> windowed;
  if (m_conn.isServer())
    windowed = std::make_unique<Statement>(
        m_conn, QStringLiteral("SELECT * FROM (\n%1\n) AS tessaly_q LIMIT %2 OFFSET %3").arg(serverText()).arg(kWindow).arg(start));
  Statement &reader = windowed ? *windowed : *m_stmt;
  const int skip = windowed ? 0 : start;
  reader.reset();
  auto done = qScopeGuard([&reader] { reader.reset(); });
  try {
    int i = 0;
    // The rows ran out before the window's start, which fixes the count: with start 512 and 300
    // rows, the count becomes 300 and the window is empty.
    while (i < skip) {
      if (!reader.step()) {
        m_knownCount = i;
        m_seen = std::max(m_seen, i);
        m_window.clear();
        m_windowStart = start;
        return;
      }
      ++i;
    }
    QVector<QVector<QVariant>> window;
    const int cols = reader.columnCount();
    int known = -1;
    // A window shorter than kWindow reached the end: start 256 with 100 rows read gives a count of
    // 356.
    while (window.size() < kWindow) {
      if (!reader.step()) {
        known = start + int(window.size());
        break;
      }
      QVector<QVariant> row(cols);
      for (int c = 0; c < cols; ++c)
        row[c] = reader.column(c);
      window.push_back(std::move(row));
    }
    m_window = std::move(window);
    m_windowStart = start;
    if (known >= 0)
      m_knownCount = known;
    // m_seen only grows. It counts the rows known to exist, whichever window is held.
    m_seen = std::max(m_seen, start + int(m_window.size()));
  } catch (const EDatabaseError &e) {
    if (!active())
      throw; // opening: the query stays closed and the caller reports it
    // Met while a grid reads further rows (a stopped query, a busy file):
    // the result ends here, and after the current event the dataset closes
    // and the error is told, as for a refused statement.
    m_knownCount = m_seen;
    m_window.clear();
    m_windowStart = start;
    // The close is deferred to a zero-delay timer, so the dataset is not closed inside the call
    // that is reading it. The error is captured by value.
    QTimer::singleShot(0, this, [this, e] {
      close();
      Dialogs::error(nullptr, e.sentence(), e.detail());
    });
  }
}

// Rows below m_seen are known to exist, and a known count answers directly. Otherwise the window
// holding i is read: i = 300 with m_seen 256 reads the window at 256.
bool QueryDataSet::doHasRow(int i) {
  if (i < 0)
    return false;
  if (i < m_seen)
    return true;
  if (m_knownCount >= 0)
    return i < m_knownCount;
  fetchWindow(i - i % kWindow);
  return i < m_seen;
}

// On a server the count is one count(*) over the wrapped text; on a file the statement is stepped
// to its end. m_seen is then set to the count, so later doHasRow calls answer without reading.
// During a run, the rows seen so far are returned instead.
int QueryDataSet::doRowCount() {
  if (m_knownCount < 0 && !m_running) {
    Run watched(*this);
    if (m_conn.isServer()) {
      Statement count(m_conn, QStringLiteral("SELECT count(*) FROM (\n%1\n) AS tessaly_q").arg(serverText()));
      count.step();
      m_knownCount = int(count.column(0).toLongLong());
    } else {
      m_stmt->reset();
      auto done = qScopeGuard([this] { m_stmt->reset(); });
      int n = 0;
      while (m_stmt->step())
        ++n;
      m_knownCount = n;
    }
    m_seen = m_knownCount;
  }
  return m_knownCount >= 0 ? m_knownCount : m_seen;
}

int QueryDataSet::doFetchedCount() const { return m_seen; }

// Reads the next window, unless the count is already known.
void QueryDataSet::doFetchMore() {
  if (m_knownCount < 0)
    doHasRow(m_seen);
}

// A row outside the held window reads the window that contains it. A row past the end gives nulls.
QVector<QVariant> QueryDataSet::doReadRow(int i) {
  if (i < m_windowStart || i >= m_windowStart + m_window.size())
    fetchWindow(i - i % kWindow);
  const int k = i - m_windowStart;
  return k >= 0 && k < m_window.size() ? m_window[k] : QVector<QVariant>(m_fields.size());
}

// The count is forgotten and the first window is read again. The position is returned unchanged,
// and DataSet::refresh moves to the last row if it no longer exists.
int QueryDataSet::doRefresh(int keep) {
  m_knownCount = -1;
  m_seen = 0;
  fetchWindow(0);
  return keep;
}
