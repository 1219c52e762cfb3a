/*
 * Stores and reads students' photos in one table keyed by 编号, whose full name comes from the
 * connection's baseTable for kTable. save and saveAll open one Transaction each and run saveOne
 * per photo; saveOne refuses an invalid photo or a 编号 absent from the students' table, then
 * inserts the row or replaces the one already there. load, has and remove each query that table by
 * 编号.
 */
#include "photostore.h"

#include "data/connection.h"
#include "data/operators.h"
#include "platform/clock.h"
#include "platform/usererror.h"

namespace Photos {

namespace {
QString table(Connection &c) { return c.baseTable(QString::fromUtf16(kTable)); }

void saveOne(Connection &c, const QString &number, const Photo &photo) {
  if (!photo.valid())
    throw EUserError(QStringLiteral("没有可存的照片。"));
  {
    // The student's existence is checked inside the same transaction as the write; the block ends
    // this statement before the insert is prepared.
    Statement s(c, QStringLiteral("SELECT 1 FROM %1 WHERE 编号=?").arg(c.baseTable(QStringLiteral("学员基本信息"))));
    s.bind(1, number);
    if (!s.step())
      throw EUserError(QStringLiteral("没有编号为“%1”的学员（可能已被别的前台删除），照片没有存入。").arg(number));
  }
  // One row a 编号 (its unique index): a second desk storing the same
  // student's photo at the same moment replaces it rather than failing.
  Statement s(c, QStringLiteral("INSERT INTO %1(编号, 照片, 宽, 高, 字节, 摘要, 来源, 时间, 经手人) "
                                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (编号) DO UPDATE SET "
                                "照片=excluded.照片, 宽=excluded.宽, 高=excluded.高, 字节=excluded.字节, "
                                "摘要=excluded.摘要, 来源=excluded.来源, 时间=excluded.时间, 经手人=excluded.经手人")
                     .arg(table(c)));
  s.bind(1, number);
  s.bind(2, photo.jpeg);
  s.bind(3, photo.size.width());
  s.bind(4, photo.size.height());
  // The byte count stored is the length of the JPEG bytes themselves.
  s.bind(5, qint64(photo.jpeg.size()));
  s.bind(6, photo.digest);
  s.bind(7, photo.source);
  // Time is stored as local clock text, e.g. "2021-03-04 05:06:07".
  s.bind(8, Clock::now().toString(u"yyyy-MM-dd hh:mm:ss"));
  s.bind(9, Operators::actingName());
  s.step();
}
} // namespace

std::optional<Stored> load(Connection &c, const QString &number) {
  Statement s(c, QStringLiteral("SELECT 照片, 宽, 高, 字节, 摘要, 来源, 时间, 经手人 FROM %1 WHERE 编号=?").arg(table(c)));
  s.bind(1, number);
  if (!s.step())
    return std::nullopt;
  Stored p;
  p.number = number;
  // Columns are read by position in the SELECT list (0 to 7); the list and these indexes must
  // change together.
  p.jpeg = s.column(0).toByteArray();
  p.size = QSize(s.column(1).toInt(), s.column(2).toInt());
  p.bytes = s.column(3).toLongLong();
  p.digest = s.column(4).toString();
  p.source = s.column(5).toString();
  p.time = s.column(6).toString();
  p.by = s.column(7).toString();
  return p;
}

bool has(Connection &c, const QString &number) {
  Statement s(c, QStringLiteral("SELECT 1 FROM %1 WHERE 编号=?").arg(table(c)));
  s.bind(1, number);
  return s.step();
}

void save(Connection &c, const QString &number, const Photo &photo) {
  Transaction tx(c);
  saveOne(c, number, photo);
  tx.commit();
}

void saveAll(Connection &c, const QList<QPair<QString, Photo>> &photos) {
  Transaction tx(c);
  // An exception from any saveOne leaves commit unreached, so the batch is not committed.
  for (const auto &[number, photo] : photos)
    saveOne(c, number, photo);
  tx.commit();
}

bool remove(Connection &c, const QString &number) {
  Transaction tx(c);
  Statement s(c, QStringLiteral("DELETE FROM %1 WHERE 编号=?").arg(table(c)));
  s.bind(1, number);
  s.step();
  // Read before commit: the rows this DELETE removed, 0 when the student had no photo.
  const bool removed = c.changes() > 0;
  tx.commit();
  return removed;
}

} // namespace Photos
