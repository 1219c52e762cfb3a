#include "data/driver.h"

#include <QDate>
#include <QString>
#include <QStringEncoder>
#include <cstring>
#include <memory>
#include <vector>
#include <sqlite3.h>

// The SQLite file through its C API.
namespace Db {
namespace {

// Pragmas that only read the schema; every other one is refused on a
// read-only connection.
bool harmlessPragma(const char *name, const char *) {
  // Those that describe the schema: their argument names a table or an
  // index. Any other pragma's argument sets something, and one without
  // may still act (optimize), so the rest are refused either way.
  static const char *const reads[] = {"table_info", "table_xinfo", "index_list", "index_info", "index_xinfo",
                                      "foreign_key_list", "collation_list", "function_list", "table_list"};
  for (const char *r : reads)
    if (sqlite3_stricmp(name, r) == 0)
      return true;
  return false;
}

// printf() and format() as the engine has them, with one difference: a
// width or precision longer than a query's value may be is refused before
// the engine pads for it one character at a time (a billion of them take
// seconds that nothing can interrupt, even with the length limit set).
bool printfWithinLimit(sqlite3_value **argv, int argc) {
  const auto *f = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  if (!f)
    return true;
  int arg = 1;
  auto number = [&](const char *&p) -> qint64 {
    if (*p == '*') {
      ++p;
      const qint64 v = arg < argc ? sqlite3_value_int64(argv[arg]) : 0;
      ++arg;
      return v < 0 ? -v : v;
    }
    qint64 v = 0;
    while (*p >= '0' && *p <= '9') {
      v = std::min<qint64>(v * 10 + (*p - '0'), qint64(1) << 40);
      ++p;
    }
    return v;
  };
  for (const char *p = f; *p; ++p) {
    if (*p != '%')
      continue;
    ++p;
    if (*p == '%')
      continue;
    while (*p && std::strchr("-+ #0!,", *p))
      ++p;
    if (number(p) > kQueryValueLimit)
      return false;
    if (*p == '.') {
      ++p;
      if (number(p) > kQueryValueLimit)
        return false;
    }
    while (*p == 'l')
      ++p;
    if (!*p)
      break;
    if (*p != '%')
      ++arg; // the conversion's own argument
  }
  return true;
}

void guardedPrintf(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  if (argc == 0)
    return;
  if (!printfWithinLimit(argv, argc)) {
    sqlite3_result_error_toobig(ctx);
    return;
  }
  // The engine's own printf, on a private database in memory under the same
  // length limit.
  static thread_local sqlite3 *mem = [] {
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kQueryValueLimit);
    return db;
  }();
  QByteArray sql = "SELECT printf(?1";
  for (int i = 2; i <= argc; ++i)
    sql += ",?" + QByteArray::number(i);
  sql += ")";
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(mem, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
    sqlite3_result_error(ctx, sqlite3_errmsg(mem), -1);
    return;
  }
  for (int i = 0; i < argc; ++i)
    sqlite3_bind_value(st, i + 1, argv[i]);
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW)
    sqlite3_result_value(ctx, sqlite3_column_value(st, 0));
  else if (sqlite3_errcode(mem) == SQLITE_TOOBIG)
    sqlite3_result_error_toobig(ctx);
  else
    sqlite3_result_error(ctx, sqlite3_errmsg(mem), -1);
  sqlite3_finalize(st);
}

int authorizeRead(void *, int action, const char *a, const char *b, const char *, const char *) {
  switch (action) {
  case SQLITE_SELECT:
  case SQLITE_READ:
  case SQLITE_FUNCTION:
  case SQLITE_RECURSIVE:
    return SQLITE_OK;
  case SQLITE_PRAGMA:
    return harmlessPragma(a, b) ? SQLITE_OK : SQLITE_DENY;
  default:
    return SQLITE_DENY; // writes, schema changes, ATTACH, transactions
  }
}

int progressCallback(void *self) {
  auto *f = static_cast<const std::function<bool()> *>(self);
  return (*f)() ? 0 : 1;
}

class SqliteQuery : public Query {
public:
  SqliteQuery(sqlite3 *db, sqlite3_stmt *stmt, const QString &path) : m_db(db), m_stmt(stmt), m_path(path) {}
  ~SqliteQuery() override { sqlite3_finalize(m_stmt); }

  EDatabaseError error(int rc) const {
    return EngineErrors::fromSqlite(m_db ? sqlite3_extended_errcode(m_db) : rc,
                                    m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString(), m_path);
  }
  bool readOnly() const override { return sqlite3_stmt_readonly(m_stmt) != 0; }
  void bind(int index, const QVariant &v) override {
    int rc;
    if (!v.isValid() || v.isNull()) {
      rc = sqlite3_bind_null(m_stmt, index);
    } else {
      switch (v.typeId()) {
      case QMetaType::Int:
      case QMetaType::LongLong:
      case QMetaType::UInt:
      case QMetaType::ULongLong:
      case QMetaType::Bool:
        rc = sqlite3_bind_int64(m_stmt, index, v.toLongLong());
        break;
      case QMetaType::Double:
        rc = sqlite3_bind_double(m_stmt, index, v.toDouble());
        break;
      case QMetaType::QDate:
        rc = bindKept(index, isoDate(v.toDate()));
        break;
      case QMetaType::QByteArray: { // bytes as they are (a photo)
        const QByteArray b = v.toByteArray();
        rc = sqlite3_bind_blob64(m_stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
      }
      case QMetaType::QString: // the text itself, not a copy made first
        rc = bindText(index, *static_cast<const QString *>(v.constData()));
        break;
      default:
        rc = bindKept(index, v.toString().toUtf8());
      }
    }
    if (rc != SQLITE_OK)
      throw error(rc);
  }
  bool step() override {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
      return true;
    if (rc == SQLITE_DONE)
      return false;
    const EDatabaseError e = error(rc);
    sqlite3_reset(m_stmt);
    throw e;
  }
  void reset() override {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_texts.clear();
    m_arena.clear();
  }
  int columnCount() const override { return sqlite3_column_count(m_stmt); }
  QString columnName(int i) const override { return QString::fromUtf8(sqlite3_column_name(m_stmt, i)); }
  QString declaredType(int i) const override {
    const char *t = sqlite3_column_decltype(m_stmt, i);
    return t ? QString::fromUtf8(t) : QString();
  }
  CellType cellType(int i) const override {
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER: return CellType::Integer;
    case SQLITE_FLOAT: return CellType::Real;
    case SQLITE_NULL: return CellType::Null;
    default: return CellType::Text;
    }
  }
  qint64 cellInteger(int i) const override { return sqlite3_column_int64(m_stmt, i); }
  double cellReal(int i) const override { return sqlite3_column_double(m_stmt, i); }
  const char *cellText(int i, int *len) const override {
    const char *t = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    *len = sqlite3_column_bytes(m_stmt, i);
    return t ? t : "";
  }
  QVariant column(int i) const override {
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_NULL: return QVariant();
    case SQLITE_BLOB:
      return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, i)), sqlite3_column_bytes(m_stmt, i));
    default:
      return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i)),
                               sqlite3_column_bytes(m_stmt, i));
    }
  }

private:
  // A date as the file keeps it, yyyy-MM-dd; written out by hand for the
  // years a school has, since a format string is read again on every call.
  static QByteArray isoDate(const QDate &d) {
    const int y = d.year();
    if (!d.isValid() || y < 1 || y > 9999)
      return d.toString(u"yyyy-MM-dd").toUtf8();
    char b[11];
    const int m = d.month(), day = d.day();
    b[0] = char('0' + y / 1000);
    b[1] = char('0' + y / 100 % 10);
    b[2] = char('0' + y / 10 % 10);
    b[3] = char('0' + y % 10);
    b[4] = '-';
    b[5] = char('0' + m / 10);
    b[6] = char('0' + m % 10);
    b[7] = '-';
    b[8] = char('0' + day / 10);
    b[9] = char('0' + day % 10);
    b[10] = '\0';
    return QByteArray(b, 10);
  }

  // A text bound as the UTF-8 just made for it, kept here until the
  // statement is reset or finalized, rather than copied again by the engine
  // (an import binds thousands of texts to each statement it runs).
  int bindKept(int index, QByteArray &&utf8) {
    m_texts.push_back(std::move(utf8));
    const QByteArray &t = m_texts.back();
    return sqlite3_bind_text(m_stmt, index, t.constData(), int(t.size()), SQLITE_STATIC);
  }
  int bindText(int index, QStringView text) {
    // A lone surrogate becomes '?' as toUtf8() writes it everywhere else.
    for (const QChar ch : text)
      if (ch.isSurrogate())
        return bindKept(index, text.toUtf8());
    char *at = m_arena.room(text.size() * 3); // UTF-8 takes at most 3 bytes a UTF-16 unit
    char *end = m_utf8.appendToBuffer(at, text);
    m_arena.take(end - at);
    return sqlite3_bind_text(m_stmt, index, at, int(end - at), SQLITE_STATIC);
  }

  // The bound texts in UTF-8, until the statement is reset: written one after
  // another into blocks that double up to 64 KB (a statement of 500 rows
  // binds thousands of short texts: a few allocations, not one each). The
  // last block is kept for the next round.
  class Arena {
  public:
    char *room(qsizetype n) {
      if (m_blocks.empty() || m_used + n > m_size.back()) {
        const qsizetype size = std::max(n, m_blocks.empty() ? qsizetype(256) : std::min(2 * m_size.back(), qsizetype(64 * 1024)));
        m_blocks.push_back(std::make_unique<char[]>(size_t(size)));
        m_size.push_back(size);
        m_used = 0;
      }
      return m_blocks.back().get() + m_used;
    }
    void take(qsizetype n) { m_used += n; }
    void clear() {
      if (!m_size.empty() && m_size.back() > 64 * 1024) { // one long text's: not kept
        m_blocks.clear();
        m_size.clear();
      } else if (m_blocks.size() > 1) {
        m_blocks.erase(m_blocks.begin(), m_blocks.end() - 1);
        m_size.erase(m_size.begin(), m_size.end() - 1);
      }
      m_used = 0;
    }

  private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<qsizetype> m_size;
    qsizetype m_used = 0;
  };

  sqlite3 *m_db;
  sqlite3_stmt *m_stmt;
  QString m_path;
  std::vector<QByteArray> m_texts; // what the bound dates point into
  Arena m_arena;
  QStringEncoder m_utf8{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
};

class SqliteDriver : public Driver {
public:
  SqliteDriver(sqlite3 *db, const QString &path) : m_db(db), m_path(path) {}
  // Statements still open keep the file open until they are finalized.
  ~SqliteDriver() override { sqlite3_close_v2(m_db); }

  Engine engine() const override { return Engine::SQLite; }
  QString describe() const override { return QStringLiteral("文件 %1").arg(m_path); }
  void setProgressHandler(const std::function<bool()> *keepGoing) override {
    if (keepGoing && *keepGoing)
      sqlite3_progress_handler(m_db, 2000, progressCallback, const_cast<std::function<bool()> *>(keepGoing));
    else
      sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
  }
  void exec(const QString &sql) override {
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      const QString msg = QString::fromUtf8(err ? err : sqlite3_errmsg(m_db));
      sqlite3_free(err);
      throw EngineErrors::fromSqlite(sqlite3_extended_errcode(m_db), msg, m_path);
    }
  }
  bool inTransaction() const override { return !sqlite3_get_autocommit(m_db); }
  qint64 lastInsertRowId() const override { return sqlite3_last_insert_rowid(m_db); }
  int changes() const override { return sqlite3_changes(m_db); }
  QString lastError() const override { return QString::fromUtf8(sqlite3_errmsg(m_db)); }
  EDatabaseError error(int rc) const override {
    Q_UNUSED(rc)
    return EngineErrors::fromSqlite(sqlite3_extended_errcode(m_db), lastError(), m_path);
  }
  QString keyColumn() const override { return QStringLiteral("rowid"); }
  QString baseTable(const QString &table) const override { return quoted(table); }
  QList<QPair<QString, QString>> tableColumns(const QString &table) override {
    QList<QPair<QString, QString>> columns;
    QString tail;
    auto info = prepare(QStringLiteral("PRAGMA table_info(%1)").arg(baseTable(table)), tail);
    while (info->step())
      columns << qMakePair(info->column(1).toString(), info->column(2).toString());
    return columns;
  }
  // The file's immediate transaction holds its write lock already.
  void lockTable(const QString &) override {}
  QString beginWriting() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
  qint64 copyIn(const QString &, const QList<QPair<QString, QString>> &,
                const std::function<bool(QVariantList &)> &) override {
    throw EDatabaseError(QStringLiteral("只有服务器才能这样接收数据"));
  }
  std::unique_ptr<Query> prepare(const QString &sql, QString &tail) override {
    const QByteArray utf8 = sql.toUtf8();
    const char *rest = nullptr;
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, &rest);
    if (rc != SQLITE_OK) {
      const EDatabaseError e = error(rc);
      sqlite3_finalize(stmt);
      throw e;
    }
    if (!stmt)
      throw EDatabaseError(QStringLiteral("语句为空"));
    tail = QString::fromUtf8(rest);
    while (!tail.isEmpty() && (tail.front().isSpace() || tail.front() == u';'))
      tail.remove(0, 1);
    return std::make_unique<SqliteQuery>(m_db, stmt, m_path);
  }
  sqlite3 *sqliteHandle() const override { return m_db; }

private:
  sqlite3 *m_db;
  QString m_path;
};

} // namespace

namespace Sqlite {
std::unique_ptr<Driver> open(const QString &path, Mode mode, int busyTimeoutMs) {
  // Set once, before the engine's first database: no count of the engine's
  // memory, which nothing reads (each of its allocations took a lock for
  // it). What a statement inside a transaction changes again is kept as the
  // engine keeps it by default, in memory up to 64 KB and then in a
  // temporary file: with that limit raised (to keep an import's statements
  // in memory) this engine refused a statement whose copy went past it with
  // "database or disk is full"; an import no longer needs the copy at all.
  static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  Q_UNUSED(configured)
  const int flags = mode == Mode::Create     ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                    : mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE
                                              : SQLITE_OPEN_READONLY;
  sqlite3 *db = nullptr;
  const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    sqlite3_close(db);
    throw EngineErrors::fromSqlite(rc, msg, path);
  }
  auto driver = std::make_unique<SqliteDriver>(db, path);
  // Another program (a second front desk, the backup) may hold the file for
  // a while; wait for it long enough that a short write elsewhere never
  // reaches the user as an error.
  sqlite3_busy_timeout(db, busyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  if (mode == Mode::ReadOnly || mode == Mode::GuardedReadOnly)
    driver->exec(QStringLiteral("PRAGMA query_only=1"));
  if (mode == Mode::GuardedReadOnly) {
    sqlite3_set_authorizer(db, authorizeRead, nullptr);
    // No value of this school's data comes near a few megabytes: one typed
    // function call that would build a gigabyte fails at once, where the
    // progress handler (never called inside one function) could not stop it.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kQueryValueLimit);
    for (const char *name : {"printf", "format"})
      sqlite3_create_function_v2(db, name, -1, SQLITE_UTF8, nullptr, guardedPrintf, nullptr, nullptr, nullptr);
  }
  return driver;
}
} // namespace Sqlite

} // namespace Db
