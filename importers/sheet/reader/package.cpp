/*
 * Rebuilds a zip package in memory so that its relationship parts name their targets relatively.
 * withRelativeTargets reads each small .rels part from disk (local header, then packed bytes, then
 * raw inflate) and rewrites its absolute Target values through a SAX pass and a text replace. Only
 * if some part changed does it read the whole file and write a new archive: rewritten parts are
 * stored uncompressed with a fresh CRC, every other part is copied packed with its listed CRC and
 * sizes, and a central directory and end record follow. Offsets come from the ZipParts listing and
 * are written as 32-bit fields.
 */
#include "package.h"

#include "collector.h"

#include <orcus/sax_parser.hpp>

#include <QFile>

#include <zlib.h>

namespace Package {

namespace {
// Little-endian readers, as zip stores every field; u32 joins two u16 halves, so bytes 01 02 03 04
// read as 0x04030201.
std::uint32_t u16(const char *p) { return std::uint32_t(uchar(p[0])) | std::uint32_t(uchar(p[1])) << 8; }
std::uint32_t u32(const char *p) { return u16(p) | u16(p + 2) << 16; }
void put16(std::string &o, std::uint32_t v) { o.push_back(char(v & 0xff)), o.push_back(char((v >> 8) & 0xff)); }
void put32(std::string &o, std::uint32_t v) { put16(o, v & 0xffff), put16(o, v >> 16); }

Refusal damaged() {
  return {QStringLiteral("damaged"), QStringLiteral("这个表格文件的压缩包已损坏，无法读取。"), QStringLiteral("bad local header")};
}

// Where a part's packed bytes begin, after its local header.
std::uint64_t dataAt(const char *header, const ZipParts::Part &p, std::uint64_t fileSize) {
  // The name and extra lengths come from the local header at offsets 26 and 28, not from the
  // listing, because the local extra field may differ in length from the central one; the data
  // follows the 30 fixed bytes and both fields.
  if (u32(header) != 0x04034b50) throw damaged();
  const std::uint64_t at = p.offset + 30 + u16(header + 26) + u16(header + 28);
  // A part whose packed bytes would run past the end of the file is refused before anything is
  // read from it.
  if (at + p.packed > fileSize) throw damaged();
  return at;
}

// The packed bytes of a part, as they stand in the file.
std::string_view packedData(const QByteArray &file, const ZipParts::Part &p) {
  // The 30 header bytes must lie inside the buffer before dataAt reads them; the returned view
  // points into `file` and is valid only while that buffer lives.
  if (p.offset + 30 > std::uint64_t(file.size())) throw damaged();
  const std::uint64_t at = dataAt(file.constData() + p.offset, p, std::uint64_t(file.size()));
  return std::string_view(file.constData() + at, size_t(p.packed));
}

// The same, read from the file for one small part.
std::string packedData(QFile &f, const ZipParts::Part &p) {
  char header[30];
  // Only the header and the part's own packed bytes are read, so a .rels part is examined without
  // loading the whole package; a short read counts as damage.
  if (!f.seek(qint64(p.offset)) || f.read(header, 30) != 30) throw damaged();
  const std::uint64_t at = dataAt(header, p, std::uint64_t(f.size()));
  if (!f.seek(qint64(at))) throw damaged();
  const QByteArray data = f.read(qint64(p.packed));
  if (std::uint64_t(data.size()) != p.packed) throw damaged();
  return data.toStdString();
}

std::string inflated(std::string_view packed, const ZipParts::Part &p) {
  if (p.method == 0) return std::string(packed);
  // The output is sized to the listed inflated size and filled in one call; a stream that needs
  // more room or ends early never reaches Z_STREAM_END and is refused.
  std::string out(size_t(p.size), '\0');
  z_stream z{};
  // Negative window bits select raw deflate, the form a zip entry holds without a zlib header.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw damaged();
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
  z.avail_in = uInt(packed.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = inflate(&z, Z_FINISH);
  // inflateEnd runs before the check so the stream is freed on failure too.
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw damaged();
  return out;
}

// Attributes gathered by attribute() are judged when their element starts and then cleared, so
// each element is judged only on its own attributes; only absolute targets that are not External,
// and longer than a bare "/", are kept.
struct Rels : orcus::sax_handler {
  std::vector<std::string> targets; // absolute ones
  std::string target, mode;
  void attribute(const orcus::sax::parser_attribute &a) {
    if (a.name == "Target") target.assign(a.value);
    if (a.name == "TargetMode") mode.assign(a.value);
  }
  void start_element(const orcus::sax::parser_element &e) {
    if (e.name == "Relationship" && mode != "External" && target.size() > 1 && target[0] == '/') targets.push_back(target);
    target.clear();
    mode.clear();
  }
};

// "/xl/worksheets/sheet1.xml" seen from the folder "xl/": "worksheets/sheet1.xml".
std::string relative(const std::string &folder, const std::string &absolute) {
  // The leading slash is dropped; a target under the folder loses the folder prefix, any other
  // climbs one "../" per slash in the folder, e.g. folder "xl/" and "/docProps/app.xml" give
  // "../docProps/app.xml", while the empty root folder turns "/xl/workbook.xml" into
  // "xl/workbook.xml".
  const std::string path = absolute.substr(1);
  if (path.rfind(folder, 0) == 0) return path.substr(folder.size());
  std::string up;
  for (char c : folder)
    if (c == '/') up += "../";
  return up + path;
}

std::string rewritten(const std::string &relsName, const std::string &xml) {
  Rels h;
  orcus::sax_parser<Rels> parser(xml.data(), xml.size(), h);
  parser.parse();
  // Empty tells the caller to keep this part as it is packed.
  if (h.targets.empty()) return {};
  // "xl/_rels/workbook.xml.rels" speaks for "xl/workbook.xml", in "xl/".
  const size_t rels = relsName.rfind("_rels/");
  // For the root part "_rels/.rels" rfind gives 0, so the folder is empty.
  const std::string folder = rels == std::string::npos ? std::string() : relsName.substr(0, rels);
  std::string out = xml;
  for (const std::string &t : h.targets)
    for (const char q : {'"', '\''}) {
      const std::string from = std::string("Target=") + q + t + q, to = std::string("Target=") + q + relative(folder, t) + q;
      for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) out.replace(at, from.size(), to);
    }
  return out;
}
} // namespace

std::string withRelativeTargets(const QString &path, const std::vector<ZipParts::Part> &parts) {
  QFile f(path);
  // Empty on every early return, which the caller reads as opening the file as it is.
  if (!f.open(QIODevice::ReadOnly)) return {};
  std::vector<std::string> replaced(parts.size());
  bool any = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const ZipParts::Part &p = parts[i];
    // Only relationship parts of at most 4 MiB inflated are examined; larger ones are copied
    // unchanged.
    if (!p.name.ends_with(".rels") || p.size > (4u << 20)) continue;
    replaced[i] = rewritten(p.name, inflated(packedData(f, p), p));
    any = any || !replaced[i].empty();
  }
  if (!any) return {};
  // Only now is the whole package read, to be handed over from memory.
  if (!f.seek(0)) return {};
  const QByteArray file = f.readAll();
  std::string out, directory;
  out.reserve(size_t(file.size()) + 4096);
  for (size_t i = 0; i < parts.size(); ++i) {
    const ZipParts::Part &p = parts[i];
    const bool mine = !replaced[i].empty();
    // A rewritten part is written from its new text, stored; every other part keeps its packed
    // bytes, CRC, sizes and method.
    const std::string_view data = mine ? std::string_view(replaced[i]) : packedData(file, p);
    const std::uint32_t crc = mine ? std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size()))) : p.crc;
    const std::uint32_t size = mine ? std::uint32_t(data.size()) : std::uint32_t(p.size);
    const int method = mine ? 0 : p.method;
    const std::uint32_t offset = std::uint32_t(out.size());
    // Local header: version 20, flags 0 (so no data descriptor follows), method, zero time and
    // date, CRC, packed and plain size, name length and no extra field.
    put32(out, 0x04034b50), put16(out, 20), put16(out, 0), put16(out, std::uint32_t(method)), put32(out, 0);
    put32(out, crc), put32(out, std::uint32_t(data.size())), put32(out, size);
    put16(out, std::uint32_t(p.name.size())), put16(out, 0);
    out += p.name;
    out += data;
    // The matching central directory entry, with zero comment, disk and attribute fields and the
    // offset of the local header just written.
    put32(directory, 0x02014b50), put16(directory, 20), put16(directory, 20), put16(directory, 0);
    put16(directory, std::uint32_t(method)), put32(directory, 0), put32(directory, crc);
    put32(directory, std::uint32_t(data.size())), put32(directory, size), put16(directory, std::uint32_t(p.name.size()));
    put16(directory, 0), put16(directory, 0), put16(directory, 0), put16(directory, 0), put32(directory, 0), put32(directory, offset);
    directory += p.name;
  }
  const std::uint32_t dirAt = std::uint32_t(out.size());
  out += directory;
  // End record: one disk, the part count twice, the directory's size and offset, and no comment.
  put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, std::uint32_t(parts.size())), put16(out, std::uint32_t(parts.size()));
  put32(out, std::uint32_t(directory.size())), put32(out, dirAt), put16(out, 0);
  return out;
}

} // namespace Package
