#pragma once
// What an engine gives the program: the interface that Connection, its
// statements and transactions stand on, much as Qt's own SQL drivers stand
// behind QSqlDatabase. Each engine lives in a folder of its own (sqlite/,
// postgres/) and knows nothing of the other; a third engine adds a folder
// and one way to open it, and touches neither. Errors are raised as
// EDatabaseError in the user's words.
#include "errors.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

struct sqlite3;

enum class Engine { SQLite, PostgreSQL };

namespace Db {

// The longest value a guarded read-only connection builds or returns.
inline constexpr int kQueryValueLimit = 4 * 1024 * 1024;

// A cell as the engine gives it, without a copy (for exports).
enum class CellType { Null, Integer, Real, Text };

// One prepared statement, parameters written "?".
class Query {
public:
  virtual ~Query() = default;
  virtual bool readOnly() const = 0;
  virtual void bind(int index, const QVariant &value) = 0; // 1-based
  virtual bool step() = 0;                                 // true while a row is ready
  virtual void reset() = 0;
  virtual int columnCount() const = 0;
  virtual QString columnName(int i) const = 0;
  virtual QString declaredType(int i) const = 0;
  virtual QVariant column(int i) const = 0;
  virtual CellType cellType(int i) const = 0;
  virtual qint64 cellInteger(int i) const = 0;
  virtual double cellReal(int i) const = 0;
  virtual const char *cellText(int i, int *len) const = 0; // UTF-8, NUL-terminated
};

// One open connection to a database.
class Driver {
public:
  virtual ~Driver() = default;
  virtual Engine engine() const = 0;
  // "文件 /home/a/Tessadb/vindero.mdb" or "服务器 host:5432/tessaly".
  virtual QString describe() const = 0;
  // Asked now and then while a statement runs; the function belongs to the
  // connection and outlives the driver's use of it (null: none).
  virtual void setProgressHandler(const std::function<bool()> *keepGoing) = 0;
  virtual void exec(const QString &sql) = 0;
  virtual bool inTransaction() const = 0;
  virtual qint64 lastInsertRowId() const = 0;
  virtual int changes() const = 0;
  virtual QString lastError() const = 0;
  // The error for an engine result code (the file's).
  virtual EDatabaseError error(int code) const = 0;
  // Dialect: the key that keeps table order, where a table's keyed rows
  // are, a table's columns with their declared types, a write lock on a
  // table, the statement that begins a writing transaction.
  virtual QString keyColumn() const = 0;
  virtual QString baseTable(const QString &table) const = 0;
  virtual QList<QPair<QString, QString>> tableColumns(const QString &table) = 0;
  virtual void lockTable(const QString &table) = 0;
  virtual QString beginWriting() const = 0;
  // Rows streamed into a table, where the engine has a way for it.
  virtual qint64 copyIn(const QString &table, const QList<QPair<QString, QString>> &columns,
                        const std::function<bool(QVariantList &)> &next) = 0;
  // `tail`: what followed the first statement (other than blanks and ';').
  virtual std::unique_ptr<Query> prepare(const QString &sql, QString &tail) = 0;
  // The file's own handle, for the file's own tools (backup, interrupt).
  virtual sqlite3 *sqliteHandle() const { return nullptr; }
  // A server's verifier for a login role's password, computed here so that
  // the password never travels to the server in clear; empty elsewhere.
  virtual QByteArray passwordVerifier(const QString &role, const QString &password) {
    Q_UNUSED(role) Q_UNUSED(password) return {};
  }
};

// The engines.
namespace Sqlite {
enum class Mode { ReadWrite, Create, ReadOnly, GuardedReadOnly };
std::unique_ptr<Driver> open(const QString &path, Mode mode, int busyTimeoutMs);
} // namespace Sqlite
namespace Postgres {
std::unique_ptr<Driver> open(const QString &conninfo, bool readOnly, int lockTimeoutMs);
} // namespace Postgres

// A table or column name as both engines read it: "name", inner quotes doubled.
QString quoted(const QString &identifier);

} // namespace Db
