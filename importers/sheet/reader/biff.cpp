#include "biff.h"

#include "collector.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace Biff {

namespace {

Refusal damaged(const char *what) {
  return {QStringLiteral("damaged"), QStringLiteral("这个 .xls 文件的内部结构已损坏，无法导入。"), QString::fromLatin1(what)};
}

std::uint32_t u16(const uchar *p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t u32(const uchar *p) { return u16(p) | u16(p + 2) << 16; }

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;

// `chars` characters from `p` on, one byte each or two as `wide` says.
QString characters(const uchar *p, std::uint32_t chars, bool wide) {
  if (!wide) return QString::fromLatin1(reinterpret_cast<const char *>(p), qsizetype(chars));
  QString s(qsizetype(chars), Qt::Uninitialized);
  for (std::uint32_t i = 0; i < chars; ++i) s[qsizetype(i)] = QChar(char16_t(u16(p + 2 * i)));
  return s;
}

// The compound file an .xls is kept in: sectors chained by a table, small
// streams in sectors of 64 bytes inside a stream of their own.
class Compound {
public:
  explicit Compound(const QByteArray &file) : m_file(file) {
    const uchar *h = bytes(0, 512);
    static const uchar magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (std::memcmp(h, magic, 8) != 0) throw damaged("no compound file signature");
    const std::uint32_t shift = u16(h + 0x1E);
    if ((shift != 9 && shift != 12) || u16(h + 0x20) != 6) throw damaged("sector size");
    m_sector = 1u << shift;
    m_sectors = std::uint32_t((std::uint64_t(file.size()) + m_sector - 1) / m_sector - 1);
    // The sectors of the table: 109 named in the header, the rest in a chain.
    const std::uint32_t tableSectors = u32(h + 0x2C);
    if (tableSectors > m_sectors) throw damaged("sector table larger than the file");
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < 109 && table.size() < tableSectors; ++i) table.push_back(u32(h + 0x4C + 4 * i));
    std::uint32_t next = u32(h + 0x44);
    for (std::uint32_t hops = 0; table.size() < tableSectors; ++hops) {
      if (hops > m_sectors) throw damaged("sector table chain loops");
      const uchar *s = sector(next);
      for (std::uint32_t i = 0; i + 1 < m_sector / 4 && table.size() < tableSectors; ++i) table.push_back(u32(s + 4 * i));
      next = u32(s + m_sector - 4);
    }
    for (std::uint32_t t : table) {
      const uchar *s = sector(t);
      for (std::uint32_t i = 0; i < m_sector / 4; ++i) m_fat.push_back(u32(s + 4 * i));
    }
    m_directory = chain(u32(h + 0x30), m_fat, false);
    m_miniFat = chain(u32(h + 0x3C), m_fat, false);
    m_cutoff = u32(h + 0x38);
  }

  // The stream named `name` (letter case aside), or nothing.
  std::optional<QByteArray> stream(const QString &name) {
    for (qsizetype at = 0; at + 128 <= m_directory.size(); at += 128) {
      const uchar *e = reinterpret_cast<const uchar *>(m_directory.constData()) + at;
      const std::uint32_t nameBytes = u16(e + 0x40);
      if (e[0x42] != 2 || nameBytes < 2 || nameBytes > 64) continue;
      const QString entry = characters(e, nameBytes / 2 - 1, true);
      if (entry.compare(name, Qt::CaseInsensitive) != 0) continue;
      const std::uint32_t start = u32(e + 0x74), size = u32(e + 0x78);
      QByteArray data;
      if (size < m_cutoff) {
        // In the small sectors, inside the stream the root entry names.
        const uchar *root = reinterpret_cast<const uchar *>(m_directory.constData());
        if (m_directory.size() < 128 || root[0x42] != 5) throw damaged("no root entry");
        const QByteArray mini = chain(u32(root + 0x74), m_fat, false);
        std::vector<std::uint32_t> miniFat(size_t(m_miniFat.size() / 4));
        for (size_t i = 0; i < miniFat.size(); ++i) miniFat[i] = u32(reinterpret_cast<const uchar *>(m_miniFat.constData()) + 4 * i);
        std::uint32_t s = start;
        for (std::uint32_t hops = 0; s != kEndOfChain && std::uint32_t(data.size()) < size; ++hops) {
          if (s >= miniFat.size() || hops > miniFat.size() || qint64(s + 1) * 64 > mini.size()) throw damaged("small sector chain");
          data.append(mini.constData() + qsizetype(s) * 64, 64);
          s = miniFat[s];
        }
      } else {
        data = chain(start, m_fat, true, size);
      }
      if (std::uint32_t(data.size()) < size) throw damaged("stream shorter than its entry says");
      data.truncate(qsizetype(size));
      return data;
    }
    return std::nullopt;
  }

private:
  const uchar *bytes(qint64 at, qint64 n) const {
    if (at < 0 || at + n > m_file.size()) throw damaged("beyond the end of the file");
    return reinterpret_cast<const uchar *>(m_file.constData()) + at;
  }
  const uchar *sector(std::uint32_t s) const {
    if (s >= m_sectors) throw damaged("sector beyond the file");
    return bytes(qint64(s + 1) * m_sector, m_sector);
  }
  // The sectors from `start` on, as `table` chains them (up to `limit` bytes).
  QByteArray chain(std::uint32_t start, const std::vector<std::uint32_t> &table, bool needed,
                   std::uint32_t limit = 0xFFFFFFFF) const {
    QByteArray out;
    if (!needed && start == kEndOfChain) return out;
    std::uint32_t s = start;
    for (std::uint32_t hops = 0; s != kEndOfChain && std::uint32_t(out.size()) < limit; ++hops) {
      if (s >= table.size() || hops > m_sectors) throw damaged("sector chain");
      out.append(reinterpret_cast<const char *>(sector(s)), m_sector);
      s = table[s];
    }
    return out;
  }

  const QByteArray &m_file;
  std::uint32_t m_sector = 512, m_sectors = 0, m_cutoff = 4096;
  std::vector<std::uint32_t> m_fat;
  QByteArray m_directory, m_miniFat;
};

// The records of the workbook stream.
class Records {
public:
  explicit Records(const QByteArray &s) : m_s(s) {}
  bool at(std::uint32_t pos) {
    m_next = pos;
    return next();
  }
  bool next() {
    if (m_next >= std::uint32_t(m_s.size())) return false;
    if (m_next + 4 > std::uint32_t(m_s.size())) throw damaged("record header cut off");
    const uchar *h = reinterpret_cast<const uchar *>(m_s.constData()) + m_next;
    type = u16(h);
    size = u16(h + 2);
    if (m_next + 4 + size > std::uint32_t(m_s.size())) throw damaged("record cut off");
    data = h + 4;
    m_next += 4 + size;
    return true;
  }
  std::uint32_t type = 0, size = 0;
  const uchar *data = nullptr;

private:
  const QByteArray &m_s;
  std::uint32_t m_next = 0;
};

constexpr std::uint32_t kBof = 0x0809, kEof = 0x000A, kBoundSheet = 0x0085, kMergedCells = 0x00E5, kFormula = 0x0006,
                        kString = 0x0207, kContinue = 0x003C, kSharedFormula = 0x04BC, kArray = 0x0221, kTable = 0x0236;

// A formula's stored text: its STRING record and the CONTINUE records after
// it, each of those starting again with the byte that says how wide its
// characters are.
QString storedText(Records &r) {
  if (r.size < 3) throw damaged("formula text record");
  std::uint32_t left = u16(r.data);
  bool wide = r.data[2] & 1;
  const uchar *p = r.data + 3, *end = r.data + r.size;
  QString text;
  while (left > 0) {
    const std::uint32_t fits = std::min<std::uint32_t>(left, std::uint32_t(end - p) / (wide ? 2 : 1));
    text += characters(p, fits, wide);
    left -= fits;
    if (left == 0) break;
    if (!r.next() || r.type != kContinue || r.size < 1) throw damaged("formula text cut off");
    wide = r.data[0] & 1;
    p = r.data + 1;
    end = r.data + r.size;
  }
  return text;
}

void readSheet(Records &r, std::uint32_t pos, Sheet &sheet) {
  if (!r.at(pos) || r.type != kBof) throw damaged("sheet does not start where the workbook says");
  int depth = 1; // a chart inside the sheet is a stream of its own
  bool pending = false; // a formula whose stored result is a text, in the STRING record after it
  std::pair<int, int> at;
  while (depth > 0) {
    if (!r.next()) throw damaged("sheet without its end");
    switch (r.type) {
    case kBof: ++depth; break;
    case kEof: --depth; break;
    case kMergedCells: {
      if (depth != 1) break;
      if (r.size < 2 || r.size < 2 + 8 * u16(r.data)) throw damaged("merged cells record");
      for (std::uint32_t i = 0, n = u16(r.data); i < n && sheet.merges.size() < 100000; ++i) {
        const uchar *m = r.data + 2 + 8 * i;
        const MergedRange g{int(u16(m)), int(u16(m + 4)), int(u16(m + 2)), int(u16(m + 6))};
        if (g.lastRow < g.firstRow || g.lastCol < g.firstCol) throw damaged("merged range backwards");
        sheet.merges.push_back(g);
      }
      break;
    }
    case kFormula: {
      pending = false;
      if (r.size < 22) throw damaged("formula record");
      if (depth != 1) break;
      const int row = int(u16(r.data)), col = int(u16(r.data + 2));
      const uchar *v = r.data + 6;
      if (u16(v + 6) != 0xFFFF) {
        double d;
        std::memcpy(&d, v, 8); // little-endian, as the machines it runs on
        // LibreOffice writes a formula that gives text (its last step a
        // "&") with the number 0 for its result and no text: that 0 is not
        // what the sheet shows.
        const std::uint32_t tokens = u16(r.data + 20);
        const bool unstoredText = d == 0 && tokens > 0 && 22 + tokens <= r.size && r.data[22 + tokens - 1] == 0x08;
        if (!unstoredText) sheet.formulas.push_back({FormulaResult::Number, row, col, d, {}});
      } else if (v[0] == 0) {
        pending = true; // the text stands in the STRING record after it
        at = {row, col};
      } else if (v[0] == 1) {
        sheet.formulas.push_back({FormulaResult::Bool, row, col, v[2] ? 1.0 : 0.0, {}});
      } // 2: an error, 3: an empty text
      break;
    }
    case kString:
      if (pending) {
        QString text = storedText(r);
        if (!text.isEmpty()) sheet.formulas.push_back({FormulaResult::Text, at.first, at.second, 0, std::move(text)});
      }
      pending = false;
      break;
    case kSharedFormula:
    case kArray:
    case kTable: break; // stand between a formula and its text
    default: pending = false; break;
    }
  }
}

} // namespace

std::vector<Sheet> read(const std::string &path) {
  QFile f(QFile::decodeName(path.c_str()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray file = f.readAll();
  Compound cfb(file);
  const std::optional<QByteArray> stream = cfb.stream(QStringLiteral("Workbook"));
  if (!stream) return {}; // an older workbook ("Book")
  Records r(*stream);
  if (!r.at(0) || r.type != kBof || r.size < 2) throw damaged("workbook does not start with its beginning");
  if (u16(r.data) != 0x0600) return {}; // not BIFF8
  struct Entry {
    std::uint32_t pos;
    Sheet sheet;
  };
  std::vector<Entry> entries;
  while (true) {
    if (!r.next()) throw damaged("workbook globals without their end");
    if (r.type == kEof) break;
    if (r.type != kBoundSheet) continue;
    if (r.size < 8) throw damaged("sheet record");
    const std::uint32_t chars = r.data[6];
    const bool wide = r.data[7] & 1;
    if (8 + chars * (wide ? 2 : 1) > r.size) throw damaged("sheet name");
    if (r.data[5] != 0) continue; // a chart or macro sheet: no cells of its own
    Entry e;
    e.pos = u32(r.data);
    e.sheet.name = characters(r.data + 8, chars, wide);
    e.sheet.hidden = (r.data[4] & 3) != 0;
    entries.push_back(std::move(e));
  }
  std::vector<Sheet> sheets;
  for (Entry &e : entries) {
    readSheet(r, e.pos, e.sheet);
    sheets.push_back(std::move(e.sheet));
  }
  return sheets;
}

} // namespace Biff
