/*
 * Builds archive fields byte by byte for the reader tests: little-endian 32-bit values, a
 * length-prefixed header and record, the segment marker, and chunks that are either deflated
 * (positive length) or stored (negative length), along with seeded content and plain file reads
 * and writes.
 */
#include "archivebytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <zlib.h>

QByteArray randomBytes(int n, quint32 seed) {
  QByteArray b(n, '\0');
  QRandomGenerator g(seed);
  for (char &c : b)
    c = char(g.bounded(256));
  return b;
}

QByteArray digits(int n, quint32 seed) {
  QByteArray b(n, '0');
  QRandomGenerator g(seed);
  for (char &c : b)
    c = char('0' + g.bounded(10));
  return b;
}

QByteArray le32(qint32 v) {
  const quint32 u = quint32(v);
  // Lowest byte first: le32(300) gives 2C 01 00 00.
  const char b[4] = {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
  return QByteArray(b, 4);
}

QByteArray fileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &b) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(b);
}

QByteArray header(const QByteArray &title, qint32 total, qint32 count) {
  return le32(qint32(title.size())) + title + le32(total) + le32(count);
}

QByteArray record(const QByteArray &name) { return le32(qint32(name.size())) + name + le32(0x5b8c4000); }

QByteArray segmentMarker() { return QByteArray("EC2\0", 4); }

QByteArray deflated(const QByteArray &content) {
  // compressBound gives the largest size the stream can need; after compress2 at level 1 the array
  // is cut to the size actually written, and that size becomes the chunk's length prefix.
  QByteArray z(int(compressBound(uLong(content.size()))), '\0');
  uLongf n = uLongf(z.size());
  compress2(reinterpret_cast<Bytef *>(z.data()), &n, reinterpret_cast<const Bytef *>(content.constData()),
            uLong(content.size()), 1);
  z.resize(int(n));
  return le32(qint32(z.size())) + z;
}

QByteArray stored(const QByteArray &content) { return le32(-qint32(content.size())) + content; }
