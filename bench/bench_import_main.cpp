// tessaly_bench_import [STUDENTS | FILE.mdb]: moving in from the old program
// as a school does it, beside the anchor a skilled engineer would reach for
// first. The old file is made by the tests' Jet writer (100,000 students by
// default, with their classes, expenses, schools and lists) and read back by
// mdb-export once before anything is timed; or an existing file is given.
//
//   import into the file: the preview (the file read through once and set
//       against the database, its students kept) and the write (those rows,
//       one transaction, every row kept once in 导入行, where the record's
//       one entry of the import points), into a new database file, in a
//       process of its own;
//   import into a server: the same into a PostgreSQL server of the bench's
//       own that writes to disk as a real one does (fsync on), where the
//       server's own trigger keeps every row in 导入行;
//   tessaly-import: the shell command end to end, into a new file;
//   anchor: mdb-export of the students piped into the sqlite3 shell's
//       .import of the same table into a new database; and the same into a
//       table with the six indexes the program keeps on its students, the
//       anchor the import is held to (time and the file's size, each ≤ 2×);
//   server anchor: psql \copy of the same students (as the server stores
//       them) into the students' table of a new program database, with its
//       indexes and its trigger (which records each row), held to ≤ 2×.
// `tessaly_bench_import --make FILE STUDENTS` only writes such a file.
// Three rounds, interleaved, the best of each kept; the peak memory
// (resident) of the desk's process and of the reading process.
#include "data/audit.h"
#include "data/connection.h"
#include "data/operators.h"
#include "data/schema.h"
#include "importers/mdb/oldfile.h"
#include "importers/common/childprocess.h"
#include "importers/core/oldimport.h"
#include "kit/oldschool.h"
#include "kit/pgserver.h"
#include "memory.h"
#include "shell.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Run {
  double preview = 0, write = 0, seconds = 1e9;
  double sizeMb = 0; // the database file after it
  double peakMb = 0, readerPeakMb = 0;
  qint64 students = 0;
  double deskCpu = 0, readerCpu = 0, serverCpu = 0; // processor seconds
};

// The desk's side in a process of its own: `target` a new file (made here)
// or a server's connection string.
int importInto(const QString &target, const QString &file, bool server) {
  QElapsedTimer t;
  t.start();
  Connection c;
  if (server) {
    Schema::openServerAndCheck(c, target);
  } else {
    Schema::createDatabase(target);
    Schema::openAndCheck(c, target);
  }
  Audit::watch(c, Operators::actingLogin(), Operators::actingName());
  const OldImport::Preview p = OldImport::preview(c, file);
  const double preview = t.elapsed() / 1000.0;
  if (!p.ok) {
    std::fprintf(stderr, "%s\n", qPrintable(p.sentence));
    return 1;
  }
  const OldImport::Result r = OldImport::write(c, p, {});
  const double total = t.elapsed() / 1000.0;
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  // Processor time, which the machine's other work changes less than the
  // clock's: this process, the reading processes, and a server's backend.
  auto seconds = [](const timeval &a, const timeval &b) { return a.tv_sec + b.tv_sec + (a.tv_usec + b.tv_usec) / 1e6; };
  double backend = 0;
  if (server) {
    Statement s(c, QStringLiteral("SELECT pg_backend_pid()"));
    s.step();
    QFile stat(QStringLiteral("/proc/%1/stat").arg(s.column(0).toLongLong()));
    if (stat.open(QIODevice::ReadOnly)) {
      const QList<QByteArray> f = stat.readAll().split(')').value(1).trimmed().split(' ');
      backend = (f.value(11).toDouble() + f.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK)); // utime, stime
    }
  }
  std::printf("@@ %.3f %.3f %.3f %.1f %.1f %lld %.2f %.2f %.2f\n", preview, total - preview, total, BenchMemory::peakMb(),
              children.ru_maxrss / 1024.0, r.counts.value(QStringLiteral("学员基本信息")).added,
              seconds(self.ru_utime, self.ru_stime), seconds(children.ru_utime, children.ru_stime), backend);
  return 0;
}

Run runImport(const QString &self, const QString &target, const QString &file, bool server) {
  QStringList args{QStringLiteral("--import"), target, file};
  if (server)
    args << QStringLiteral("--server");
  const QList<QByteArray> f = BenchShell::childFields(self, args);
  Run r;
  if (f.isEmpty())
    return r;
  r.preview = f.value(0).toDouble();
  r.write = f.value(1).toDouble();
  r.seconds = f.value(2).toDouble();
  r.peakMb = f.value(3).toDouble();
  r.readerPeakMb = f.value(4).toDouble();
  r.students = f.value(5).toLongLong();
  r.deskCpu = f.value(6).toDouble();
  r.readerCpu = f.value(7).toDouble();
  r.serverCpu = f.value(8).toDouble();
  return r;
}

using BenchShell::keepBest;

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.value(0) == u"--import")
    return importInto(args.value(1), args.value(2), args.contains(u"--server"_qs));
  if (args.value(0) == u"--make") { // --make FILE STUDENTS: an old file to keep
    OldSchool::write(args.value(1), OldSchool::school(args.value(2).toInt()));
    return 0;
  }

  QTemporaryDir dir;
  QString file = args.value(0);
  if (file.isEmpty() || !QFileInfo(file).isFile()) {
    const int students = file.isEmpty() ? 100000 : file.toInt();
    file = dir.filePath(QStringLiteral("vindero.mdb"));
    QElapsedTimer t;
    t.start();
    OldSchool::write(file, OldSchool::school(students));
    std::printf("made %s: %d students, %.1f MB, written and read back by mdb-export in %.1f s\n", qPrintable(file), students,
                QFileInfo(file).size() / 1048576.0, t.elapsed() / 1000.0);
  }
  const std::unique_ptr<PgServer> server = PgServer::makeDurable();
  const QString tool = QFileInfo(app.applicationDirPath() + QStringLiteral("/../tessaly-import")).absoluteFilePath();
  const QString self = app.applicationFilePath();

  // The like-for-like anchor's table: the students' columns as the file
  // has them, and the four indexes the program keeps on them.
  QStringList columns;
  for (const QString &c : OldFile::todaysColumns(OldFile::OldTable::Students))
    columns << c + QStringLiteral(" TEXT");
  const QString indexed = QStringLiteral("CREATE TABLE 学员基本信息(%1); CREATE INDEX i1 ON 学员基本信息(参加班次); "
                                         "CREATE INDEX i2 ON 学员基本信息(姓名); CREATE INDEX i3 ON 学员基本信息(编号); "
                                         "CREATE INDEX i4 ON 学员基本信息(身份证号); CREATE INDEX i5 ON 学员基本信息(电话); "
                                         "CREATE INDEX i6 ON 学员基本信息(手机);")
                              .arg(columns.join(u", "));
  // The server anchor's rows: the students as the server keeps them after
  // the first import there, written out once as CSV.
  const QString csv = dir.filePath(QStringLiteral("students.csv"));
  QStringList quotedColumns;
  for (const QString &col : OldFile::todaysColumns(OldFile::OldTable::Students))
    quotedColumns << Connection::quoted(col);
  const QString psql = QStringLiteral("psql -X -q -v ON_ERROR_STOP=1");
  Run fileBest, serverBest, toolBest, anchorBest, indexedBest, copyBest;
  int n = 0;
  for (int round = 0; round < 3; ++round) {
    auto fresh = [&] { return dir.filePath(QStringLiteral("target%1.mdb").arg(++n)); };
    const QString into = fresh();
    Run f = runImport(self, into, file, false);
    f.sizeMb = QFileInfo(into).size() / 1048576.0;
    keepBest(fileBest, f);
    const QString onServer = server->newProgramDatabase();
    keepBest(serverBest, runImport(self, onServer, file, true));
    if (round == 0)
      BenchShell::run(QStringLiteral("%1 %2 -c %3").arg(psql, BenchShell::quoted(onServer),
                                                          BenchShell::quoted(QStringLiteral("\\copy (SELECT %1 FROM tessaly.\"学员基本信息\" "
                                                                                            "ORDER BY tessaly_key) TO %2 WITH (FORMAT csv)")
                                                                                 .arg(quotedColumns.join(u", "), BenchShell::quoted(csv)))));
    keepBest(copyBest, BenchShell::timed<Run>(QStringLiteral("%1 %2 -c %3").arg(psql, BenchShell::quoted(server->newProgramDatabase()),
                                                                               BenchShell::quoted(QStringLiteral("\\copy tessaly.\"学员基本信息\"(%1) FROM %2 WITH (FORMAT csv)")
                                                                                                      .arg(quotedColumns.join(u", "), BenchShell::quoted(csv))))));
    const QString target = fresh();
    keepBest(toolBest, BenchShell::timed<Run>(QStringLiteral("%1 %2 --into %3 > /dev/null").arg(BenchShell::quoted(tool), BenchShell::quoted(file), BenchShell::quoted(target))));
    const QString anchorDb = fresh();
    keepBest(anchorBest, BenchShell::timed<Run>(QStringLiteral("mdb-export %1 %2 | sqlite3 %3 \".import --csv /dev/stdin %2\"")
                                        .arg(BenchShell::quoted(file), QStringLiteral("学员基本信息"), BenchShell::quoted(anchorDb))));
    const QString indexedDb = fresh();
    Run a = BenchShell::timed<Run>(QStringLiteral("mdb-export %1 %2 | sqlite3 -cmd %3 %4 \".import --csv --skip 1 /dev/stdin %2\"")
                                       .arg(BenchShell::quoted(file), QStringLiteral("学员基本信息"), BenchShell::quoted(indexed),
                                            BenchShell::quoted(indexedDb)));
    a.sizeMb = QFileInfo(indexedDb).size() / 1048576.0;
    keepBest(indexedBest, a);
  }
  std::printf("\n%-52s %8s %8s %8s %9s %10s   %s\n", "100,000 students moving in", "preview", "write", "total", "peak MB",
              "reader MB", "CPU s: desk, readers, server");
  auto line = [](const char *what, const Run &r) {
    std::printf("%-52s %8.2f %8.2f %8.2f %9.1f %10.1f   %.2f, %.2f, %.2f\n", what, r.preview, r.write, r.seconds, r.peakMb,
                r.readerPeakMb, r.deskCpu, r.readerCpu, r.serverCpu);
  };
  line("import into a new file (every row in the record)", fileBest);
  line("import into a durable server (its trigger records)", serverBest);
  std::printf("%-52s %8s %8s %8.2f %9.1f\n", "tessaly-import FILE --into NEW.mdb", "", "", toolBest.seconds, toolBest.peakMb);
  std::printf("%-52s %8s %8s %8.2f %9.1f\n", "anchor: mdb-export | sqlite3 .import (students)", "", "", anchorBest.seconds,
              anchorBest.peakMb);
  std::printf("%-52s %8s %8s %8.2f %9.1f\n", "the same into the table with the program's 6 indexes", "", "", indexedBest.seconds,
              indexedBest.peakMb);
  std::printf("%-52s %8s %8s %8.2f %9.1f\n", "server anchor: psql \\copy, indexes and trigger", "", "", copyBest.seconds,
              copyBest.peakMb);
  std::printf("(%lld students imported each time)\n", fileBest.students);
  std::printf("import into the file / anchor: %.2f; tessaly-import / anchor: %.2f\n", fileBest.seconds / anchorBest.seconds,
              toolBest.seconds / anchorBest.seconds);
  std::printf("\nagainst the anchors the import is held to (target: each at most 2.00)\n");
  std::printf("  file: time / mdb-export | sqlite3 .import with the 6 indexes  %5.2f  (%.2f s / %.2f s)\n",
              fileBest.seconds / indexedBest.seconds, fileBest.seconds, indexedBest.seconds);
  std::printf("  file: size / the anchor's file                                 %5.2f  (%.1f MB / %.1f MB)\n",
              fileBest.sizeMb / indexedBest.sizeMb, fileBest.sizeMb, indexedBest.sizeMb);
  std::printf("  server: time / psql \\copy with indexes and trigger            %5.2f  (%.2f s / %.2f s)\n",
              serverBest.seconds / copyBest.seconds, serverBest.seconds, copyBest.seconds);
  return 0;
}
