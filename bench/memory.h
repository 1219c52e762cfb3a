#pragma once
// Memory of this process, as the kernel counts it in /proc/self/status:
// resident now (VmRSS) and the peak of this program image (VmHWM). The peak
// of getrusage() is not used: it survives execve, so a measuring child would
// report the peak of the bench that started it.
#include <QByteArray>
#include <QFile>

namespace BenchMemory {

inline double statusMb(const char *field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray key = QByteArray(field) + ':';
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0; // kB
  return 0;
}

inline double residentMb() { return statusMb("VmRSS"); }
inline double peakMb() { return statusMb("VmHWM"); }

} // namespace BenchMemory
