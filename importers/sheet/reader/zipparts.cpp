/*
 * Lists the entries of a zip's central directory without inflating anything. list finds the end
 * record by scanning backwards through the file's last 22 + 65535 bytes. It reads the whole
 * directory in one piece and walks its entries by their 46-byte fixed headers, checking each
 * length against the directory's size. find then looks a part up by name.
 */
#include "zipparts.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace ZipParts {

namespace {
// Little-endian, as the zip format stores every field.
std::uint32_t u16(const unsigned char *p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t u32(const unsigned char *p) { return u16(p) | u16(p + 2) << 16; }

// Stores the reason only when the caller asked for one, and returns false so that each failure is
// a single `return fail(...)`.
bool fail(std::string *why, const char *text) {
  if (why) *why = text;
  return false;
}
} // namespace

bool list(const QString &path, std::vector<Part> &parts, std::string *why) {
  parts.clear();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return fail(why, "cannot open");
  const qint64 size = f.size();
  // The end record is 22 bytes and may be followed by a comment of up to 64 KiB.
  const qint64 tailSize = std::min<qint64>(size, 22 + 0xffff);
  if (tailSize < 22 || !f.seek(size - tailSize)) return fail(why, "too short for a zip");
  const QByteArray tail = f.read(tailSize);
  if (tail.size() != tailSize) return fail(why, "short read");
  const auto *t = reinterpret_cast<const unsigned char *>(tail.constData());
  qint64 end = -1;
  // The scan starts at the last offset where a whole 22-byte record fits, so the signature nearest
  // the end wins; in a 1000-byte file it starts at byte 978.
  for (qint64 i = tailSize - 22; i >= 0; --i)
    if (t[i] == 0x50 && t[i + 1] == 0x4b && t[i + 2] == 0x05 && t[i + 3] == 0x06) { end = i; break; }
  if (end < 0) return fail(why, "no end of central directory");
  // Offsets within the end record: 10 is the total entry count, 12 the directory's size, 16 its
  // offset from the file's start.
  const std::uint32_t count = u16(t + end + 10);
  const std::uint64_t dirSize = u32(t + end + 12);
  const std::uint64_t dirAt = u32(t + end + 16);
  // All-ones values mean the real ones are kept in zip64 records, which this reader does not
  // parse.
  if (count == 0xffff || dirSize == 0xffffffffu || dirAt == 0xffffffffu)
    return fail(why, "zip64 archive");
  // A workbook lists tens of parts; a directory of megabytes is not one.
  if (dirSize > (16u << 20) || dirAt + dirSize > std::uint64_t(size)) return fail(why, "central directory out of bounds");
  if (!f.seek(qint64(dirAt))) return fail(why, "cannot seek");
  const QByteArray dir = f.read(qint64(dirSize));
  if (std::uint64_t(dir.size()) != dirSize) return fail(why, "short read");
  const auto *d = reinterpret_cast<const unsigned char *>(dir.constData());
  std::uint64_t at = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    // Each entry must fit its 46-byte fixed header and begin with the central directory signature.
    if (at + 46 > dirSize || u32(d + at) != 0x02014b50) return fail(why, "damaged central directory");
    Part p;
    p.flags = int(u16(d + at + 8));
    p.method = int(u16(d + at + 10));
    p.crc = u32(d + at + 16);
    p.offset = u32(d + at + 42);
    p.packed = u32(d + at + 20);
    p.size = u32(d + at + 24);
    const std::uint64_t nameLen = u16(d + at + 28), extraLen = u16(d + at + 30), commentLen = u16(d + at + 32);
    // The name, extra field and comment must lie inside the directory before the name is copied.
    if (at + 46 + nameLen + extraLen + commentLen > dirSize) return fail(why, "damaged central directory");
    p.name.assign(reinterpret_cast<const char *>(d + at + 46), size_t(nameLen));
    at += 46 + nameLen + extraLen + commentLen;
    parts.push_back(std::move(p));
  }
  return true;
}

// Linear and byte by byte, with only the case folded; among parts whose names differ only in case,
// the first one listed is returned.
const Part *find(const std::vector<Part> &parts, const std::string &name) {
  for (const Part &p : parts)
    if (p.name.size() == name.size() &&
        std::equal(p.name.begin(), p.name.end(), name.begin(), [](char a, char b) { return std::tolower(uchar(a)) == std::tolower(uchar(b)); }))
      return &p;
  return nullptr;
}

} // namespace ZipParts
