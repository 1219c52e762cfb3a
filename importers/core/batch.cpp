#include "batch.h"

#include "data/audit.h"
#include "data/connection.h"
#include "data/fieldvalue.h"
#include "data/operators.h"
#include "data/rules.h"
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

QString jsonArray(const QStringList &values) {
  QJsonArray a;
  for (const QString &v : values)
    a.append(v);
  return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QString keyArray(const QList<qint64> &keys) {
  QStringList l;
  l.reserve(keys.size());
  for (qint64 k : keys)
    l << QString::number(k);
  return u'{' + l.join(u',') + u'}';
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

// The row's JSON now equals `stored` (a column of 导入行).
QString sameJson(Connection &c, const QString &table, const QString &alias, const QString &stored) {
  if (c.isServer())
    return QStringLiteral("(to_jsonb(%1) - 'tessaly_key') = %2::jsonb").arg(alias, stored);
  return QStringLiteral("%1 = %2").arg(rowJson(c, table, alias), stored);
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

// The file's record of what a batch wrote (or its undo took back), all at
// once from 导入行, as the file's own triggers record a change one row at a
// time: the same JSON, the row's key as they name it. A server's triggers
// record for themselves.
void recordRows(Connection &c, qint64 batch, const QString &table, bool undoing) {
  if (c.isServer())
    return;
  QString key;
  for (const Audit::Watched &w : Audit::watched())
    if (QString::fromUtf16(w.table) == table)
      key = QString::fromUtf16(w.key).isEmpty()
                ? QStringLiteral("CAST(行 AS TEXT)")
                : QStringLiteral("CAST(json_extract(coalesce(修改后, 修改前), '$.\"%1\"') AS TEXT)").arg(QString::fromUtf16(w.key));
  if (key.isEmpty())
    return; // a table the record does not watch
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

// Text as a JSON string.
void appendJsonText(QByteArray &out, const QByteArray &utf8) {
  out += '"';
  qsizetype from = 0;
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const uchar ch = uchar(utf8[i]);
    if (ch >= 0x20 && ch != '"' && ch != '\\')
      continue;
    out.append(utf8.constData() + from, i - from);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += char(ch);
    } else {
      out += "\\u00";
      out += "0123456789abcdef"[ch >> 4];
      out += "0123456789abcdef"[ch & 15];
    }
    from = i + 1;
  }
  out.append(utf8.constData() + from, utf8.size() - from);
  out += '"';
}

// A value as the copy sends it to a server (text and dates in UTF-8, money
// as its decimal) in the JSON the server makes of a row: dates and text as
// strings, yes/no as true or false, numbers as numbers.
void appendJsonValue(QByteArray &out, const QString &type, const QVariant &v) {
  if (!v.isValid() || v.isNull())
    out += "null";
  else if (type == u"BOOLEAN")
    out += v.toBool() ? "true" : "false";
  else if (type == u"INTEGER")
    out += QByteArray::number(v.toLongLong());
  else if (type == u"CURRENCY")
    out += v.toByteArray();
  else
    appendJsonText(out, v.toByteArray());
}

// Rows `keys` of `table` on a server, as they are now, into 导入行 as the
// batch's (`column`: 修改后 for rows it added, 修改前 for rows it is about to
// replace).
void recordOnServer(Connection &c, qint64 batch, const QString &table, const QList<qint64> &keys, const QString &column) {
  Statement s(c, QStringLiteral("INSERT INTO %1(批次号, 表名, 行, %2) SELECT ?, ?, a.tessaly_key, %3 FROM %4 a "
                                "WHERE a.tessaly_key = ANY(?::bigint[]) ORDER BY a.tessaly_key")
                     .arg(c.baseTable(kRows), column, rowJson(c, table, QStringLiteral("a")), c.baseTable(table)));
  s.bind(1, batch);
  s.bind(2, table);
  s.bind(3, keyArray(keys));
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

QHash<QString, QList<Found>> lookUp(Connection &c, const QString &table, const QString &column, const QStringList &values,
                                    const QStringList &columns) {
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
  std::unique_ptr<Statement> insert; // the file's
  qint64 firstKey = 0, nextKey = 0;  // the file: keys [firstKey, nextKey) are this batch's
  QString sequence;                  // a server's key sequence
  QList<QVariantList> pending;       // a server's rows still to copy
  // Replaced rows.
  QStringList replaceColumns, replaceTypes;
  std::unique_ptr<Statement> before, update; // the file's
  QList<QPair<qint64, QVariantList>> pendingReplace; // a server's
  QSet<qint64> replacedKeys;
  QSet<qint64> addedKeys; // a server's: what this batch copied in
  QStringList allColumns; // a server's: the table's, for the JSON of a row
  QList<QByteArray> jsonKeys; // "\"name\":" of each
  QList<int> jsonSource;      // where each stands among `columns`, or -1
  int studentNumber = -1; // the column of 编号 among `columns`, for the counter
  int replaceNumber = -1;
};
} // namespace

struct Batch::Impl {
  Connection &c;
  Kind kind;
  QString source;
  std::unique_ptr<Transaction> tx;
  std::optional<RecordPause> pause;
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
  void flushReplacements(TableWriter &w);
  void checkCancel() const {
    if (cancel && cancel->load())
      throw EDatabaseError(QStringLiteral("导入已取消，数据库没有改动。"), ErrorKind::Interrupted);
  }
};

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
    c.exec(QStringLiteral("PRAGMA cache_size=-32768"));
  }
  d->tx = std::make_unique<Transaction>(c);
  d->pause.emplace(c);
  // One import at a time, and no student numbered elsewhere while this one
  // hands out numbers and moves the counter.
  c.lockTable(kBatches);
  c.lockTable(kCounter);
  d->number = scalar(c, QStringLiteral("SELECT coalesce(max(%1), 0) + 1 FROM %2").arg(q(u"批次号"_qs), c.baseTable(kBatches)));
  Statement add(c, QStringLiteral("INSERT INTO %1(批次号, 时间, 操作员, 来源, 种类) VALUES(?, ?, ?, ?, ?)").arg(c.baseTable(kBatches)));
  add.bind(1, d->number);
  add.bind(2, Clock::now().toString(u"yyyy-MM-dd hh:mm:ss"));
  add.bind(3, whoIsWriting(c));
  add.bind(4, source);
  add.bind(5, kindName(kind));
  add.step();
  Statement counter(c, QStringLiteral("SELECT %1, 日期, 计数 FROM %2 ORDER BY %1 LIMIT 1").arg(c.keyColumn(), c.baseTable(kCounter)));
  if (counter.step()) {
    d->counterKey = counter.column(0).toLongLong();
    d->counterDay = counter.column(1).toString();
    d->counterCount = counter.column(2).toLongLong();
  }
}

Batch::~Batch() {
  // Unfinished: everything rolled back, then the recording as it was.
  d->tx.reset();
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
    // Where each column stands in the JSON of 导入行 changes with them.
    w.jsonKeys.clear();
    w.jsonSource.clear();
    w.types = typesOf(c, table, columns);
    w.studentNumber = table == kStudents ? int(columns.indexOf(u"编号"_qs)) : -1;
    w.insert.reset();
    if (!c.isServer()) {
      if (w.nextKey == 0) {
        w.firstKey = scalar(c, QStringLiteral("SELECT coalesce(max(rowid), 0) + 1 FROM %1").arg(c.baseTable(table)));
        w.nextKey = w.firstKey;
      }
      QStringList names{QStringLiteral("rowid")};
      for (const QString &col : columns)
        names << q(col);
      w.insert = std::make_unique<Statement>(c, QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                                                    .arg(c.baseTable(table), names.join(u", "),
                                                         QStringList(names.size(), QStringLiteral("?")).join(u", ")));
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
  if (c.isServer()) {
    // Text once in UTF-8, for the copy and for the JSON of the row alike.
    QVariantList row;
    row.reserve(values.size());
    for (int i = 0; i < values.size(); ++i) {
      const QVariant v = toStore(w.types[i], values[i], true);
      if (v.typeId() == QMetaType::QString)
        row << v.toString().toUtf8();
      else if (v.typeId() == QMetaType::QDate)
        row << v.toDate().toString(u"yyyy-MM-dd").toLatin1();
      else
        row << v;
    }
    w.pending << row;
    if (w.pending.size() >= 5000)
      d->flushInserts(w);
    return;
  }
  w.insert->reset();
  w.insert->bind(1, w.nextKey);
  for (int i = 0; i < values.size(); ++i)
    w.insert->bind(i + 2, toStore(w.types[i], values[i], false));
  w.insert->step();
  ++w.nextKey;
}

void Batch::Impl::flushInserts(TableWriter &w) {
  if (w.pending.isEmpty())
    return;
  checkCancel();
  // The rows' keys are taken first, so that what this batch wrote is known
  // exactly; the rows then go through the copy protocol.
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
  // What was written goes into 导入行 the same way, as the JSON the server
  // makes of a row (every column, NULL where none was given; an undo
  // compares the two as JSON), built here so the server need not build it
  // again for every row.
  if (w.allColumns.isEmpty())
    for (const auto &col : c.tableColumns(w.table))
      w.allColumns << col.first;
  if (w.jsonKeys.isEmpty()) {
    // Where each column of the table stands among the given ones, and its
    // name as a JSON key.
    for (const QString &col : w.allColumns) {
      QByteArray key;
      appendJsonText(key, col.toUtf8());
      w.jsonKeys << key + ':';
      w.jsonSource << int(w.columns.indexOf(col));
    }
  }
  at = 0;
  QByteArray json;
  c.copyIn(kRows,
           {{QStringLiteral("批次号"), QStringLiteral("INTEGER")}, {QStringLiteral("表名"), QStringLiteral("TEXT")},
            {QStringLiteral("行"), QStringLiteral("INTEGER")}, {QStringLiteral("修改后"), QStringLiteral("TEXT")}},
           [&](QVariantList &values) {
             if (at >= w.pending.size())
               return false;
             const QVariantList &row = w.pending[at];
             json.clear();
             json += '{';
             for (int k = 0; k < w.jsonKeys.size(); ++k) {
               if (k)
                 json += ',';
               json += w.jsonKeys[k];
               const int i = w.jsonSource[k];
               appendJsonValue(json, i < 0 ? QString() : w.types[i], i < 0 ? QVariant() : row[i]);
             }
             json += '}';
             values << number << w.table << keys[at] << json;
             ++at;
             return true;
           });
  w.pending.clear();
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
                 .arg(c.baseTable(kRows), rowJson(c, table, QStringLiteral("a")), c.baseTable(table)));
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

void Batch::Impl::flushReplacements(TableWriter &w) {
  if (w.pendingReplace.isEmpty())
    return;
  checkCancel();
  QList<qint64> keys;
  for (const auto &r : w.pendingReplace)
    keys << r.first;
  recordOnServer(c, number, w.table, keys, QStringLiteral("修改前"));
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
    if (!c.isServer() && w.nextKey > w.firstKey) {
      Statement record(c, QStringLiteral("INSERT INTO %1(批次号, 表名, 行, 修改后) SELECT ?, ?, rowid, %2 FROM %3 a "
                                         "WHERE rowid >= ? AND rowid < ? ORDER BY rowid")
                              .arg(c.baseTable(kRows), rowJson(c, table, QStringLiteral("a")), c.baseTable(table)));
      record.bind(1, d->number);
      record.bind(2, table);
      record.bind(3, w.firstKey);
      record.bind(4, w.nextKey);
      record.step();
    }
    if (!w.replacedKeys.isEmpty()) {
      const QString key = c.keyColumn();
      Statement after(c, QStringLiteral("UPDATE %1 SET 修改后 = (SELECT %2 FROM %3 a WHERE a.%4 = %1.行) "
                                        "WHERE 批次号 = ? AND 表名 = ? AND 修改前 IS NOT NULL")
                             .arg(c.baseTable(kRows), rowJson(c, table, QStringLiteral("a")), c.baseTable(table), key));
      after.bind(1, d->number);
      after.bind(2, table);
      after.step();
    }
  }
  for (const auto &[table, w] : d->writers)
    recordRows(c, d->number, table, false);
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
  Audit::event(c, QStringLiteral("导入"), kBatches, QString::number(d->number),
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
// A row of the record's JSON, named as the windows name it.
QString rowWords(const QString &table, const QString &json) {
  const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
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
        touched << rowWords(t, s.column(0).toString()) +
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
        touched << rowWords(kStudents, s.column(0).toString()) + QStringLiteral("：导入之后有了缴费记录，有缴费记录的学员不能删除");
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
    if (c.isServer()) {
      for (const auto &col : c.tableColumns(t))
        sets << QStringLiteral("%1 = CASE WHEN jsonb_exists(r.修改前::jsonb, '%2') THEN p.%1 ELSE a.%1 END")
                    .arg(q(col.first), QString(col.first).replace(u'\'', QStringLiteral("''")));
      sql = QStringLiteral("UPDATE %1 a SET %2 FROM %3 r, jsonb_populate_record(NULL::%1, r.修改前::jsonb) p "
                           "WHERE r.批次号 = ? AND r.表名 = ? AND r.修改前 IS NOT NULL AND a.tessaly_key = r.行")
                .arg(c.baseTable(t), sets.join(u", "), c.baseTable(kRows));
    } else {
      for (const auto &col : c.tableColumns(t)) {
        const QString path = QStringLiteral("'$.\"%1\"'").arg(QString(col.first).replace(u'\'', QStringLiteral("''")));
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
