#include "batch.h"

#include "data/audit.h"
#include "data/connection.h"
#include "data/fieldvalue.h"
#include "data/operators.h"
#include "data/pinyin.h"
#include "data/rules.h"
#include "data/schema.h"
#include "platform/clock.h"
#include "platform/usererror.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>
#include <map>
#include <optional>

namespace Import {

namespace {

const QString kBatches = QStringLiteral("导入批次");
const QString kRows = QStringLiteral("导入行");
const QString kStudents = QStringLiteral("学员基本信息");
const QString kCounter = QStringLiteral("记数");

QString q(const QString &name) { return Connection::quoted(name); }

// The declared types of a table's columns ("TEXT", "DATE", "BOOLEAN",
// "INTEGER", "CURRENCY"), as both engines name them.
QHash<QString, QString> columnTypes(Connection &c, const QString &table) {
  QHash<QString, QString> types;
  for (const auto &[name, type] : c.tableColumns(table))
    types.insert(name, type.toUpper());
  return types;
}

QStringList typesOf(Connection &c, const QString &table, const QStringList &columns) {
  const QHash<QString, QString> all = columnTypes(c, table);
  QStringList l;
  for (const QString &col : columns) {
    if (!all.contains(col))
      throw EUserError(QStringLiteral("表“%1”没有字段“%2”，无法导入。").arg(table, col));
    l << all.value(col);
  }
  return l;
}

bool blank(const QVariant &v) {
  return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

// A value as the column keeps it. Money comes as whole fen: on the file it
// is kept in yuan as the program keeps it, on a server as an exact decimal.
QVariant toStore(const QString &type, const QVariant &v, bool server) {
  if (blank(v))
    return {};
  if (type == u"CURRENCY") {
    const qint64 fen = v.toLongLong();
    if (!server)
      return double(fen) / 100.0;
    const quint64 a = fen < 0 ? quint64(0) - quint64(fen) : quint64(fen);
    return (fen < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + u'.' +
           QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
  }
  if (type == u"DATE") {
    const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : FieldValue::parseDate(v.toString());
    return d.isValid() ? QVariant(d) : QVariant();
  }
  if (type == u"BOOLEAN") {
    const bool yes = FieldValue::isTrue(v);
    return server ? QVariant(yes) : QVariant(qint64(yes ? 1 : 0));
  }
  if (type == u"INTEGER")
    return v.toLongLong();
  return FieldValue::toText(v);
}

// A stored value as the importers compare it (see lookUp()).
QVariant fromStore(const QString &type, const QVariant &v) {
  if (!v.isValid() || v.isNull())
    return {};
  if (type == u"CURRENCY")
    return qint64(std::llround(v.toDouble() * 100.0));
  if (type == u"DATE") {
    const QDate d = FieldValue::parseDate(v.toString());
    return d.isValid() ? QVariant(d) : v;
  }
  if (type == u"BOOLEAN")
    return FieldValue::isTrue(v);
  if (type == u"INTEGER") {
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? QVariant(n) : v;
  }
  return v.typeId() == QMetaType::QString ? v : QVariant(FieldValue::toText(v));
}

// Texts as a JSON array, written out directly: an import looks up its tens
// of thousands of numbers and names this way, and a document built value by
// value cost more than the look-up itself.
QString jsonArray(const QStringList &values) {
  qsizetype size = 2;
  for (const QString &v : values)
    size += v.size() + 3;
  QString out;
  out.reserve(size);
  out += u'[';
  for (const QString &v : values) {
    if (out.size() > 1)
      out += u',';
    out += u'"';
    for (const QChar ch : v) {
      if (ch == u'"' || ch == u'\\') {
        out += u'\\';
        out += ch;
      } else if (ch.unicode() < 0x20) {
        out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
      } else {
        out += ch;
      }
    }
    out += u'"';
  }
  out += u']';
  return out;
}

// A row of `table` (under `alias`) as JSON text: the file's json_object over
// its columns, a server's jsonb without its own key. The same expression
// writes what an import did and reads the row again at an undo.
QString rowJson(Connection &c, const QString &table, const QString &alias) {
  if (c.isServer())
    return QStringLiteral("(to_jsonb(%1) - 'tessaly_key')::text").arg(alias);
  QStringList parts;
  for (const auto &col : c.tableColumns(table))
    parts << u'\'' + QString(col.first).replace(u'\'', QStringLiteral("''")) + u'\'' << alias + u'.' + q(col.first);
  return QStringLiteral("json_object(%1)").arg(parts.join(u", "));
}

// A row of `table` (under `alias`) as 导入行 keeps it since this version:
// a JSON array of the table's columns in their order (Audit::asObject reads
// it), without the names that an object repeats on every row. Columns are
// only ever added at the end of a table, so a position names one column in
// every version.
QString rowArray(Connection &c, const QString &table, const QString &alias) {
  QStringList parts;
  for (const auto &col : c.tableColumns(table))
    parts << alias + u'.' + q(col.first);
  return QStringLiteral("%1(%2)").arg(c.isServer() ? QStringLiteral("json_build_array") : QStringLiteral("json_array"),
                                      parts.join(u", "));
}

// The row's JSON now equals `stored` (a column of 导入行): an array as this
// version writes, an object as earlier ones did.
QString sameJson(Connection &c, const QString &table, const QString &alias, const QString &stored) {
  if (c.isServer())
    return QStringLiteral("(CASE WHEN left(%2, 1) = '[' THEN %3::jsonb ELSE to_jsonb(%1) - 'tessaly_key' END) = %2::jsonb")
        .arg(alias, stored, rowArray(c, table, alias));
  return QStringLiteral("(CASE WHEN substr(%2, 1, 1) = '[' THEN %3 ELSE %1 END) = %2")
      .arg(rowJson(c, table, alias), stored, rowArray(c, table, alias));
}

qint64 scalar(Connection &c, const QString &sql, const QVariantList &args = {}) {
  Statement s(c, sql);
  for (int i = 0; i < args.size(); ++i)
    s.bind(i + 1, args[i]);
  return s.step() ? s.column(0).toLongLong() : 0;
}

QString cast(const QString &type) {
  if (type == u"DATE") return QStringLiteral("date");
  if (type == u"BOOLEAN") return QStringLiteral("boolean");
  if (type == u"INTEGER") return QStringLiteral("bigint");
  if (type == u"CURRENCY") return QStringLiteral("numeric");
  return QStringLiteral("text");
}

// The day's sequence of a student number of `day` ("yyyymmdd" and digits), or 0.
qint64 sequenceOf(const QString &number, const QString &day) {
  if (number.size() < 11 || !number.startsWith(day))
    return 0;
  bool ok = false;
  const qint64 n = QStringView(number).mid(8).toLongLong(&ok);
  for (QChar ch : QStringView(number).mid(8))
    if (ch < u'0' || ch > u'9')
      return 0;
  return ok ? n : 0;
}

// The file's record of what an undo took back, all at once from 导入行, as
// the file's own triggers record a change one row at a time: the row's key
// as they name it, its values as 导入行 keeps them (Audit::read reads an
// array as the row's columns). A server's triggers record for themselves.
// (An import itself is recorded as one entry that points at its batch.)
void recordRows(Connection &c, qint64 batch, const QString &table, bool undoing) {
  if (c.isServer())
    return;
  bool watched = false;
  Audit::keyColumn(table, &watched);
  if (!watched)
    return; // a table the record does not watch
  const QString key = Audit::importRowKey(c);
  const QString what = undoing ? QStringLiteral("CASE WHEN 修改前 IS NULL THEN '删除' ELSE '修改' END, 修改后, 修改前")
                               : QStringLiteral("CASE WHEN 修改前 IS NULL THEN '新增' ELSE '修改' END, 修改前, 修改后");
  Statement s(c, QStringLiteral("INSERT INTO %1(时间, 操作员, 操作员姓名, 电脑, 表名, 键, 操作, 修改前, 修改后) "
                                "SELECT ?, ?, ?, ?, 表名, %2, %3 FROM %4 WHERE 批次号 = ? AND 表名 = ? ORDER BY rowid")
                     .arg(c.baseTable(QString::fromUtf16(Audit::kTable)), key, what, c.baseTable(kRows)));
  s.bind(1, Clock::now().toString(u"yyyy-MM-dd hh:mm:ss.zzz"));
  s.bind(2, Operators::actingLogin());
  s.bind(3, Operators::actingName());
  s.bind(4, Audit::desk());
  s.bind(5, batch);
  s.bind(6, table);
  s.step();
}

// Who writes, as the record names them: on a server the login role the
// server knows, on the file the operator (or the system's user).
QString whoIsWriting(Connection &c) {
  if (!c.isServer())
    return Operators::actingLogin();
  Statement s(c, QStringLiteral("SELECT session_user"));
  s.step();
  return s.column(0).toString();
}

// On the file the rows are recorded all at once (recordRows): the
// connection's own row by row recording is stopped while they are written,
// and started again when it is done (rolled back, the stop is undone).
struct RecordPause {
  Connection &c;
  bool was = false;
  explicit RecordPause(Connection &conn) : c(conn) {
    was = Audit::watching(c);
    if (was)
      Audit::unwatch(c);
  }
  ~RecordPause() {
    try {
      resume();
    } catch (...) {
    }
  }
  void resume() {
    if (was && !Audit::watching(c))
      Audit::watch(c, Operators::actingLogin(), Operators::actingName());
    was = false;
  }
};


// The find box's trigger on new students, set aside while a batch writes
// their keys itself (writeNameKeys) and put back before it commits. While a
// table has a trigger on insert, the engine keeps a copy of every page each
// statement of rows changes again, so that the statement alone could be
// undone: most of an import's writing, for nothing, since an import is
// undone whole. Rolled back, the trigger is back with everything else.
struct TriggerAside {
  Connection &c;
  QString name, sql;
  TriggerAside(Connection &conn, const QString &trigger) : c(conn), name(trigger) {
    Statement s(c, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?"));
    s.bind(1, name);
    if (s.step())
      sql = s.column(0).toString();
    if (!sql.isEmpty())
      c.exec(QStringLiteral("DROP TRIGGER %1").arg(Connection::quoted(name)));
  }
  ~TriggerAside() {
    try {
      restore();
    } catch (...) {
    }
  }
  // Again as it was, unless a rollback has put it back already.
  void restore() {
    if (sql.isEmpty())
      return;
    Statement s(c, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?"));
    s.bind(1, name);
    s.step();
    if (s.column(0).toLongLong() == 0)
      c.exec(sql);
    sql.clear();
  }
};
} // namespace

QString kindName(Kind k) {
  switch (k) {
  case Kind::OldDatabase: return QStringLiteral("旧版数据库");
  case Kind::Spreadsheet: return QStringLiteral("电子表格");
  }
  return {};
}

// ---- counts ---------------------------------------------------------------

TableCounts &Counts::of(const QString &table) {
  for (auto &[name, counts] : tables)
    if (name == table)
      return counts;
  tables.append({table, {}});
  return tables.last().second;
}

TableCounts Counts::value(const QString &table) const {
  for (const auto &[name, counts] : tables)
    if (name == table)
      return counts;
  return {};
}

qint64 Counts::written() const {
  qint64 n = 0;
  for (const auto &t : tables)
    n += t.second.added + t.second.replaced;
  return n;
}

QString Counts::text() const {
  QStringList out;
  for (const auto &[table, c] : tables) {
    QStringList parts;
    if (c.added) {
      QString s = QStringLiteral("新增 %1").arg(c.added);
      if (c.renamed)
        s += (table == kStudents ? QStringLiteral("（其中新编号 %1）")
                                 : table == u"开班计划" ? QStringLiteral("（其中改名 %1）") : QStringLiteral("（其中改了名称 %1）"))
                 .arg(c.renamed);
      parts << s;
    }
    if (c.replaced)
      parts << QStringLiteral("替换 %1").arg(c.replaced);
    if (c.skipped)
      parts << QStringLiteral("跳过 %1").arg(c.skipped);
    if (c.leftOut)
      parts << QStringLiteral("未导入 %1").arg(c.leftOut);
    out << table + u' ' + (parts.isEmpty() ? QStringLiteral("无") : parts.join(u"、"));
  }
  return out.join(u"；");
}

QString Counts::json() const {
  QJsonArray a;
  for (const auto &[table, c] : tables)
    a.append(QJsonObject{{QStringLiteral("表"), table},
                         {QStringLiteral("新增"), c.added},
                         {QStringLiteral("改名"), c.renamed},
                         {QStringLiteral("替换"), c.replaced},
                         {QStringLiteral("跳过"), c.skipped},
                         {QStringLiteral("未导入"), c.leftOut}});
  return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

Counts Counts::fromJson(const QString &json) {
  Counts c;
  for (const QJsonValue &v : QJsonDocument::fromJson(json.toUtf8()).array()) {
    const QJsonObject o = v.toObject();
    TableCounts &t = c.of(o.value(QStringLiteral("表")).toString());
    t.added = o.value(QStringLiteral("新增")).toInteger();
    t.renamed = o.value(QStringLiteral("改名")).toInteger();
    t.replaced = o.value(QStringLiteral("替换")).toInteger();
    t.skipped = o.value(QStringLiteral("跳过")).toInteger();
    t.leftOut = o.value(QStringLiteral("未导入")).toInteger();
  }
  return c;
}

// ---- reading what is here -------------------------------------------------

// What an import through `c` holds back is written first (batch.cpp's own).
void flushPending(Connection &c);

QHash<QString, QList<Found>> lookUp(Connection &c, const QString &table, const QString &column, const QStringList &values,
                                    const QStringList &columns) {
  flushPending(c);
  QHash<QString, QList<Found>> found;
  if (values.isEmpty())
    return found;
  const QStringList types = typesOf(c, table, columns + QStringList{column});
  QStringList names;
  for (const QString &col : columns)
    names << q(col);
  names << q(column);
  // "= ANY(array)" on a server: an IN over a set-returning function would
  // be planned as a scan of the whole table.
  const QString in = c.isServer() ? QStringLiteral("= ANY(ARRAY(SELECT jsonb_array_elements_text(?::jsonb)))")
                                  : QStringLiteral("IN (SELECT value FROM json_each(?))");
  Statement s(c, QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 %5 ORDER BY %1")
                     .arg(c.keyColumn(), names.join(u", "), c.baseTable(table), q(column), in));
  constexpr qsizetype kPiece = 2000;
  for (qsizetype at = 0; at < values.size(); at += kPiece) {
    s.reset();
    s.bind(1, jsonArray(values.mid(at, kPiece)));
    while (s.step()) {
      Found f;
      f.key = s.column(0).toLongLong();
      for (int i = 0; i < columns.size(); ++i)
        f.values << fromStore(types[i], s.column(i + 1));
      found[s.column(int(columns.size()) + 1).toString()] << std::move(f);
    }
  }
  return found;
}

QList<Found> readAll(Connection &c, const QString &table, const QStringList &columns) {
  flushPending(c);
  const QStringList types = typesOf(c, table, columns);
  QStringList names;
  for (const QString &col : columns)
    names << q(col);
  Statement s(c, QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1").arg(c.keyColumn(), names.join(u", "), c.baseTable(table)));
  QList<Found> rows;
  while (s.step()) {
    Found f;
    f.key = s.column(0).toLongLong();
    for (int i = 0; i < columns.size(); ++i)
      f.values << fromStore(types[i], s.column(i + 1));
    rows << std::move(f);
  }
  return rows;
}

QSet<qint64> addedBefore(Connection &c, Kind kind, const QString &table) {
  Statement s(c, QStringLiteral("SELECT r.行 FROM %1 r JOIN %2 b ON b.批次号 = r.批次号 "
                                "WHERE r.表名 = ? AND r.修改前 IS NULL AND b.种类 = ? AND b.撤销时间 IS NULL")
                     .arg(c.baseTable(kRows), c.baseTable(kBatches)));
  s.bind(1, table);
  s.bind(2, kindName(kind));
  QSet<qint64> keys;
  while (s.step())
    keys.insert(s.column(0).toLongLong());
  return keys;
}

bool sameValue(const QVariant &a, const QVariant &b) {
  const bool ba = blank(a), bb = blank(b);
  if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool)
    return FieldValue::isTrue(a) == FieldValue::isTrue(b);
  if (ba || bb)
    return ba && bb;
  if (a.typeId() == QMetaType::QDate || b.typeId() == QMetaType::QDate)
    return a.toDate() == b.toDate();
  if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong)
    return a.toLongLong() == b.toLongLong();
  return FieldValue::toText(a) == FieldValue::toText(b);
}

QString shownValue(const QVariant &v) {
  if (blank(v))
    return QStringLiteral("（空）");
  if (v.typeId() == QMetaType::Bool)
    return v.toBool() ? QStringLiteral("是") : QStringLiteral("否");
  return FieldValue::toText(v);
}

// ---- the batch --------------------------------------------------------------

namespace {
// The rows of one table that a batch writes.
struct TableWriter {
  QString table;
  // New rows.
  QStringList columns, types;
  QList<bool> text; // a column of text: its texts go in as they are
  qint64 firstKey = 0, nextKey = 0;  // the file: keys [firstKey, nextKey) are this batch's
  qint64 writtenKey = 0;             // the file: keys below it are in the table and in 导入行
  QString sequence;                  // a server's key sequence
  QList<QVariantList> pending;       // rows still to write, as the columns keep them
  // The file's statements: many rows at once (one statement, not one a row:
  // each statement journals every page it touches, the name keys' trigger's
  // and the indexes' pages too), and what they wrote into 导入行.
  std::unique_ptr<Statement> insert, insertRest, record;
  int insertRows = 0, restRows = 0;
  // Replaced rows.
  QStringList replaceColumns, replaceTypes;
  std::unique_ptr<Statement> before, update; // the file's
  QList<QPair<qint64, QVariantList>> pendingReplace; // a server's
  QSet<qint64> replacedKeys;
  QSet<qint64> addedKeys; // a server's: what this batch copied in
  int studentNumber = -1; // the column of 编号 among `columns`, for the counter
  // The file: the column of 姓名 among `columns` when the file keeps the find
  // box's name keys, and the statement that writes them.
  int studentName = -1;
  std::unique_ptr<Statement> nameKey;
  int replaceNumber = -1;
};

// Rows a statement of the file takes at once: SQLite binds up to 32,766 values.
int rowsPerStatement(int columns) { return std::clamp(30000 / std::max(1, columns), 1, 500); }
} // namespace

struct Batch::Impl {
  Connection &c;
  Kind kind;
  QString source;
  std::unique_ptr<Transaction> tx;
  std::optional<RecordPause> pause;
  std::optional<TriggerAside> nameTrigger;
  qint64 cacheSize = 0; // the file's, as it was
  qint64 number = 0;
  Counts counts;
  std::map<QString, TableWriter> writers;
  const std::atomic<bool> *cancel = nullptr;
  bool finished = false;
  // The daily counter.
  QDate today;
  QString day; // yyyymmdd
  qint64 counterKey = -1;
  QString counterDay;
  qint64 counterCount = 0;
  bool takenLoaded = false;
  QSet<qint64> taken; // sequences of today stored or written
  qint64 next = 0, reserved = 0, maxToday = 0;

  explicit Impl(Connection &conn) : c(conn) {}
  TableWriter &writer(const QString &table) {
    auto it = writers.find(table);
    if (it == writers.end()) {
      it = writers.emplace(table, TableWriter{}).first;
      it->second.table = table;
    }
    return it->second;
  }
  void noteNumber(const QVariant &number) {
    const qint64 n = sequenceOf(number.toString(), day);
    if (n <= 0)
      return;
    taken.insert(n);
    maxToday = std::max(maxToday, n);
  }
  void flushInserts(TableWriter &w);
  void flushFileInserts(TableWriter &w);
  void writeNameKeys(TableWriter &w);
  void flushReplacements(TableWriter &w);
  void flushAll() {
    for (auto &[table, w] : writers) {
      flushInserts(w);
      flushReplacements(w);
    }
  }
  void checkCancel() const {
    if (cancel && cancel->load())
      throw EDatabaseError(QStringLiteral("导入已取消，数据库没有改动。"), ErrorKind::Interrupted);
  }
};

namespace {
// The batch being written through each connection: what it holds back is
// written before anything reads the tables through that connection.
QHash<const Connection *, Batch::Impl *> &activeBatches() {
  static QHash<const Connection *, Batch::Impl *> h;
  return h;
}
} // namespace

void flushPending(Connection &c) {
  if (Batch::Impl *b = activeBatches().value(&c))
    b->flushAll();
}

Batch::Batch(Connection &c, Kind kind, const QString &source) : d(std::make_unique<Impl>(c)) {
  using Operators::Action;
  if (!Operators::allowed(Action::Import))
    throw EUserError(Operators::refusal(Action::Import));
  d->kind = kind;
  d->source = source;
  d->today = Clock::today();
  d->day = d->today.toString(u"yyyyMMdd");
  if (!c.isServer()) {
    // The import's rows stay in memory until it commits, rather than going
    // to the file (and the journal synced) every couple of megabytes.
    Statement s(c, QStringLiteral("PRAGMA cache_size"));
    s.step();
    d->cacheSize = s.column(0).toLongLong();
    c.exec(QStringLiteral("PRAGMA cache_size=-65536"));
  }
  d->tx = std::make_unique<Transaction>(c);
  d->pause.emplace(c);
  // One import at a time, and no student numbered elsewhere while this one
  // hands out numbers and moves the counter.
  c.lockTable(kBatches);
  c.lockTable(kCounter);
  if (!c.isServer()) // a student's history finds the rows of an import by their key
    Schema::keepImportIndex(c);
  // A number no batch had, here or among the rows the record keeps (a
  // restore keeps them with the record).
  d->number = std::max(scalar(c, QStringLiteral("SELECT coalesce(max(%1), 0) + 1 FROM %2").arg(q(u"批次号"_qs), c.baseTable(kBatches))),
                       scalar(c, QStringLiteral("SELECT coalesce(max(%1), 0) + 1 FROM %2").arg(q(u"批次号"_qs), c.baseTable(kRows))));
  Statement add(c, QStringLiteral("INSERT INTO %1(批次号, 时间, 操作员, 来源, 种类) VALUES(?, ?, ?, ?, ?)").arg(c.baseTable(kBatches)));
  add.bind(1, d->number);
  add.bind(2, Clock::now().toString(u"yyyy-MM-dd hh:mm:ss"));
  add.bind(3, whoIsWriting(c));
  add.bind(4, source);
  add.bind(5, kindName(kind));
  add.step();
  if (c.isServer()) {
    // From now on the server's trigger keeps each row this transaction
    // writes once, in 导入行 as this batch's (the batch must be this
    // transaction's own: the server checks), instead of in the record.
    Statement s(c, QStringLiteral("SELECT set_config('tessaly.batch', ?, true)"));
    s.bind(1, QString::number(d->number));
    s.step();
  }
  Statement counter(c, QStringLiteral("SELECT %1, 日期, 计数 FROM %2 ORDER BY %1 LIMIT 1").arg(c.keyColumn(), c.baseTable(kCounter)));
  if (counter.step()) {
    d->counterKey = counter.column(0).toLongLong();
    d->counterDay = counter.column(1).toString();
    d->counterCount = counter.column(2).toLongLong();
  }
  activeBatches().insert(&c, d.get());
}

Batch::~Batch() {
  activeBatches().remove(&d->c);
  // Unfinished: everything rolled back, then the recording as it was.
  d->tx.reset();
  d->nameTrigger.reset();
  d->pause.reset();
  if (d->cacheSize != 0)
    try {
      d->c.exec(QStringLiteral("PRAGMA cache_size=%1").arg(d->cacheSize));
    } catch (...) {
    }
}

qint64 Batch::number() const { return d->number; }
Kind Batch::kind() const { return d->kind; }
Counts &Batch::counts() { return d->counts; }
void Batch::setCancel(const std::atomic<bool> *cancel) { d->cancel = cancel; }

void Batch::add(const QString &table, const QStringList &columns, const QVariantList &values) {
  Connection &c = d->c;
  TableWriter &w = d->writer(table);
  if (w.columns != columns || w.types.isEmpty()) {
    d->flushInserts(w);
    w.columns = columns;
    w.types = typesOf(c, table, columns);
    w.text.clear();
    for (const QString &type : std::as_const(w.types))
      w.text << (type != u"CURRENCY" && type != u"DATE" && type != u"BOOLEAN" && type != u"INTEGER");
    w.studentNumber = table == kStudents ? int(columns.indexOf(u"编号"_qs)) : -1;
    w.studentName = table == kStudents && !c.isServer() &&
                            scalar(c, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '姓名首字母'")) > 0
                        ? int(columns.indexOf(u"姓名"_qs))
                        : -1;
    if (w.studentName >= 0 && !d->nameTrigger)
      d->nameTrigger.emplace(c, QStringLiteral("首字母_增"));
    w.insert.reset();
    w.insertRest.reset();
    if (!c.isServer()) {
      if (w.nextKey == 0) {
        w.firstKey = scalar(c, QStringLiteral("SELECT coalesce(max(rowid), 0) + 1 FROM %1").arg(c.baseTable(table)));
        w.nextKey = w.writtenKey = w.firstKey;
      }
    } else if (w.sequence.isEmpty()) {
      // Nobody else writes the table until the import ends.
      c.lockTable(table);
      Statement s(c, QStringLiteral("SELECT pg_get_serial_sequence(?, 'tessaly_key')"));
      s.bind(1, c.baseTable(table));
      s.step();
      w.sequence = s.column(0).toString();
    }
  }
  if (values.size() != columns.size())
    throw std::logic_error("Import::Batch::add: values do not match the columns");
  if (w.studentNumber >= 0)
    d->noteNumber(values[w.studentNumber]);
  ++d->counts.of(table).added;
  const bool server = c.isServer();
  QVariantList row;
  row.reserve(values.size());
  for (int i = 0; i < values.size(); ++i) {
    if (w.text[i] && values[i].typeId() == QMetaType::QString) { // most of a row: kept as it came
      const QString &t = *static_cast<const QString *>(values[i].constData());
      row << (t.isEmpty() ? QVariant() : server ? QVariant(t.toUtf8()) : values[i]);
      continue;
    }
    const QVariant v = toStore(w.types[i], values[i], server);
    // Text once in UTF-8 for a server's copy.
    if (server && v.typeId() == QMetaType::QString)
      row << v.toString().toUtf8();
    else if (server && v.typeId() == QMetaType::QDate)
      row << v.toDate().toString(u"yyyy-MM-dd").toLatin1();
    else
      row << v;
  }
  w.pending << row;
  if (!server) {
    ++w.nextKey;
    if (w.pending.size() >= rowsPerStatement(int(columns.size()) + 1))
      d->flushFileInserts(w);
  } else if (w.pending.size() >= 5000) {
    d->flushInserts(w);
  }
}

void Batch::Impl::flushInserts(TableWriter &w) {
  if (w.pending.isEmpty())
    return;
  if (!c.isServer()) {
    flushFileInserts(w);
    return;
  }
  checkCancel();
  // The rows' keys are taken first, so that what this batch wrote is known
  // exactly; the rows then go through the copy protocol, and the server's
  // trigger keeps each in 导入行.
  QList<qint64> keys;
  keys.reserve(w.pending.size());
  {
    Statement s(c, QStringLiteral("SELECT nextval(?::regclass) FROM generate_series(1, ?)"));
    s.bind(1, w.sequence);
    s.bind(2, qint64(w.pending.size()));
    while (s.step())
      keys << s.column(0).toLongLong();
  }
  QList<QPair<QString, QString>> columns{{QStringLiteral("tessaly_key"), QStringLiteral("INTEGER")}};
  for (int i = 0; i < w.columns.size(); ++i)
    columns << qMakePair(w.columns[i], w.types[i]);
  qsizetype at = 0;
  for (qint64 k : keys)
    w.addedKeys.insert(k);
  c.copyIn(w.table, columns, [&](QVariantList &values) {
    if (at >= w.pending.size())
      return false;
    values << keys[at];
    values << w.pending[at];
    ++at;
    return true;
  });
  w.pending.clear();
}

// The file: the rows held back, many to a statement, then the same rows
// read back into 导入行 (once each, as arrays).
void Batch::Impl::flushFileInserts(TableWriter &w) {
  if (w.pending.isEmpty())
    return;
  checkCancel();
  if (w.studentName >= 0)
    writeNameKeys(w);
  const int full = rowsPerStatement(int(w.columns.size()) + 1);
  auto statement = [&](int rows) {
    QStringList names{QStringLiteral("rowid")};
    for (const QString &col : w.columns)
      names << q(col);
    const QString one = u'(' + QStringList(names.size(), QStringLiteral("?")).join(u",") + u')';
    // OR FAIL: a row refused stops the statement where it is, with no copy
    // of the pages kept to undo it alone (the whole import is undone).
    return std::make_unique<Statement>(c, QStringLiteral("INSERT OR FAIL INTO %1(%2) VALUES %3")
                                              .arg(c.baseTable(w.table), names.join(u", "), QStringList(rows, one).join(u",")));
  };
  qint64 key = w.writtenKey;
  qsizetype at = 0;
  while (at < w.pending.size()) {
    const int rows = int(std::min<qsizetype>(full, w.pending.size() - at));
    Statement *s = nullptr;
    if (rows == full) {
      if (!w.insert || w.insertRows != full) {
        w.insert = statement(full);
        w.insertRows = full;
      }
      s = w.insert.get();
    } else {
      if (!w.insertRest || w.restRows != rows) {
        w.insertRest = statement(rows);
        w.restRows = rows;
      }
      s = w.insertRest.get();
    }
    s->reset();
    int k = 0;
    for (int r = 0; r < rows; ++r) {
      s->bind(++k, key++);
      for (const QVariant &v : w.pending[at + r])
        s->bind(++k, v);
    }
    s->step();
    at += rows;
  }
  if (!w.record)
    w.record = std::make_unique<Statement>(
        c, QStringLiteral("INSERT INTO %1(批次号, 表名, 行, 修改后) SELECT ?, ?, rowid, %2 FROM %3 a "
                          "WHERE rowid >= ? AND rowid < ? ORDER BY rowid")
               .arg(c.baseTable(kRows), rowArray(c, w.table, QStringLiteral("a")), c.baseTable(w.table)));
  w.record->reset();
  w.record->bind(1, number);
  w.record->bind(2, w.table);
  w.record->bind(3, w.writtenKey);
  w.record->bind(4, key);
  w.record->step();
  w.writtenKey = key;
  w.pending.clear();
}

// The find box's keys of the names about to be written, the same keys as
// the file's trigger makes (Pinyin::key is its SQL), which is set aside
// meanwhile (TriggerAside); it would make them with a statement a character.
void Batch::Impl::writeNameKeys(TableWriter &w) {
  if (!w.nameKey)
    w.nameKey = std::make_unique<Statement>(
        c, QStringLiteral("INSERT OR IGNORE INTO 姓名首字母(首字母, 姓名) VALUES(?, ?)"));
  for (const QVariantList &row : std::as_const(w.pending)) {
    const QString name = row[w.studentName].toString();
    if (name.isEmpty())
      continue;
    const QString plain = Pinyin::key(name), surname = Pinyin::key(name, true);
    for (const QString &key : {plain, surname}) {
      w.nameKey->reset();
      w.nameKey->bind(1, key);
      w.nameKey->bind(2, name);
      w.nameKey->step();
      if (surname == plain)
        break;
    }
  }
}

bool Batch::added(const QString &table, qint64 key) const {
  const auto it = d->writers.find(table);
  if (it == d->writers.end())
    return false;
  const TableWriter &w = it->second;
  return d->c.isServer() ? w.addedKeys.contains(key) : key >= w.firstKey && key < w.nextKey;
}

bool Batch::replaced(const QString &table, qint64 key) const {
  const auto it = d->writers.find(table);
  return it != d->writers.end() && it->second.replacedKeys.contains(key);
}

void Batch::replace(const QString &table, qint64 key, const QStringList &columns, const QVariantList &values) {
  Connection &c = d->c;
  TableWriter &w = d->writer(table);
  if (w.replacedKeys.contains(key))
    throw std::logic_error("Import::Batch::replace: a row replaced twice");
  if (values.size() != columns.size())
    throw std::logic_error("Import::Batch::replace: values do not match the columns");
  d->flushInserts(w);
  if (w.replaceColumns != columns || w.replaceTypes.isEmpty()) {
    d->flushReplacements(w);
    w.replaceColumns = columns;
    w.replaceTypes = typesOf(c, table, columns);
    w.replaceNumber = table == kStudents ? int(columns.indexOf(u"编号"_qs)) : -1;
    w.before.reset();
    w.update.reset();
    if (c.isServer()) {
      c.lockTable(table);
    } else {
      w.before = std::make_unique<Statement>(
          c, QStringLiteral("INSERT INTO %1(批次号, 表名, 行, 修改前) SELECT ?, ?, rowid, %2 FROM %3 a WHERE rowid = ?")
                 .arg(c.baseTable(kRows), rowArray(c, table, QStringLiteral("a")), c.baseTable(table)));
      QStringList sets;
      for (const QString &col : columns)
        sets << q(col) + QStringLiteral(" = ?");
      w.update = std::make_unique<Statement>(
          c, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(c.baseTable(table), sets.join(u", ")));
    }
  }
  w.replacedKeys.insert(key);
  if (w.replaceNumber >= 0)
    d->noteNumber(values[w.replaceNumber]);
  ++d->counts.of(table).replaced;
  if (c.isServer()) {
    QVariantList row;
    for (int i = 0; i < values.size(); ++i)
      row << toStore(w.replaceTypes[i], values[i], true);
    w.pendingReplace << qMakePair(key, row);
    if (w.pendingReplace.size() >= 200)
      d->flushReplacements(w);
    return;
  }
  w.before->reset();
  w.before->bind(1, d->number);
  w.before->bind(2, table);
  w.before->bind(3, key);
  w.before->step();
  w.update->reset();
  for (int i = 0; i < values.size(); ++i)
    w.update->bind(i + 1, toStore(w.replaceTypes[i], values[i], false));
  w.update->bind(int(values.size()) + 1, key);
  w.update->step();
}

// A server's: the server's trigger keeps each row before and after in 导入行.
void Batch::Impl::flushReplacements(TableWriter &w) {
  if (w.pendingReplace.isEmpty())
    return;
  checkCancel();
  QStringList sets, names{QStringLiteral("k")}, rows;
  QString row = QStringLiteral("(?::bigint");
  for (int i = 0; i < w.replaceColumns.size(); ++i) {
    sets << QStringLiteral("%1 = v.c%2").arg(q(w.replaceColumns[i])).arg(i);
    names << QStringLiteral("c%1").arg(i);
    row += QStringLiteral(", ?::%1").arg(cast(w.replaceTypes[i]));
  }
  row += u')';
  for (qsizetype i = 0; i < w.pendingReplace.size(); ++i)
    rows << row;
  Statement update(c, QStringLiteral("UPDATE %1 a SET %2 FROM (VALUES %3) AS v(%4) WHERE a.tessaly_key = v.k")
                          .arg(c.baseTable(w.table), sets.join(u", "), rows.join(u", "), names.join(u", ")));
  int k = 0;
  for (const auto &[key, values] : w.pendingReplace) {
    update.bind(++k, key);
    for (const QVariant &v : values)
      update.bind(++k, v);
  }
  update.step();
  w.pendingReplace.clear();
}

void Batch::reserveToday(qint64 sequence) { d->reserved = std::max(d->reserved, sequence); }

QString Batch::newStudentNumber() {
  Connection &c = d->c;
  if (!d->takenLoaded) {
    // Numbers of today already stored, whatever the counter says (a clock
    // set back, a number typed by hand): none is ever given twice.
    Statement s(c, QStringLiteral("SELECT 编号 FROM %1 WHERE 编号 >= ? AND 编号 < ?").arg(c.baseTable(kStudents)));
    s.bind(1, d->day);
    s.bind(2, d->today.addDays(1).toString(u"yyyyMMdd"));
    while (s.step())
      if (const qint64 n = sequenceOf(s.column(0).toString(), d->day); n > 0)
        d->taken.insert(n);
    d->takenLoaded = true;
  }
  d->next = std::max({d->next, d->reserved, d->counterDay == d->day ? d->counterCount : qint64(0)});
  do
    ++d->next;
  while (d->taken.contains(d->next));
  d->taken.insert(d->next);
  d->maxToday = std::max(d->maxToday, d->next);
  return Rules::studentNumber(d->today, d->next);
}

void Batch::finish() {
  Connection &c = d->c;
  if (d->finished)
    return;
  if (d->cancel)
    c.setProgressHandler([cancel = d->cancel] { return !cancel->load(); });
  struct Reset {
    Connection &c;
    bool set;
    ~Reset() {
      if (set)
        c.setProgressHandler({});
    }
  } reset{c, d->cancel != nullptr};
  for (auto &[table, w] : d->writers) {
    d->flushInserts(w);
    d->flushReplacements(w);
    d->checkCancel();
    // The file: what the replaced rows hold now (a server's trigger kept it).
    if (!c.isServer() && !w.replacedKeys.isEmpty()) {
      Statement after(c, QStringLiteral("UPDATE %1 SET 修改后 = (SELECT %2 FROM %3 a WHERE a.rowid = %1.行) "
                                        "WHERE 批次号 = ? AND 表名 = ? AND 修改前 IS NOT NULL")
                             .arg(c.baseTable(kRows), rowArray(c, table, QStringLiteral("a")), c.baseTable(table)));
      after.bind(1, d->number);
      after.bind(2, table);
      after.step();
    }
  }
  // The counter continues past every number of today this import wrote or
  // handed out, as if they had been enrolled one by one.
  if (d->maxToday > 0) {
    if (d->counterKey < 0) {
      Statement s(c, QStringLiteral("INSERT INTO %1(日期, 计数) VALUES(?, ?)").arg(c.baseTable(kCounter)));
      s.bind(1, d->day);
      s.bind(2, d->maxToday);
      s.step();
    } else if (d->counterDay != d->day || d->counterCount < d->maxToday) {
      Statement s(c, QStringLiteral("UPDATE %1 SET 日期 = ?, 计数 = ? WHERE %2 = ?").arg(c.baseTable(kCounter), c.keyColumn()));
      s.bind(1, d->day);
      s.bind(2, d->counterDay == d->day ? std::max(d->counterCount, d->maxToday) : d->maxToday);
      s.bind(3, d->counterKey);
      s.step();
    }
  }
  {
    Statement s(c, QStringLiteral("UPDATE %1 SET 统计 = ? WHERE 批次号 = ?").arg(c.baseTable(kBatches)));
    s.bind(1, d->counts.json());
    s.bind(2, d->number);
    s.step();
  }
  if (d->nameTrigger)
    d->nameTrigger->restore();
  // The record's one entry for the import, pointing at its rows in 导入行
  // (Audit::read shows them as every change is shown).
  Audit::event(c, QStringLiteral("导入"), kRows, QString::number(d->number),
               QStringLiteral("%1 %2：%3").arg(kindName(d->kind), d->source, d->counts.text()));
  d->checkCancel();
  d->tx->commit();
  d->finished = true;
  d->pause->resume();
}

// ---- the imports so far ---------------------------------------------------------

QList<BatchInfo> batches(Connection &c) {
  Statement s(c, QStringLiteral("SELECT 批次号, 时间, 操作员, 来源, 种类, 统计, 撤销时间, 撤销人 FROM %1 ORDER BY 批次号 DESC")
                     .arg(c.baseTable(kBatches)));
  QList<BatchInfo> l;
  while (s.step()) {
    BatchInfo b;
    b.number = s.column(0).toLongLong();
    b.time = s.column(1).toString();
    b.who = s.column(2).toString();
    b.source = s.column(3).toString();
    b.kind = s.column(4).toString();
    b.counts = Counts::fromJson(s.column(5).toString());
    b.undoneAt = s.column(6).toString();
    b.undoneBy = s.column(7).toString();
    l << b;
  }
  return l;
}

namespace {
// A row of 导入行 (an array of this version, an object of earlier ones),
// named as the windows name it.
QString rowWords(Connection &c, const QString &table, const QString &json) {
  QStringList columns;
  for (const auto &col : c.tableColumns(table))
    columns << col.first;
  const QJsonObject o = QJsonDocument::fromJson(Audit::asObject(json, columns).toUtf8()).object();
  auto v = [&](const char16_t *column) {
    const QJsonValue x = o.value(QString::fromUtf16(column));
    return x.isDouble() ? QString::number(x.toDouble(), 'f', 2) : x.toString();
  };
  if (table == kStudents)
    return QStringLiteral("学员 %1（%2）").arg(v(u"编号"), v(u"姓名"));
  if (table == u"开班计划")
    return QStringLiteral("开班计划“%1”").arg(v(u"班次名称"));
  if (table == u"学校列表")
    return QStringLiteral("学校“%1”").arg(v(u"学校"));
  if (table == u"支出")
    return QStringLiteral("支出“%1”（%2，%3 元）").arg(v(u"支出项目"), v(u"日期"), v(u"金额"));
  return table;
}
} // namespace

Counts undo(Connection &c, qint64 number, const std::atomic<bool> *cancel) {
  using Operators::Action;
  if (!Operators::allowed(Action::Import))
    throw EUserError(Operators::refusal(Action::Import));
  std::optional<RecordPause> pause; // ends after the transaction
  Transaction tx(c);
  c.lockTable(kBatches);
  QString undoneAt;
  {
    Statement s(c, QStringLiteral("SELECT 撤销时间 FROM %1 WHERE 批次号 = ?").arg(c.baseTable(kBatches)));
    s.bind(1, number);
    if (!s.step())
      throw EUserError(QStringLiteral("没有第 %1 批导入，无法撤销。").arg(number));
    undoneAt = s.column(0).toString();
  }
  if (!undoneAt.isEmpty())
    throw EUserError(QStringLiteral("第 %1 批导入已经在 %2 撤销过了。").arg(number).arg(undoneAt));
  QStringList tables;
  {
    Statement s(c, QStringLiteral("SELECT DISTINCT 表名 FROM %1 WHERE 批次号 = ? ORDER BY 1").arg(c.baseTable(kRows)));
    s.bind(1, number);
    while (s.step())
      tables << s.column(0).toString();
  }
  for (const QString &t : tables)
    c.lockTable(t);
  if (cancel)
    c.setProgressHandler([cancel] { return !cancel->load(); });
  struct Reset {
    Connection &c;
    bool set;
    ~Reset() {
      if (set)
        c.setProgressHandler({});
    }
  } reset{c, cancel != nullptr};
  const QString key = c.keyColumn();
  // What a later change touched: a row changed or removed since the import
  // wrote it, and an added student who has payments since.
  QStringList touched;
  qint64 touchedCount = 0;
  for (const QString &t : tables) {
    Statement s(c, QStringLiteral("SELECT r.修改后, a.%1 IS NULL FROM %2 r LEFT JOIN %3 a ON a.%1 = r.行 "
                                  "WHERE r.批次号 = ? AND r.表名 = ? AND (a.%1 IS NULL OR NOT (%4)) ORDER BY r.行")
                       .arg(key, c.baseTable(kRows), c.baseTable(t), sameJson(c, t, QStringLiteral("a"), QStringLiteral("r.修改后"))));
    s.bind(1, number);
    s.bind(2, t);
    while (s.step()) {
      if (++touchedCount <= 10)
        touched << rowWords(c, t, s.column(0).toString()) +
                       (s.column(1).toBool() ? QStringLiteral("：导入之后被删除了") : QStringLiteral("：导入之后被修改过"));
    }
  }
  if (tables.contains(kStudents)) {
    Statement s(c, QStringLiteral("SELECT r.修改后 FROM %1 r JOIN %2 a ON a.%3 = r.行 WHERE r.批次号 = ? AND r.表名 = ? "
                                  "AND r.修改前 IS NULL AND EXISTS (SELECT 1 FROM %4 p WHERE p.编号 = a.编号) ORDER BY r.行")
                       .arg(c.baseTable(kRows), c.baseTable(kStudents), key, c.baseTable(u"缴费记录"_qs)));
    s.bind(1, number);
    s.bind(2, kStudents);
    while (s.step())
      if (++touchedCount <= 10)
        touched << rowWords(c, kStudents, s.column(0).toString()) + QStringLiteral("：导入之后有了缴费记录，有缴费记录的学员不能删除");
  }
  if (touchedCount > 0) {
    QString text = QStringLiteral("不能撤销第 %1 批导入：它写入的行在导入之后又被改动过，撤销会丢掉这些改动。").arg(number);
    text += u'\n' + touched.join(u'\n');
    if (touchedCount > touched.size())
      text += QStringLiteral("\n……共 %1 行。").arg(touchedCount);
    text += QStringLiteral("\n数据库没有改动。");
    throw EUserError(text);
  }
  Counts done;
  pause.emplace(c);
  for (const QString &t : tables) {
    recordRows(c, number, t, true);
    // The rows it added go; the rows it replaced get back what they held.
    {
      Statement del(c, QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT 行 FROM %3 WHERE 批次号 = ? AND 表名 = ? AND 修改前 IS NULL)")
                           .arg(c.baseTable(t), key, c.baseTable(kRows)));
      del.bind(1, number);
      del.bind(2, t);
      del.step();
      done.of(t).added = c.changes();
    }
    QStringList sets;
    QString sql;
    // 修改前 as an array (this version: the columns by position) or as an
    // object (earlier versions: by name); a column it lacks keeps its value.
    if (c.isServer()) {
      int i = 0;
      for (const auto &col : c.tableColumns(t)) {
        sets << QStringLiteral("%1 = CASE WHEN jsonb_typeof(r.修改前::jsonb) = 'array' THEN CASE WHEN jsonb_array_length(r.修改前::jsonb) > %3 "
                               "THEN (r.修改前::jsonb ->> %3)::%4 ELSE a.%1 END "
                               "WHEN jsonb_exists(r.修改前::jsonb, '%2') THEN p.%1 ELSE a.%1 END")
                    .arg(q(col.first), QString(col.first).replace(u'\'', QStringLiteral("''")))
                    .arg(i++)
                    .arg(cast(col.second));
      }
      sql = QStringLiteral("UPDATE %1 a SET %2 FROM %3 r, jsonb_populate_record(NULL::%1, "
                           "CASE WHEN left(r.修改前, 1) = '{' THEN r.修改前::jsonb ELSE '{}'::jsonb END) p "
                           "WHERE r.批次号 = ? AND r.表名 = ? AND r.修改前 IS NOT NULL AND a.tessaly_key = r.行")
                .arg(c.baseTable(t), sets.join(u", "), c.baseTable(kRows));
    } else {
      int i = 0;
      for (const auto &col : c.tableColumns(t)) {
        const QString path = QStringLiteral("CASE WHEN substr(r.修改前, 1, 1) = '[' THEN '$[%1]' ELSE '$.\"%2\"' END")
                                 .arg(i++)
                                 .arg(QString(col.first).replace(u'\'', QStringLiteral("''")));
        sets << QStringLiteral("%1 = CASE WHEN json_type(r.修改前, %2) IS NULL THEN %3.%1 ELSE json_extract(r.修改前, %2) END")
                    .arg(q(col.first), path, c.baseTable(t));
      }
      sql = QStringLiteral("UPDATE %1 SET %2 FROM %3 AS r WHERE r.批次号 = ? AND r.表名 = ? AND r.修改前 IS NOT NULL AND %1.rowid = r.行")
                .arg(c.baseTable(t), sets.join(u", "), c.baseTable(kRows));
    }
    Statement put(c, sql);
    put.bind(1, number);
    put.bind(2, t);
    put.step();
    done.of(t).replaced = c.changes();
  }
  {
    Statement s(c, QStringLiteral("UPDATE %1 SET 撤销时间 = ?, 撤销人 = ? WHERE 批次号 = ?").arg(c.baseTable(kBatches)));
    s.bind(1, Clock::now().toString(u"yyyy-MM-dd hh:mm:ss"));
    s.bind(2, whoIsWriting(c));
    s.bind(3, number);
    s.step();
  }
  QStringList words;
  for (const auto &[t, n] : done.tables)
    words << QStringLiteral("%1 删除 %2、恢复 %3").arg(t).arg(n.added).arg(n.replaced);
  Audit::event(c, QStringLiteral("撤销导入"), kBatches, QString::number(number), words.join(u"；"));
  if (cancel && cancel->load())
    throw EDatabaseError(QStringLiteral("撤销已取消，数据库没有改动。"), ErrorKind::Interrupted);
  tx.commit();
  pause->resume();
  return done;
}

} // namespace Import
