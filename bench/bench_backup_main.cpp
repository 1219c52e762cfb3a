// tessaly_bench_backup FILE: the archive writer at clFastest over FILE, with
// its chunks deflated side by side and on one thread, against raw zlib
// deflating the same 16384-byte chunks at level 1 on one thread and against
// `gzip -1` and `pigz -1 -p 2`, measured in one run; the archives of both writers compared byte
// for byte; verify and restore of the archive against raw single-threaded
// inflate of its chunks; then the writer's peak memory over a 10 MB and a
// 500 MB file (each in a process of its own).
//   tessaly_bench_backup --peak FILE   prints the peak memory of one backup.
#include "backup/archivereader.h"
#include "backup/backup.h"
#include "backup/restore.h"
#include "data/snapshot.h"
#include "platform/dialogs.h"
#include "platform/fileservices.h"
#include "memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <zlib.h>

namespace {
double writerMs(const QString &file, const QString &archive, int threads = 0) {
  TBackupFile w;
  w.CompressionLevel = clFastest;
  w.CompressionThreads = threads;
  w.OnError = [](TBackupFile &, int code, const QString &m) { std::fprintf(stderr, "error %d %s\n", code, qPrintable(m)); };
  QElapsedTimer t;
  t.start();
  w.Backup({file}, archive);
  return t.nsecsElapsed() / 1e6;
}

double rawZlibMs(const QString &file) {
  QElapsedTimer t;
  t.start();
  QFile in(file);
  in.open(QIODevice::ReadOnly);
  QFile out(QStringLiteral("/dev/null"));
  out.open(QIODevice::WriteOnly);
  z_stream z{};
  deflateInit(&z, 1);
  QByteArray buf(16384, '\0'), packed(16384, '\0');
  qint64 n;
  while ((n = in.read(buf.data(), 16384)) > 0) {
    deflateReset(&z);
    z.next_in = reinterpret_cast<Bytef *>(buf.data());
    z.avail_in = uInt(n);
    z.next_out = reinterpret_cast<Bytef *>(packed.data());
    z.avail_out = 16384;
    deflate(&z, Z_FINISH);
    out.write(packed.constData(), 16384 - z.avail_out);
  }
  deflateEnd(&z);
  return t.nsecsElapsed() / 1e6;
}

// The anchor of verify and restore: the archive's chunks read in order and
// inflated on one thread (lengths taken as they come, no other check), the
// content written to `out`.
double rawInflateMs(const QString &archive, const QString &outPath) {
  QElapsedTimer t;
  t.start();
  QFile in(archive), out(outPath);
  in.open(QIODevice::ReadOnly);
  out.open(QIODevice::WriteOnly | QIODevice::Truncate);
  auto int32 = [&in] {
    qint32 v = 0;
    in.read(reinterpret_cast<char *>(&v), 4);
    return v;
  };
  in.skip(int32()); // title
  in.skip(8);       // total size, file count
  in.skip(int32()); // name
  in.skip(8);       // date, segment marker
  z_stream z{};
  inflateInit(&z);
  QByteArray buf(16384, '\0'), plain(16384, '\0');
  for (qint32 c = int32(); c != 0; c = int32()) {
    const int n = std::abs(c);
    in.read(buf.data(), n);
    if (c < 0) {
      out.write(buf.constData(), n);
      continue;
    }
    inflateReset(&z);
    z.next_in = reinterpret_cast<Bytef *>(buf.data());
    z.avail_in = uInt(n);
    z.next_out = reinterpret_cast<Bytef *>(plain.data());
    z.avail_out = 16384;
    inflate(&z, Z_FINISH);
    out.write(plain.constData(), 16384 - z.avail_out);
  }
  inflateEnd(&z);
  return t.nsecsElapsed() / 1e6;
}

double verifyMs(const QString &archive) {
  QElapsedTimer t;
  t.start();
  ArchiveReader r(archive);
  if (!Restore::verify(r))
    std::fprintf(stderr, "verify: %s\n", qPrintable(r.problem()->message));
  return t.nsecsElapsed() / 1e6;
}

double restoreMs(const QString &archive, const QString &out) {
  QElapsedTimer t;
  t.start();
  Restore::extract(archive, 0, out);
  return t.nsecsElapsed() / 1e6;
}

// A compressor run on the same data, its output to `out`.
double toolMs(const QString &tool, const QStringList &args, const QString &out = QStringLiteral("/dev/null")) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.setStandardOutputFile(out);
  p.start(tool, args);
  p.waitForFinished(-1);
  if (p.exitCode() != 0)
    std::fprintf(stderr, "%s failed\n", qPrintable(tool));
  return t.nsecsElapsed() / 1e6;
}
double gzipMs(const QString &file) { return toolMs(QStringLiteral("gzip"), {QStringLiteral("-1"), QStringLiteral("-c"), file}); }

void makeFile(const QString &path, qint64 size, const QString &like) {
  // Database-like content: the given file's bytes repeated.
  QFile src(like), out(path);
  src.open(QIODevice::ReadOnly);
  out.open(QIODevice::WriteOnly);
  const QByteArray block = src.read(8 << 20);
  while (out.size() < size)
    out.write(block.left(int(std::min<qint64>(block.size(), size - out.size()))));
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  Dialogs::setAnswerer([](const Dialogs::Request &) { return Dialogs::Ok; });
  QTemporaryDir dir;
  FileServices::setArchiveRegister(dir.filePath(QStringLiteral("marks")));
  if (argc == 3 && QByteArray(argv[1]) == "--peak") {
    const double before = BenchMemory::peakMb();
    writerMs(QString::fromLocal8Bit(argv[2]), dir.filePath(QStringLiteral("a.bck")));
    std::printf("%.1f %.1f\n", before, BenchMemory::peakMb());
    return 0;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: tessaly_bench_backup FILE [DATABASE]\n");
    return 2;
  }
  if (argc == 3) {
    // The consistent copy the backup window archives: the time it holds its
    // read lock is the longest a writer elsewhere waits.
    const QString copy = dir.filePath(QStringLiteral("snapshot.db"));
    double best = 1e12;
    for (int i = 0; i < 3; ++i) {
      QElapsedTimer t;
      t.start();
      Snapshot::take(QString::fromLocal8Bit(argv[2]), copy);
      best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    std::printf("snapshot of a %.0f MB database: %.0f ms (writers elsewhere wait at most this long)\n",
                QFile(QString::fromLocal8Bit(argv[2])).size() / 1e6, best);
    QFile::remove(copy);
  }
  const QString file = QString::fromLocal8Bit(argv[1]);
  const QString archive = dir.filePath(QStringLiteral("a.bck"));
  // Warm the file cache, then take the best of three of each, interleaved.
  rawZlibMs(file);
  const QString single = dir.filePath(QStringLiteral("single.bck"));
  // pigz on both cores is the anchor a user would reach for; its .gz of the
  // same file is the anchor of verify (pigz -t) and extract (pigz -dc).
  const QString gz = dir.filePath(QStringLiteral("a.gz"));
  const QString pigz = QStringLiteral("pigz");
  double w = 1e12, w1 = 1e12, z = 1e12, g = 1e12, pz = 1e12;
  for (int i = 0; i < 3; ++i) {
    w = std::min(w, writerMs(file, archive));
    pz = std::min(pz, toolMs(pigz, {QStringLiteral("-1"), QStringLiteral("-p"), QStringLiteral("2"), QStringLiteral("-c"), file}, gz));
    w1 = std::min(w1, writerMs(file, single, 1));
    z = std::min(z, rawZlibMs(file));
    g = std::min(g, gzipMs(file));
  }
  // Compared a piece at a time: the measurements of memory below run in
  // processes started from this one, which inherit its peak.
  QFile a(archive), b(single);
  a.open(QIODevice::ReadOnly);
  b.open(QIODevice::ReadOnly);
  bool same = a.size() == b.size();
  while (same && !a.atEnd())
    same = a.read(1 << 20) == b.read(1 << 20);
  std::printf("%.0f MB at clFastest: writer %.0f ms against pigz -1 -p 2 %.0f ms (%.2fx); writer on one thread %.0f ms, "
              "raw zlib chunks on one thread %.0f ms, gzip -1 %.0f ms; archives of both writers %s\n",
              QFile(file).size() / 1e6, w, pz, w / pz, w1, z, g, same ? "byte-identical" : "DIFFERENT");
  const QString out = dir.filePath(QStringLiteral("restored"));
  const QString gzOut = dir.filePath(QStringLiteral("from-gz"));
  double v = 1e12, r = 1e12, anchor = 1e12, anchorFile = 1e12, pt = 1e12, pd = 1e12;
  for (int i = 0; i < 3; ++i) {
    anchor = std::min(anchor, rawInflateMs(archive, QStringLiteral("/dev/null")));
    v = std::min(v, verifyMs(archive));
    pt = std::min(pt, toolMs(pigz, {QStringLiteral("-t"), gz}));
    anchorFile = std::min(anchorFile, rawInflateMs(archive, out));
    QFile::remove(out);
    r = std::min(r, restoreMs(archive, out));
    QFile::remove(gzOut);
    pd = std::min(pd, toolMs(pigz, {QStringLiteral("-dc"), gz}, gzOut));
  }
  std::printf("verify %.0f ms against pigz -t %.0f ms (%.2fx) and raw inflate on one thread %.0f ms (%.2fx)\n", v, pt,
              v / pt, anchor, v / anchor);
  std::printf("extract to a file %.0f ms against pigz -dc to a file %.0f ms (%.2fx) and raw inflate to a file %.0f ms "
              "(%.2fx); extract syncs the file to disk before it takes its name, pigz does not\n",
              r, pd, r / pd, anchorFile, r / anchorFile);
  QFile::remove(gz);
  QFile::remove(gzOut);
  for (qint64 mb : {10, 500}) {
    const QString f = dir.filePath(QStringLiteral("f%1").arg(mb));
    makeFile(f, mb << 20, file);
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak"), f});
    p.waitForFinished(-1);
    const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
    std::printf("peak memory over a %lld MB file: %s MB (%s MB before the backup)\n", mb, v.value(1).constData(),
                v.value(0).constData());
    QFile::remove(f);
  }
  return 0;
}
