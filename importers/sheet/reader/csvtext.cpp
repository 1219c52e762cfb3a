#include "csvtext.h"

#include "importers/sheet/sheetprotocol.h"

#include <QStringDecoder>

namespace CsvText {

namespace {
bool decodes(const QByteArray &bytes, const char *encoding) {
  QStringDecoder d(encoding);
  const QString text = d.decode(bytes); // decoding happens here
  return !d.hasError() && d.isValid();
}

// Of the two-byte GBK characters, the share that are among the 3755 common
// characters (GB 2312 level 1: lead 0xB0-0xD7, trail 0xA1-0xFE). Chinese
// text in GBK is mostly made of them; UTF-8 bytes read as GBK almost never
// are (their lead bytes 0xE4-0xE9 fall among the rare characters).
double commonShare(const QByteArray &bytes) {
  qint64 pairs = 0, common = 0;
  const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
  for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
    if (p[i] < 0x81) continue;
    ++pairs;
    if (p[i] >= 0xb0 && p[i] <= 0xd7 && p[i + 1] >= 0xa1 && p[i + 1] <= 0xfe) ++common;
    ++i;
  }
  return pairs ? double(common) / double(pairs) : 0;
}
} // namespace

QString name(Encoding e) {
  return QString::fromLatin1(e == Encoding::Utf8 ? SheetProtocol::kUtf8 : SheetProtocol::kGb18030);
}

Guess guess(const QByteArray &bytes) {
  if (bytes.startsWith("\xef\xbb\xbf")) return {Encoding::Utf8, true};
  bool ascii = true;
  for (char c : bytes)
    if (uchar(c) >= 0x80) { ascii = false; break; }
  if (ascii) return {Encoding::Utf8, true};
  const bool utf8 = decodes(bytes, "UTF-8");
  const bool gb = decodes(bytes, "GB18030");
  const double share = commonShare(bytes);
  if (utf8 && !gb) return {Encoding::Utf8, true};
  // Both read cleanly: UTF-8 Chinese read as GBK gives rare characters only;
  // common ones mean GBK text whose bytes happen to be UTF-8 too.
  if (utf8 && gb) return {share >= 0.3 ? Encoding::Gb18030 : Encoding::Utf8, share < 0.3};
  if (gb) return {Encoding::Gb18030, share >= 0.3};
  // Neither reads cleanly (a damaged file, or another code page such as Big5).
  return {share >= 0.3 ? Encoding::Gb18030 : Encoding::Utf8, false};
}

QByteArray toUtf8(const QByteArray &bytes, Encoding e) {
  if (e == Encoding::Utf8) {
    const QByteArray body = bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes;
    if (decodes(body, "UTF-8")) return body;
    QStringDecoder d(QStringDecoder::Utf8);
    return QString(d.decode(body)).toUtf8();
  }
  QStringDecoder d("GB18030");
  return QString(d.decode(bytes)).toUtf8();
}

} // namespace CsvText
