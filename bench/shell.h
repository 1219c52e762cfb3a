#pragma once
// What the benchmarks share to run an anchor from the shell: a line run
// under /usr/bin/time, its wall time and peak memory.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace BenchShell {

struct Timed {
  double seconds = 1e9;
  double peakMb = 0; // resident, of the largest process the line ran
};

// `line` run by sh under /usr/bin/time.
inline Timed run(const QString &line) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/time"), {QStringLiteral("-f"), QStringLiteral("@@ %e %M"), QStringLiteral("sh"), QStringLiteral("-c"), line});
  p.waitForFinished(-1);
  Timed r;
  const QByteArray err = p.readAllStandardError();
  for (const QByteArray &l : err.split('\n'))
    if (l.startsWith("@@ ")) {
      const QList<QByteArray> f = l.mid(3).split(' ');
      r.seconds = f.value(0).toDouble();
      r.peakMb = f.value(1).toDouble() / 1024.0;
    }
  if (p.exitCode() != 0)
    std::fprintf(stderr, "failed: %s\n%s\n", qPrintable(line), err.constData());
  return r;
}

// The same as a bench's own kind of run (one with seconds and peakMb).
template <class Run> Run timed(const QString &line) {
  const Timed t = run(line);
  Run r;
  r.seconds = t.seconds;
  r.peakMb = t.peakMb;
  return r;
}

inline QString quoted(const QString &s) { return u'\'' + QString(s).replace(u'\'', QStringLiteral("'\\''")) + u'\''; }

// A measuring process of the bench's own (`program` with `args`): the
// fields of the line it prints starting "@@ ", or none when it failed.
inline QList<QByteArray> childFields(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(-1);
  QList<QByteArray> fields;
  for (const QByteArray &l : p.readAllStandardOutput().split('\n'))
    if (l.startsWith("@@ "))
      fields = l.mid(3).split(' ');
  if (p.exitCode() != 0)
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(args.value(0)), p.readAllStandardError().constData());
  return fields;
}

// The faster of two runs is kept.
template <class Run> void keepBest(Run &best, const Run &r) {
  if (r.seconds < best.seconds)
    best = r;
}

} // namespace BenchShell
