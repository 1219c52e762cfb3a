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

// The column that names a row of `table` in the record (empty: the row's
// own key); `watched` says whether the record watches the table at all.
QString keyColumn(const QString &table, bool *watched = nullptr);

// A row as 导入行 keeps it since imports are kept once (a JSON array of the
// table's `columns` in their order; a column added since is missing at the
// end) as the JSON object the record holds for any change; an object (and
// anything else) as it is.
QString asObject(const QString &json, const QStringList &columns);

// The record's key of a row of 导入行 (under `alias`, e.g. "r."), as text.
// On a file the key of a row of a watched table is not written beside it:
// it is in the row itself (the key column's place in the array, or its name
// in an earlier version's object; a table keyed by its own rows, the row),
// and this expression reads it from there (the server, and rows of earlier
// versions, have it in 键). The file's index on 导入行 holds the same
// expression without an alias, so a lookup by key goes through it.
QString importRowKey(Connection &c, const QString &alias = {});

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
  // 操作员 is an operator's login; false: the computer's (or the server's)
  // own account, named while nobody was logged in.
  bool operatorLogin = true;
};
// "xiaozhang（小张）": the login name, and the display name beside it when
// the entry has one of its own; "（未登录）root" for what was done while
// nobody was logged in.
QString whoText(const Entry &e);

// How the record reads to a person. The time to the second.
QString timeText(const Entry &e);
// The action in words: 收款, 退款 and 作废 of a payment (from its values),
// 新增学员, 修改班次, 删除支出 …; an event (登录, 备份, 恢复 …) as it is.
QString actionText(const Entry &e);
// One field of a row before and after (either empty when it had none).
struct FieldChange {
  QString field, before, after;
};
// The fields of an entry: of a change only those that differ, of an insert
// or a delete those the row held (empty ones left out), of an event its
// detail's. Values as the windows show them (money in yuan, 是/否). `order`:
// the table's columns in their order; others follow.
QList<FieldChange> changes(const Entry &e, const QStringList &order = {});
// The same as lines: "字段：旧 → 新", "字段：值"; an event's detail that is
// no list of fields, as it stands.
QStringList changeLines(const Entry &e, const QStringList &order = {});

// The record of an import is one entry (操作 导入, 表名 导入行, 键 the
// batch's number) that points at the rows it wrote, kept once in 导入行;
// read() shows each of those rows as the entry of its change (新增 or 修改,
// the import's time, operator and desk), as the record of any change reads.
// Imports of earlier versions have their rows in the record itself.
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
// Attaches the file `current` to `c` (a file about to replace it) as "cur"
// and reads its `table`; false when it cannot (a damaged file, or one
// without that table).
bool attachCurrent(Connection &c, const QString &current, const QString &table);

// The operators named in the record, for the window's choice.
QStringList people(Connection &c);

} // namespace Audit
