/*
 * Reads and writes named text values kept as rows of 系统参数; the table name used in the SQL comes
 * from the connection's baseTable.
 */
#include "settingrows.h"

#include "data/connection.h"

namespace Teaching {

namespace {
QString table(Connection &c) { return c.baseTable(QStringLiteral("系统参数")); }
} // namespace

QString setting(Connection &c, const QString &name) {
  Statement s(c, QStringLiteral("SELECT 值 FROM %1 WHERE 名称 = ?").arg(table(c)));
  s.bind(1, name);
  // A missing row and a stored empty value both come back as an empty string.
  return s.step() ? s.column(0).toString() : QString();
}

void putSetting(Connection &c, const QString &name, const QString &value) {
  Statement up(c, QStringLiteral("UPDATE %1 SET 值 = ? WHERE 名称 = ?").arg(table(c)));
  up.bind(1, value);
  up.bind(2, name);
  up.step();
  // An UPDATE that changed no row means the name has none yet, so one is inserted; later calls
  // update it.
  if (c.changes() == 0) {
    Statement in(c, QStringLiteral("INSERT INTO %1(名称, 值) VALUES(?, ?)").arg(table(c)));
    in.bind(1, name);
    in.bind(2, value);
    in.step();
  }
}

} // namespace Teaching
