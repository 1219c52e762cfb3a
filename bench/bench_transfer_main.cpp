// tessaly_bench_transfer FILE: a school's database file moved into a
// PostgreSQL server (one of the bench's own, durable like a real one) by
// `tessaly-archive to-server`, against `psql \copy` of the same rows from
// CSV files made beforehand (not timed), each into an empty database of
// ours, followed by the same ANALYZE; run twice, interleaved, the best of
// each kept. The tool's peak memory is read for the whole file and for a
// tenth of it: flat when the two are alike.
#include "data/connection.h"
#include "data/fieldvalue.h"
#include "data/schema.h"
#include "kit/pgserver.h"
#include "timed.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

using BenchTimed::Run;
using BenchTimed::timed;

// The tables' rows as CSV, as psql \copy reads them (yes/no as t and f).
QStringList csvFiles(const QString &file, const QString &dir) {
  QStringList made;
  Connection c;
  Schema::openAndCheck(c, file);
  for (const QString &table : Schema::tableNames()) {
    QStringList cols, select;
    for (const auto &col : c.tableColumns(table)) {
      cols << Connection::quoted(col.first);
      select << (col.second == u"BOOLEAN"
                     ? QStringLiteral("CASE WHEN %1 THEN 't' ELSE 'f' END").arg(FieldValue::trueSql(Connection::quoted(col.first), false))
                     : Connection::quoted(col.first));
    }
    const QString csv = QDir(dir).filePath(table + QStringLiteral(".csv"));
    QProcess p;
    p.setStandardOutputFile(csv);
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), file,
                                        QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(select.join(u','), Connection::quoted(table))});
    p.waitForFinished(-1);
    made << QStringLiteral("\\copy tessaly.%1(%2) FROM '%3' CSV").arg(Connection::quoted(table), cols.join(u','), csv);
  }
  return made;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessaly_bench_transfer FILE\n");
    return 2;
  }
  const QString file = QString::fromLocal8Bit(argv[1]);
  const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/../tessaly-archive");
  QTemporaryDir dir;
  // A tenth of the file, for the memory: a copy whose students are cut down.
  const QString tenth = dir.filePath(QStringLiteral("tenth.mdb"));
  QFile::copy(file, tenth);
  qint64 students = 0;
  {
    Connection c;
    c.open(tenth);
    {
      Statement n(c, QStringLiteral("SELECT count(*) FROM 学员基本信息"));
      n.step();
      students = n.column(0).toLongLong();
    }
    c.exec(QStringLiteral("DELETE FROM 学员基本信息 WHERE rowid > %1").arg(students / 10));
    c.exec(QStringLiteral("VACUUM"));
  }
  const QStringList copies = csvFiles(file, dir.path());
  auto server = PgServer::makeDurable();
  Run best{1e12, 0}, anchor{1e12, 0};
  for (int i = 0; i < 2; ++i) {
    const Run r = timed(tool, {QStringLiteral("to-server"), file, server->newProgramDatabase()});
    if (r.seconds < best.seconds)
      best = r;
    const QString conninfo = server->newProgramDatabase();
    QStringList psql{QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), conninfo};
    for (const QString &copy : copies)
      psql << QStringLiteral("-c") << copy;
    psql << QStringLiteral("-c") << QStringLiteral("ANALYZE");
    const Run a = timed(QStringLiteral("psql"), psql);
    if (a.seconds < anchor.seconds)
      anchor = a;
  }
  const Run small = timed(tool, {QStringLiteral("to-server"), tenth, server->newProgramDatabase()});
  std::printf("%lld students: tessaly-archive to-server %.1f s against psql \\copy of the same rows %.1f s (%.2fx)\n",
              students, best.seconds, anchor.seconds, best.seconds / anchor.seconds);
  std::printf("peak memory of tessaly-archive: %.1f MB for the whole file, %.1f MB for a tenth of it\n", best.peakMb,
              small.peakMb);
  return 0;
}
