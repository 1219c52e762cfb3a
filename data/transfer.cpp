#include "transfer.h"

#include "audit.h"
#include "connection.h"
#include "marksummary.h"
#include "schema.h"

#include <QFile>

namespace Transfer {

namespace {

// One consistent read of the source: a read transaction (the file's shared
// lock, a server's repeatable-read snapshot) for the whole copy.
void beginReading(Connection &c) {
  c.exec(c.isServer() ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY") : QStringLiteral("BEGIN"));
}

[[noreturn]] void cancelled() {
  throw EDatabaseError(QStringLiteral("复制已取消，目标数据库没有改动。"), ErrorKind::Interrupted);
}

// What is read of a column: the column itself, but no password hash goes
// to a server (the server keeps the operators' passwords as its own), and
// an import's row goes with the record's key of it, which a file reads
// from the row itself and a server keeps beside it.
QString sourceColumn(Connection &from, const QString &table, const QString &quotedColumn, bool toServer) {
  if (toServer && table == u"操作员" && quotedColumn == Connection::quoted(QStringLiteral("密码")))
    return QStringLiteral("NULL");
  if (toServer && table == u"导入行" && quotedColumn == Connection::quoted(QStringLiteral("键")))
    return Audit::importRowKey(from);
  return quotedColumn;
}

// A file's rows into a server through the copy protocol: one read of the
// file in table order, streamed, a megabyte at a time, in constant memory.
qint64 copyIntoServer(Connection &file, Connection &server, const QString &table, const QStringList &common,
                      const QString &filter, qint64 done, const Progress &progress) {
  QList<QPair<QString, QString>> columns;
  for (const auto &c : server.tableColumns(table))
    if (common.contains(Connection::quoted(c.first)))
      columns << c;
  QStringList names;
  for (const auto &c : columns)
    names << sourceColumn(file, table, Connection::quoted(c.first), true);
  Statement read(file, QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4")
                           .arg(names.join(u','), file.baseTable(table), filter, file.keyColumn()));
  qint64 copied = 0;
  return server.copyIn(table, columns, [&](QVariantList &values) {
    if (!read.step())
      return false;
    for (int c = 0; c < columns.size(); ++c)
      values << read.column(c);
    if ((++copied & 1023) == 0 && progress && !progress(done + copied))
      cancelled();
    return true;
  });
}

// Rows of `table` in table order, a piece at a time (a server never sends
// a million rows at once).
qint64 copyTable(Connection &from, Connection &to, const QString &table, const QString &filter, qint64 done,
                 const Progress &progress) {
  QStringList cols;
  for (const auto &c : from.tableColumns(table))
    cols << Connection::quoted(c.first);
  const QStringList want = [&] {
    QStringList l;
    for (const auto &c : to.tableColumns(table))
      l << Connection::quoted(c.first);
    return l;
  }();
  // The columns both have (a file may carry others of its own).
  QStringList common;
  for (const QString &c : cols)
    if (want.contains(c))
      common << c;
  if (to.isServer() && !from.isServer())
    return copyIntoServer(from, to, table, common, filter, done, progress);
  // Rows of photos (tens of KB each) go a few dozen at a time.
  const auto columns = from.tableColumns(table);
  const bool pictures = std::any_of(columns.begin(), columns.end(), [](const auto &c) { return c.second == u"BLOB"; });
  const int batch = pictures ? 32 : std::max(1, 8000 / int(std::max<qsizetype>(common.size(), 1)));
  const QString row = u'(' + QStringList(common.size(), QStringLiteral("?")).join(u',') + u')';
  QStringList reading;
  for (const QString &c : common)
    reading << sourceColumn(from, table, c, to.isServer());
  Statement read(from, QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1>? AND %4 ORDER BY %1 LIMIT %5")
                           .arg(from.keyColumn(), reading.join(u','), from.baseTable(table), filter)
                           .arg(batch));
  qint64 last = std::numeric_limits<qint64>::min(), copied = 0;
  for (;;) {
    QList<QVariantList> rows;
    read.reset();
    read.bind(1, last);
    while (read.step()) {
      last = read.column(0).toLongLong();
      QVariantList values;
      for (int c = 0; c < common.size(); ++c)
        values << read.column(c + 1);
      rows << values;
    }
    if (rows.isEmpty())
      break;
    QStringList marks;
    for (int i = 0; i < rows.size(); ++i)
      marks << row;
    Statement write(to, QStringLiteral("INSERT INTO %1(%2) VALUES %3").arg(to.baseTable(table), common.join(u','),
                                                                        marks.join(u',')));
    int k = 0;
    for (const QVariantList &values : rows)
      for (const QVariant &v : values)
        write.bind(++k, v);
    write.step();
    copied += rows.size();
    if (progress && !progress(done + copied))
      cancelled();
    if (rows.size() < batch)
      break;
  }
  return copied;
}
} // namespace

qint64 copyAll(Connection &from, Connection &to, const Progress &progress, const QList<Keep> &keep) {
  beginReading(from);
  qint64 copied = 0;
  try {
    Transaction tx(to);
    // A server does not record a whole copy row by row (its owner's copy:
    // the server honours this for the owner alone); the copy is one event.
    if (to.isServer())
      to.exec(QStringLiteral("SELECT set_config('tessaly.bulk', 'on', true)"));
    else
      MarkSummary::suspend(to);
    // Payments go first: a student who has payments cannot be deleted.
    // Each table's rows that move: all, or those `keep` leaves out.
    QList<QPair<QString, QString>> tables;
    for (const QString &t : Schema::tableNames()) {
      QString filter = QStringLiteral("1=1");
      for (const Keep &k : keep)
        if (k.table == t)
          filter = k.where.isEmpty() ? QString() : QStringLiteral("NOT (%1)").arg(k.where);
      if (!filter.isEmpty())
        tables << qMakePair(t, filter);
    }
    for (auto t = tables.crbegin(); t != tables.crend(); ++t) {
      // Payments and marks are never deleted on a server, only replaced
      // whole by a restore, through the server's function that allows just that.
      if (to.isServer() && (t->first == u"缴费记录" || t->first == u"考勤") && t->second == u"1=1")
        to.exec(QStringLiteral("SELECT tessaly.restore_clear('%1')").arg(t->first));
      else
        to.exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(to.baseTable(t->first), t->second));
    }
    for (const auto &[table, filter] : tables)
      copied += copyTable(from, to, table, filter, copied, progress);
    if (!to.isServer())
      MarkSummary::rebuild(to);
    tx.commit();
  } catch (...) {
    try {
      from.exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
    throw;
  }
  from.exec(QStringLiteral("COMMIT"));
  return copied;
}

qint64 serverToFile(Connection &server, const QString &path, const Progress &progress) {
  QFile::remove(path);
  Schema::createDatabase(path);
  Connection file;
  try {
    Schema::openAndCheck(file, path);
    return copyAll(server, file, progress);
  } catch (...) {
    file.close();
    QFile::remove(path);
    throw;
  }
}

qint64 fileToServer(const QString &path, Connection &server, bool onlyIfEmpty, const Progress &progress,
                    const QList<Keep> &keep) {
  Connection file;
  Schema::openAndCheck(file, path);
  if (onlyIfEmpty) {
    for (const char16_t *t : {u"学员基本信息", u"开班计划", u"支出", u"学校列表"}) {
      Statement s(server, QStringLiteral("SELECT count(*) FROM %1").arg(server.baseTable(QString::fromUtf16(t))));
      s.step();
      if (s.column(0).toLongLong() > 0)
        throw EDatabaseError(QStringLiteral("%1上的数据库已经有数据（表“%2”不是空的），没有复制。只有空的数据库才能接收文件中的数据。")
                                 .arg(server.describe(), QString::fromUtf16(t)));
    }
  }
  const qint64 copied = copyAll(file, server, progress, keep);
  // Statistics at once: until autovacuum comes by the planner would take
  // the freshly filled tables for empty.
  // Only the owner may analyse (an administrator restoring leaves it to
  // autovacuum).
  Statement owns(server, QStringLiteral("SELECT pg_has_role(session_user, (SELECT nspowner FROM pg_namespace "
                                        "WHERE nspname = 'tessaly'), 'USAGE')"));
  if (owns.step() && owns.column(0).toBool()) {
    QStringList tables;
    for (const QString &table : Schema::tableNames())
      tables << server.baseTable(table);
    server.exec(QStringLiteral("ANALYZE ") + tables.join(u','));
  }
  return copied;
}

} // namespace Transfer
