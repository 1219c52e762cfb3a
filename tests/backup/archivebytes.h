#pragma once
// Archive bytes made by hand, and the files around them, for the tests of
// the reader: a header, records, chunks, and content of a known kind.
#include <QByteArray>
#include <QString>

QByteArray randomBytes(int n, quint32 seed);
// Compressible, but not so much that a chunk is tiny: a damage inside one
// is found by inflate and Adler-32.
QByteArray digits(int n, quint32 seed);
QByteArray le32(qint32 v);
QByteArray fileBytes(const QString &path);
void writeFile(const QString &path, const QByteArray &b);

QByteArray header(const QByteArray &title = "t", qint32 total = 0, qint32 count = 1);
// A file record's name and date; its segment follows.
QByteArray record(const QByteArray &name);
QByteArray segmentMarker();
// A chunk: its length, then `content` as one zlib stream.
QByteArray deflated(const QByteArray &content);
// A chunk stored as it is (negative length).
QByteArray stored(const QByteArray &content);
