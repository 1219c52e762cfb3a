// tessaly_bench_mdbread [STUDENTS | FILE.mdb]: reading an old program's
// database (Access, Jet 4) as the import does, beside the anchor a skilled
// engineer would reach for first. The file is made by the tests' Jet writer
// (100,000 students by default, over a class per 40 of them, with their
// expenses, schools and lists) and read back by mdb-export once before
// anything is timed; or an existing file is given.
//
//   desk: OldFile::read end to end as the desk runs it: tessaly-mdbread in a
//         process of its own under its limits, the checked stream, every row
//         of the seven tables converted to today's values and handed on;
//   mdb-export: Debian's mdb-export of the same seven tables into /dev/null;
//   reader alone: tessaly-mdbread streaming the same tables into /dev/null.
// The desk is measured twice: letting every row go once handed on (as an
// import that writes as it reads), and keeping them all (as a preview that
// holds the whole file).
//
// Three rounds, interleaved, the best of each kept; peak memory (resident)
// of the desk and of the reading process.
#include "importers/common/childprocess.h"
#include "importers/mdb/oldfile.h"
#include "kit/oldschool.h"
#include "memory.h"
#include "shell.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

struct Run {
  double seconds = 1e9;
  double peakMb = 0;
  double readerPeakMb = 0;
  qint64 rows = 0;
};

QStringList sevenTables() {
  QStringList l;
  for (int k = 0; k < OldFile::kTables; ++k)
    l << OldFile::oldTableName(OldFile::OldTable(k));
  return l;
}

// The desk's side, in a process of its own so that its peak is its own:
// every row handed on and let go, or (`keep`) every row kept, as a preview
// that holds the whole file would.
int desk(const QString &file, bool keep) {
  QElapsedTimer t;
  t.start();
  qint64 rows = 0, fen = 0;
  QVector<OldFile::Row> kept;
  const OldFile::ReadResult r = OldFile::read(file, [&](OldFile::Row &&row) {
    ++rows;
    if (row.table == OldFile::OldTable::Classes && row.values[4].isValid())
      fen += row.values[4].toLongLong();
    if (keep)
      kept.append(std::move(row));
  });
  const double seconds = t.elapsed() / 1000.0;
  if (!r.ok()) {
    std::fprintf(stderr, "%s\n", qPrintable(r.sentence));
    return 1;
  }
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("@@ %.3f %.1f %.1f %lld %lld\n", seconds, BenchMemory::peakMb(), children.ru_maxrss / 1024.0, rows, fen);
  return 0;
}

Run runDesk(const QString &self, const QString &file, bool keep = false) {
  const QList<QByteArray> f = BenchShell::childFields(self, {keep ? QStringLiteral("--desk-keep") : QStringLiteral("--desk"), file});
  Run r;
  if (f.isEmpty())
    return r;
  r.seconds = f.value(0).toDouble();
  r.peakMb = f.value(1).toDouble();
  r.readerPeakMb = f.value(2).toDouble();
  r.rows = f.value(3).toLongLong();
  return r;
}

using BenchShell::keepBest;

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.value(0) == u"--desk" || args.value(0) == u"--desk-keep")
    return desk(args.value(1), args.value(0) == u"--desk-keep");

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
  const QString reader = ChildProcess::locate(QStringLiteral("tessaly-mdbread"));
  QString exportAll, readerAlone = BenchShell::quoted(reader) + u' ' + BenchShell::quoted(file);
  for (const QString &table : sevenTables()) {
    exportAll += QStringLiteral("mdb-export %1 %2; ").arg(BenchShell::quoted(file), BenchShell::quoted(table));
    readerAlone += u' ' + BenchShell::quoted(table);
  }
  exportAll = QStringLiteral("{ %1} > /dev/null").arg(exportAll);
  readerAlone += QStringLiteral(" > /dev/null");

  Run deskBest, keepingBest, exportBest, readerBest;
  for (int round = 0; round < 3; ++round) {
    keepBest(deskBest, runDesk(app.applicationFilePath(), file));
    keepBest(keepingBest, runDesk(app.applicationFilePath(), file, true));
    keepBest(exportBest, BenchShell::timed<Run>(exportAll));
    keepBest(readerBest, BenchShell::timed<Run>(readerAlone));
  }
  std::printf("\n%-44s %8s %12s %14s\n", "reading the seven tables", "seconds", "peak MB", "reader peak MB");
  std::printf("%-44s %8.2f %12.1f %14.1f   (%lld rows)\n", "desk: tessaly-mdbread, stream, conversion", deskBest.seconds,
              deskBest.peakMb, deskBest.readerPeakMb, deskBest.rows);
  std::printf("%-44s %8.2f %12.1f %14.1f\n", "the same, every row kept in memory", keepingBest.seconds, keepingBest.peakMb,
              keepingBest.readerPeakMb);
  std::printf("%-44s %8.2f %12.1f\n", "mdb-export of the same tables > /dev/null", exportBest.seconds, exportBest.peakMb);
  std::printf("%-44s %8.2f %12.1f\n", "tessaly-mdbread alone > /dev/null", readerBest.seconds, readerBest.peakMb);
  std::printf("desk / mdb-export: %.2f\n", deskBest.seconds / exportBest.seconds);
  return 0;
}
