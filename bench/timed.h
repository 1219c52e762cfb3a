#pragma once
// A program run under /usr/bin/time: its wall time and peak resident memory,
// as the kernel counts them for it alone.
#include <QProcess>
#include <QStringList>
#include <cstdio>

namespace BenchTimed {

struct Run {
  double seconds = 0;
  double peakMb = 0;
  int exitCode = -1;
};

inline Run timed(const QString &program, const QStringList &args, const QString &stdoutFile = {}) {
  QProcess p;
  if (!stdoutFile.isEmpty()) p.setStandardOutputFile(stdoutFile);
  p.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-f"), QStringLiteral("@@ %e %M"), program} + args);
  p.waitForFinished(-1);
  const QList<QByteArray> lines = p.readAllStandardError().split('\n');
  Run r;
  for (const QByteArray &l : lines)
    if (l.startsWith("@@ ")) {
      const QList<QByteArray> f = l.mid(3).split(' ');
      r.seconds = f.value(0).toDouble();
      r.peakMb = f.value(1).toDouble() / 1024.0;
    }
  r.exitCode = p.exitCode();
  if (p.exitCode() != 0)
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), stdoutFile.isEmpty() ? p.readAllStandardOutput().constData() : "");
  return r;
}

} // namespace BenchTimed
