/*
 * Hangs record rules on the teacher, room and closed-day datasets of the data module. Each
 * dataset's beforePost and beforeDelete hooks are replaced by lambdas that carry a ListRule by
 * value. Before a post, the rule's column is trimmed (or read as a date) and refused if empty, or
 * if another row of the base table already holds it. When the rule has a uses function, renaming a
 * value that other records use is refused too. Deleting first requires the ArrangeLessons action,
 * then refuses a value still in use.
 */
#include "listrules.h"

#include "lessons.h"

#include "data/datamodule.h"
#include "platform/usererror.h"

namespace Teaching {

namespace {
// table is the base table searched, column the field checked, and what the word used in messages.
// uses, when set, returns the records naming a value; a null uses skips the rename and delete
// checks.
struct ListRule {
  QString table, column, what; // 教师 姓名 教师
  QStringList (*uses)(Connection &, const QString &) = nullptr;
};

// Returns the key of the first row of table whose column equals value, or an invalid QVariant when
// none matches. beforePost compares it to the current key so that the row being edited is not its
// own duplicate.
QVariant keyed(DataSet &d, const QString &table, const QString &column, const QVariant &value) {
  Connection &c = d.connection();
  Statement s(c, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(c.keyColumn(), c.baseTable(table), column));
  s.bind(1, value);
  return s.step() ? s.column(0) : QVariant();
}

// The row as it is stored, before this edit (none for a new row).
QVariant storedValue(DataSet &d, const ListRule &r) {
  // Reads the column straight from the base table by key, so the comparison sees the saved name,
  // not the edited one. A state other than Edit, or a negative key, gives an invalid QVariant,
  // which toString turns into an empty string.
  const qint64 key = static_cast<TableDataSet &>(d).currentKey();
  if (d.state() != DataSetState::Edit || key < 0)
    return {};
  Connection &c = d.connection();
  Statement s(c, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(r.column, c.baseTable(r.table), c.keyColumn()));
  s.bind(1, key);
  return s.step() ? s.column(0) : QVariant();
}

void beforePost(DataSet &d, const ListRule &r) {
  const QVariant value = d.value(r.column);
  // Dates become yyyy-MM-dd text for the empty check and the messages, while the lookup below
  // binds the date itself; other values are trimmed.
  const QString text = value.typeId() == QMetaType::QDate ? value.toDate().toString(u"yyyy-MM-dd") : value.toString().trimmed();
  if (text.isEmpty())
    throw EUserError(QStringLiteral("请填写%1%2，没有保存。").arg(r.what, r.column));
  // Only non-date values are written back, and only when trimming changed them, so the stored name
  // and the name looked up agree.
  if (value.typeId() != QMetaType::QDate && text != value.toString())
    d.setValue(r.column, text); // "王老师 " is 王老师
  const QVariant same = keyed(d, r.table, r.column, value.typeId() == QMetaType::QDate ? value : QVariant(text));
  if (same.isValid() && same.toLongLong() != static_cast<TableDataSet &>(d).currentKey())
    throw EUserError(QStringLiteral("%1名单中已有“%2”，没有保存。").arg(r.what, text));
  if (!r.uses)
    return;
  // Renaming is checked against the stored value. An empty old value, as for a new row, or an
  // unchanged name skips the uses query.
  const QString old = storedValue(d, r).toString();
  if (!old.isEmpty() && old != text)
    if (const QStringList used = r.uses(d.connection(), old); !used.isEmpty())
      throw EUserError(inUseText(r.what, old, used, QStringLiteral("不能改名")));
}

void beforeDelete(DataSet &d, const ListRule &r) {
  // The permission is checked before the uses, so a delete on any of these lists goes through
  // TDM::require even when nothing uses the value.
  TDM::require(Operators::Action::ArrangeLessons);
  if (!r.uses)
    return;
  const QString name = d.asString(r.column);
  if (const QStringList used = r.uses(d.connection(), name); !used.isEmpty())
    throw EUserError(inUseText(r.what, name, used, QStringLiteral("不能删除")));
}

void hang(TableDataSet *t, const ListRule &r) {
  // The lambdas copy r, so the rule built in keepLists outlives that call.
  t->beforePost = [r](DataSet &d) { beforePost(d, r); };
  t->beforeDelete = [r](DataSet &d) { beforeDelete(d, r); };
}
} // namespace

void keepLists(TDM &dm) {
  hang(dm.teacher_table, {QStringLiteral("教师"), QStringLiteral("姓名"), QStringLiteral("教师"), &teacherUses});
  hang(dm.room_table, {QStringLiteral("教室"), QStringLiteral("名称"), QStringLiteral("教室"), &roomUses});
  hang(dm.closedday_table, {QStringLiteral("停课日"), QStringLiteral("日期"), QStringLiteral("停课日"), nullptr});
  // Seats are a count.
  auto rooms = dm.room_table->beforePost;
  // Captures the hook that hang has just installed and calls it after the seat check. This wrap
  // has to come after hang(dm.room_table, ...), or hang would overwrite it. A null 座位数 passes;
  // only a value below zero is refused.
  dm.room_table->beforePost = [rooms](DataSet &d) {
    if (!d.value(QStringLiteral("座位数")).isNull() && d.asInteger(QStringLiteral("座位数")) < 0)
      throw EUserError(QStringLiteral("座位数不能是负数，没有保存。"));
    rooms(d);
  };
}

} // namespace Teaching
