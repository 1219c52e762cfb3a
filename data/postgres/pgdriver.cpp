#include "data/driver.h"
#include "data/fieldvalue.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include "libpq.h"
#include <poll.h>

// A PostgreSQL server through libpq.
namespace Db {
namespace {

using Postgres::pq;

// The server's type numbers the program reads (pg_type.h).
enum : Oid {
  kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701,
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
  case kBytea: return QStringLiteral("BLOB");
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
  const char *state = r ? pq().PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char *primary = r ? pq().PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  QString text = QString::fromUtf8(primary ? primary : pq().PQerrorMessage(pg)).trimmed();
  if (pq().PQstatus(pg) == CONNECTION_BAD && !state)
    state = "08006";
  return EngineErrors::fromPostgres(QString::fromLatin1(state ? state : ""), text, where);
}

// The libpq side of a connection.
struct Server {
  PGconn *pg = nullptr;
  QByteArray conninfo;
  QString where; // "服务器 host:port/db" for the messages
  bool readOnly = false;
  int generation = 0; // a new one after every reconnection: prepared statements are gone
  int names = 0;
  int changes = 0;
  bool inTransaction = false; // as the last answer left it
  int lockTimeoutMs = 8000;
  const std::function<bool()> *progress = nullptr; // the connection's

  ~Server() {
    if (pg)
      pq().PQfinish(pg);
  }
  // A dropped connection is still in the transaction it was cut off in,
  // until its owner gives that up (the next command says so).
  bool transactionOpen() const {
    if (pq().PQstatus(pg) != CONNECTION_OK)
      return inTransaction;
    const PGTransactionStatusType t = pq().PQtransactionStatus(pg);
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
  }
  void setup() {
    const QByteArray session = "SET client_encoding='UTF8'; SET DateStyle='ISO, YMD'; SET search_path=public; "
                               "SET lock_timeout='" + QByteArray::number(lockTimeoutMs) + "ms'; "
                               "SET client_min_messages=warning";
    PGresult *r = pq().PQexec(pg, session.constData());
    const bool ok = pq().PQresultStatus(r) == PGRES_COMMAND_OK;
    const EDatabaseError e = serverError(r, pg, where);
    pq().PQclear(r);
    if (!ok)
      throw e;
  }
  // Before every command: a connection the server or the network dropped is
  // made again, so the next command after the server returns just works.
  // A transaction the drop cut off is gone on the server: what follows it
  // must not run on its own, outside it, and then be committed as if whole.
  void ensure() {
    if (pq().PQstatus(pg) == CONNECTION_OK && !inTransaction && !pq().PQisBusy(pg)) {
      // An idle connection that the server dropped meanwhile (a restart)
      // has its goodbye waiting to be read, or the end of the stream: read
      // it now, so that the drop is found before the command, not by it.
      for (int i = 0; i < 4 && pq().PQstatus(pg) == CONNECTION_OK; ++i) {
        pollfd p{pq().PQsocket(pg), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !pq().PQconsumeInput(pg))
          break;
        while (PGnotify *n = pq().PQnotifies(pg))
          pq().PQfreemem(n);
      }
    }
    if (pq().PQstatus(pg) == CONNECTION_OK)
      return;
    const bool cutOff = inTransaction;
    inTransaction = false;
    pq().PQreset(pg);
    if (pq().PQstatus(pg) != CONNECTION_OK)
      throw EngineErrors::fromPostgres(QStringLiteral("08006"), QString::fromUtf8(pq().PQerrorMessage(pg)).trimmed(), where);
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
      const int fd = pq().PQsocket(pg);
      bool cancelled = false;
      while (pq().PQisBusy(pg)) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        if (!pq().PQconsumeInput(pg))
          break;
        if (!cancelled && !keepGoing()) {
          cancelled = true;
          if (PGcancel *c = pq().PQgetCancel(pg)) {
            char err[256];
            pq().PQcancel(c, err, sizeof err);
            pq().PQfreeCancel(c);
          }
        }
      }
    }
    PGresult *last = nullptr;
    while (PGresult *r = pq().PQgetResult(pg)) {
      if (last)
        pq().PQclear(last);
      last = r;
    }
    if (pq().PQstatus(pg) == CONNECTION_OK) { // a dropped one keeps what it was in
      const PGTransactionStatusType t = pq().PQtransactionStatus(pg);
      inTransaction = t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
    }
    return last;
  }
  // Runs a command that returns no rows.
  void command(const QByteArray &sql, const std::function<bool()> &keepGoing) {
    ensure();
    if (!pq().PQsendQuery(pg, sql.constData()))
      throw serverError(nullptr, pg, where);
    PGresult *r = await(keepGoing);
    const ExecStatusType st = r ? pq().PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      const EDatabaseError e = serverError(r, pg, where);
      pq().PQclear(r);
      throw e;
    }
    changes = QByteArray(pq().PQcmdTuples(r)).toInt();
    pq().PQclear(r);
  }
};


// libpq gives no SQLSTATE for a connection it could not make: the reason is
// read from the server's message (the server's English one; another
// language falls back to "cannot connect", the message itself in the
// details), so that a wrong password is not told as a server that is down.
QString refusalState(PGconn *pg) {
  const QString m = QString::fromUtf8(pq().PQerrorMessage(pg));
  // A role that may not log in (an operator who was disabled): told only
  // after its password was right.
  if (m.contains(u"is not permitted to log in"))
    return QStringLiteral("28000");
  if (pq().PQconnectionNeedsPassword(pg) || m.contains(u"authentication failed") || m.contains(u"no pg_hba.conf entry") ||
      (m.contains(u"role \"") && m.contains(u"does not exist")))
    return QStringLiteral("28P01");
  if (m.contains(u"database \"") && m.contains(u"does not exist"))
    return QStringLiteral("3D000");
  return QStringLiteral("08001");
}
QString serverName(PGconn *pg, const QString &conninfo) {
  QString host, port, db;
  if (pq().PQstatus(pg) == CONNECTION_OK) {
    host = QString::fromUtf8(pq().PQhost(pg));
    port = QString::fromUtf8(pq().PQport(pg));
    db = QString::fromUtf8(pq().PQdb(pg));
  } else if (PQconninfoOption *o = pq().PQconninfo(pg)) {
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
    pq().PQconninfoFree(o);
  }
  if (host.isEmpty() && port.isEmpty() && db.isEmpty())
    return QStringLiteral("服务器 %1").arg(conninfo);
  if (host.isEmpty() || host.startsWith(u'/'))
    host = QStringLiteral("本机");
  return QStringLiteral("服务器 %1:%2/%3").arg(host, port.isEmpty() ? QStringLiteral("5432") : port, db);
}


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
  } else if (type == u"BLOB") {
    // Bytes in the server's hex form (a photo).
    t = "\\x" + (v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8()).toHex();
  } else if (v.typeId() == QMetaType::QByteArray) {
    t = v.toByteArray();
  } else {
    t = v.toString().toUtf8();
  }
  // The text as it stands between the characters the copy format escapes.
  qsizetype from = 0;
  for (qsizetype i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c != '\\' && c != '\t' && c != '\n' && c != '\r')
      continue;
    out.append(t.constData() + from, i - from);
    out += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
    from = i + 1;
  }
  out.append(t.constData() + from, t.size() - from);
}

// The libpq side of a statement: prepared on the server (again after a
// reconnection), its whole answer read at the first step.
struct ServerPart {
  QByteArray sql, name;
  int generation = -1;
  std::vector<QByteArray> params;
  std::vector<bool> isNull;
  PGresult *shape = nullptr;  // the prepared statement's columns
  PGresult *result = nullptr; // the rows of the last run
  int row = -1;
  ~ServerPart() {
    pq().PQclear(shape);
    pq().PQclear(result);
  }
  const PGresult *rows() const { return result ? result : shape; }
};

bool startsReading(const QByteArray &sql) {
  static const QRegularExpression first(QStringLiteral(R"(^\s*\(*\s*(select|with|values|table)\b)"),
                                        QRegularExpression::CaseInsensitiveOption);
  return first.match(QString::fromUtf8(sql)).hasMatch();
}

void prepareOnServer(Server &server, ServerPart &p) {
  server.ensure();
  if (p.generation == server.generation)
    return;
  p.name = "tessaly_" + QByteArray::number(++server.names);
  PGresult *r = pq().PQprepare(server.pg, p.name.constData(), p.sql.constData(), 0, nullptr);
  if (pq().PQresultStatus(r) != PGRES_COMMAND_OK) {
    const EDatabaseError e = serverError(r, server.pg, server.where);
    pq().PQclear(r);
    throw e;
  }
  pq().PQclear(r);
  pq().PQclear(p.shape);
  p.shape = pq().PQdescribePrepared(server.pg, p.name.constData());
  p.generation = server.generation;
}


// One statement: prepared on the server (again after a reconnection), its
// whole answer read at the first step. The connection's state is shared, so
// a statement that outlives its connection ends quietly.
class PgQuery : public Query {
public:
  PgQuery(std::shared_ptr<Server> server, const QString &sql) : m_server(server) {
    QByteArray text = sql.toUtf8().trimmed();
    while (text.endsWith(';'))
      text.chop(1);
    p.sql = numbered(text);
    prepareOnServer(*server, p);
    p.params.resize(size_t(pq().PQnparams(p.shape)));
    p.isNull.assign(p.params.size(), true);
  }
  ~PgQuery() override {
    const std::shared_ptr<Server> server = m_server.lock();
    if (server && p.generation == server->generation && pq().PQstatus(server->pg) == CONNECTION_OK && !pq().PQisBusy(server->pg))
      pq().PQclear(pq().PQexec(server->pg, ("DEALLOCATE " + p.name).constData()));
  }
  bool readOnly() const override { return startsReading(p.sql); } // on a read-only session the server refuses the rest
  void bind(int index, const QVariant &v) override {
    const size_t i = size_t(index - 1);
    if (i >= p.params.size())
      throw EDatabaseError(QStringLiteral("语句的参数 %1 不存在").arg(index));
    p.isNull[i] = !v.isValid() || v.isNull();
    if (p.isNull[i])
      return;
    switch (v.typeId()) {
    case QMetaType::Bool: p.params[i] = v.toBool() ? "1" : "0"; break;
    case QMetaType::Double: p.params[i] = QByteArray::number(v.toDouble(), 'g', 17); break;
    case QMetaType::QDate: p.params[i] = v.toDate().toString(u"yyyy-MM-dd").toUtf8(); break;
    case QMetaType::QByteArray: p.params[i] = "\\x" + v.toByteArray().toHex(); break; // bytes (a photo), as bytea reads them
    default: p.params[i] = v.toString().toUtf8();
    }
  }
  bool step() override {
    if (!p.result) {
      const std::shared_ptr<Server> shared = m_server.lock();
      if (!shared)
        throw EDatabaseError(QStringLiteral("数据库未连接"));
      Server &server = *shared;
      prepareOnServer(server, p);
      std::vector<const char *> values(p.params.size());
      for (size_t i = 0; i < values.size(); ++i)
        values[i] = p.isNull[i] ? nullptr : p.params[i].constData();
      // A read-only session reads inside a read-only transaction of its own:
      // what a statement calls cannot make the session writable.
      const bool wrap = server.readOnly && !server.transactionOpen();
      if (wrap)
        server.command("BEGIN READ ONLY", nullptr);
      if (!pq().PQsendQueryPrepared(server.pg, p.name.constData(), int(values.size()), values.data(), nullptr, nullptr, 0))
        throw serverError(nullptr, server.pg, server.where);
      PGresult *r = server.await(server.progress ? *server.progress : std::function<bool()>());
      const ExecStatusType st = r ? pq().PQresultStatus(r) : PGRES_FATAL_ERROR;
      if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        const EDatabaseError e = serverError(r, server.pg, server.where);
        pq().PQclear(r);
        if (wrap && pq().PQstatus(server.pg) == CONNECTION_OK) {
          pq().PQclear(pq().PQexec(server.pg, "ROLLBACK"));
          server.inTransaction = false;
        }
        throw e;
      }
      // Nothing a read has to keep: rolled back, so that whatever a function
      // might have done inside the transaction is undone with it.
      if (wrap)
        server.command("ROLLBACK", nullptr);
      server.changes = QByteArray(pq().PQcmdTuples(r)).toInt();
      p.result = r;
      p.row = -1;
    }
    return ++p.row < pq().PQntuples(p.result);
  }
  void reset() override {
    pq().PQclear(p.result);
    p.result = nullptr;
    p.row = -1;
    p.isNull.assign(p.params.size(), true);
  }
  int columnCount() const override { return pq().PQnfields(p.rows()); }
  QString columnName(int i) const override { return QString::fromUtf8(pq().PQfname(p.rows(), i)); }
  QString declaredType(int i) const override { return declaredFor(pq().PQftype(p.rows(), i)); }
  CellType cellType(int i) const override {
    const PGresult *r = p.result;
    if (!r || pq().PQgetisnull(r, p.row, i))
      return CellType::Null;
    switch (pq().PQftype(r, i)) {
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
  qint64 cellInteger(int i) const override {
    const char *v = pq().PQgetvalue(p.result, p.row, i);
    if (pq().PQftype(p.result, i) == kBool)
      return v[0] == 't' ? 1 : 0;
    return std::strtoll(v, nullptr, 10);
  }
  double cellReal(int i) const override { return std::strtod(pq().PQgetvalue(p.result, p.row, i), nullptr); }
  const char *cellText(int i, int *len) const override {
    *len = pq().PQgetlength(p.result, p.row, i);
    return pq().PQgetvalue(p.result, p.row, i);
  }
  QVariant column(int i) const override {
    switch (cellType(i)) {
    case CellType::Null: return QVariant();
    case CellType::Integer: return QVariant(cellInteger(i));
    case CellType::Real: return QVariant(cellReal(i));
    case CellType::Text: {
      int len = 0;
      const char *t = cellText(i, &len);
      if (pq().PQftype(p.result, i) == kBytea) { // bytes (a photo), in whichever form the server wrote them
        size_t n = 0;
        unsigned char *b = pq().PQunescapeBytea(reinterpret_cast<const unsigned char *>(t), &n);
        const QByteArray bytes(reinterpret_cast<const char *>(b), qsizetype(n));
        pq().PQfreemem(b);
        return bytes;
      }
      return QString::fromUtf8(t, len);
    }
    }
    return {};
  }

private:
  std::weak_ptr<Server> m_server;
  ServerPart p;
};

class PgDriver : public Driver {
public:
  explicit PgDriver(std::shared_ptr<Server> server) : m_server(std::move(server)) {}
  Engine engine() const override { return Engine::PostgreSQL; }
  QString describe() const override { return m_server->where; }
  QByteArray passwordVerifier(const QString &role, const QString &password) override {
    m_server->ensure();
    char *v = pq().PQencryptPasswordConn(m_server->pg, password.toUtf8().constData(), role.toUtf8().constData(), "scram-sha-256");
    if (!v)
      throw EDatabaseError(QStringLiteral("无法计算服务器密码的校验值：%1").arg(QString::fromUtf8(pq().PQerrorMessage(m_server->pg))));
    const QByteArray out(v);
    pq().PQfreemem(v);
    return out;
  }
  // A server's statements ask it while their answer is awaited.
  void setProgressHandler(const std::function<bool()> *keepGoing) override { m_server->progress = keepGoing; }
  void exec(const QString &sql) override {
    m_server->command(sql.toUtf8(), m_server->progress ? *m_server->progress : std::function<bool()>());
  }
  bool inTransaction() const override { return m_server->transactionOpen(); }
  qint64 lastInsertRowId() const override { return -1; }
  int changes() const override { return m_server->changes; }
  QString lastError() const override { return QString::fromUtf8(pq().PQerrorMessage(m_server->pg)); }
  EDatabaseError error(int) const override { return serverError(nullptr, m_server->pg, m_server->where); }
  QString keyColumn() const override { return QStringLiteral("tessaly_key"); }
  QString baseTable(const QString &table) const override { return QStringLiteral("tessaly.") + quoted(table); }
  QList<QPair<QString, QString>> tableColumns(const QString &table) override {
    QList<QPair<QString, QString>> columns;
    QString tail;
    auto info = prepare(QStringLiteral("SELECT column_name, data_type FROM information_schema.columns "
                                       "WHERE table_schema='tessaly' AND table_name=? AND column_name<>'tessaly_key' "
                                       "ORDER BY ordinal_position"),
                        tail);
    info->bind(1, table);
    static const QHash<QString, QString> types{{QStringLiteral("text"), QStringLiteral("TEXT")},
                                               {QStringLiteral("date"), QStringLiteral("DATE")},
                                               {QStringLiteral("boolean"), QStringLiteral("BOOLEAN")},
                                               {QStringLiteral("integer"), QStringLiteral("INTEGER")},
                                               {QStringLiteral("bigint"), QStringLiteral("INTEGER")},
                                               {QStringLiteral("smallint"), QStringLiteral("INTEGER")},
                                               {QStringLiteral("numeric"), QStringLiteral("CURRENCY")},
                                               {QStringLiteral("bytea"), QStringLiteral("BLOB")},
                                               {QStringLiteral("real"), QStringLiteral("REAL")},
                                               {QStringLiteral("double precision"), QStringLiteral("REAL")}};
    while (info->step())
      columns << qMakePair(info->column(0).toString(), types.value(info->column(1).toString(), QStringLiteral("TEXT")));
    return columns;
  }
  void lockTable(const QString &table) override {
    exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(baseTable(table)));
  }
  QString beginWriting() const override { return QStringLiteral("BEGIN"); }
  qint64 copyIn(const QString &table, const QList<QPair<QString, QString>> &columns,
                const std::function<bool(QVariantList &)> &next) override {
  Server &server = *m_server;
  QStringList names;
  for (const auto &c : columns)
    names << quoted(c.first);
  server.ensure();
  const QByteArray sql = QStringLiteral("COPY %1(%2) FROM STDIN").arg(baseTable(table), names.join(u',')).toUtf8();
  PGresult *r = pq().PQexec(server.pg, sql.constData());
  if (pq().PQresultStatus(r) != PGRES_COPY_IN) {
    const EDatabaseError e = serverError(r, server.pg, server.where);
    pq().PQclear(r);
    throw e;
  }
  pq().PQclear(r);
  // The rows go out a megabyte at a time: memory stays flat however many.
  QByteArray buf;
  buf.reserve(1 << 20);
  qint64 rows = 0;
  auto send = [&] {
    if (!buf.isEmpty() && pq().PQputCopyData(server.pg, buf.constData(), int(buf.size())) != 1)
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
    if (pq().PQstatus(server.pg) == CONNECTION_OK) {
      pq().PQputCopyEnd(server.pg, "cancelled");
      pq().PQclear(server.await(nullptr));
    }
    throw;
  }
  if (pq().PQputCopyEnd(server.pg, nullptr) != 1)
    throw serverError(nullptr, server.pg, server.where);
  r = server.await(nullptr);
  const bool ok = r && pq().PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) {
    const EDatabaseError e = serverError(r, server.pg, server.where);
    pq().PQclear(r);
    throw e;
  }
  pq().PQclear(r);
  return rows;
}


  std::unique_ptr<Query> prepare(const QString &sql, QString &tail) override {
    tail.clear(); // the server refuses a second statement itself
    return std::make_unique<PgQuery>(m_server, sql);
  }

private:
  std::shared_ptr<Server> m_server;
};

} // namespace

namespace Postgres {
std::unique_ptr<Driver> open(const QString &conninfo, bool readOnly, int lockTimeoutMs) {
  auto server = std::make_shared<Server>();
  server->conninfo = conninfo.toUtf8();
  server->readOnly = readOnly;
  server->lockTimeoutMs = lockTimeoutMs;
  server->pg = pq().PQconnectdb(server->conninfo.constData());
  // The server as the user knows it, host, port and database, also when it
  // refused or did not answer (read from the service file when one is named).
  server->where = serverName(server->pg, conninfo);
  if (pq().PQstatus(server->pg) != CONNECTION_OK)
    throw EngineErrors::fromPostgres(refusalState(server->pg), QString::fromUtf8(pq().PQerrorMessage(server->pg)).trimmed(),
                                     server->where);
  server->setup();
  return std::make_unique<PgDriver>(server);
}
} // namespace Postgres

} // namespace Db
