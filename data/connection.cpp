#include "connection.h"
#include "fieldvalue.h"

#include <cstring>

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

namespace {
int g_busyTimeoutMs = 8000;

// The server's type numbers the program reads (pg_type.h).
enum : Oid {
  kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701,
  kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700,
};

QString declaredFor(Oid t) {
  switch (t) {
  case kBool: return QStringLiteral("BOOLEAN");
  case kInt2:
  case kInt4:
  case kInt8: return QStringLiteral("INTEGER");
  case kFloat4:
  case kFloat8: return QStringLiteral("REAL");
  case kNumeric: return QStringLiteral("CURRENCY"); // the only numeric columns are money
  case kDate: return QStringLiteral("DATE");
  case kTimestamp:
  case kTimestampTz: return QStringLiteral("DATETIME");
  default: return QStringLiteral("TEXT");
  }
}

// "?" parameters as the server writes them ($1, $2, ...), outside quotes.
QByteArray numbered(const QByteArray &sql) {
  QByteArray out;
  out.reserve(sql.size() + 16);
  int n = 0;
  char quote = 0;
  for (int i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      out += c;
      if (c == quote)
        quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += '$' + QByteArray::number(++n);
    } else {
      out += c;
    }
  }
  return out;
}

EDatabaseError serverError(const PGresult *r, PGconn *pg, const QString &where) {
  const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char *primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  QString text = QString::fromUtf8(primary ? primary : PQerrorMessage(pg)).trimmed();
  if (PQstatus(pg) == CONNECTION_BAD && !state)
    state = "08006";
  return EngineErrors::fromPostgres(QString::fromLatin1(state ? state : ""), text, where);
}
} // namespace

// The libpq side of a connection.
struct Connection::Server {
  PGconn *pg = nullptr;
  QByteArray conninfo;
  QString where; // "服务器 host:port/db" for the messages
  bool readOnly = false;
  int generation = 0; // a new one after every reconnection: prepared statements are gone
  int names = 0;
  int changes = 0;
  bool inTransaction = false; // as the last answer left it

  ~Server() {
    if (pg)
      PQfinish(pg);
  }
  void setup() {
    const QByteArray session = "SET client_encoding='UTF8'; SET DateStyle='ISO, YMD'; SET search_path=public; "
                               "SET lock_timeout='" + QByteArray::number(g_busyTimeoutMs) + "ms'; "
                               "SET client_min_messages=warning";
    PGresult *r = PQexec(pg, session.constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const EDatabaseError e = serverError(r, pg, where);
    PQclear(r);
    if (!ok)
      throw e;
  }
  // Before every command: a connection the server or the network dropped is
  // made again, so the next command after the server returns just works.
  // A transaction the drop cut off is gone on the server: what follows it
  // must not run on its own, outside it, and then be committed as if whole.
  void ensure() {
    if (PQstatus(pg) == CONNECTION_OK && !inTransaction && !PQisBusy(pg)) {
      // An idle connection that the server dropped meanwhile (a restart)
      // has its goodbye waiting to be read, or the end of the stream: read
      // it now, so that the drop is found before the command, not by it.
      for (int i = 0; i < 4 && PQstatus(pg) == CONNECTION_OK; ++i) {
        pollfd p{PQsocket(pg), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !PQconsumeInput(pg))
          break;
        while (PGnotify *n = PQnotifies(pg))
          PQfreemem(n);
      }
    }
    if (PQstatus(pg) == CONNECTION_OK)
      return;
    const bool cutOff = inTransaction;
    inTransaction = false;
    PQreset(pg);
    if (PQstatus(pg) != CONNECTION_OK)
      throw EngineErrors::fromPostgres(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(pg)).trimmed(), where);
    ++generation;
    setup();
    if (cutOff)
      throw EngineErrors::fromPostgres(QStringLiteral("08006"),
                                       QStringLiteral("the connection was lost inside a transaction"), where);
  }
  // Waits for the answer to what was sent, asking `keepGoing` meanwhile;
  // false cancels the statement on the server.
  PGresult *await(const std::function<bool()> &keepGoing) {
    if (keepGoing) {
      const int fd = PQsocket(pg);
      bool cancelled = false;
      while (PQisBusy(pg)) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        if (!PQconsumeInput(pg))
          break;
        if (!cancelled && !keepGoing()) {
          cancelled = true;
          if (PGcancel *c = PQgetCancel(pg)) {
            char err[256];
            PQcancel(c, err, sizeof err);
            PQfreeCancel(c);
          }
        }
      }
    }
    PGresult *last = nullptr;
    while (PGresult *r = PQgetResult(pg)) {
      if (last)
        PQclear(last);
      last = r;
    }
    if (PQstatus(pg) == CONNECTION_OK) { // a dropped one keeps what it was in
      const PGTransactionStatusType t = PQtransactionStatus(pg);
      inTransaction = t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
    }
    return last;
  }
  // Runs a command that returns no rows.
  void command(const QByteArray &sql, const std::function<bool()> &keepGoing) {
    ensure();
    if (!PQsendQuery(pg, sql.constData()))
      throw serverError(nullptr, pg, where);
    PGresult *r = await(keepGoing);
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      const EDatabaseError e = serverError(r, pg, where);
      PQclear(r);
      throw e;
    }
    changes = QByteArray(PQcmdTuples(r)).toInt();
    PQclear(r);
  }
};

void Connection::setDefaultBusyTimeout(int ms) { g_busyTimeoutMs = ms; }
int Connection::defaultBusyTimeout() { return g_busyTimeoutMs; }

Connection::Connection() = default;
Connection::~Connection() { close(); }

bool Connection::connected() const { return m_db != nullptr || m_server != nullptr; }

QString Connection::describe() const {
  if (m_server)
    return m_server->where;
  return QStringLiteral("文件 %1").arg(m_path);
}

namespace {
// libpq gives no SQLSTATE for a connection it could not make: the reason is
// read from the server's message (the server's English one; another
// language falls back to "cannot connect", the message itself in the
// details), so that a wrong password is not told as a server that is down.
QString refusalState(PGconn *pg) {
  const QString m = QString::fromUtf8(PQerrorMessage(pg));
  if (PQconnectionNeedsPassword(pg) || m.contains(u"authentication failed") || m.contains(u"no pg_hba.conf entry") ||
      (m.contains(u"role \"") && m.contains(u"does not exist")))
    return QStringLiteral("28P01");
  if (m.contains(u"database \"") && m.contains(u"does not exist"))
    return QStringLiteral("3D000");
  return QStringLiteral("08001");
}
} // namespace

namespace {
QString serverName(PGconn *pg, const QString &conninfo) {
  QString host, port, db;
  if (PQstatus(pg) == CONNECTION_OK) {
    host = QString::fromUtf8(PQhost(pg));
    port = QString::fromUtf8(PQport(pg));
    db = QString::fromUtf8(PQdb(pg));
  } else if (PQconninfoOption *o = PQconninfo(pg)) {
    // What libpq made of the string and the service file.
    for (PQconninfoOption *i = o; i->keyword; ++i) {
      const QString v = QString::fromUtf8(i->val ? i->val : "");
      if (qstrcmp(i->keyword, "host") == 0 || (qstrcmp(i->keyword, "hostaddr") == 0 && host.isEmpty()))
        host = v.section(u',', 0, 0);
      else if (qstrcmp(i->keyword, "port") == 0)
        port = v.section(u',', 0, 0);
      else if (qstrcmp(i->keyword, "dbname") == 0)
        db = v;
    }
    PQconninfoFree(o);
  }
  if (host.isEmpty() && port.isEmpty() && db.isEmpty())
    return QStringLiteral("服务器 %1").arg(conninfo);
  if (host.isEmpty() || host.startsWith(u'/'))
    host = QStringLiteral("本机");
  return QStringLiteral("服务器 %1:%2/%3").arg(host, port.isEmpty() ? QStringLiteral("5432") : port, db);
}
} // namespace

void Connection::openServer(const QString &conninfo, bool readOnly) {
  close();
  auto server = std::make_unique<Server>();
  server->conninfo = conninfo.toUtf8();
  server->readOnly = readOnly;
  server->pg = PQconnectdb(server->conninfo.constData());
  // The server as the user knows it, host, port and database, also when it
  // refused or did not answer (read from the service file when one is named).
  server->where = serverName(server->pg, conninfo);
  if (PQstatus(server->pg) != CONNECTION_OK) {
    throw EngineErrors::fromPostgres(refusalState(server->pg), QString::fromUtf8(PQerrorMessage(server->pg)).trimmed(),
                                     server->where);
  }
  server->setup();
  m_server = std::move(server);
  m_engine = Engine::PostgreSQL;
  m_path = conninfo;
  m_readOnly = readOnly;
}

EDatabaseError Connection::error(int rc) const {
  return EngineErrors::fromSqlite(m_db ? sqlite3_extended_errcode(m_db) : rc, lastError(), m_path);
}

void Connection::openWith(const QString &path, int flags) {
  close();
  sqlite3 *db = nullptr;
  const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    sqlite3_close(db);
    throw EngineErrors::fromSqlite(rc, msg, path);
  }
  m_db = db;
  m_path = path;
  m_engine = Engine::SQLite;
  m_readOnly = false;
  // Another program (a second front desk, the backup) may hold the file for
  // a while; wait for it long enough that a short write elsewhere never
  // reaches the user as an error.
  sqlite3_busy_timeout(m_db, g_busyTimeoutMs);
  sqlite3_extended_result_codes(m_db, 1);
}

void Connection::open(const QString &path) { openWith(path, SQLITE_OPEN_READWRITE); }

namespace {
// Pragmas that only read the schema; every other one is refused on a
// read-only connection.
bool harmlessPragma(const char *name, const char *argument) {
  if (argument)
    return false; // an argument sets something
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
    if (number(p) > Connection::kQueryValueLimit)
      return false;
    if (*p == '.') {
      ++p;
      if (number(p) > Connection::kQueryValueLimit)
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
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, Connection::kQueryValueLimit);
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
  auto *f = static_cast<std::function<bool()> *>(self);
  return (*f)() ? 0 : 1;
}
} // namespace

void Connection::openReadOnly(const QString &path, bool guarded) {
  openWith(path, SQLITE_OPEN_READONLY);
  m_readOnly = true;
  exec(QStringLiteral("PRAGMA query_only=1"));
  if (guarded) {
    sqlite3_set_authorizer(m_db, authorizeRead, nullptr);
    // No value of this school's data comes near a few megabytes: one typed
    // function call that would build a gigabyte fails at once, where the
    // progress handler (never called inside one function) could not stop it.
    sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, kQueryValueLimit);
    for (const char *name : {"printf", "format"})
      sqlite3_create_function_v2(m_db, name, -1, SQLITE_UTF8, nullptr, guardedPrintf, nullptr, nullptr, nullptr);
  }
}

void Connection::setProgressHandler(std::function<bool()> keepGoing) {
  m_progress = std::move(keepGoing);
  if (!m_db)
    return; // a server's statements ask it while their answer is awaited
  if (m_progress)
    sqlite3_progress_handler(m_db, 2000, progressCallback, &m_progress);
  else
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}
void Connection::create(const QString &path) { openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

void Connection::close() {
  if (m_db) {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
  m_server.reset();
}

QString Connection::lastError() const {
  if (m_server)
    return QString::fromUtf8(PQerrorMessage(m_server->pg));
  return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

void Connection::exec(const QString &sql) {
  if (m_server) {
    m_server->command(sql.toUtf8(), m_progress);
    return;
  }
  if (!m_db)
    throw EDatabaseError(QStringLiteral("数据库未连接"));
  char *err = nullptr;
  const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    const QString msg = QString::fromUtf8(err ? err : sqlite3_errmsg(m_db));
    sqlite3_free(err);
    throw EngineErrors::fromSqlite(sqlite3_extended_errcode(m_db), msg, m_path);
  }
}

bool Connection::inTransaction() const {
  if (m_server) {
    // A dropped connection is still in the transaction it was cut off in,
    // until its owner gives that up (the next command says so).
    if (PQstatus(m_server->pg) != CONNECTION_OK)
      return m_server->inTransaction;
    const PGTransactionStatusType t = PQtransactionStatus(m_server->pg);
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
  }
  return m_db && !sqlite3_get_autocommit(m_db);
}
qint64 Connection::lastInsertRowId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : -1; }
int Connection::changes() const { return m_server ? m_server->changes : sqlite3_changes(m_db); }

QString Connection::keyColumn() const { return m_server ? QStringLiteral("tessaly_key") : QStringLiteral("rowid"); }

QString Connection::quoted(const QString &identifier) {
  return u'"' + QString(identifier).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString Connection::baseTable(const QString &table) const {
  return m_server ? QStringLiteral("tessaly.") + quoted(table) : quoted(table);
}

QList<QPair<QString, QString>> Connection::tableColumns(const QString &table) {
  QList<QPair<QString, QString>> columns;
  if (!m_server) {
    Statement info(*this, QStringLiteral("PRAGMA table_info(%1)").arg(baseTable(table)));
    while (info.step())
      columns << qMakePair(info.column(1).toString(), info.column(2).toString());
    return columns;
  }
  Statement info(*this, QStringLiteral("SELECT column_name, data_type FROM information_schema.columns "
                                       "WHERE table_schema='tessaly' AND table_name=? AND column_name<>'tessaly_key' "
                                       "ORDER BY ordinal_position"));
  info.bind(1, table);
  static const QHash<QString, QString> types{{QStringLiteral("text"), QStringLiteral("TEXT")},
                                             {QStringLiteral("date"), QStringLiteral("DATE")},
                                             {QStringLiteral("boolean"), QStringLiteral("BOOLEAN")},
                                             {QStringLiteral("integer"), QStringLiteral("INTEGER")},
                                             {QStringLiteral("bigint"), QStringLiteral("INTEGER")},
                                             {QStringLiteral("smallint"), QStringLiteral("INTEGER")},
                                             {QStringLiteral("numeric"), QStringLiteral("CURRENCY")},
                                             {QStringLiteral("real"), QStringLiteral("REAL")},
                                             {QStringLiteral("double precision"), QStringLiteral("REAL")}};
  while (info.step())
    columns << qMakePair(info.column(0).toString(), types.value(info.column(1).toString(), QStringLiteral("TEXT")));
  return columns;
}

void Connection::lockTable(const QString &table) {
  // The file's immediate transaction holds its write lock already.
  if (m_server)
    exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(baseTable(table)));
}

namespace {
// One value as COPY's text format writes it: \N for null, the backslash,
// tab, newline and carriage return escaped.
void copyField(QByteArray &out, const QVariant &v, const QString &type) {
  if (!v.isValid() || v.isNull()) {
    out += "\\N";
    return;
  }
  QByteArray t;
  if (type == u"BOOLEAN") {
    t = FieldValue::isTrue(v) ? "t" : "f";
  } else if (v.typeId() == QMetaType::Double) {
    t = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
  } else if (v.typeId() == QMetaType::QDate) {
    t = v.toDate().toString(u"yyyy-MM-dd").toUtf8();
  } else if (v.typeId() == QMetaType::QByteArray) {
    t = v.toByteArray();
  } else {
    t = v.toString().toUtf8();
  }
  for (char c : t) {
    switch (c) {
    case '\\': out += "\\\\"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    default: out += c;
    }
  }
}
} // namespace

qint64 Connection::copyIn(const QString &table, const QList<QPair<QString, QString>> &columns,
                          const std::function<bool(QVariantList &)> &next) {
  if (!m_server)
    throw EDatabaseError(QStringLiteral("只有服务器才能这样接收数据"));
  Server &server = *m_server;
  QStringList names;
  for (const auto &c : columns)
    names << quoted(c.first);
  server.ensure();
  const QByteArray sql = QStringLiteral("COPY %1(%2) FROM STDIN").arg(baseTable(table), names.join(u',')).toUtf8();
  PGresult *r = PQexec(server.pg, sql.constData());
  if (PQresultStatus(r) != PGRES_COPY_IN) {
    const EDatabaseError e = serverError(r, server.pg, server.where);
    PQclear(r);
    throw e;
  }
  PQclear(r);
  // The rows go out a megabyte at a time: memory stays flat however many.
  QByteArray buf;
  buf.reserve(1 << 20);
  qint64 rows = 0;
  auto send = [&] {
    if (!buf.isEmpty() && PQputCopyData(server.pg, buf.constData(), int(buf.size())) != 1)
      throw serverError(nullptr, server.pg, server.where);
    buf.clear();
  };
  QVariantList values;
  try {
    for (;;) {
      values.clear();
      if (!next(values))
        break;
      for (int i = 0; i < columns.size(); ++i) {
        if (i)
          buf += '\t';
        copyField(buf, values.value(i), columns[i].second);
      }
      buf += '\n';
      ++rows;
      if (buf.size() > (1 << 20) - 4096)
        send();
    }
    send();
  } catch (...) {
    // Ended unwritten: the server throws the rows away, the transaction
    // around the copy is the caller's to roll back.
    if (PQstatus(server.pg) == CONNECTION_OK) {
      PQputCopyEnd(server.pg, "cancelled");
      PQclear(server.await(nullptr));
    }
    throw;
  }
  if (PQputCopyEnd(server.pg, nullptr) != 1)
    throw serverError(nullptr, server.pg, server.where);
  r = server.await(nullptr);
  const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) {
    const EDatabaseError e = serverError(r, server.pg, server.where);
    PQclear(r);
    throw e;
  }
  PQclear(r);
  return rows;
}

// The libpq side of a statement: prepared on the server (again after a
// reconnection), its whole answer read at the first step.
struct Statement::ServerPart {
  QByteArray sql, name;
  int generation = -1;
  std::vector<QByteArray> params;
  std::vector<bool> isNull;
  PGresult *shape = nullptr;  // the prepared statement's columns
  PGresult *result = nullptr; // the rows of the last run
  int row = -1;
  ~ServerPart() {
    PQclear(shape);
    PQclear(result);
  }
  const PGresult *rows() const { return result ? result : shape; }
};

namespace {
bool startsReading(const QByteArray &sql) {
  static const QRegularExpression first(QStringLiteral(R"(^\s*\(*\s*(select|with|values|table)\b)"),
                                        QRegularExpression::CaseInsensitiveOption);
  return first.match(QString::fromUtf8(sql)).hasMatch();
}

void prepareOnServer(Connection::Server &server, Statement::ServerPart &p) {
  server.ensure();
  if (p.generation == server.generation)
    return;
  p.name = "tessaly_" + QByteArray::number(++server.names);
  PGresult *r = PQprepare(server.pg, p.name.constData(), p.sql.constData(), 0, nullptr);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) {
    const EDatabaseError e = serverError(r, server.pg, server.where);
    PQclear(r);
    throw e;
  }
  PQclear(r);
  PQclear(p.shape);
  p.shape = PQdescribePrepared(server.pg, p.name.constData());
  p.generation = server.generation;
}
} // namespace

Statement::Statement(Connection &c, const QString &sql) : m_conn(c) {
  if (c.m_server) {
    m_server = std::make_unique<ServerPart>();
    QByteArray text = sql.toUtf8().trimmed();
    while (text.endsWith(';'))
      text.chop(1);
    m_server->sql = numbered(text);
    prepareOnServer(*c.m_server, *m_server);
    m_server->params.resize(size_t(PQnparams(m_server->shape)));
    m_server->isNull.assign(m_server->params.size(), true);
    return;
  }
  if (!c.handle())
    throw EDatabaseError(QStringLiteral("数据库未连接"));
  const QByteArray utf8 = sql.toUtf8();
  const char *tail = nullptr;
  const int rc = sqlite3_prepare_v2(c.handle(), utf8.constData(), int(utf8.size()), &m_stmt, &tail);
  if (rc != SQLITE_OK) {
    const EDatabaseError e = c.error(rc);
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    throw e;
  }
  if (!m_stmt)
    throw EDatabaseError(QStringLiteral("语句为空"));
  QString rest = QString::fromUtf8(tail);
  while (!rest.isEmpty() && (rest.front().isSpace() || rest.front() == u';'))
    rest.remove(0, 1);
  m_tail = rest;
}

Statement::~Statement() {
  if (m_server && m_conn.m_server && m_server->generation == m_conn.m_server->generation &&
      PQstatus(m_conn.m_server->pg) == CONNECTION_OK && !PQisBusy(m_conn.m_server->pg)) {
    PGresult *r = PQexec(m_conn.m_server->pg, ("DEALLOCATE " + m_server->name).constData());
    PQclear(r);
  }
  sqlite3_finalize(m_stmt);
}

bool Statement::readOnly() const {
  if (m_server)
    return startsReading(m_server->sql); // on a read-only session the server refuses the rest
  return sqlite3_stmt_readonly(m_stmt) != 0;
}

void Statement::bind(int index, const QVariant &v) {
  if (m_server) {
    const size_t i = size_t(index - 1);
    if (i >= m_server->params.size())
      throw EDatabaseError(QStringLiteral("语句的参数 %1 不存在").arg(index));
    m_server->isNull[i] = !v.isValid() || v.isNull();
    if (m_server->isNull[i])
      return;
    switch (v.typeId()) {
    case QMetaType::Bool: m_server->params[i] = v.toBool() ? "1" : "0"; break;
    case QMetaType::Double: m_server->params[i] = QByteArray::number(v.toDouble(), 'g', 17); break;
    case QMetaType::QDate: m_server->params[i] = v.toDate().toString(u"yyyy-MM-dd").toUtf8(); break;
    default: m_server->params[i] = v.toString().toUtf8();
    }
    return;
  }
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
      rc = sqlite3_bind_text(m_stmt, index, v.toDate().toString(u"yyyy-MM-dd").toUtf8().constData(), -1,
                             SQLITE_TRANSIENT);
      break;
    default: {
      const QByteArray t = v.toString().toUtf8();
      rc = sqlite3_bind_text(m_stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    }
  }
  if (rc != SQLITE_OK)
    throw m_conn.error(rc);
}

bool Statement::step() {
  if (m_server) {
    ServerPart &p = *m_server;
    if (!p.result) {
      Connection::Server &server = *m_conn.m_server;
      prepareOnServer(server, p);
      std::vector<const char *> values(p.params.size());
      for (size_t i = 0; i < values.size(); ++i)
        values[i] = p.isNull[i] ? nullptr : p.params[i].constData();
      // A read-only session reads inside a read-only transaction of its own:
      // what a statement calls cannot make the session writable.
      const bool wrap = server.readOnly && !m_conn.inTransaction();
      if (wrap)
        server.command("BEGIN READ ONLY", nullptr);
      if (!PQsendQueryPrepared(server.pg, p.name.constData(), int(values.size()), values.data(), nullptr, nullptr, 0))
        throw serverError(nullptr, server.pg, server.where);
      PGresult *r = server.await(m_conn.m_progress);
      const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
      if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        const EDatabaseError e = serverError(r, server.pg, server.where);
        PQclear(r);
        if (wrap && PQstatus(server.pg) == CONNECTION_OK) {
          PQclear(PQexec(server.pg, "ROLLBACK"));
          server.inTransaction = false;
        }
        throw e;
      }
      // Nothing a read has to keep: rolled back, so that whatever a function
      // might have done inside the transaction is undone with it.
      if (wrap)
        server.command("ROLLBACK", nullptr);
      server.changes = QByteArray(PQcmdTuples(r)).toInt();
      p.result = r;
      p.row = -1;
    }
    return ++p.row < PQntuples(p.result);
  }
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  const EDatabaseError e = m_conn.error(rc);
  sqlite3_reset(m_stmt);
  throw e;
}

void Statement::reset() {
  if (m_server) {
    PQclear(m_server->result);
    m_server->result = nullptr;
    m_server->row = -1;
    m_server->isNull.assign(m_server->params.size(), true);
    return;
  }
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const {
  return m_server ? PQnfields(m_server->rows()) : sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int i) const {
  return QString::fromUtf8(m_server ? PQfname(m_server->rows(), i) : sqlite3_column_name(m_stmt, i));
}

QString Statement::declaredType(int i) const {
  if (m_server)
    return declaredFor(PQftype(m_server->rows(), i));
  const char *t = sqlite3_column_decltype(m_stmt, i);
  return t ? QString::fromUtf8(t) : QString();
}

Statement::CellType Statement::cellType(int i) const {
  if (m_server) {
    const PGresult *r = m_server->result;
    if (!r || PQgetisnull(r, m_server->row, i))
      return CellType::Null;
    switch (PQftype(r, i)) {
    case kBool:
    case kInt2:
    case kInt4:
    case kInt8: return CellType::Integer;
    case kFloat4:
    case kFloat8:
    case kNumeric: return CellType::Real;
    default: return CellType::Text;
    }
  }
  switch (sqlite3_column_type(m_stmt, i)) {
  case SQLITE_INTEGER: return CellType::Integer;
  case SQLITE_FLOAT: return CellType::Real;
  case SQLITE_NULL: return CellType::Null;
  default: return CellType::Text;
  }
}

qint64 Statement::cellInteger(int i) const {
  if (m_server) {
    const char *v = PQgetvalue(m_server->result, m_server->row, i);
    if (PQftype(m_server->result, i) == kBool)
      return v[0] == 't' ? 1 : 0;
    return std::strtoll(v, nullptr, 10);
  }
  return sqlite3_column_int64(m_stmt, i);
}

double Statement::cellReal(int i) const {
  if (m_server)
    return std::strtod(PQgetvalue(m_server->result, m_server->row, i), nullptr);
  return sqlite3_column_double(m_stmt, i);
}

const char *Statement::cellText(int i, int *len) const {
  if (m_server) {
    *len = PQgetlength(m_server->result, m_server->row, i);
    return PQgetvalue(m_server->result, m_server->row, i);
  }
  const char *t = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
  *len = sqlite3_column_bytes(m_stmt, i);
  return t ? t : "";
}

QVariant Statement::column(int i) const {
  if (m_server) {
    switch (cellType(i)) {
    case CellType::Null: return QVariant();
    case CellType::Integer: return QVariant(cellInteger(i));
    case CellType::Real: return QVariant(cellReal(i));
    case CellType::Text: {
      int len = 0;
      const char *t = cellText(i, &len);
      return QString::fromUtf8(t, len);
    }
    }
  }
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

Transaction::Transaction(Connection &c) : m_conn(c) {
  if (!c.inTransaction()) {
    c.exec(c.isServer() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    m_owner = true;
  }
}

Transaction::~Transaction() {
  if (m_owner && !m_done && m_conn.inTransaction()) {
    try {
      m_conn.exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  if (m_owner && !m_done)
    m_conn.exec(QStringLiteral("COMMIT"));
  m_done = true;
}
