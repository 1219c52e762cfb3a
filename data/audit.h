#pragma once
// The record of who changed what (操作日志): every insert, change and delete
// of students, class plans, expenses, payments, schools and operators, with
// time, operator, desk, table, the row's key and the values before and
// after (JSON); and the events: logins (failed ones too), backups, restores.
// On a file the program's own connection records its changes (the file's
// permissions are the boundary); on a server the server's triggers record
// every client's. Nothing in the program changes or deletes a record.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class Connection;

namespace Audit {

inline constexpr const char16_t *kTable = u"操作日志";

// The tables whose changes are recorded, and the column that names a row.
struct Watched {
  const char16_t *table;
  const char16_t *key; // empty: the row's own key (支出 has no other)
};
const QList<Watched> &watched();

// This computer's name, as the record names the desk.
QString desk();

// From now on every change made through `c` is recorded as made by `login`
// (its display name `name` beside it) on a file; on a server the server
// records the login role itself, and this desk.
void watch(Connection &c, const QString &login, const QString &name);

// On a file: whether the changes made through `c` are being recorded, and
// a stop to it until watch() is called again (for a writer that records
// its rows itself, all at once: an import). Inside a transaction the stop
// is undone with it. Nothing on a server, whose own triggers record.
bool watching(Connection &c);
void unwatch(Connection &c);

// An event that is no row change: 登录, 登录失败, 切换操作员, 备份, 恢复, 重设密码.
void event(Connection &c, const QString &action, const QString &table = {}, const QString &key = {},
           const QString &detail = {});

struct Entry {
  QString time, who, desk, table, key, action, before, after;
  QString whoName; // the display name at the time (empty in entries of earlier versions)
};
// "xiaozhang（小张）": the login name, and the display name beside it when
// the entry has one of its own.
QString whoText(const Entry &e);

struct Filter {
  QDate from, to;  // invalid: open
  QString who;     // operator; empty: anyone
  QString table;   // empty: every table
  QString key;     // a row's key (a student's 编号); empty: any
  int limit = 10000;
};
// Newest first.
QList<Entry> read(Connection &c, const Filter &f);
// A restore brings back the school's data, not an older history of who did
// what, nor who may log in. Into the file `restored` (checked, about to
// replace the database file `current`): the record of `current` is carried
// over whole (the backup's rows it lacks stay too), and its operators and
// their switch replace the backup's when it has any. Returns false when
// `current` cannot be read (a damaged file): the backup's then stand.
// Throws EDatabaseError when `restored` cannot be written.
bool carryAcrossRestore(const QString &current, const QString &restored);

// The operators named in the record, for the window's choice.
QStringList people(Connection &c);

} // namespace Audit
