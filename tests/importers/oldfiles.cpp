/*
 * These helpers check and damage the old program's database files in tests. expected() turns one
 * written value into what the reader should return, and compare() runs it over every mapped column
 * of every old table. The byte scanners work on 4096-byte pages: biggestTablePages() groups data
 * pages by the table that owns them, and memoFields() looks through those pages for memo fields
 * that point into long-value pages. Mutator keeps an undamaged copy of the file and returns a
 * changed copy on each call, so one file can be damaged many times.
 */
#include "oldfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cmath>

namespace OldFiles {

using JetWriter::Value;

QVariant expected(const Value &v, OldFile::Conversion c) {
  using K = Value::Kind;
  switch (v.kind) {
  case K::Null: return {};
  case K::Text: return v.s;
  // Day count from 1899-12-30 with the fraction cut toward zero: 2.75 gives 1900-01-01, and -0.5
  // also gives 1899-12-30.
  case K::DateTime: return QDate(1899, 12, 30).addDays(qint64(std::trunc(v.d)));
  case K::Money: {
    // Rounds to whole units of 100, half away from zero: 12345678 has rest 78 and gives 123457,
    // and -150 has rest -50 and gives -2.
    const qint64 rest = v.i % 100;
    return QVariant(qint64(v.i / 100 + (rest >= 50 ? 1 : rest <= -50 ? -1 : 0)));
  }
  case K::Integer:
    if (c == OldFile::Conversion::YesNo)
      return QVariant(v.i != 0);
    if (c == OldFile::Conversion::Money)
      return QVariant(qint64(v.i * 100));
    return QVariant(qint64(v.i));
  case K::Bool: return QVariant(v.i != 0);
  case K::Real: return v.d;
  }
  return {};
}

namespace {
QString shown(const QVariant &v) { return v.isValid() ? QStringLiteral("%1 (%2)").arg(v.toString(), QString::fromLatin1(v.typeName())) : QStringLiteral("NULL"); }
} // namespace

QString compare(const QVector<JetWriter::Table> &written, const OldFile::Contents &read) {
  for (int k = 0; k < OldFile::kTables; ++k) {
    const auto t = OldFile::OldTable(k);
    const QString name = OldFile::oldTableName(t);
    const JetWriter::Table *w = nullptr;
    // Looks up the written table by its old name; if two have that name, the last one is used.
    for (const JetWriter::Table &x : written)
      if (x.name == name)
        w = &x;
    const QVector<OldFile::Row> &rows = read.of(t);
    if (!w) {
      if (!rows.isEmpty())
        return QStringLiteral("%1: rows read from a table not written").arg(name);
      continue;
    }
    if (rows.size() != w->rows.size())
      return QStringLiteral("%1: %2 rows read, %3 written").arg(name).arg(rows.size()).arg(w->rows.size());
    QVector<const OldFile::MappingEntry *> entries;
    for (const OldFile::MappingEntry &e : OldFile::mapping())
      if (e.table == t)
        entries << &e;
    for (qsizetype r = 0; r < rows.size(); ++r) {
      // Rows must be numbered 1, 2, 3 and so on in the order they were read.
      if (rows[r].number != r + 1)
        return QStringLiteral("%1 row %2 numbered %3").arg(name).arg(r + 1).arg(rows[r].number);
      // Each row read has one value per mapping entry of this table, in mapping order.
      if (rows[r].values.size() != entries.size())
        return QStringLiteral("%1 row %2: %3 values").arg(name).arg(r + 1).arg(rows[r].values.size());
      for (int c = 0; c < entries.size(); ++c) {
        int col = -1;
        for (int i = 0; i < w->columns.size(); ++i)
          if (w->columns[i].name == QString::fromUtf16(entries[c]->oldColumn))
            col = i;
        // A mapped column that was never written must read back as null.
        const QVariant want = col < 0 ? QVariant() : expected(w->rows[r][col], entries[c]->conversion);
        const QVariant got = rows[r].values[c];
        // Equal values are not enough: the types must match too, so an int read where a qint64 is
        // expected counts as a difference.
        if (want.isValid() != got.isValid() || (want.isValid() && (want != got || want.typeId() != got.typeId())))
          return QStringLiteral("%1 row %2 %3: read %4, want %5")
              .arg(name).arg(r + 1).arg(QString::fromUtf16(entries[c]->oldColumn), shown(got).left(80), shown(want).left(80));
      }
    }
  }
  return {};
}

QByteArray bytesOf(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(bytes);
}

QVector<int> biggestTablePages(const QByteArray &file) {
  QHash<quint32, QVector<int>> byOwner;
  // Only whole pages are scanned; a partial page at the end of the file is ignored.
  for (int p = 0; (p + 1) * 4096 <= file.size(); ++p) {
    const char *page = file.constData() + p * 4096;
    if (page[0] == 0x01 && page[1] == 0x01 && std::memcmp(page + 4, "LVAL", 4) != 0) {
      const quint32 owner = qFromLittleEndian<quint32>(page + 4);
      if (owner > 2) // not the catalog, not a page of usage maps
        byOwner[owner] << p;
    }
  }
  QVector<int> best;
  // On a tie, the hash's iteration order decides which group wins.
  for (const QVector<int> &pages : byOwner)
    if (pages.size() > best.size())
      best = pages;
  return best;
}

QVector<MemoField> memoFields(const QByteArray &file, bool chained) {
  const auto *b = reinterpret_cast<const uchar *>(file.constData());
  const qsizetype pages = file.size() / 4096;
  // The size of row `row` of long-value page `page`, or -1.
  auto pieceSize = [&](qsizetype page, int row) -> int {
    const uchar *p = b + page * 4096;
    if (p[0] != 0x01 || std::memcmp(p + 4, "LVAL", 4) != 0 || row >= qFromLittleEndian<quint16>(p + 12))
      return -1;
    // A row's start is the low 13 bits of its slot at 14 + 2·row. Row 0 runs to the end of the
    // page and each later row ends where the one before it starts, so start(0)=4000 gives a size
    // of 96.
    auto start = [&](int r) { return qFromLittleEndian<quint16>(p + 14 + 2 * r) & 0x1fff; };
    return (row == 0 ? 4096 : start(row - 1)) - start(row);
  };
  QVector<MemoField> fields;
  for (const int page : biggestTablePages(file))
    for (qsizetype at = qsizetype(page) * 4096 + 14; at + 12 <= qsizetype(page + 1) * 4096; ++at) {
      const quint32 word = qFromLittleEndian<quint32>(b + at);
      const quint32 pointer = qFromLittleEndian<quint32>(b + at + 4);
      const quint32 length = word & 0x3fffffff;
      // The two top bits must match the wanted form and the third word must be zero. The length
      // must be over 64 bytes and at most 1 MiB, and the pointed page must lie inside the file.
      if ((word & 0xc0000000u) != (chained ? 0u : 0x40000000u) || qFromLittleEndian<quint32>(b + at + 8) != 0 ||
          length <= 64 || length > (1u << 20) || (pointer >> 8) >= pages)
        continue;
      const int size = pieceSize(pointer >> 8, int(pointer & 0xff));
      // A single-piece memo must fill its row exactly. A chained one must be longer than 4076
      // bytes and its first piece must hold more than 4 bytes.
      if (chained ? (length > 4076 && size > 4) : size == int(length))
        fields.append({at, length, pointer});
    }
  return fields;
}

QByteArray zeroPage(QByteArray file, int page) {
  // The caller must pass a page inside the file; the changed copy is returned and the argument
  // stays untouched.
  std::memset(file.data() + qsizetype(page) * 4096, 0, 4096);
  return file;
}

Mutator::Mutator(const QByteArray &good) : m_good(good), m_pages(int(good.size() / 4096)) {
  // A flip in a text only changes a text: half of them go where the
  // structure is.
  for (int p = 0; p < m_pages; ++p) {
    const char *pg = good.constData() + p * 4096;
    // The first four pages count as structural, and so do pages starting with 0x02 or 0x05 and
    // 0x01 pages whose owner is 2 or less.
    if (p < 4 || pg[0] == 0x02 || pg[0] == 0x05 || (pg[0] == 0x01 && qFromLittleEndian<quint32>(pg + 4) <= 2))
      m_structural << p;
  }
}

QByteArray Mutator::mutate(Mutation kind, std::mt19937 &rng, QString *what) const {
  QByteArray bytes = m_good;
  const auto structuralByte = [&] {
    const int page = m_structural[int(rng() % m_structural.size())];
    // On page 0 only offsets 0x14 to 0xA3 are hit; on any other page, any byte. At least one
    // structural page is needed because the pick takes a remainder by their count.
    return qsizetype(page) * 4096 + (page == 0 ? 0x14 + rng() % 0x90 : rng() % 4096);
  };
  switch (kind) {
  case Mutation::Flip: {
    // Flips 1 to 8 bits, each in a separate draw. Each offset goes on *what in hex, so the caller
    // must start with an empty string.
    const int flips = 1 + int(rng() % 8);
    for (int f = 0; f < flips; ++f) {
      qsizetype at;
      if (rng() % 2) {
        at = structuralByte();
      } else {
        const int page = int(rng() % m_pages);
        at = qsizetype(page) * 4096 + (page == 0 ? 0x14 + rng() % 0x90 : rng() % 4096);
      }
      bytes[at] = char(bytes[at] ^ (1 << (rng() % 8)));
      *what += QStringLiteral(" %1").arg(at, 0, 16);
    }
    break;
  }
  case Mutation::Cut: {
    // Half the cuts fall on a page boundary and half at any byte offset; either way the offset can
    // be 0, which leaves an empty file.
    const qsizetype to = rng() % 2 ? qsizetype(rng() % m_pages) * 4096 : qsizetype(rng() % m_good.size());
    bytes.truncate(to);
    *what = QStringLiteral(" to %1").arg(to);
    break;
  }
  case Mutation::Zero: {
    const int page = int(rng() % m_pages);
    bytes = zeroPage(bytes, page);
    *what = QStringLiteral(" page %1").arg(page);
    break;
  }
  case Mutation::Overwrite: {
    // From 1 to 64 bytes in structural pages are replaced with random values.
    const int count = 1 + int(rng() % 64);
    for (int f = 0; f < count; ++f) {
      const qsizetype at = structuralByte();
      bytes[at] = char(rng());
    }
    *what = QStringLiteral(" %1 bytes").arg(count);
    break;
  }
  }
  return bytes;
}

OldFile::Options options() {
  OldFile::Options o;
#if defined(__SANITIZE_ADDRESS__)
  o.limits.memoryBytes = 0;
#endif
  return o;
}

bool isChinese(const QString &s) {
  // True if any UTF-16 unit lies in U+4E00 to U+9FFF.
  for (QChar c : s)
    if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff)
      return true;
  return false;
}

QString accessFiles() {
  // Beside the project (../shared/jet), or where this machine keeps them.
  QStringList dirs{QString::fromLocal8Bit(qgetenv("TESSALY_ACCESS_FILES"))};
#ifdef TESSALY_SOURCE_DIR
  dirs << QStringLiteral(TESSALY_SOURCE_DIR "/../shared/jet");
#endif
  dirs << QStringLiteral("/work/shared/jet");
  // Folders are tried in order: the environment variable (skipped when unset), then the folder
  // beside the source tree, then the fixed path. A folder is used only if it holds both files.
  for (const QString &dir : dirs)
    if (!dir.isEmpty() && QFileInfo(dir + QStringLiteral("/DateTestDatabase.mdb")).isFile() &&
        QFileInfo(dir + QStringLiteral("/ASampleDatabase.accdb")).isFile())
      return dir;
  return {};
}

} // namespace OldFiles
