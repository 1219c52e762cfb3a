#include "snapshot.h"

#include "connection.h"

#include <QFile>
#include <sqlite3.h>

namespace Snapshot {

void take(const QString &databasePath, const QString &target) {
  Connection source;
  source.openReadOnly(databasePath, false);
  QFile::remove(target);
  Connection copy;
  copy.create(target);
  copy.exec(QStringLiteral("PRAGMA synchronous=OFF"));
  sqlite3_backup *b = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
  if (!b)
    throw copy.error(sqlite3_errcode(copy.handle()));
  // All pages in one step: one read lock for the whole copy, so the copy is
  // one committed state however busy the other programs are.
  int rc = sqlite3_backup_step(b, -1);
  const int finish = sqlite3_backup_finish(b);
  if (rc == SQLITE_DONE)
    rc = finish;
  if (rc != SQLITE_OK && rc != SQLITE_DONE)
    throw EngineErrors::fromSqlite(rc, QString::fromUtf8(sqlite3_errstr(rc)), databasePath);
}

} // namespace Snapshot
