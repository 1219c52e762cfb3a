#include "audit.h"

#include "connection.h"
#include "operators.h"
#include "platform/clock.h"

#include "payments.h"
#include "schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSysInfo>
#include <cmath>

namespace Audit {

const QList<Watched> &watched() {
  static const QList<Watched> l{{u"学员基本信息", u"编号"}, {u"开班计划", u"班次名称"}, {u"支出", u""},
                                {u"学校列表", u"学校"},     {u"缴费记录", u"收据号"},     {u"操作员", u"登录名"},
                                {u"课程科目", u"科目"},     {u"教师", u"姓名"},           {u"教室", u"名称"},
                                {u"停课日", u"日期"},       {u"课程", u"课号"},           {u"成绩", u"编号"},
                                {u"结业规则", u"班次名称"}, {u"证书", u"证书号"},     {u"学员照片", u"编号"}};
  return l;
}

QString keyColumn(const QString &table, bool *watchedTable) {
  for (const Watched &w : watched())
    if (table == QString::fromUtf16(w.table)) {
      if (watchedTable)
        *watchedTable = true;
      return QString::fromUtf16(w.key);
    }
  if (watchedTable)
    *watchedTable = false;
  return {};
}

QString asObject(const QString &json, const QStringList &columns) {
  if (!json.startsWith(u'['))
    return json;
  const QJsonArray a = QJsonDocument::fromJson(json.toUtf8()).array();
  QJsonObject o;
  for (qsizetype i = 0; i < a.size() && i < columns.size(); ++i)
    o.insert(columns[i], a[i]);
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString importRowKey(Connection &c, const QString &alias) {
  if (c.isServer())
    return alias + QStringLiteral("键");
  const QString row = QStringLiteral("coalesce(%1修改后, %1修改前)").arg(alias);
  QStringList cases;
  for (const Watched &w : watched()) {
    const QString table = QString::fromUtf16(w.table), column = QString::fromUtf16(w.key);
    if (column.isEmpty()) {
      cases << QStringLiteral("WHEN '%1' THEN CAST(%2行 AS TEXT)").arg(table, alias);
      continue;
    }
    // The key column's place in the array: the same in every version.
    const qsizetype at = Schema::columnNames(table).indexOf(column);
    if (at < 0)
      continue;
    // A row that is no JSON (written by another program) has no key here
    // rather than failing the statement that reads or indexes it.
    cases << QStringLiteral("WHEN '%1' THEN CASE WHEN json_valid(%2) THEN CAST(coalesce(json_extract(%2, '$[%3]'), "
                            "json_extract(%2, '$.\"%4\"')) AS TEXT) END")
                 .arg(table, row)
                 .arg(at)
                 .arg(column);
  }
  return QStringLiteral("coalesce(%1键, CASE %1表名 %2 END)").arg(alias, cases.join(u' '));
}

QString desk() {
  const QString host = QSysInfo::machineHostName();
  return host.isEmpty() ? QStringLiteral("localhost") : host;
}

namespace {
// Never in the record: the password, and the bookkeeping of wrong ones.
bool secret(const QString &column) {
  return column == u"密码" || column == u"连续失败" || column == u"最后失败";
}

QString literal(const QString &text) { return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\''; }

// The file's record of one table's changes, as triggers of this connection
// alone (TEMP): what other programs do to the file is theirs to answer for.
void watchFileTable(Connection &c, const Watched &w, int index, const QString &login, const QString &name) {
  const QString table = QString::fromUtf16(w.table);
  QStringList columns;
  for (const auto &col : c.tableColumns(table))
    if (!secret(col.first) && col.second != u"BLOB") // a photo's bytes: its size and 摘要 stand for them
      columns << col.first;
  auto json = [&](const char *row) {
    QStringList parts;
    for (const QString &col : columns)
      parts << literal(col) << QStringLiteral("%1.%2").arg(QLatin1String(row), Connection::quoted(col));
    return QStringLiteral("json_object(%1)").arg(parts.join(u", "));
  };
  QStringList differs;
  for (const QString &col : columns)
    differs << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(Connection::quoted(col));
  const QString key = QString::fromUtf16(w.key).isEmpty() ? QStringLiteral("rowid") : Connection::quoted(QString::fromUtf16(w.key));
  // One pass of arg(): a name holding "%5" stays text.
  auto insert = [&](const QString &keyOf, const QString &action, const QString &before, const QString &after) {
    return QStringLiteral("INSERT INTO 操作日志(时间, 操作员, 操作员姓名, 电脑, 表名, 键, 操作, 修改前, 修改后) VALUES("
                          "strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), %1, %2, %3, %4, %5, %6, %7, %8);")
        .arg(literal(login), literal(name), literal(desk()), literal(table), keyOf, literal(action), before, after);
  };
  const QString trigger = QStringLiteral("tessaly_audit_%1_").arg(index);
  for (const char *op : {"ins", "upd", "del"})
    c.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1%2").arg(trigger, QLatin1String(op)));
  c.exec(QStringLiteral("CREATE TEMP TRIGGER %1ins AFTER INSERT ON main.%2 BEGIN %3 END")
             .arg(trigger, Connection::quoted(table),
                  insert(u"CAST(NEW."_qs + key + u" AS TEXT)"_qs, QStringLiteral("新增"), QStringLiteral("NULL"), json("NEW"))));
  c.exec(QStringLiteral("CREATE TEMP TRIGGER %1upd AFTER UPDATE ON main.%2 WHEN %3 BEGIN %4 END")
             .arg(trigger, Connection::quoted(table), differs.join(u" OR "),
                  insert(u"CAST(NEW."_qs + key + u" AS TEXT)"_qs, QStringLiteral("修改"), json("OLD"), json("NEW"))));
  c.exec(QStringLiteral("CREATE TEMP TRIGGER %1del AFTER DELETE ON main.%2 BEGIN %3 END")
             .arg(trigger, Connection::quoted(table),
                  insert(u"CAST(OLD."_qs + key + u" AS TEXT)"_qs, QStringLiteral("删除"), json("OLD"), QStringLiteral("NULL"))));
}
} // namespace

namespace {
// A roll is marked as the lesson goes: only a mark made or changed after
// the lesson's day is a change to record (key: the lesson's number and the
// student's 编号).
void watchFileMarks(Connection &c, const QString &login, const QString &name) {
  const QString json = QStringLiteral("json_object('课号', %1.课号, '编号', %1.编号, '状态', %1.状态, '备注', %1.备注)");
  const QString late = QStringLiteral("(SELECT 日期 FROM main.课程 WHERE 课号 = NEW.课号) < date('now', 'localtime')");
  auto insert = [&](const QString &action, const QString &before) {
    return QStringLiteral("INSERT INTO 操作日志(时间, 操作员, 操作员姓名, 电脑, 表名, 键, 操作, 修改前, 修改后) VALUES("
                          "strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), %1, %2, %3, '考勤', "
                          "NEW.课号 || '/' || NEW.编号, %4, %5, %6);")
        .arg(literal(login), literal(name), literal(desk()), literal(action), before, json.arg(u"NEW"_qs));
  };
  for (const char *op : {"ins", "upd"})
    c.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.tessaly_audit_marks_%1").arg(QLatin1String(op)));
  c.exec(QStringLiteral("CREATE TEMP TRIGGER tessaly_audit_marks_ins AFTER INSERT ON main.考勤 WHEN %1 BEGIN %2 END")
             .arg(late, insert(QStringLiteral("新增"), QStringLiteral("NULL"))));
  c.exec(QStringLiteral("CREATE TEMP TRIGGER tessaly_audit_marks_upd AFTER UPDATE ON main.考勤 WHEN %1 AND "
                        "(OLD.状态 IS NOT NEW.状态 OR OLD.备注 IS NOT NEW.备注) BEGIN %2 END")
             .arg(late, insert(QStringLiteral("修改"), json.arg(u"OLD"_qs))));
}

void dropFileMarks(Connection &c) {
  for (const char *op : {"ins", "upd"})
    c.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.tessaly_audit_marks_%1").arg(QLatin1String(op)));
}
} // namespace

void watch(Connection &c, const QString &login, const QString &name) {
  if (c.isServer()) {
    // The server records the login role itself; the desk is this computer.
    Statement s(c, QStringLiteral("SELECT set_config('tessaly.desk', ?, false)"));
    s.bind(1, desk());
    s.step();
    return;
  }
  for (int i = 0; i < watched().size(); ++i)
    watchFileTable(c, watched()[i], i, login, name);
  watchFileMarks(c, login, name);
}

bool watching(Connection &c) {
  if (c.isServer())
    return false;
  Statement s(c, QStringLiteral("SELECT count(*) FROM sqlite_temp_master WHERE type='trigger' AND name LIKE 'tessaly\\_audit\\_%' ESCAPE '\\'"));
  s.step();
  return s.column(0).toLongLong() > 0;
}

void unwatch(Connection &c) {
  if (c.isServer())
    return;
  for (int i = 0; i < watched().size(); ++i)
    for (const char *op : {"ins", "upd", "del"})
      c.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.tessaly_audit_%1_%2").arg(i).arg(QLatin1String(op)));
  dropFileMarks(c);
}

void event(Connection &c, const QString &action, const QString &table, const QString &key, const QString &detail) {
  const QVariant after = detail.isEmpty() ? QVariant() : QVariant(detail);
  if (c.isServer()) {
    // The server's own function stamps the login role, its clock and the
    // desk: nobody writes the record in someone else's name.
    Statement s(c, QStringLiteral("SELECT tessaly.record_event(?, ?, ?, ?)"));
    s.bind(1, action);
    s.bind(2, table);
    s.bind(3, key);
    s.bind(4, after);
    s.step();
    return;
  }
  Statement s(c, QStringLiteral("INSERT INTO %1(时间, 操作员, 操作员姓名, 电脑, 表名, 键, 操作, 修改后) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
                     .arg(c.baseTable(QString::fromUtf16(kTable))));
  s.bind(1, Clock::now().toString(u"yyyy-MM-dd hh:mm:ss.zzz"));
  s.bind(2, Operators::actingLogin());
  s.bind(3, Operators::actingName());
  s.bind(4, desk());
  s.bind(5, table);
  s.bind(6, key);
  s.bind(7, action);
  s.bind(8, after);
  s.step();
}

QString whoText(const Entry &e) {
  if (!e.operatorLogin)
    return e.who.isEmpty() ? QStringLiteral("（未登录）") : QStringLiteral("（未登录）") + e.who;
  if (e.whoName.isEmpty() || e.whoName == e.who)
    return e.who;
  return QStringLiteral("%1（%2）").arg(e.who, e.whoName);
}

QString timeText(const Entry &e) { return e.time.left(19); }

namespace {
QJsonObject object(const QString &json) {
  if (json.isEmpty())
    return {};
  return QJsonDocument::fromJson(json.toUtf8()).object();
}

bool truthy(const QJsonValue &v) {
  if (v.isBool())
    return v.toBool();
  if (v.isDouble())
    return v.toDouble() != 0;
  const QString t = v.toString().trimmed();
  return t.compare(u"true", Qt::CaseInsensitive) == 0 || t == u"1";
}

// The columns that hold a yes or no, and those that hold money in yuan.
bool yesNo(const QString &field) { return field == u"作废" || field == u"是否自备资料" || field == u"停用"; }
bool yuan(const QString &field) { return field == u"培训费" || field == u"资料费" || field == u"金额"; }

QString shown(const QString &field, const QJsonValue &v) {
  if (v.isNull() || v.isUndefined())
    return {};
  if (yesNo(field))
    return truthy(v) ? QStringLiteral("是") : QStringLiteral("否");
  if (field == u"金额分" && v.isDouble())
    return Money::figure(qint64(v.toDouble()));
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (yuan(field))
      return Money::figure(qRound64(d * 100));
    return d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
  }
  if (v.isBool())
    return v.toBool() ? QStringLiteral("是") : QStringLiteral("否");
  return v.toString();
}

// The name a field goes by on screen (the payments keep money in fen).
QString fieldName(const QString &field) { return field == u"金额分" ? QStringLiteral("金额") : field; }

// A row's own key of the engine: nothing a person entered.
bool hidden(const QString &field) { return field == u"rowid" || field == u"tessaly_key"; }
} // namespace

QString actionText(const Entry &e) {
  const QString t = e.table;
  const bool insert = e.action == u"新增", update = e.action == u"修改", remove = e.action == u"删除";
  if (!insert && !update && !remove)
    return e.action == u"学校信息" ? QStringLiteral("修改学校信息") : e.action;
  if (t == u"缴费记录") {
    const QJsonObject before = object(e.before), after = object(e.after);
    if (insert)
      return after.value(u"金额分").toDouble() < 0 ? QStringLiteral("退款") : QStringLiteral("收款");
    if (update && !truthy(before.value(u"作废")) && truthy(after.value(u"作废")))
      return QStringLiteral("作废");
    return e.action + QStringLiteral("缴费记录");
  }
  static const QList<std::pair<const char16_t *, const char16_t *>> nouns{
      {u"学员基本信息", u"学员"}, {u"开班计划", u"班次"}, {u"支出", u"支出"}, {u"学校列表", u"学校"}, {u"操作员", u"操作员"}};
  for (const auto &[table, noun] : nouns)
    if (t == table)
      return e.action + QString::fromUtf16(noun);
  return e.action + t;
}

QList<FieldChange> changes(const Entry &e, const QStringList &order) {
  const QJsonObject before = object(e.before), after = object(e.after);
  QStringList fields;
  for (const QString &f : order)
    if (before.contains(f) || after.contains(f))
      fields << f;
  for (const QJsonObject &o : {before, after})
    for (auto it = o.begin(); it != o.end(); ++it)
      if (!fields.contains(it.key()))
        fields << it.key();
  const bool update = !e.before.isEmpty() && !e.after.isEmpty() && !before.isEmpty() && !after.isEmpty();
  QList<FieldChange> l;
  for (const QString &f : fields) {
    if (hidden(f))
      continue;
    const QString was = shown(f, before.value(f)), now = shown(f, after.value(f));
    if (update ? was == now : was.isEmpty() && now.isEmpty())
      continue;
    l << FieldChange{fieldName(f), was, now};
  }
  return l;
}

QStringList changeLines(const Entry &e, const QStringList &order) {
  const QList<FieldChange> fields = changes(e, order);
  const bool update = !object(e.before).isEmpty() && !object(e.after).isEmpty();
  QStringList lines;
  for (const FieldChange &c : fields) {
    if (update)
      lines << QStringLiteral("%1：%2 → %3")
                   .arg(c.field, c.before.isEmpty() ? QStringLiteral("（空）") : c.before,
                        c.after.isEmpty() ? QStringLiteral("（空）") : c.after);
    else
      lines << QStringLiteral("%1：%2").arg(c.field, c.after.isEmpty() ? c.before : c.after);
  }
  // An event's detail that is no list of fields (an archive's path).
  if (fields.isEmpty())
    for (const QString &text : {e.before, e.after})
      if (!text.isEmpty() && object(text).isEmpty())
        lines << text;
  return lines;
}

QList<Entry> read(Connection &c, const Filter &f) {
  QStringList where;
  QVariantList args;
  if (f.from.isValid()) {
    where << QStringLiteral("时间>=?");
    args << f.from.toString(u"yyyy-MM-dd");
  }
  if (f.to.isValid()) {
    where << QStringLiteral("时间<?");
    args << f.to.addDays(1).toString(u"yyyy-MM-dd");
  }
  if (!f.who.isEmpty()) {
    where << QStringLiteral("操作员=?");
    args << f.who;
  }
  const QString log = c.baseTable(QString::fromUtf16(kTable));
  const QString columns = QStringLiteral("时间, 操作员, 电脑, 表名, 键, 操作, 修改前, 修改后, 操作员姓名");
  // Each part reads by the index on (表名, 键, 时间).
  auto part = [&](const QString &condition, const QVariantList &own, QVariantList &bound) {
    QStringList all = where;
    if (!condition.isEmpty())
      all << condition;
    bound << args << own;
    return QStringLiteral("SELECT %1, %4 AS seq FROM %2 %3")
        .arg(columns, log, all.isEmpty() ? QString() : QStringLiteral("WHERE ") + all.join(u" AND "), c.keyColumn());
  };
  // The rows of an import, kept once in 导入行, as entries of the import's
  // time, operator and desk: by a row's key through its index (on the file
  // each batch's in turn), otherwise from the imports' entries (by time) to
  // their rows (by batch).
  const QString rows = c.baseTable(QStringLiteral("导入行"));
  const QString rowKey = importRowKey(c, QStringLiteral("r."));
  auto importPart = [&](const QString &table, const QString &key, QVariantList &bound) {
    QStringList all;
    for (const QString &w : where)
      all << QStringLiteral("e.") + w;
    all << QStringLiteral("e.表名='导入行' AND e.操作='导入'");
    bound << args;
    if (!table.isEmpty()) {
      all << QStringLiteral("r.表名=?");
      bound << table;
    }
    if (!key.isEmpty()) {
      if (!c.isServer())
        all << QStringLiteral("r.批次号 IN (SELECT 批次号 FROM %1)").arg(c.baseTable(QStringLiteral("导入批次")));
      all << rowKey + QStringLiteral("=?");
      bound << key;
    }
    const QString rowColumns = QStringLiteral("e.时间, e.操作员, e.电脑, r.表名, %2, CASE WHEN r.修改前 IS NULL THEN '新增' ELSE '修改' END, "
                                              "r.修改前, r.修改后, e.操作员姓名, e.%1 AS seq").arg(c.keyColumn(), rowKey);
    const QString join = key.isEmpty()
                             ? QStringLiteral("%1 e %2 %3 r ON r.批次号 = CAST(e.键 AS INTEGER)")
                                   .arg(log, c.isServer() ? QStringLiteral("JOIN") : QStringLiteral("CROSS JOIN"), rows)
                             : QStringLiteral("%1 r JOIN %2 e ON e.键 = CAST(r.批次号 AS TEXT)").arg(rows, log);
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(rowColumns, join, all.join(u" AND "));
  };
  QVariantList bound;
  QString sql;
  if (!f.key.isEmpty() && (f.table.isEmpty() || f.table == u"学员基本信息")) {
    // A student's history: their row and photo, and their payments by receipt number.
    // (One part after the other: each binds its values in turn.)
    sql = part(QStringLiteral("表名 IN ('学员基本信息', '学员照片') AND 键=?"), {f.key}, bound) + QStringLiteral(" UNION ALL ");
    sql += part(QStringLiteral("表名='缴费记录' AND 键 IN (SELECT 收据号 FROM %1 WHERE 编号=?)").arg(c.baseTable(QStringLiteral("缴费记录"))),
                {f.key}, bound);
    sql += QStringLiteral(" UNION ALL ") + importPart(QStringLiteral("学员基本信息"), f.key, bound);
  } else {
    QStringList own;
    QVariantList ownArgs;
    if (!f.table.isEmpty()) {
      own << QStringLiteral("表名=?");
      ownArgs << f.table;
    }
    if (!f.key.isEmpty()) {
      own << QStringLiteral("键=?");
      ownArgs << f.key;
    }
    sql = part(own.join(u" AND "), ownArgs, bound);
    sql += QStringLiteral(" UNION ALL ") + importPart(f.table, f.key, bound);
  }
  // Entries of one moment newest first too (an import's rows with their entry).
  Statement s(c, QStringLiteral("SELECT %1 FROM (%2) AS entries ORDER BY 时间 DESC, seq DESC LIMIT %3").arg(columns, sql).arg(f.limit));
  for (int i = 0; i < bound.size(); ++i)
    s.bind(i + 1, bound[i]);
  QList<Entry> l;
  while (s.step())
    l << Entry{s.column(0).toString(), s.column(1).toString(), s.column(2).toString(), s.column(3).toString(),
               s.column(4).toString(), s.column(5).toString(), s.column(6).toString(), s.column(7).toString(),
               s.column(8).toString()};
  // Who was logged in: an operator's login; anyone else is the account the
  // program ran under while nobody was.
  QSet<QString> logins;
  Statement ops(c, QStringLiteral("SELECT 登录名 FROM %1").arg(c.baseTable(QStringLiteral("操作员"))));
  while (ops.step())
    logins.insert(ops.column(0).toString());
  QHash<QString, QStringList> tableColumns;
  for (Entry &e : l) {
    e.operatorLogin = logins.contains(e.who);
    // An import's own entry reads as it always did: the batch's number.
    if (e.action == u"导入" && e.table == u"导入行")
      e.table = QStringLiteral("导入批次");
    // A row kept once by an import (or taken back by its undo) reads as
    // every change does.
    if (e.before.startsWith(u'[') || e.after.startsWith(u'[')) {
      auto it = tableColumns.find(e.table);
      if (it == tableColumns.end()) {
        QStringList names;
        for (const auto &col : c.tableColumns(e.table))
          names << col.first;
        it = tableColumns.insert(e.table, names);
      }
      e.before = asObject(e.before, *it);
      e.after = asObject(e.after, *it);
    }
  }
  return l;
}

bool attachCurrent(Connection &c, const QString &current, const QString &table) {
  try {
    Statement attach(c, QStringLiteral("ATTACH DATABASE ? AS cur"));
    attach.bind(1, current);
    attach.step();
    Statement probe(c, QStringLiteral("SELECT count(*) FROM cur.%1").arg(Connection::quoted(table)));
    probe.step();
  } catch (const EDatabaseError &) {
    return false;
  }
  return true;
}

bool carryAcrossRestore(const QString &current, const QString &restored) {
  Connection c;
  c.open(restored);
  if (!attachCurrent(c, current, QString::fromUtf16(kTable)))
    return false; // the file being replaced cannot be read: what the backup holds stands
  QStringList columns;
  for (const auto &col : c.tableColumns(QString::fromUtf16(kTable)))
    columns << Connection::quoted(col.first);
  const QString cols = columns.join(u", ");
  Transaction tx(c);
  // The record only ever grows: the backup's is mostly the start of the
  // current one, and then only the newer rows are added. Otherwise (another
  // database's backup) every current row the backup lacks is added.
  qint64 last = -1;
  {
    Statement s(c, QStringLiteral("SELECT max(rowid) FROM main.操作日志"));
    if (s.step() && !s.column(0).isNull())
      last = s.column(0).toLongLong();
  }
  bool prefix = last < 0;
  if (!prefix) {
    Statement same(c, QStringLiteral("SELECT count(*) FROM (SELECT %1 FROM main.操作日志 WHERE rowid=? "
                                     "INTERSECT SELECT %1 FROM cur.操作日志 WHERE rowid=?)").arg(cols));
    same.bind(1, last);
    same.bind(2, last);
    same.step();
    prefix = same.column(0).toLongLong() == 1;
  }
  if (prefix) {
    Statement add(c, QStringLiteral("INSERT INTO main.操作日志(%1) SELECT %1 FROM cur.操作日志 WHERE rowid>? ORDER BY rowid").arg(cols));
    add.bind(1, last);
    add.step();
  } else {
    c.exec(QStringLiteral("INSERT INTO main.操作日志(%1) SELECT %1 FROM (SELECT %1 FROM cur.操作日志 "
                          "EXCEPT SELECT %1 FROM main.操作日志) ORDER BY 时间").arg(cols));
  }
  // The imports are carried with the record, which points at the rows they
  // kept: the batches and their rows as the current file has them.
  for (const QString &table : {QStringLiteral("导入批次"), QStringLiteral("导入行")}) {
    QStringList mine;
    for (const auto &col : c.tableColumns(table))
      mine << col.first;
    Statement has(c, QStringLiteral("SELECT name FROM pragma_table_info(?, 'cur')"));
    has.bind(1, table);
    QStringList common;
    while (has.step())
      if (mine.contains(has.column(0).toString()))
        common << Connection::quoted(has.column(0).toString());
    if (common.isEmpty())
      continue; // a file from before imports: what the backup holds stands
    const QString cols = common.join(u", ");
    Statement differ(c, QStringLiteral("SELECT EXISTS (SELECT %2 FROM main.%1 EXCEPT SELECT %2 FROM cur.%1) "
                                       "OR EXISTS (SELECT %2 FROM cur.%1 EXCEPT SELECT %2 FROM main.%1)")
                            .arg(Connection::quoted(table), cols));
    differ.step();
    if (!differ.column(0).toBool())
      continue; // the same already: the restored file stays as the backup holds it
    c.exec(QStringLiteral("DELETE FROM main.%1").arg(Connection::quoted(table)));
    c.exec(QStringLiteral("INSERT INTO main.%1(%2) SELECT %2 FROM cur.%1 ORDER BY rowid").arg(Connection::quoted(table), common.join(u", ")));
  }
  // Who may log in is today's: a restore never brings back a disabled
  // person or an old password. The other settings are the school's data.
  qint64 operators = 0;
  {
    Statement s(c, QStringLiteral("SELECT count(*) FROM cur.操作员"));
    s.step();
    operators = s.column(0).toLongLong();
  }
  if (operators > 0) {
    const std::pair<const char *, const char *> kept[] = {{"操作员", "1=1"}, {"系统参数", "名称='启用操作员'"}};
    for (const auto &[table, rows] : kept) {
      QStringList names;
      for (const auto &col : c.tableColumns(QString::fromUtf8(table)))
        names << Connection::quoted(col.first);
      c.exec(QStringLiteral("DELETE FROM main.%1 WHERE %2").arg(QString::fromUtf8(table), QString::fromUtf8(rows)));
      c.exec(QStringLiteral("INSERT INTO main.%1(%2) SELECT %2 FROM cur.%1 WHERE %3 ORDER BY rowid")
                 .arg(QString::fromUtf8(table), names.join(u", "), QString::fromUtf8(rows)));
    }
  }
  tx.commit();
  return true;
}

QStringList people(Connection &c) {
  Statement s(c, QStringLiteral("SELECT DISTINCT 操作员 FROM %1 ORDER BY 1").arg(c.baseTable(QString::fromUtf16(kTable))));
  QStringList l;
  while (s.step())
    if (!s.column(0).toString().isEmpty())
      l << s.column(0).toString();
  return l;
}

} // namespace Audit
