#pragma once
// Errors of the store and of dataset operations. The one place where an
// engine's failure becomes a sentence in the user's terms (Chinese), with
// the engine's own text kept after it as the detail.
#include "platform/usererror.h"

#include <QString>

// What went wrong, as far as the user is concerned; the engine's result code
// is folded into these.
enum class ErrorKind {
  General,      // our own messages, and engine failures without a sentence of their own
  Busy,         // another program holds the file (or a table of it)
  Corrupt,      // the file is damaged
  NotADatabase, // the file is not a database at all
  DiskFull,
  ReadOnly,     // the file or its folder cannot be written
  CantOpen,     // no such file, a folder in its place, no permission to read it
  Permission,
  IoError,
  NoMemory,
  NoSuchColumn, // a statement names a field the table does not have
  NoSuchTable,
  Syntax,       // a statement that is not well formed
  ValueMisfit,  // a value that does not fit its column (type, size, constraint)
  Interrupted,  // a statement stopped by the user
  NotAllowed,   // a statement refused because it would write or attach
  TooBig,       // a query built a value longer than a query may
  Connection,   // a database server that cannot be reached or answered badly
};

class EDatabaseError : public EUserError {
public:
  // One of the program's own messages, already in the user's words.
  explicit EDatabaseError(const QString &message, ErrorKind kind = ErrorKind::General);
  // A sentence for the user and the engine's text as its detail.
  EDatabaseError(ErrorKind kind, const QString &sentence, const QString &detail);

  // The sentence, then the detail on a line of its own in parentheses.
  QString message() const { return compose(text(), detail()); }
  const QString &sentence() const { return text(); }
  ErrorKind kind() const { return m_kind; }

  // The same error with `prefix` put before its sentence ("无法打开数据库文件 X：").
  EDatabaseError prefixed(const QString &prefix) const;

private:
  ErrorKind m_kind;
};

namespace EngineErrors {
// The error for an SQLite result code (primary or extended) and the engine's
// message; `file`, when known, is named in the sentences about the file.
EDatabaseError fromSqlite(int resultCode, const QString &engineText, const QString &file = {});
// The error for a server's SQLSTATE and message; `where` names the server.
EDatabaseError fromPostgres(const QString &sqlState, const QString &serverText, const QString &where = {});
ErrorKind kindOfPostgres(const QString &sqlState);
// The kind an SQLite result code and message stand for.
ErrorKind kindOfSqlite(int resultCode, const QString &engineText);
// The sentence for a kind (and, where it helps, the name the engine quoted).
QString sentenceFor(ErrorKind kind, const QString &engineText, const QString &file = {});
// Why a file cannot be used, as the reason after "无法打开数据库文件 X：".
QString reasonFor(ErrorKind kind, const QString &engineText);
} // namespace EngineErrors
