/*
 * Connection holds at most one Db::Driver at a time: each open method first closes the previous
 * one, then opens through the SQLite or PostgreSQL driver with the shared busy timeout and records
 * the path, engine and read-only flag. Statement and Transaction reach that driver through the
 * private driver(), which throws when nothing is open. Most methods only forward to the driver.
 * inTransaction, lastInsertRowId and lastError answer with false, -1 or empty text when closed
 * instead of throwing.
 */
#include "connection.h"

namespace {
// Read only when a driver is opened, so a new value reaches later connections and not those
// already open.
int g_busyTimeoutMs = 8000;
} // namespace

namespace Db {
// Example: a"b becomes "a""b".
QString quoted(const QString &identifier) {
  return u'"' + QString(identifier).replace(u'"', QStringLiteral("\"\"")) + u'"';
}
} // namespace Db

void Connection::setDefaultBusyTimeout(int ms) { g_busyTimeoutMs = ms; }
int Connection::defaultBusyTimeout() { return g_busyTimeoutMs; }

Connection::Connection() = default;
Connection::~Connection() { close(); }

Db::Driver &Connection::driver() const {
  if (!m_driver)
    throw EDatabaseError(QStringLiteral("数据库未连接"));
  return *m_driver;
}

bool Connection::connected() const { return m_driver != nullptr; }

QString Connection::describe() const {
  return m_driver ? m_driver->describe() : QStringLiteral("文件 %1").arg(m_path);
}

// If the driver's open throws, the connection is left closed, with the path, engine and flag of
// the previous one.
void Connection::open(const QString &path) {
  close();
  m_driver = Db::Sqlite::open(path, Db::Sqlite::Mode::ReadWrite, g_busyTimeoutMs);
  m_path = path;
  m_engine = Engine::SQLite;
  m_readOnly = false;
}

void Connection::create(const QString &path) {
  close();
  m_driver = Db::Sqlite::open(path, Db::Sqlite::Mode::Create, g_busyTimeoutMs);
  m_path = path;
  m_engine = Engine::SQLite;
  m_readOnly = false;
}

void Connection::openReadOnly(const QString &path, bool guarded) {
  close();
  m_driver = Db::Sqlite::open(path, guarded ? Db::Sqlite::Mode::GuardedReadOnly : Db::Sqlite::Mode::ReadOnly,
                              g_busyTimeoutMs);
  m_path = path;
  m_engine = Engine::SQLite;
  m_readOnly = true;
}

void Connection::openServer(const QString &conninfo, bool readOnly) {
  close();
  m_driver = Db::Postgres::open(conninfo, readOnly, g_busyTimeoutMs);
  m_path = conninfo;
  m_engine = Engine::PostgreSQL;
  m_readOnly = readOnly;
}

// The driver's progress handler is cleared before the driver is destroyed. m_progress itself is
// kept.
void Connection::close() {
  if (m_driver)
    m_driver->setProgressHandler(nullptr);
  m_driver.reset();
}

// The driver gets the address of the function stored here, or null when the function is empty, so
// it calls this connection's copy. Only the driver open now is given it.
void Connection::setProgressHandler(std::function<bool()> keepGoing) {
  m_progress = std::move(keepGoing);
  if (m_driver)
    m_driver->setProgressHandler(m_progress ? &m_progress : nullptr);
}

void Connection::exec(const QString &sql) { driver().exec(sql); }
bool Connection::inTransaction() const { return m_driver && m_driver->inTransaction(); }
qint64 Connection::lastInsertRowId() const { return m_driver ? m_driver->lastInsertRowId() : -1; }
int Connection::changes() const { return driver().changes(); }
QString Connection::lastError() const { return m_driver ? m_driver->lastError() : QString(); }
EDatabaseError Connection::error(int rc) const { return driver().error(rc); }

QString Connection::keyColumn() const { return driver().keyColumn(); }
QString Connection::quoted(const QString &identifier) { return Db::quoted(identifier); }
QString Connection::baseTable(const QString &table) const { return driver().baseTable(table); }
QList<QPair<QString, QString>> Connection::tableColumns(const QString &table) { return driver().tableColumns(table); }
void Connection::lockTable(const QString &table) { driver().lockTable(table); }

qint64 Connection::copyIn(const QString &table, const QList<QPair<QString, QString>> &columns,
                          const std::function<bool(QVariantList &)> &next) {
  return driver().copyIn(table, columns, next);
}

// prepare fills m_tail with whatever followed the first statement.
Statement::Statement(Connection &c, const QString &sql) { m_query = c.driver().prepare(sql, m_tail); }
Statement::~Statement() = default;

bool Statement::readOnly() const { return m_query->readOnly(); }
void Statement::bind(int index, const QVariant &v) { m_query->bind(index, v); }
bool Statement::step() { return m_query->step(); }
void Statement::reset() { m_query->reset(); }
int Statement::columnCount() const { return m_query->columnCount(); }
QString Statement::columnName(int i) const { return m_query->columnName(i); }
QString Statement::declaredType(int i) const { return m_query->declaredType(i); }
QVariant Statement::column(int i) const { return m_query->column(i); }
Statement::CellType Statement::cellType(int i) const { return m_query->cellType(i); }
qint64 Statement::cellInteger(int i) const { return m_query->cellInteger(i); }
double Statement::cellReal(int i) const { return m_query->cellReal(i); }
const char *Statement::cellText(int i, int *len) const { return m_query->cellText(i, len); }

// Only the object that issues the begin owns the transaction. One made inside a running
// transaction joins it and never ends it.
Transaction::Transaction(Connection &c) : m_conn(c) {
  if (!c.inTransaction()) {
    c.exec(c.driver().beginWriting());
    m_owner = true;
  }
}

// Rolls back only when this object began the transaction, never committed it, and the transaction
// is still open. An error from ROLLBACK is swallowed, since a destructor must not throw.
Transaction::~Transaction() {
  if (m_owner && !m_done && m_conn.inTransaction()) {
    try {
      m_conn.exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
  }
}

// m_done is set only after COMMIT succeeds. If COMMIT throws, the destructor still rolls back. A
// non-owner just marks itself done.
void Transaction::commit() {
  if (m_owner && !m_done)
    m_conn.exec(QStringLiteral("COMMIT"));
  m_done = true;
}
