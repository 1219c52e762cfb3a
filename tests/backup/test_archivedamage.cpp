// Archives as an unlucky user and an attacker hand them over: damage laid
// exactly on each kind of field, volumes that go round, pipes, links in the
// target folder, names that clash or carry control characters, and a seeded
// fuzz of mutated archives. Whatever comes in, the reader ends, calls nothing
// whole that is not, and nothing is written outside the chosen folder.
#include "archivebytes.h"
#include "backup/archivereader.h"
#include "backup/backup.h"
#include "backup/restore.h"
#include "platform/fileservices.h"
#include "platform/usererror.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class ArchiveDamageTest : public ArchiveTest {
protected:
  // Every file under `folder`, with its content's hash.
  static QMap<QString, QByteArray> tree(const QString &folder) {
    QMap<QString, QByteArray> m;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString f = it.next();
      m[f] = QCryptographicHash::hash(fileBytes(f), QCryptographicHash::Sha1);
    }
    return m;
  }
};

// The offsets of the chunk lengths of the first record, from its segment on.
QList<int> chunkLengthsAt(const QByteArray &a) {
  auto at = [&](int o) { return qint32(quint32(uchar(a[o])) | quint32(uchar(a[o + 1])) << 8 |
                                       quint32(uchar(a[o + 2])) << 16 | quint32(uchar(a[o + 3])) << 24); };
  int o = 12 + at(0);       // past the header
  o += 4 + at(o) + 4 + 4;   // name, date, segment marker
  QList<int> l;
  for (qint32 c = at(o); c != 0; c = at(o)) {
    l << o;
    o += 4 + std::abs(c);
  }
  l << o; // the segment end
  return l;
}

QByteArray zeroed(QByteArray b, int from, int n) {
  for (int i = from; i < from + n && i < b.size(); ++i)
    b[i] = 0;
  return b;
}
QByteArray put32(QByteArray b, int at, qint32 v) {
  b.replace(at, 4, le32(v));
  return b;
}

TEST_F(ArchiveDamageTest, StructuredDamageIsNeverCalledWholeAndLeavesNothingBehind) {
  const QByteArray content = digits(166'449, 3); // eleven chunks, the last one short
  const QString src = path(u"src/data.txt"_qs);
  writeFile(src, content);
  w.MaxSize = 0;
  const QByteArray g = fileBytes(backup({src}, u"good/a.bck"_qs));
  const QList<int> chunks = chunkLengthsAt(g);
  ASSERT_EQ(chunks.size(), 12);
  w.MaxSize = 30'000;
  const QString multi = backup({src}, u"multi/m.bck"_qs);
  const QByteArray v1 = fileBytes(multi);
  ASSERT_TRUE(v1.endsWith("NEXT:DISK002"));
  const QByteArray v2 = fileBytes(ArchiveReader::volumeName(multi, 2));
  const QByteArray v3 = fileBytes(ArchiveReader::volumeName(multi, 3));
  ASSERT_FALSE(v3.isEmpty());
  const qint32 total = qint32(content.size());
  const QByteArray full = digits(16384, 5);

  struct Case {
    const char *what;
    QList<QPair<QString, QByteArray>> volumes; // file name → bytes; the first is the archive
  };
  const QString b = u"x.bck"_qs, v002 = u"x.002"_qs, v003 = u"x.003"_qs;
  const Case cases[] = {
      {"a zeroed sector over the third chunk's length", {{b, zeroed(g, chunks[2] & ~511, 512)}}},
      {"a zeroed length, nothing else changed", {{b, put32(g, chunks[2], 0)}}},
      {"a zeroed sector over the segment end", {{b, zeroed(g, chunks.last() - 2, 512)}}},
      {"the end marker cut off after a zeroed length", {{b, put32(g, chunks[9], 0).left(chunks[9] + 4)}}},
      {"a short stored chunk in the middle",
       {{b, header("t", 16384 * 2 + 100) + record("/d.txt") + segmentMarker() + stored(full.left(100)) +
                deflated(full) + deflated(full) + le32(0) + le32(0)}}},
      {"a short compressed chunk in the middle",
       {{b, header("t", 16384 * 2 + 100) + record("/d.txt") + segmentMarker() + deflated(full) +
                deflated(full.left(100)) + deflated(full) + le32(0) + le32(0)}}},
      {"a chunk that inflates to nothing",
       {{b, header("t", 16384) + record("/d.txt") + segmentMarker() + deflated({}) + deflated(full) + le32(0) +
                le32(0)}}},
      {"a damaged volume-change record", {{b, v1.left(v1.size() - 12) + "NEXT:DISQ002"}, {v002, v2}, {v003, v3}}},
      {"a volume-change record cut short", {{b, v1.left(v1.size() - 6)}, {v002, v2}, {v003, v3}}},
      {"the last volume saved as the second", {{b, v1}, {v002, v3}}},
      {"a wrong total in the header", {{b, put32(g, 4, total - 1)}}}, // the title is empty: the total at 4
  };
  ASSERT_EQ(g.mid(4, 4), le32(total));
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QString folder = path(QStringLiteral("case%1").arg(++n));
    for (const auto &[name, bytes] : c.volumes)
      writeFile(folder + u'/' + name, bytes);
    const QString first = folder + u'/' + b;
    ArchiveReader r(first);
    EXPECT_FALSE(Restore::verify(r));
    ASSERT_TRUE(r.problem().has_value());
    for (const ArchiveReader::Entry &e : r.entries())
      EXPECT_FALSE(e.whole) << e.name.toStdString() << " said whole; the reader said " << r.problem()->message.toStdString();
    // Nothing restored: no file under its name, nothing half written left.
    const QString out = folder + u"/out"_qs;
    QDir().mkpath(out);
    EXPECT_THROW(Restore::extractAll(first, out), EUserError);
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        << QDir(out).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
    if (!r.entries().isEmpty()) {
      writeFile(out + u"/one.txt"_qs, "before");
      EXPECT_THROW(Restore::extract(first, 0, out + u"/one.txt"_qs), EUserError);
      EXPECT_EQ(fileBytes(out + u"/one.txt"_qs), QByteArray("before"));
    }
  }
  // The whole archive is still read as whole, after all these checks.
  writeFile(path(u"good2/x.bck"_qs), g);
  ArchiveReader r(path(u"good2/x.bck"_qs));
  EXPECT_TRUE(Restore::verify(r)) << r.problem()->message.toStdString();
}

TEST_F(ArchiveDamageTest, ReadingEndsOnAFileThatShrinksInsideAChunk) {
  // Many chunks, so the reader is still well inside the file when it is cut.
  const QString src = path(u"src/big.txt"_qs);
  writeFile(src, digits(4'000'000, 8));
  w.MaxSize = 0;
  const QString a = backup({src}, u"shrink/a.bck"_qs);
  const QList<int> chunks = chunkLengthsAt(fileBytes(a));
  const int cutAt = chunks[chunks.size() * 3 / 4] + 100; // inside a chunk's data
  bool cut = false;
  Restore::Options o;
  o.progress = [&](qint64) {
    if (!cut)
      cut = ::truncate(QFile::encodeName(a).constData(), cutAt) == 0;
    return true;
  };
  ArchiveReader r(a);
  EXPECT_FALSE(Restore::verify(r, o)); // returns: it used to wait for ever
  ASSERT_TRUE(cut);
  ASSERT_TRUE(r.problem().has_value());
  EXPECT_EQ(r.problem()->fault, ArchiveReader::Fault::TruncatedVolume) << r.problem()->message.toStdString();
  EXPECT_FALSE(r.entries().value(0).whole);
}

TEST_F(ArchiveDamageTest, VolumesThatGoRoundAndPipesEndAtOnce) {
  // .bck → .002 → … → .999 → .000 → .001 → .002 again: every volume names
  // the next as the format says, but the chain comes back to a file read.
  const QString folder = path(u"ring"_qs);
  auto change = [](int k) { return le32(12) + "NEXT:DISK" + QByteArray::number(1000 + k % 1000).right(3); };
  const QByteArray chunk = deflated(digits(16384, 1));
  writeFile(folder + u"/r.bck"_qs, header("t", 1 << 30) + record("/d.txt") + segmentMarker() + chunk + le32(0) + change(2));
  for (int k = 2; k <= 1001; ++k)
    writeFile(ArchiveReader::volumeName(folder + u"/r.bck"_qs, k), segmentMarker() + chunk + le32(0) + change(k + 1));
  ArchiveReader ring(folder + u"/r.bck"_qs);
  EXPECT_FALSE(Restore::verify(ring));
  ASSERT_TRUE(ring.problem().has_value());
  EXPECT_EQ(ring.problem()->fault, ArchiveReader::Fault::BadStructure);
  EXPECT_TRUE(ring.problem()->message.contains(u"成了环"_qs)) << ring.problem()->message.toStdString();
  EXPECT_EQ(ring.volumes().size(), 1001);

  // A pipe as the first volume, and as a later one: refused, never waited on.
  const QString fifo = path(u"pipe/p.bck"_qs);
  QDir().mkpath(path(u"pipe"_qs));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ArchiveReader piped(fifo);
  EXPECT_FALSE(Restore::verify(piped));
  ASSERT_TRUE(piped.problem().has_value());
  EXPECT_EQ(piped.problem()->fault, ArchiveReader::Fault::NotAnArchive);
  EXPECT_TRUE(piped.problem()->message.contains(u"不是普通文件"_qs)) << piped.problem()->message.toStdString();
  writeFile(path(u"pipe/q.bck"_qs), header("t", 1 << 20) + record("/d.txt") + segmentMarker() + chunk + le32(0) + change(2));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"pipe/q.002"_qs)).constData(), 0600), 0);
  ArchiveReader second(path(u"pipe/q.bck"_qs));
  EXPECT_FALSE(Restore::verify(second));
  EXPECT_EQ(second.problem()->fault, ArchiveReader::Fault::MissingVolume);
}

TEST_F(ArchiveDamageTest, NothingIsWrittenThroughALinkOrOverAnotherRecord) {
  // Two records named d.txt, one whose name a NUL would cut to a.txt, and
  // a.txt itself.
  const QByteArray x = digits(20'000, 4), y = digits(30'000, 6), z = digits(100, 7), v = digits(200, 9);
  auto rec = [](const QByteArray &name, const QByteArray &content) {
    return record(name) + segmentMarker() + deflated(content.left(16384)) +
           (content.size() > 16384 ? deflated(content.mid(16384)) : QByteArray()) + le32(0);
  };
  const QString a = path(u"links/a.bck"_qs);
  writeFile(a, header("t", qint32(x.size() + y.size() + z.size() + v.size()), 4) + rec("/s/d.txt", x) +
                   rec("/s/d.txt", y) + rec(QByteArray("/s/a.txt\0evil", 13), z) + rec("/s/a.txt", v) + le32(0));
  const QString outside = path(u"outside"_qs), folder = path(u"links/out"_qs);
  writeFile(outside + u"/victim.txt"_qs, "the school's own file");
  QDir().mkpath(folder);
  // A link named as the first record, and a dangling one where the second,
  // renamed, will go.
  ASSERT_EQ(QFile::link(outside + u"/victim.txt"_qs, folder + u"/d.txt"_qs), true);
  ASSERT_EQ(QFile::link(outside + u"/created.txt"_qs, folder + u"/d(2).txt"_qs), true);
  const auto before = tree(outside);

  // Without being told to, nothing that stands there is replaced.
  EXPECT_THROW(Restore::extractAll(a, folder), EUserError);
  EXPECT_EQ(tree(outside), before);

  const QStringList written = Restore::extractAll(a, folder, {}, true);
  EXPECT_EQ(written.size(), 4);
  EXPECT_EQ(tree(outside), before); // the victim untouched, nothing created beside it
  EXPECT_FALSE(QFileInfo(folder + u"/d.txt"_qs).isSymLink());
  EXPECT_EQ(fileBytes(folder + u"/d.txt"_qs), x);
  EXPECT_FALSE(QFileInfo(folder + u"/d(2).txt"_qs).isSymLink());
  EXPECT_EQ(fileBytes(folder + u"/d(2).txt"_qs), y);
  EXPECT_EQ(fileBytes(folder + u"/a.txt_evil"_qs), z);
  EXPECT_EQ(fileBytes(folder + u"/a.txt"_qs), v);
  // Restored files get the user's ordinary permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ::stat(QFile::encodeName(folder + u"/d.txt"_qs).constData(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // One record to a link, as the restore window does it.
  ASSERT_TRUE(QFile::link(outside + u"/victim.txt"_qs, folder + u"/one.txt"_qs));
  Restore::extract(a, 0, folder + u"/one.txt"_qs);
  EXPECT_EQ(tree(outside), before);
  EXPECT_EQ(fileBytes(folder + u"/one.txt"_qs), x);

  // Many records of one name each get their own.
  QByteArray many = header("t", 4000, 4000);
  for (int i = 0; i < 4000; ++i)
    many += record("/s/same.txt") + segmentMarker() + stored("x") + le32(0);
  writeFile(path(u"many/m.bck"_qs), many + le32(0));
  QDir().mkpath(path(u"many/out"_qs));
  EXPECT_EQ(Restore::extractAll(path(u"many/m.bck"_qs), path(u"many/out"_qs)).size(), 4000);
  EXPECT_TRUE(QFileInfo::exists(path(u"many/out/same(4000).txt"_qs)));
}

TEST_F(ArchiveDamageTest, TheCommandLineEscapesNamesAndReplacesOnlyWhenTold) {
  const QByteArray hostile("/s/\x1b]0;owned\x07\x1b[2Jname\r\x7f.txt");
  const QString a = path(u"cli/h.bck"_qs);
  writeFile(a, header("t", 5) + record(hostile) + segmentMarker() + stored("hello") + le32(0) + le32(0));
  const auto run = runArchiveTool;
  QByteArray text;
  for (const char *command : {"list", "verify"}) {
    EXPECT_EQ(run({QString::fromLatin1(command), a}, &text), 0) << text.toStdString();
    for (char c : {'\x1b', '\x07', '\r', '\x7f'})
      EXPECT_FALSE(text.contains(c)) << command << ": " << int(c);
    EXPECT_TRUE(text.contains("\\x1b]0;owned\\x07")) << text.toStdString();
  }
  EXPECT_EQ(run({u"extract"_qs, a, path(u"cli/out"_qs)}, &text), 0);
  EXPECT_FALSE(text.contains('\x1b'));
  EXPECT_EQ(QDir(path(u"cli/out"_qs)).entryList(QDir::Files).size(), 1);
  // Once more: the file is there, and is replaced only with --force.
  EXPECT_EQ(run({u"extract"_qs, a, path(u"cli/out"_qs)}, &text), 1);
  EXPECT_TRUE(QString::fromUtf8(text).contains(u"--force"_qs)) << text.toStdString();
  EXPECT_EQ(run({u"extract"_qs, u"--force"_qs, a, path(u"cli/out"_qs)}, &text), 0) << text.toStdString();
}

TEST_F(ArchiveDamageTest, FuzzedArchivesEndAndRestoreOnlyWholeFiles) {
  // Compressible content, so every chunk carries a checksum: a stored chunk
  // has none, and a changed byte in one cannot be told by any reader.
  const QByteArray one = digits(40'000, 21), two = digits(20'000, 22);
  writeFile(path(u"src/one.txt"_qs), one);
  writeFile(path(u"src/two.txt"_qs), two);
  writeFile(path(u"src/empty.txt"_qs), {});
  w.MaxSize = 0;
  const QByteArray single = fileBytes(backup({path(u"src/one.txt"_qs), path(u"src/empty.txt"_qs), path(u"src/two.txt"_qs)},
                                             u"fuzz/base.bck"_qs));
  w.MaxSize = 20'000;
  const QString multi = backup({path(u"src/one.txt"_qs), path(u"src/two.txt"_qs)}, u"fuzz/multi.bck"_qs);
  QList<QByteArray> volumes;
  for (int k = 1; QFileInfo::exists(k == 1 ? multi : ArchiveReader::volumeName(multi, k)); ++k)
    volumes << fileBytes(k == 1 ? multi : ArchiveReader::volumeName(multi, k));
  ASSERT_GE(volumes.size(), 3);
  const QSet<QByteArray> contents = {QCryptographicHash::hash(one, QCryptographicHash::Sha1),
                                     QCryptographicHash::hash(two, QCryptographicHash::Sha1),
                                     QCryptographicHash::hash({}, QCryptographicHash::Sha1)};

  QRandomGenerator rng(20261213);
  const qint32 special[] = {0, -1, 1, 12, 16384, 16385, -16384, -16385, std::numeric_limits<qint32>::min(),
                            std::numeric_limits<qint32>::max()};
  auto mutate = [&](QByteArray b) {
    const int kinds = 1 + int(rng.bounded(3));
    for (int m = 0; m < kinds && !b.isEmpty(); ++m) {
      const int at = int(rng.bounded(quint32(b.size())));
      switch (rng.bounded(6)) {
      case 0: b[at] = char(b[at] ^ (1 << rng.bounded(8))); break;
      case 1: b = zeroed(b, at, 1 + int(rng.bounded(600))); break;
      case 2: b.truncate(at); break;
      case 3: b.remove(at, 1 + int(rng.bounded(40))); break;
      case 4: b.insert(at, randomBytes(1 + int(rng.bounded(40)), rng.generate())); break;
      default:
        if (at + 4 <= b.size())
          b = put32(b, at, special[rng.bounded(int(std::size(special)))]);
      }
    }
    return b;
  };
  const QString root = path(u"fuzz/run"_qs);
  int wholeSeen = 0;
  for (int i = 0; i < 3000; ++i) {
    QDir(root).removeRecursively();
    QDir().mkpath(root + u"/out"_qs);
    const bool multiVolume = i % 3 == 2;
    const QString first = root + u"/a.bck"_qs;
    if (multiVolume) {
      const int hit = int(rng.bounded(volumes.size()));
      for (int k = 0; k < volumes.size(); ++k)
        writeFile(k == 0 ? first : ArchiveReader::volumeName(first, k + 1), k == hit ? mutate(volumes[k]) : volumes[k]);
    } else {
      writeFile(first, mutate(single));
    }
    SCOPED_TRACE(i);
    ArchiveReader r(first);
    const bool whole = Restore::verify(r);
    wholeSeen += whole;
    try {
      Restore::extractAll(first, root + u"/out"_qs);
      EXPECT_TRUE(whole) << "extracted without a word from an archive that is not whole";
    } catch (const EUserError &) {
      EXPECT_FALSE(whole);
    }
    // What was written is whole: one of the files backed up, byte for byte,
    // and nothing else (no part files, nothing outside the folder).
    const auto written = tree(root);
    for (auto it = written.begin(); it != written.end(); ++it) {
      if (!it.key().startsWith(root + u"/out/"_qs))
        continue;
      EXPECT_TRUE(contents.contains(it.value())) << it.key().toStdString();
    }
    int outside = 0;
    for (const QString &f : written.keys())
      outside += !f.startsWith(root + u"/out/"_qs) && QFileInfo(f).absolutePath() != root;
    EXPECT_EQ(outside, 0);
    if (::testing::Test::HasFailure())
      break;
  }
  EXPECT_GT(wholeSeen, 0); // a mutation of the title or a date leaves a whole archive
}

} // namespace
