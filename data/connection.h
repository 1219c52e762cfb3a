#pragma once
// What the datasets, rules and windows use of a database: a connection to
// the SQLite file or to a PostgreSQL server, statements with parameters
// written "?", transactions, and the few differences of dialect the
// datasets need (the key that keeps table order, where the tables stand).
// The engines themselves stand behind Db::Driver (driver.h), one folder
// each. Errors are raised as EDatabaseError in the user's words.
#include "driver.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class Connection {
public:
  Connection();
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // --- the file ---------------------------------------------------------
  // The longest value a guarded read-only connection builds or returns.
  static constexpr int kQueryValueLimit = Db::kQueryValueLimit;
  // Opens an existing file for reading and writing (never creates one).
  void open(const QString &path);
  // Creates a new, empty database file (fails if it cannot).
  void create(const QString &path);
  // Opens an existing file for reading only. The engine itself refuses every
  // statement on it that would write, attach another file, or run a pragma
  // other than a harmless read: what a user types can never change the file.
  // `guarded` false leaves out the refusals, for the program's own reads
  // (the integrity check).
  void openReadOnly(const QString &path, bool guarded = true);

  // --- the server -------------------------------------------------------
  // Connects with a libpq connection string ("service=tessaly"). `readOnly`:
  // every transaction of the session is read-only, so the server refuses
  // whatever would write.
  void openServer(const QString &conninfo, bool readOnly = false);

  Engine engine() const { return m_engine; } // the last one opened, also once closed
  bool isServer() const { return engine() == Engine::PostgreSQL; }
  bool readOnly() const { return m_readOnly; }
  // The file's path, or the server's connection string.
  const QString &path() const { return m_path; }
  // "文件 /home/a/Tessadb/vindero.mdb" or "服务器 host:5432/tessaly", for the user.
  QString describe() const;
  bool connected() const;
  void close();
  sqlite3 *handle() const { return m_driver ? m_driver->sqliteHandle() : nullptr; } // the file's; null on a server

  // While set, asked now and then while a statement runs (every few thousand
  // engine steps; on a server while its answer is awaited) whether to go on;
  // false stops the statement (an "interrupted" error).
  void setProgressHandler(std::function<bool()> keepGoing);

  void exec(const QString &sql);
  bool inTransaction() const;
  qint64 lastInsertRowId() const; // the file's; on a server see keyOfInsert
  int changes() const;            // rows changed by the last statement
  QString lastError() const;
  // The error for the last failure of the file (result code `rc`).
  EDatabaseError error(int rc) const;

  // --- dialect ----------------------------------------------------------
  // A table or column name as both engines read it: "name", inner quotes doubled.
  static QString quoted(const QString &identifier);
  // The column that keeps table order and identifies a row: the file's
  // rowid, or a key column of the server's own that datasets never show.
  QString keyColumn() const;
  // Where a table's rows are written and read by key ("学员基本信息", or
  // tessaly."学员基本信息" on a server, whose public view leaves the key out).
  QString baseTable(const QString &table) const;
  // The columns of a table in table order (the key left out), each with the
  // type it was declared with ("TEXT", "DATE", "CURRENCY", ...); empty when
  // there is no such table.
  QList<QPair<QString, QString>> tableColumns(const QString &table);
  // Inside a transaction: keeps every other writer of `table` waiting until
  // it ends (the daily counter: read, increment and write as one).
  void lockTable(const QString &table);

  // Rows into `table` (its base table) of a server, through the copy
  // protocol: `next` gives the next row's values for `columns` (name and
  // declared type, as tableColumns gives them; false at the end). Values are
  // written as the columns' types read them (a yes/no by FieldValue's one
  // reading, money in the fewest digits that give it back). An exception
  // from `next` ends the copy unwritten and goes on to the caller. Returns
  // the rows written.
  qint64 copyIn(const QString &table, const QList<QPair<QString, QString>> &columns,
                const std::function<bool(QVariantList &)> &next);

  // A server's SCRAM verifier for `role`'s password (the password itself is
  // never sent); empty on a file.
  QByteArray passwordVerifier(const QString &role, const QString &password) { return driver().passwordVerifier(role, password); }

  // How long a statement waits for another program's lock before it fails.
  static void setDefaultBusyTimeout(int ms);
  static int defaultBusyTimeout();

private:
  friend class Statement;
  friend class Transaction;
  Db::Driver &driver() const;
  std::unique_ptr<Db::Driver> m_driver;
  Engine m_engine = Engine::SQLite;
  QString m_path;
  bool m_readOnly = false;
  std::function<bool()> m_progress;
};

class Statement {
public:
  Statement(Connection &c, const QString &sql);
  ~Statement();
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  // Text that followed the first statement (other than blanks and ';'); a
  // server refuses a second statement itself.
  const QString &tail() const { return m_tail; }
  bool readOnly() const;

  void bind(int index, const QVariant &value); // 1-based
  bool step();                                 // true while a row is ready
  void reset();
  int columnCount() const;
  QString columnName(int i) const;
  QString declaredType(int i) const;
  QVariant column(int i) const;

  // The current row's cells as they come, without a copy (for exports).
  using CellType = Db::CellType;
  CellType cellType(int i) const;
  qint64 cellInteger(int i) const;
  double cellReal(int i) const;
  const char *cellText(int i, int *len) const; // UTF-8, NUL-terminated

private:
  std::unique_ptr<Db::Query> m_query;
  QString m_tail;
};

// Begins a transaction unless one is already running (on the file an
// immediate one, which takes the write lock at once); commits on commit(),
// rolls back if destroyed before that.
class Transaction {
public:
  explicit Transaction(Connection &c);
  ~Transaction();
  void commit();

private:
  Connection &m_conn;
  bool m_owner = false;
  bool m_done = false;
};
