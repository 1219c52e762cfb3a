/*
 * Decides from a file's bytes, not its name, which kind of spreadsheet the reader was given, and
 * refuses anything else with a code and a sentence for the desk. identify opens the file, reads
 * its first 4096 bytes and tests them in a fixed order: zip packages go through zipKind, which
 * checks every listed part against the size, encryption and method limits before looking at which
 * parts exist; compound files become .xls unless they hold an encrypted package; known signatures
 * of other files, UTF-16 marks, binary bytes, HTML and Excel 2003 XML are refused; text under a
 * workbook suffix is refused as misnamed; the rest is CSV. Only a zip result carries the part
 * list.
 */
#include "sniff.h"

#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <QFile>
#include <QFileInfo>

using namespace SheetProtocol;

namespace Sniff {

namespace {
// Every refusal is built here and thrown; the code is read as Latin-1.
Refusal refuse(const char *code, const QString &sentence, const QString &detail = {}) {
  return Refusal{QString::fromLatin1(code), sentence, detail};
}

// Megabytes with one decimal, e.g. 5,242,880 bytes give "5.0".
QString mb(std::uint64_t bytes) { return QString::number(double(bytes) / (1 << 20), 'f', 1); }

// Appended to refusals of formats that a spreadsheet program can save again as .xlsx.
const QString kSaveAs = QStringLiteral("请在 Excel 或 WPS 中打开它，另存为 .xlsx 后再导入。");

// Signatures of files people pick by mistake.
struct Magic {
  const char *bytes;
  int length, offset;
  const char *what;
};
// Checked only after the zip and compound-file tests, so no entry here can shadow a workbook.
const Magic kOthers[] = {
    {"%PDF", 4, 0, "PDF 文档"},
    {"\x89PNG", 4, 0, "PNG 图片"},
    {"\xff\xd8\xff", 3, 0, "JPEG 图片"},
    {"GIF8", 4, 0, "GIF 图片"},
    {"Rar!", 4, 0, "RAR 压缩文件"},
    {"7z\xbc\xaf", 4, 0, "7z 压缩文件"},
    {"\x1f\x8b", 2, 0, "gzip 压缩文件"},
    {"BZh", 3, 0, "bzip2 压缩文件"},
    {"SQLite format 3", 15, 0, "SQLite 数据库文件"},
    {"Standard Jet DB", 15, 4, "Access 数据库文件（.mdb）"},
    {"Standard ACE DB", 15, 4, "Access 数据库文件（.accdb）"},
    {"\x7f" "ELF", 4, 0, "Linux 程序文件"},
    {"{\\rtf", 5, 0, "RTF 文档"},
};

bool startsWith(const QByteArray &head, const Magic &m) {
  // A head too short to hold the signature at its offset never matches, so memcmp stays inside the
  // head.
  return head.size() >= m.offset + m.length && std::memcmp(head.constData() + m.offset, m.bytes, size_t(m.length)) == 0;
}

Kind zipKind(const QString &path, const QString &file, std::vector<ZipParts::Part> &parts) {
  std::string why;
  // A listing that fails is refused as damaged, with `why` as the detail, before any limit is
  // checked.
  if (!ZipParts::list(path, parts, &why))
    throw refuse("damaged", QStringLiteral("文件“%1”是压缩格式（.xlsx 和 .ods 都是这种格式），但已损坏，无法读取。").arg(file),
                 QString::fromStdString(why));
  std::uint64_t total = 0;
  for (const ZipParts::Part &p : parts) {
    // The limit is on each part's listed inflated size, checked before anything is inflated, so a
    // small file that would inflate to a huge part is refused at once.
    if (p.size > std::uint64_t(kMaxPartBytes))
      throw refuse("zip-bomb",
                   QStringLiteral("文件“%1”中的“%2”解压后有 %3 MB（在文件中只占 %4 MB），超过了读取的上限 %5 MB。"
                                  "这可能是恶意构造的“压缩炸弹”，也可能是过大的表格，无法导入。")
                       .arg(file, QString::fromStdString(p.name), mb(p.size), mb(p.packed), mb(std::uint64_t(kMaxPartBytes))));
    // Bit 0 of the general purpose flags marks an encrypted entry.
    if (p.flags & 1)
      throw refuse("password", QStringLiteral("文件“%1”的内容加了密，无法读取。").arg(file));
    // Only stored (0) and deflate (8) entries pass.
    if (p.method != 0 && p.method != 8)
      throw refuse("damaged", QStringLiteral("文件“%1”使用了无法读取的压缩方式（%2），无法导入。").arg(file).arg(p.method));
    total += p.size;
  }
  // The whole package may inflate to at most four times one part's limit, the same bound identify
  // puts on the packed file.
  if (total > std::uint64_t(4 * kMaxPartBytes))
    throw refuse("zip-bomb", QStringLiteral("文件“%1”解压后共有 %2 MB，超过了读取的上限 %3 MB，无法导入。")
                                 .arg(file, mb(total), mb(std::uint64_t(4 * kMaxPartBytes))));
  auto has = [&](const char *name) { return ZipParts::find(parts, name) != nullptr; };
  // The order matters: the .xlsx workbook part is looked for first, then .xlsb, then an
  // OpenDocument mimetype, then Word and PowerPoint parts.
  if (has("xl/workbook.xml")) return Kind::Xlsx;
  if (has("xl/workbook.bin"))
    throw refuse("xlsb", QStringLiteral("文件“%1”是 Excel 二进制工作簿（.xlsb），无法直接读取。").arg(file) + kSaveAs);
  // The mimetype is read only when it is under 256 bytes, through the orcus zip reader; trailing
  // NULs and whitespace are trimmed before comparing.
  if (const ZipParts::Part *mime = ZipParts::find(parts, "mimetype"); mime && mime->size < 256) {
    std::vector<unsigned char> buf;
    orcus::zip_archive_stream_fd stream(QFile::encodeName(path).constData());
    orcus::zip_archive zip(&stream);
    zip.load();
    zip.read_file_entry(mime->name, buf);
    std::string type(buf.begin(), buf.end());
    while (!type.empty() && (type.back() == '\0' || std::isspace(uchar(type.back())))) type.pop_back();
    // An OpenDocument spreadsheet is read as .ods only when content.xml is present as well.
    if (type == "application/vnd.oasis.opendocument.spreadsheet" && has("content.xml")) return Kind::Ods;
    if (type.find("opendocument.text") != std::string::npos)
      throw refuse("not-a-sheet", QStringLiteral("文件“%1”是 OpenDocument 文字文档，不是表格，无法导入。").arg(file));
    throw refuse("not-a-sheet", QStringLiteral("文件“%1”是 OpenDocument 文件，但不是表格，无法导入。").arg(file),
                 QString::fromStdString(type));
  }
  if (has("word/document.xml"))
    throw refuse("not-a-sheet", QStringLiteral("文件“%1”是 Word 文档，不是表格，无法导入。").arg(file));
  if (has("ppt/presentation.xml"))
    throw refuse("not-a-sheet", QStringLiteral("文件“%1”是 PowerPoint 演示文稿，不是表格，无法导入。").arg(file));
  throw refuse("not-a-sheet", QStringLiteral("文件“%1”是一个压缩包（zip），里面没有表格，无法导入。").arg(file));
}

bool looksLikeText(const QByteArray &head) {
  int controls = 0;
  for (char c : head) {
    const uchar u = uchar(c);
    // Any NUL byte means binary; other control bytes except newline, return, tab and form feed are
    // allowed up to 1% of the head, e.g. 40 in 4096 bytes but not 41.
    if (u == 0) return false;
    if (u < 0x20 && u != '\n' && u != '\r' && u != '\t' && u != '\f') ++controls;
  }
  return controls * 100 <= head.size();
}
} // namespace

Found identify(const QString &path) {
  const QString file = QFileInfo(path).fileName();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw refuse("unreadable", QStringLiteral("无法打开文件“%1”：%2").arg(file, f.errorString()));
  // An empty file is refused before any read, so the head below is never empty.
  if (f.size() == 0) throw refuse("empty", QStringLiteral("文件“%1”是空的，里面没有任何内容。").arg(file));
  const QByteArray head = f.read(4096);
  // A zip starts with a local header or, when it holds no entries, with its end record.
  if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06")) {
    // A workbook inflates part by part; its packed file is read whole only
    // when the library needs it from memory.
    if (f.size() > 4 * kMaxPartBytes)
      throw refuse("too-large", QStringLiteral("文件“%1”有 %2 MB，超过了读取的上限 %3 MB，无法导入。")
                                    .arg(file, mb(std::uint64_t(f.size())), mb(std::uint64_t(4 * kMaxPartBytes))));
    Found found;
    found.kind = zipKind(path, file, found.parts);
    return found;
  }
  if (head.startsWith("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1")) {
    // A password-protected .xlsx is such a file too, with its package encrypted inside.
    f.seek(0);
    // The first 1 MiB is searched for the encrypted package's stream name, which the compound file
    // stores in UTF-16LE.
    const QByteArray start = f.read(1 << 20);
    static const QByteArray encrypted = QByteArray::fromRawData("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
    if (start.contains(encrypted))
      throw refuse("password", QStringLiteral("文件“%1”设了打开密码，无法读取。请在 Excel 或 WPS 中去掉密码后再导入。").arg(file));
    return {Kind::Xls, {}};
  }
  for (const Magic &m : kOthers)
    if (startsWith(head, m))
      throw refuse("not-a-sheet", QStringLiteral("文件“%1”是 %2，不是表格，无法导入。").arg(file, QString::fromUtf8(m.what)));
  // Byte-order marks of UTF-16 in either byte order; such text holds NULs and would otherwise be
  // refused as binary without this hint.
  if (head.startsWith("\xff\xfe") || head.startsWith("\xfe\xff"))
    throw refuse("utf16", QStringLiteral("文件“%1”是 UTF-16 编码的文本（Excel 的“Unicode 文本”），无法直接读取。"
                                         "请在 Excel 或 WPS 中另存为“CSV UTF-8”或 .xlsx 后再导入。").arg(file));
  if (!looksLikeText(head))
    throw refuse("not-a-sheet", QStringLiteral("文件“%1”既不是表格（.xlsx、.xls、.ods），也不是 CSV 文本，无法导入。").arg(file));
  // HTML and XML markers are looked for only in the first 1024 bytes, lower-cased.
  const QByteArray lower = head.left(1024).toLower();
  if (lower.contains("<html") || lower.contains("<!doctype html") || lower.contains("<table"))
    throw refuse("html", QStringLiteral("文件“%1”其实是网页（HTML），常见于网上系统导出的“表格”，无法直接读取。").arg(file) + kSaveAs);
  if (lower.contains("<?xml") && lower.contains("urn:schemas-microsoft-com:office:spreadsheet"))
    throw refuse("xml2003", QStringLiteral("文件“%1”是 Excel 2003 的 XML 表格，无法直接读取。").arg(file) + kSaveAs);
  const QString suffix = QFileInfo(path).suffix().toLower();
  static const QStringList workbookSuffixes{QStringLiteral("xlsx"), QStringLiteral("xlsm"), QStringLiteral("xls"),
                                            QStringLiteral("ods"), QStringLiteral("et")};
  // Text under a workbook suffix is refused rather than read as CSV; any other suffix, or none,
  // falls through to CSV.
  if (workbookSuffixes.contains(suffix))
    throw refuse("misnamed", QStringLiteral("文件“%1”的扩展名是 .%2，但它其实是纯文本，不是表格。"
                                            "如果它是 CSV 文本，请把扩展名改为 .csv 再导入。").arg(file, suffix));
  return {Kind::Csv, {}};
}

} // namespace Sniff
