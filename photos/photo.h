#pragma once
// A student's photo read from a file that came from outside (a camera, a
// phone, a scanner, another program), read as hostile: a file that is no
// JPEG or PNG, larger than 20 MB, cut short, or that claims more pixels than
// any photo has (a decompression bomb: a small PNG claiming 100,000 ×
// 100,000) is refused with the reason before anything is decoded; what is
// decoded is decoded under an allocation limit. What is kept is made small:
// turned as the camera says, scaled to fit a passport photo at print
// quality and stored as a JPEG of a few tens of KB, with nothing of the
// file's metadata (a phone's GPS position stays behind). No widgets.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace Photos {

// The file itself: at most 20 MB.
inline constexpr qint64 kMaxFileBytes = 20LL * 1024 * 1024;
// What its header may claim: at most 40 megapixels and 20,000 pixels a
// side (every camera's and phone's usual output is below: a 7,300 × 5,470
// picture is 40 MP). A claim above is refused before any decoding.
inline constexpr qint64 kMaxPixels = 40'000'000;
inline constexpr int kMaxSide = 20'000;
// The memory a decoding may take (QImageReader's allocation limit): a 40 MP
// picture at 4 bytes a pixel fits, a 16-bit one of that size does not.
inline constexpr int kAllocationLimitMB = 200;
// A progressive JPEG may be made of hundreds of thousands of scans, each
// a pass over the whole picture; real ones have a dozen at most.
inline constexpr int kMaxJpegScans = 100;
// What is stored: scaled down to fit 390 × 567 pixels, the Chinese passport
// photo (33 × 48 mm) at 300 dpi, the most a printed certificate can show of
// it; never scaled up. A JPEG at quality 85, lowered step by step while it
// is larger than 60 KB (a grainy picture), never below 50.
inline constexpr QSize kStoredBox{390, 567};
inline constexpr int kStoredQuality = 85;
inline constexpr int kLowestQuality = 50;
inline constexpr qint64 kStoredTarget = 60 * 1024;

struct Photo {
  QByteArray jpeg; // what is stored
  QSize size;      // its pixels
  QString digest;  // SHA-256 of the JPEG, in hex
  QString source;  // the name of the file it was read from (no folder)
  bool valid() const { return !jpeg.isEmpty(); }
};

struct Reading {
  Photo photo;     // valid when the file was taken
  QString refusal; // why it was not, in the user's words, naming the file
  bool ok() const { return photo.valid(); }
};

// Reads the file at `path` and makes the photo to store. Never throws: a
// file that is refused says why in `refusal`.
Reading read(const QString &path);
// The same from a file's bytes already read (`name` names it in messages).
Reading fromBytes(const QByteArray &bytes, const QString &name);

// A stored photo as a picture (null when the bytes are none).
QImage image(const QByteArray &jpeg);

// "34.5 KB", "2.3 MB": a size as the messages give it.
QString sizeText(qint64 bytes);

} // namespace Photos
