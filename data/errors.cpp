/*
 * Turns engine failures into EDatabaseError values that carry an ErrorKind, a sentence for the
 * user and the engine's own text as detail. For the file engine, fromSqlite classifies the result
 * code and message with kindOfSqlite, then picks the wording with sentenceFor. For the server,
 * fromPostgres classifies the SQLSTATE with kindOfPostgres and rewrites the server's message into
 * the file engine's phrasing, so the same sentenceFor parsing applies. It then replaces some
 * sentences with server-specific ones. reasonFor gives the wording used when a file cannot be
 * opened at all.
 */
#include "errors.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <sqlite3.h>

namespace {
// The name an engine message quotes after `lead` ("no such column: 年龄").
QString quotedName(const QString &text, const QString &lead) {
  // Returns empty when `lead` is absent; otherwise takes what follows it, trimmed, up to the first
  // blank, comma or semicolon. For example, "no such column: 年龄, x" with lead "no such column:"
  // gives "年龄".
  const int i = int(text.indexOf(lead));
  if (i < 0)
    return {};
  QString name = text.mid(i + lead.size()).trimmed();
  const int end = int(name.indexOf(QRegularExpression(QStringLiteral("[\\s,;]"))));
  if (end >= 0)
    name.truncate(end);
  return name;
}

QString fileText(const QString &file) {
  // With no file the wording stays generic; otherwise the native path is included with a trailing
  // space so the following text reads on.
  return file.isEmpty() ? QStringLiteral("数据库文件") : QStringLiteral("数据库文件 %1 ").arg(QDir::toNativeSeparators(file));
}
} // namespace

EDatabaseError::EDatabaseError(const QString &message, ErrorKind kind) : EUserError(message), m_kind(kind) {}

EDatabaseError::EDatabaseError(ErrorKind kind, const QString &sentence, const QString &detail)
    : EUserError(sentence, detail), m_kind(kind) {}

// Only the sentence gets the prefix; the kind and the engine detail carry over unchanged.
EDatabaseError EDatabaseError::prefixed(const QString &prefix) const {
  return EDatabaseError(m_kind, prefix + sentence(), detail());
}

namespace EngineErrors {

ErrorKind kindOfSqlite(int code, const QString &text) {
  // Masking with 0xff reduces an extended result code to its primary code, so SQLITE_BUSY_SNAPSHOT
  // (517) falls under SQLITE_BUSY (5).
  switch (code & 0xff) {
  case SQLITE_BUSY:
  case SQLITE_LOCKED: return ErrorKind::Busy;
  case SQLITE_CORRUPT: return ErrorKind::Corrupt;
  case SQLITE_NOTADB: return ErrorKind::NotADatabase;
  case SQLITE_FULL: return ErrorKind::DiskFull;
  case SQLITE_READONLY: return ErrorKind::ReadOnly;
  case SQLITE_CANTOPEN: return ErrorKind::CantOpen;
  case SQLITE_PERM: return ErrorKind::Permission;
  case SQLITE_IOERR: return ErrorKind::IoError;
  case SQLITE_NOMEM: return ErrorKind::NoMemory;
  case SQLITE_INTERRUPT: return ErrorKind::Interrupted;
  case SQLITE_AUTH: return ErrorKind::NotAllowed;
  case SQLITE_TOOBIG: return ErrorKind::TooBig;
  case SQLITE_CONSTRAINT:
  case SQLITE_MISMATCH:
  case SQLITE_RANGE: return ErrorKind::ValueMisfit;
  default: break;
  }
  // Codes such as the generic SQLITE_ERROR reach here and are classified by message text instead;
  // the first matching test wins.
  if (text.startsWith(u"no such column") || text.contains(u"has no column named"))
    return ErrorKind::NoSuchColumn;
  if (text.startsWith(u"no such table"))
    return ErrorKind::NoSuchTable;
  if (text.contains(u"syntax error") || text.startsWith(u"incomplete input") ||
      text.startsWith(u"unrecognized token") || text.startsWith(u"near "))
    return ErrorKind::Syntax;
  if (text.contains(u"not authorized") || text.contains(u"prohibited"))
    return ErrorKind::NotAllowed;
  if (text.contains(u"interrupted"))
    return ErrorKind::Interrupted;
  return ErrorKind::General;
}

QString sentenceFor(ErrorKind kind, const QString &text, const QString &file) {
  // The engine's own guard (a trigger of the file or the server).
  if (text.contains(u"tessaly: student has payments"))
    return QStringLiteral("这位学员有缴费记录，不能删除：收据和账目要留底。");
  switch (kind) {
  case ErrorKind::Busy:
    return QStringLiteral("数据库正被另一个程序使用（另一台前台电脑、正在进行的备份或其他程序），暂时无法完成这一步。"
                          "请稍候片刻再试一次；已输入的内容仍然保留。");
  case ErrorKind::Corrupt:
    return fileText(file) + QStringLiteral("已损坏，其中的数据不能可靠地读取。请从备份恢复数据库（菜单“数据恢复”）。");
  case ErrorKind::NotADatabase:
    return fileText(file) + QStringLiteral("不是数据库文件，或者已严重损坏。请从备份恢复数据库（菜单“数据恢复”）。");
  case ErrorKind::DiskFull:
    return QStringLiteral("磁盘已满，无法写入数据库。请腾出磁盘空间后再保存；已输入的内容仍然保留。");
  case ErrorKind::ReadOnly:
    return fileText(file) + QStringLiteral("或它所在的文件夹不允许写入，无法保存。请检查文件和文件夹的权限。");
  case ErrorKind::CantOpen:
    return QStringLiteral("无法打开") + fileText(file) +
           QStringLiteral("：文件夹不存在、该位置是一个文件夹而不是文件，或者没有读取它的权限。");
  case ErrorKind::Permission:
    return QStringLiteral("没有访问") + fileText(file) + QStringLiteral("的权限。");
  case ErrorKind::IoError:
    return QStringLiteral("读写") + fileText(file) + QStringLiteral("时出错（磁盘故障、文件被移走或网络中断）。");
  case ErrorKind::NoMemory: return QStringLiteral("内存不足，无法完成这一步。");
  case ErrorKind::NoSuchColumn: {
    // Tries both engine phrasings; with no name found, the sentence names no field.
    QString name = quotedName(text, QStringLiteral("no such column:"));
    if (name.isEmpty())
      name = quotedName(text, QStringLiteral("has no column named"));
    return name.isEmpty() ? QStringLiteral("语句中引用了不存在的字段。请检查查询字段的名称。")
                          : QStringLiteral("语句中引用的字段“%1”不存在。请检查查询字段的名称。").arg(name);
  }
  case ErrorKind::NoSuchTable: {
    const QString name = quotedName(text, QStringLiteral("no such table:"));
    return QStringLiteral("语句中引用的表“%1”不存在。").arg(name);
  }
  case ErrorKind::Syntax: {
    // The capture is greedy, so it runs to the last '": syntax error' in the text.
    static const QRegularExpression near(QStringLiteral("near \"(.*)\": syntax error"));
    const auto m = near.match(text);
    if (m.hasMatch())
      return QStringLiteral("查询条件的写法不正确（“%1”附近）。请检查字段、操作符和值。").arg(m.captured(1));
    return QStringLiteral("查询条件的写法不正确或不完整。请检查字段、操作符和值。");
  }
  case ErrorKind::ValueMisfit: {
    const QString column = quotedName(text, QStringLiteral("NOT NULL constraint failed:"));
    if (!column.isEmpty())
      return QStringLiteral("字段“%1”不能为空。").arg(column.section(u'.', -1));
    return QStringLiteral("输入的值不适合该字段（类型、长度或取值不符合要求）。");
  }
  case ErrorKind::Interrupted: return QStringLiteral("查询已取消。");
  case ErrorKind::NotAllowed: return QStringLiteral("查询只能读取数据，不能修改数据库或打开其他文件。");
  case ErrorKind::TooBig:
    return QStringLiteral("值太大（查询算出的值不能超过 4 MB），这一步没有完成。请检查查询条件或输入的内容。");
  case ErrorKind::Connection: return QStringLiteral("无法连接数据库服务器：服务器没有运行、网络不通，或者连接断开了。");
  case ErrorKind::General: break;
  }
  // General, and any kind whose case breaks out of the switch, ends with the generic sentence.
  return QStringLiteral("数据库无法完成这一步。");
}

// Used when the database will not open: file-level kinds get wording that names no path and speaks
// of starting the program; all other kinds fall through to sentenceFor without a file.
QString reasonFor(ErrorKind kind, const QString &text) {
  switch (kind) {
  case ErrorKind::Busy: return QStringLiteral("文件正被另一个程序独占使用。请等它结束后再启动本程序。");
  case ErrorKind::Corrupt:
    return QStringLiteral("文件已损坏，不能使用。请从备份恢复数据库（菜单“数据恢复”）。");
  case ErrorKind::NotADatabase:
    return QStringLiteral("这不是数据库文件，或者文件已严重损坏。请从备份恢复数据库（菜单“数据恢复”）。");
  case ErrorKind::DiskFull: return QStringLiteral("磁盘已满。请腾出磁盘空间后再启动本程序。");
  case ErrorKind::ReadOnly: return QStringLiteral("文件或它所在的文件夹不允许写入。请检查它们的权限。");
  case ErrorKind::CantOpen:
    return QStringLiteral("文件无法打开：这个位置可能是一个文件夹而不是文件，或者没有读取它的权限。");
  case ErrorKind::Permission: return QStringLiteral("没有访问这个文件的权限。");
  case ErrorKind::IoError: return QStringLiteral("读取文件时出错（磁盘故障、文件被移走或网络中断）。");
  default: break;
  }
  return sentenceFor(kind, text);
}

ErrorKind kindOfPostgres(const QString &state) {
  // Exact codes are looked up first; only unlisted codes reach the class prefixes below.
  static const QHash<QString, ErrorKind> exact{
      {QStringLiteral("42703"), ErrorKind::NoSuchColumn}, {QStringLiteral("42P01"), ErrorKind::NoSuchTable},
      {QStringLiteral("42601"), ErrorKind::Syntax},       {QStringLiteral("42883"), ErrorKind::Syntax},
      {QStringLiteral("42804"), ErrorKind::Syntax},       {QStringLiteral("25006"), ErrorKind::NotAllowed},
      {QStringLiteral("57014"), ErrorKind::Interrupted},  {QStringLiteral("55P03"), ErrorKind::Busy},
      {QStringLiteral("40P01"), ErrorKind::Busy},         {QStringLiteral("40001"), ErrorKind::Busy},
      {QStringLiteral("53100"), ErrorKind::DiskFull},     {QStringLiteral("53200"), ErrorKind::NoMemory},
      {QStringLiteral("42501"), ErrorKind::Permission},   {QStringLiteral("3D000"), ErrorKind::Connection},
      {QStringLiteral("57P01"), ErrorKind::Connection},   {QStringLiteral("57P02"), ErrorKind::Connection},
      {QStringLiteral("57P03"), ErrorKind::Connection},   {QStringLiteral("XX001"), ErrorKind::Corrupt},
  };
  if (exact.contains(state))
    return exact.value(state);
  // Classes 08 and 28 cover connection and login failures; for example, "28P01" becomes
  // Connection.
  if (state.startsWith(u"08") || state.startsWith(u"28"))
    return ErrorKind::Connection;
  // Classes 22 and 23 are data and constraint failures; for example, "23505" becomes ValueMisfit.
  if (state.startsWith(u"22") || state.startsWith(u"23"))
    return ErrorKind::ValueMisfit;
  return ErrorKind::General;
}

EDatabaseError fromPostgres(const QString &state, const QString &text, const QString &where) {
  const ErrorKind kind = kindOfPostgres(state);
  QString sentence;
  if (kind == ErrorKind::Connection) {
    // `where` names the server in the sentence; when it is empty, a generic name is used.
    const QString server = where.isEmpty() ? QStringLiteral("数据库服务器") : where;
    if (state.startsWith(u"28"))
      sentence = QStringLiteral("%1拒绝了登录：用户名或密码不对，或者没有使用这个数据库的权限。").arg(server);
    else if (state == u"3D000")
      sentence = QStringLiteral("%1上没有这个数据库。请检查服务文件中的 dbname。").arg(server);
    else
      sentence = QStringLiteral("无法连接%1：服务器没有运行、网络不通，或者连接断开了。请检查网络和服务器后再试；"
                                "已输入的内容仍然保留。").arg(server);
  } else {
    // The server's messages quote names as "年龄" where the file writes: 年龄.
    QString t = text;
    static const QRegularExpression column(QStringLiteral("^column \"(.*)\" (of relation \".*\" )?does not exist"));
    static const QRegularExpression near(QStringLiteral("^syntax error at or near \"(.*)\""));
    static const QRegularExpression table(QStringLiteral("^relation \"(.*)\" does not exist"));
    // Rewritten into the file engine's phrasing so that sentenceFor's name and position parsing
    // apply; for example, 'column "年龄" does not exist' becomes "no such column: 年龄".
    if (auto m = column.match(text); m.hasMatch())
      t = QStringLiteral("no such column: ") + m.captured(1);
    else if (auto n = near.match(text); n.hasMatch())
      t = QStringLiteral("near \"%1\": syntax error").arg(n.captured(1));
    else if (auto r = table.match(text); r.hasMatch())
      t = QStringLiteral("no such table: ") + r.captured(1);
    sentence = sentenceFor(kind, t);
    // Syntax kinds whose message gives no "near" position, such as 42883, end with the generic
    // syntax sentence.
    if (kind == ErrorKind::Syntax && !near.match(text).hasMatch())
      sentence = QStringLiteral("查询条件的写法不正确或不完整。请检查字段、操作符和值。");
    // Busy and Permission replace the sentenceFor wording with text about other desks and server
    // accounts.
    if (kind == ErrorKind::Busy)
      sentence = QStringLiteral("另一台前台电脑正在修改同样的数据，暂时无法完成这一步。请稍候片刻再试一次；已输入的内容仍然保留。");
    if (kind == ErrorKind::Permission)
      sentence = QStringLiteral("登录服务器的账户没有相应的权限。请管理员在服务器上为这个账户授予本系统数据库的使用权限。");
    // A not-null violation (23502) names its column when the server's message quotes one;
    // otherwise the generic misfit sentence stays.
    if (kind == ErrorKind::ValueMisfit && state == u"23502") {
      static const QRegularExpression nn(QStringLiteral("column \"(.*)\""));
      if (auto m = nn.match(text); m.hasMatch())
        sentence = QStringLiteral("字段“%1”不能为空。").arg(m.captured(1));
    }
  }
  // The detail keeps the server's text and appends the SQLSTATE when one was given.
  return EDatabaseError(kind, sentence, state.isEmpty() ? text : QStringLiteral("%1 (SQLSTATE %2)").arg(text, state));
}

EDatabaseError fromSqlite(int code, const QString &text, const QString &file) {
  const ErrorKind kind = kindOfSqlite(code, text);
  // The engine's message is kept unchanged as the detail beside the user's sentence.
  return EDatabaseError(kind, sentenceFor(kind, text, file), text);
}

} // namespace EngineErrors
