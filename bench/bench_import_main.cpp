// tessaly_bench_import [STUDENTS | FILE.mdb]: moving in from the old program
// as a school does it, beside the anchor a skilled engineer would reach for
// first. The old file is made by the tests' Jet writer (100,000 students by
// default, with their classes, expenses, schools and lists) and read back by
// mdb-export once before anything is timed; or an existing file is given.
//
//   import into the file: the preview (the file read through once and set
//       against the database) and the write (read again, one transaction,
//       every row recorded in 导入行 and, as every change of the desk is,
//       in 操作日志), into a new database file, in a process of its own;
//   import into a server: the same into a PostgreSQL server of the bench's
//       own that writes to disk as a real one does (fsync on), where the
//       server's own trigger records every row;
//   tessaly-import: the shell command end to end, into a new file;
//   anchor: mdb-export of the students piped into the sqlite3 shell's
//       .import of the same table into a new database.
// `tessaly_bench_import --make FILE STUDENTS` only writes such a file.
// Three rounds, interleaved, the best of each kept; the peak memory
// (resident) of the desk's process and of the reading process.
#include "data/audit.h"
#include "data/connection.h"
#include "data/operators.h"
#include "data/schema.h"
#include "importers/common/childprocess.h"
#include "importers/core/oldimport.h"
#include "kit/oldschool.h"
#include "kit/pgserver.h"
#include "memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

struct Run {
  double preview = 0, write = 0, seconds = 1e9;
  double peakMb = 0, readerPeakMb = 0;
  qint64 students = 0;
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
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("@@ %.3f %.3f %.3f %.1f %.1f %lld\n", preview, total - preview, total, BenchMemory::peakMb(),
              children.ru_maxrss / 1024.0, r.counts.value(QStringLiteral("学员基本信息")).added);
  return 0;
}

Run runImport(const QString &self, const QString &target, const QString &file, bool server) {
  QProcess p;
  QStringList args{QStringLiteral("--import"), target, file};
  if (server)
    args << QStringLiteral("--server");
  p.start(self, args);
  p.waitForFinished(-1);
  Run r;
  for (const QByteArray &l : p.readAllStandardOutput().split('\n'))
    if (l.startsWith("@@ ")) {
      const QList<QByteArray> f = l.mid(3).split(' ');
      r.preview = f.value(0).toDouble();
      r.write = f.value(1).toDouble();
      r.seconds = f.value(2).toDouble();
      r.peakMb = f.value(3).toDouble();
      r.readerPeakMb = f.value(4).toDouble();
      r.students = f.value(5).toLongLong();
    }
  if (p.exitCode() != 0)
    std::fprintf(stderr, "import failed: %s\n", p.readAllStandardError().constData());
  return r;
}

// A shell line under /usr/bin/time: wall time and the peak resident memory
// of the largest process it ran.
Run timedShell(const QString &line) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/time"), {QStringLiteral("-f"), QStringLiteral("@@ %e %M"), QStringLiteral("sh"), QStringLiteral("-c"), line});
  p.waitForFinished(-1);
  Run r;
  for (const QByteArray &l : p.readAllStandardError().split('\n'))
    if (l.startsWith("@@ ")) {
      const QList<QByteArray> f = l.mid(3).split(' ');
      r.seconds = f.value(0).toDouble();
      r.peakMb = f.value(1).toDouble() / 1024.0;
    }
  if (p.exitCode() != 0)
    std::fprintf(stderr, "failed: %s\n%s\n", qPrintable(line), p.readAllStandardError().constData());
  return r;
}

QString shellQuoted(const QString &s) { return u'\'' + QString(s).replace(u'\'', QStringLiteral("'\\''")) + u'\''; }

void keepBest(Run &best, const Run &r) {
  if (r.seconds < best.seconds)
    best = r;
}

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

  Run fileBest, serverBest, toolBest, anchorBest;
  int n = 0;
  for (int round = 0; round < 3; ++round) {
    auto fresh = [&] { return dir.filePath(QStringLiteral("target%1.mdb").arg(++n)); };
    keepBest(fileBest, runImport(self, fresh(), file, false));
    keepBest(serverBest, runImport(self, server->newProgramDatabase(), file, true));
    const QString target = fresh();
    keepBest(toolBest, timedShell(QStringLiteral("%1 %2 --into %3 > /dev/null").arg(shellQuoted(tool), shellQuoted(file), shellQuoted(target))));
    const QString anchorDb = fresh();
    keepBest(anchorBest, timedShell(QStringLiteral("mdb-export %1 %2 | sqlite3 %3 \".import --csv /dev/stdin %2\"")
                                        .arg(shellQuoted(file), QStringLiteral("学员基本信息"), shellQuoted(anchorDb))));
  }
  std::printf("\n%-52s %8s %8s %8s %9s %10s\n", "100,000 students moving in", "preview", "write", "total", "peak MB",
              "reader MB");
  auto line = [](const char *what, const Run &r) {
    std::printf("%-52s %8.2f %8.2f %8.2f %9.1f %10.1f\n", what, r.preview, r.write, r.seconds, r.peakMb, r.readerPeakMb);
  };
  line("import into a new file (every row in the record)", fileBest);
  line("import into a durable server (its trigger records)", serverBest);
  std::printf("%-52s %8s %8s %8.2f %9.1f\n", "tessaly-import FILE --into NEW.mdb", "", "", toolBest.seconds, toolBest.peakMb);
  std::printf("%-52s %8s %8s %8.2f %9.1f\n", "anchor: mdb-export | sqlite3 .import (students)", "", "", anchorBest.seconds,
              anchorBest.peakMb);
  std::printf("(%lld students imported each time)\n", fileBest.students);
  std::printf("import into the file / anchor: %.2f; tessaly-import / anchor: %.2f\n", fileBest.seconds / anchorBest.seconds,
              toolBest.seconds / anchorBest.seconds);
  return 0;
}
