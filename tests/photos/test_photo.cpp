// A student's photo read from files written by other programs (ImageMagick,
// Pillow): scaled to fit 390 × 567, turned as the camera says, flattened on
// white, stored as a JPEG of a few tens of KB without the file's metadata;
// and hostile files (no image, cut short, over 20 MB, a PNG claiming
// 100,000 × 100,000 pixels, a JPEG claiming 65,000 × 65,000, a JPEG of
// hundreds of scans, a picture too large to decode under the allocation
// limit, a pipe) refused with the reason, quickly, without decoding.
#include "photofiles.h"
#include "photos/photo.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Photos::Reading;

// The stored JPEG as read back: its format, size and one pixel.
struct Stored {
  QByteArray format;
  QSize size;
  QImage image;
};
Stored readBack(const Reading &r) {
  QByteArray bytes = r.photo.jpeg;
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  Stored s;
  s.format = reader.format();
  s.image = reader.read();
  s.size = s.image.size();
  return s;
}

void expectStoredWell(const Reading &r, const QSize &size) {
  ASSERT_TRUE(r.ok()) << r.refusal.toStdString();
  EXPECT_TRUE(r.refusal.isEmpty());
  const Stored s = readBack(r);
  EXPECT_EQ(s.format, "jpeg");
  EXPECT_EQ(s.size, size);
  EXPECT_EQ(r.photo.size, size);
  EXPECT_EQ(r.photo.digest,
            QString::fromLatin1(QCryptographicHash::hash(r.photo.jpeg, QCryptographicHash::Sha256).toHex()));
  EXPECT_LE(r.photo.jpeg.size(), Photos::kStoredTarget);
}

TEST(PhotoReading, ImageMagicksAndPillowsPhotosAreScaledToFitAPassportPhoto) {
  // 1200 × 1600 and 3000 × 4000 (3:4) fit 390 × 567 at 390 × 520.
  for (const char *name : {"im_portrait.jpg", "pil_portrait.jpg"}) {
    SCOPED_TRACE(name);
    const Reading r = Photos::read(photoFile(QString::fromLatin1(name)));
    expectStoredWell(r, QSize(390, 520));
    // Small, and still a picture (a grainy one keeps tens of KB of detail).
    EXPECT_GT(r.photo.jpeg.size(), 2 * 1024);
    EXPECT_EQ(r.photo.source, QString::fromLatin1(name));
    std::printf("%s: stored %lld bytes\n", name, qint64(r.photo.jpeg.size()));
  }
  expectStoredWell(Photos::read(photoFile(u"im_cmyk.jpg"_qs)), QSize(390, 520));
  expectStoredWell(Photos::read(photoFile(u"im_progressive.jpg"_qs)), QSize(390, 520));
  expectStoredWell(Photos::read(photoFile(u"im_16bit.png"_qs)), QSize(390, 520));
  expectStoredWell(Photos::read(photoFile(u"pil_palette.png"_qs)), QSize(390, 546));
  expectStoredWell(Photos::read(photoFile(u"pil_small.jpg"_qs)), QSize(390, 567));
  // A grey picture stays grey.
  const Reading gray = Photos::read(photoFile(u"im_gray.jpg"_qs));
  expectStoredWell(gray, QSize(390, 520));
  EXPECT_TRUE(readBack(gray).image.allGray());
}

TEST(PhotoReading, ASmallPictureIsNeverEnlarged) {
  expectStoredWell(Photos::read(photoFile(u"im_small.png"_qs)), QSize(200, 300));
}

TEST(PhotoReading, APhoneHeldUprightGivesAnUprightPhoto) {
  // Written lying down (1600 × 1200) with EXIF orientation 6: stored upright.
  const Reading r = Photos::read(photoFile(u"pil_rotated.jpg"_qs));
  expectStoredWell(r, QSize(390, 520));
  // The head (skin colour) is at the top, the shoulders (dark blue) at the bottom.
  const QImage img = readBack(r).image;
  const QColor head = img.pixelColor(195, 150), shoulders = img.pixelColor(195, 480);
  EXPECT_GT(head.red(), 150) << head.name().toStdString();
  EXPECT_LT(shoulders.red(), 100) << shoulders.name().toStdString();
  EXPECT_GT(shoulders.blue(), shoulders.red());
}

TEST(PhotoReading, TransparencyBecomesWhiteAndTheContentDecidesTheFormat) {
  const Reading r = Photos::read(photoFile(u"pil_alpha.png"_qs));
  expectStoredWell(r, QSize(390, 487));
  const QImage img = readBack(r).image;
  EXPECT_GT(qGray(img.pixel(3, 3)), 245); // transparent: white, not black
  EXPECT_GT(qRed(img.pixel(195, 220)), 150);
  // A PNG whose name says .jpg is read as the PNG it is.
  expectStoredWell(Photos::read(photoFile(u"pil_png_named.jpg"_qs)), QSize(390, 546));
}

TEST(PhotoReading, NothingOfTheFilesMetadataIsKept) {
  const QByteArray original = [] {
    QFile f(photoFile(u"pil_portrait.jpg"_qs));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  ASSERT_TRUE(original.contains("TessalyCam"));
  const Reading r = Photos::read(photoFile(u"pil_portrait.jpg"_qs));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.photo.jpeg.contains("TessalyCam"));
  EXPECT_FALSE(r.photo.jpeg.contains("GPS"));
  EXPECT_FALSE(r.photo.jpeg.contains("Exif"));
}

// A refusal: said in words naming the file, quickly (nothing decoded).
void expectRefused(const QString &name, const QString &words, qint64 withinMs = 1000) {
  SCOPED_TRACE(name.toStdString());
  const QString path = photoFile(name);
  QElapsedTimer t;
  t.start();
  const Reading r = Photos::read(path);
  const qint64 ms = t.elapsed();
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.photo.jpeg.isEmpty());
  EXPECT_TRUE(r.refusal.contains(words)) << r.refusal.toStdString();
  EXPECT_TRUE(r.refusal.contains(u'“' + name + u'”')) << r.refusal.toStdString();
  EXPECT_LT(ms, withinMs);
}

TEST(PhotoReading, HostileFilesAreRefusedWithTheReason) {
  expectRefused(u"not_image.jpg"_qs, u"不是图片文件"_qs);
  expectRefused(u"empty.jpg"_qs, u"是空文件"_qs);
  expectRefused(u"im_picture.gif"_qs, u"是 GIF 图片；照片只收 JPEG 和 PNG 格式"_qs);
  expectRefused(u"truncated.jpg"_qs, u"不完整"_qs);
  expectRefused(u"truncated.png"_qs, u"不完整"_qs);
  expectRefused(u"huge.jpg"_qs, u"照片文件最大 20 MB"_qs);
  expectRefused(u"huge.jpg"_qs, u"20.0 MB"_qs);
}

TEST(PhotoReading, DecompressionBombsAreRefusedBeforeAnythingIsDecoded) {
  // 10 gigapixels in a 1.2 MB PNG: refused from its header.
  expectRefused(u"bomb.png"_qs, u"声称有 100000 × 100000 像素"_qs, 200);
  expectRefused(u"bomb_48mp.png"_qs, u"声称有 8000 × 6000 像素"_qs, 200);
  expectRefused(u"huge_dims.jpg"_qs, u"声称有 65000 × 65000 像素"_qs, 200);
  expectRefused(u"many_scans.jpg"_qs, u"扫描段多达数百个"_qs, 500);
  // Under the pixel limit, but 308 MB as 16-bit RGBA: the allocation limit
  // refuses it, and the program goes on.
  expectRefused(u"alloc_rgba64.png"_qs, u"内存超过 200 MB 的上限"_qs, 5000);
  EXPECT_EQ(QImageReader::allocationLimit(), Photos::kAllocationLimitMB);
}

TEST(PhotoReading, APipeAFolderAndAMissingFileAreNoPhotos) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(u"照片.jpg"_qs);
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QElapsedTimer t;
  t.start();
  Reading r = Photos::read(fifo); // never waits for a writer
  EXPECT_LT(t.elapsed(), 1000);
  EXPECT_TRUE(r.refusal.contains(u"不是一个普通文件"_qs)) << r.refusal.toStdString();
  r = Photos::read(dir.path());
  EXPECT_TRUE(r.refusal.contains(u"不是一个普通文件"_qs)) << r.refusal.toStdString();
  r = Photos::read(dir.filePath(u"没有.jpg"_qs));
  EXPECT_EQ(r.refusal, u"找不到文件“没有.jpg”。"_qs);
}

TEST(PhotoReading, BytesCutAnywhereAreRefusedOrReadNeverCrash) {
  // Every cut of a small JPEG and PNG: each is refused (or, when what is
  // left is whole, read), and nothing crashes.
  for (const char *name : {"pil_small.jpg", "im_small.png"}) {
    QFile f(photoFile(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    int refused = 0;
    for (qsizetype n = 1; n < all.size(); n += std::max<qsizetype>(1, all.size() / 97)) {
      const Reading r = Photos::fromBytes(all.left(n), QString::fromLatin1(name));
      refused += r.ok() ? 0 : 1;
      if (!r.ok()) {
        EXPECT_FALSE(r.refusal.isEmpty());
      }
    }
    EXPECT_GT(refused, 90) << name;
    // Flipped bytes in the middle: read or refused, never a crash.
    for (int i = 0; i < 50; ++i) {
      QByteArray b = all;
      b[qsizetype(all.size() * (i + 10) / 70)] = char(0xFF - i);
      (void)Photos::fromBytes(b, QString::fromLatin1(name));
    }
  }
}

} // namespace
