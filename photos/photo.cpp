#include "photo.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace Photos {

namespace {

Reading refused(const QString &text) { return Reading{{}, text}; }

quint8 at(const QByteArray &b, qsizetype i) { return quint8(b[i]); }

// A JPEG's markers from its start to the first scan (SOS), segment by
// segment (an EXIF thumbnail inside APP1 is a JPEG of its own and is passed
// over whole), then what follows: the picture must end (EOI) after its
// scans, and its scans must be few. Entropy-coded data never holds 0xFF
// followed by anything but 0x00 or a restart marker, so every other
// 0xFF xx after the first scan is a marker.
enum class JpegShape { Whole, Cut, TooManyScans };
JpegShape jpegShape(const QByteArray &b) {
  const qsizetype n = b.size();
  qsizetype pos = 2; // after SOI
  qsizetype firstScan = -1;
  while (pos + 4 <= n) {
    if (at(b, pos) != 0xFF)
      return JpegShape::Cut; // not a marker where one must be: damaged
    const quint8 marker = at(b, pos + 1);
    if (marker == 0xFF) { // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9)
      return JpegShape::Cut; // the end before any scan
    const qsizetype length = (qsizetype(at(b, pos + 2)) << 8) | at(b, pos + 3);
    if (marker == 0xDA) {
      firstScan = pos;
      break;
    }
    pos += 2 + length;
  }
  if (firstScan < 0)
    return JpegShape::Cut;
  int scans = 0;
  for (qsizetype i = firstScan; i + 1 < n; ++i) {
    if (at(b, i) != 0xFF)
      continue;
    const quint8 m = at(b, i + 1);
    if (m == 0xDA && ++scans > kMaxJpegScans)
      return JpegShape::TooManyScans;
    if (m == 0xD9)
      return JpegShape::Whole;
  }
  return JpegShape::Cut;
}

// A PNG's chunks from its signature to IEND, each within the file: a file
// that stops before IEND was cut short.
bool pngWhole(const QByteArray &b) {
  const qsizetype n = b.size();
  qsizetype pos = 8;
  while (pos + 12 <= n) {
    const quint32 length = (quint32(at(b, pos)) << 24) | (quint32(at(b, pos + 1)) << 16) |
                           (quint32(at(b, pos + 2)) << 8) | quint32(at(b, pos + 3));
    if (length > 0x7FFFFFFFu)
      return false;
    if (b.mid(pos + 4, 4) == "IEND")
      return true;
    pos += 12 + qsizetype(length);
  }
  return false;
}

// `s` made to fit within `box`, its proportions kept; never larger.
QSize fitWithin(const QSize &s, const QSize &box) {
  if (s.width() <= box.width() && s.height() <= box.height())
    return s;
  QSize t = s.scaled(box, Qt::KeepAspectRatio);
  return t.expandedTo(QSize(1, 1));
}

QByteArray encode(const QImage &img, int quality) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, "jpeg");
  w.setQuality(quality);
  w.setOptimizedWrite(true);
  if (!w.write(img))
    return {};
  return out;
}

QString formatName(const QByteArray &format) {
  const QByteArray f = format.toLower();
  if (f == "gif")
    return QStringLiteral("GIF");
  if (f == "bmp")
    return QStringLiteral("BMP");
  if (f == "ico" || f == "cur")
    return QStringLiteral("图标");
  if (f == "svg" || f == "svgz")
    return QStringLiteral("SVG");
  if (f.startsWith("tif"))
    return QStringLiteral("TIFF");
  if (f == "webp")
    return QStringLiteral("WebP");
  return QString::fromLatin1(format.toUpper());
}

// The reader's allocation limit is the whole program's: set to ours (it
// stays, lower than Qt's own 256 MB, for every picture the program reads).
void limitAllocation() {
  if (QImageReader::allocationLimit() != kAllocationLimitMB)
    QImageReader::setAllocationLimit(kAllocationLimitMB);
}

} // namespace

QString sizeText(qint64 bytes) {
  if (bytes >= 1024 * 1024)
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
  if (bytes >= 1024)
    return QStringLiteral("%1 KB").arg(double(bytes) / 1024, 0, 'f', 1);
  return QStringLiteral("%1 字节").arg(bytes);
}

Reading read(const QString &path) {
  const QFileInfo fi(path);
  const QString name = fi.fileName();
  if (!fi.exists())
    return refused(QStringLiteral("找不到文件“%1”。").arg(name));
  // A folder, a pipe or a device is no photo (reading a pipe would wait for ever).
  if (!fi.isFile())
    return refused(QStringLiteral("“%1”不是一个普通文件，不能当照片读取。").arg(name));
  if (fi.size() > kMaxFileBytes)
    return refused(QStringLiteral("“%1”有 %2，照片文件最大 20 MB，没有读取。请先用看图软件把它缩小或另存为 JPEG 再选。")
                       .arg(name, sizeText(fi.size())));
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return refused(QStringLiteral("无法读取“%1”：%2").arg(name, f.errorString()));
  // Read once, at most one byte past the limit (a file that grew meanwhile
  // is refused, not read on).
  const QByteArray bytes = f.read(kMaxFileBytes + 1);
  if (bytes.size() > kMaxFileBytes)
    return refused(QStringLiteral("“%1”超过 20 MB，没有读取。").arg(name));
  return fromBytes(bytes, name);
}

Reading fromBytes(const QByteArray &bytes, const QString &name) {
  if (bytes.isEmpty())
    return refused(QStringLiteral("“%1”是空文件，不是照片。").arg(name));
  if (bytes.size() > kMaxFileBytes)
    return refused(QStringLiteral("“%1”有 %2，照片文件最大 20 MB，没有读取。").arg(name, sizeText(bytes.size())));
  QByteArray data = bytes; // the buffer reads a copy that shares the bytes
  QBuffer buf(&data);
  buf.open(QIODevice::ReadOnly);
  // The content decides what the file is, whatever its name says.
  QImageReader r(&buf);
  r.setDecideFormatFromContent(true);
  const QByteArray format = r.format().toLower();
  if (format.isEmpty())
    return refused(QStringLiteral("“%1”不是图片文件（或已损坏），没有读取。照片要用 JPEG 或 PNG 格式。").arg(name));
  if (format != "jpeg" && format != "jpg" && format != "png")
    return refused(QStringLiteral("“%1”是 %2 图片；照片只收 JPEG 和 PNG 格式。请用看图软件另存为 JPEG 再选。")
                       .arg(name, formatName(format)));
  const bool jpeg = format != "png";
  // What the header claims, before anything is decoded.
  const QSize declared = r.size();
  if (!declared.isValid() || declared.isEmpty())
    return refused(QStringLiteral("读不出“%1”的尺寸：文件已损坏，没有读取。").arg(name));
  if (declared.width() > kMaxSide || declared.height() > kMaxSide ||
      qint64(declared.width()) * declared.height() > kMaxPixels)
    return refused(QStringLiteral("“%1”声称有 %2 × %3 像素，远超任何照片（上限 4000 万像素、每边 20000 像素），"
                                  "可能是损坏的或恶意构造的文件，没有读取。")
                       .arg(name)
                       .arg(declared.width())
                       .arg(declared.height()));
  if (jpeg) {
    switch (jpegShape(bytes)) {
    case JpegShape::Whole: break;
    case JpegShape::Cut:
      return refused(QStringLiteral("“%1”不完整（文件在中途断了，可能没有复制完或已损坏），没有读取。").arg(name));
    case JpegShape::TooManyScans:
      return refused(QStringLiteral("“%1”的结构异常（扫描段多达数百个，解码会耗尽时间），可能是恶意构造的文件，没有读取。").arg(name));
    }
  } else if (!pngWhole(bytes)) {
    return refused(QStringLiteral("“%1”不完整（文件在中途断了，可能没有复制完或已损坏），没有读取。").arg(name));
  }
  // Turned as the camera says (a phone held upright), then scaled to fit:
  // a JPEG is decoded at a fraction of its size already, as libjpeg can.
  r.setAutoTransform(true);
  const bool turned = r.transformation() & QImageIOHandler::TransformationRotate90;
  const QSize upright = turned ? declared.transposed() : declared;
  const QSize target = fitWithin(upright, kStoredBox);
  if (jpeg && target != upright)
    r.setScaledSize(turned ? target.transposed() : target);
  limitAllocation();
  QImage img = r.read();
  if (img.isNull())
    return refused(QStringLiteral("“%1”无法解码（文件已损坏，或解开它需要的内存超过 %2 MB 的上限），没有读取。")
                       .arg(name)
                       .arg(kAllocationLimitMB));
  if (img.size() != target)
    img = img.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // What is transparent in a PNG is white on paper.
  if (img.hasAlphaChannel()) {
    QImage flat(img.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, img);
    p.end();
    img = flat;
  } else if (img.format() != QImage::Format_Grayscale8 && img.format() != QImage::Format_RGB32) {
    img = img.convertToFormat(QImage::Format_RGB32);
  }
  QByteArray out;
  for (int quality = kStoredQuality; quality >= kLowestQuality; quality -= 10) {
    out = encode(img, quality);
    if (out.isEmpty() || out.size() <= kStoredTarget)
      break;
  }
  if (out.isEmpty())
    return refused(QStringLiteral("“%1”读出来了，但无法转存为 JPEG。").arg(name));
  Photo photo;
  photo.jpeg = out;
  photo.size = img.size();
  photo.digest = QString::fromLatin1(QCryptographicHash::hash(out, QCryptographicHash::Sha256).toHex());
  photo.source = name;
  return Reading{photo, {}};
}

QImage image(const QByteArray &jpeg) {
  if (jpeg.isEmpty())
    return {};
  limitAllocation();
  return QImage::fromData(jpeg, "JPG");
}

} // namespace Photos
