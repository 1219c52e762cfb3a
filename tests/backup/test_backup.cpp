// The archive writer, its files checked with an independent reading of the
// layout. No window is needed.
#include "layoutreader.h"
#include "backup/archivereader.h"
#include "backup/backup.h"
#include "backup/restore.h"
#include "platform/fileservices.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray randomBytes(int n, quint32 seed = 1) {
  QByteArray b(n, '\0');
  QRandomGenerator g(seed);
  for (char &c : b)
    c = char(g.bounded(256));
  return b;
}

QByteArray gbk(const QString &s) { return QStringEncoder("GB18030")(s); }

QString lowerAscii(QString s) {
  for (QChar &ch : s)
    if (ch >= u'A' && ch <= u'Z')
      ch = QChar(ch.unicode() + 32);
  return s;
}

class BackupTest : public ::testing::Test {
protected:
  void SetUp() override {
    FileServices::setArchiveRegister(dir.filePath(u"marks"_qs));
    w.OnError = [this](TBackupFile &, int code, const QString &msg) { errors << QStringLiteral("%1 %2").arg(code).arg(msg); };
  }
  QString write(const QString &name, const QByteArray &content) {
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    f.close();
    return path;
  }
  QString archive(const QString &name = u"out/backup.bck"_qs) {
    const QString p = dir.filePath(name);
    QDir().mkpath(QFileInfo(p).absolutePath());
    return p;
  }
  static QByteArray bytes(const QString &path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }
  QTemporaryDir dir;
  DialogScript dialogs;
  TBackupFile w;
  QStringList errors;
};

TEST_F(BackupTest, EmptySetGivesTheSixteenByteArchive) {
  const QString a = archive();
  EXPECT_TRUE(w.Backup({}, a));
  EXPECT_EQ(bytes(a), QByteArray(16, '\0'));
  EXPECT_EQ(w.CompressionRate(), 0);
  EXPECT_TRUE(w.Backup({dir.filePath(u"nothing/*.mdb"_qs)}, a));
  EXPECT_EQ(bytes(a), QByteArray(16, '\0'));
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(BackupTest, ChunksAndContentByteForByte) {
  struct Case {
    const char *what;
    int size;
    TCompressionLevel level;
    QList<bool> compressed; // per chunk: zlib stream (true) or stored
    bool random = false;    // incompressible content
  };
  const Case cases[] = {
      {"0 bytes: marker and segment end only", 0, clFastest, {}},
      {"exactly one chunk", 16384, clFastest, {true}},
      {"one byte more: two chunks", 16385, clFastest, {true, true}},
      {"level 0 stores full chunks, compresses the last", 16384 * 2 + 100, clNone, {false, false, true}},
      {"incompressible but small enough: still a stream", 1000, clFastest, {true}, true},
      {"incompressible full chunk: stored", 16384, clMax, {false}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray content = c.random ? randomBytes(c.size) : textBytes(c.size);
    const QString src = write(u"Data/学员.MDB"_qs, content);
    w.CompressionLevel = c.level;
    w.BackupTitle = u"数据库备份日期:2026-12-11"_qs;
    const QString a = archive();
    ASSERT_TRUE(w.Backup({src}, a));
    const Archive r = readArchive(a);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.title, gbk(u"数据库备份日期:2026-12-11"_qs));
    EXPECT_EQ(r.title.size(), 25); // seven characters of two bytes, the colon and the date
    EXPECT_EQ(r.totalSize, c.size);
    EXPECT_EQ(r.fileCount, 1);
    ASSERT_EQ(r.records.size(), 1);
    // The name lowered (ASCII letters only), the file read through its real path.
    const QString lowered = lowerAscii(src);
    EXPECT_EQ(r.records[0].name, gbk(lowered));
    EXPECT_EQ(r.records[0].date, FileServices::dosDateTime(src));
    EXPECT_EQ(r.records[0].content, content);
    EXPECT_EQ(r.records[0].segments, 1);
    QList<bool> kinds;
    for (qint32 len : r.records[0].chunks)
      kinds << (len > 0);
    EXPECT_EQ(kinds, c.compressed);
  }
}

TEST_F(BackupTest, TitleAndNamesAreGbk) {
  const QString src = write(u"资料.txt"_qs, "x");
  w.BackupTitle = u"备份"_qs;
  const QString a = archive();
  ASSERT_TRUE(w.Backup({src}, a));
  const QByteArray raw = bytes(a);
  EXPECT_EQ(raw.mid(0, 8), QByteArray("\x04\0\0\0\xb1\xb8\xb7\xdd", 8)); // 备份 in GBK
  EXPECT_TRUE(raw.contains(QByteArray("\xd7\xca\xc1\xcf.txt"))); // 资料 in GBK
}

TEST_F(BackupTest, ProgressOfFourChunksAndCancelAtTheFirstEvent) {
  const QString src = write(u"four.bin"_qs, textBytes(4 * 16384));
  QList<QPair<QString, int>> events;
  w.OnProgress = [&](TBackupFile &, const QString &f, TPercentage p, bool &) { events << qMakePair(f, int(p)); };
  ASSERT_TRUE(w.Backup({src}, archive()));
  const QList<QPair<QString, int>> expected{{QString(), 0}, {src, 25}, {src, 50}, {src, 75}, {src, 100}, {QString(), 100}};
  EXPECT_EQ(events, expected);

  w.OnProgress = [](TBackupFile &, const QString &, TPercentage, bool &go) { go = false; };
  const QString a = archive(u"out/cancelled.bck"_qs);
  EXPECT_FALSE(w.Backup({src}, a));
  const Archive r = readArchive(a);
  EXPECT_FALSE(r.ended);
  EXPECT_TRUE(r.records.isEmpty());
  EXPECT_EQ(bytes(a).size(), 12); // the header alone
  EXPECT_TRUE(errors.isEmpty());  // a cancel is no error
  EXPECT_EQ(w.ErrorCode, 0);
}

TEST_F(BackupTest, ProgressHalvesGoToTheEvenPercent) {
  // 23 of 40 bytes read is exactly 57.5 per cent: 58, not 57.
  const QString a = write(u"p/a.bin"_qs, textBytes(23));
  const QString b = write(u"p/b.bin"_qs, textBytes(17));
  QList<int> percents;
  w.OnProgress = [&](TBackupFile &, const QString &, TPercentage p, bool &) { percents << p; };
  ASSERT_TRUE(w.Backup({a, b}, archive()));
  EXPECT_EQ(percents, (QList<int>{0, 58, 100, 100}));
}

TEST_F(BackupTest, PipesSocketsAndDevicesAreLeftOutAndNeverBlock) {
  const QString file = write(u"special/data.mdb"_qs, "data");
  const QString fifo = dir.filePath(u"special/pipe.mdb"_qs);
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // Should the writer open the pipe, it would wait for a writer for ever: a
  // watchdog opens the other end after a while, and the test then fails.
  std::atomic<bool> done{false}, unblocked{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      unblocked = true;
      const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0)
        ::close(fd);
    }
  });
  const QString a = archive();
  const bool ok = w.Backup({dir.filePath(u"special/*.*"_qs), fifo}, a);
  done = true;
  watchdog.join();
  EXPECT_FALSE(unblocked) << "the writer waited on the pipe";
  EXPECT_TRUE(ok);
  const Archive r = readArchive(a);
  ASSERT_EQ(r.records.size(), 1);
  EXPECT_EQ(r.records[0].name, gbk(lowerAscii(file)));
  EXPECT_EQ(r.fileCount, 1);
}

TEST_F(BackupTest, VolumesWithThePromptAndWithCancel) {
  const QByteArray content = randomBytes(3'000'000, 7);
  const QString src = write(u"big.bin"_qs, content);
  w.MaxSize = 1400000;
  const QString a = archive();
  ASSERT_TRUE(w.Backup({src}, a));
  QStringList prompts = dialogs.texts();
  EXPECT_EQ(prompts, (QStringList{u"Please insert disk 2 and click OK to continue."_qs,
                                  u"Please insert disk 3 and click OK to continue."_qs}));
  const Archive r = readArchive(a);
  ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.nextDisk, (QList<QByteArray>{"NEXT:DISK002", "NEXT:DISK003"}));
  EXPECT_TRUE(r.volumes.last().endsWith(u"backup.003"_qs));
  EXPECT_EQ(r.records.size(), 1);
  EXPECT_EQ(r.records[0].segments, 3);
  EXPECT_EQ(r.records[0].content, content);
  for (const QString &v : r.volumes)
    EXPECT_LT(QFileInfo(v).size(), 1400000);

  // Cancel in the prompt: false, no report, the first volume ends with the change record.
  dialogs.clearAsked();
  dialogs.answer(Dialogs::Cancel);
  QFile::remove(dir.filePath(u"out/second.002"_qs));
  const QString b = archive(u"out/second.bck"_qs);
  EXPECT_FALSE(w.Backup({src}, b));
  EXPECT_EQ(dialogs.asked().size(), 1u);
  EXPECT_TRUE(bytes(b).endsWith(QByteArray("\x0c\0\0\0NEXT:DISK002", 16)));
  EXPECT_FALSE(QFile::exists(dir.filePath(u"out/second.002"_qs)));
  EXPECT_TRUE(errors.isEmpty());

  // OnNeedDisk replaces the prompt.
  dialogs.clearAsked();
  QList<int> disks;
  w.OnNeedDisk = [&](TBackupFile &, quint16 id, bool &) { disks << id; };
  ASSERT_TRUE(w.Backup({src}, archive(u"out/third.bck"_qs)));
  EXPECT_EQ(disks, (QList<int>{2, 3}));
  EXPECT_TRUE(dialogs.asked().empty());
}

TEST_F(BackupTest, IncrementalTwiceAndTheArchiveMark) {
  const QString src = write(u"vindero.mdb"_qs, textBytes(5000));
  w.setBackupMode(bmIncremental);
  EXPECT_TRUE(w.SetArchiveFlag);
  w.setBackupMode(bmAll);
  EXPECT_TRUE(w.SetArchiveFlag); // stays on
  w.SetArchiveFlag = false;
  w.setBackupMode(bmAll); // the value it has: nothing at all
  EXPECT_FALSE(w.SetArchiveFlag);
  w.setBackupMode(bmIncremental);

  EXPECT_TRUE(FileServices::archiveMarkSet(src)); // a new file is marked
  ASSERT_TRUE(w.Backup({src}, archive()));
  EXPECT_EQ(readArchive(archive()).records.size(), 1);
  EXPECT_FALSE(FileServices::archiveMarkSet(src));
  const QString second = archive(u"out/second.bck"_qs);
  ASSERT_TRUE(w.Backup({src}, second));
  EXPECT_EQ(bytes(second), QByteArray(16, '\0'));
  EXPECT_EQ(w.CompressionRate(), 0);
  // Changed content sets the mark again; it is kept in the register across runs.
  write(u"vindero.mdb"_qs, textBytes(5001));
  EXPECT_TRUE(FileServices::archiveMarkSet(src));
  FileServices::clearArchiveMark(src);
  FileServices::setArchiveRegister(dir.filePath(u"marks"_qs));
  EXPECT_FALSE(FileServices::archiveMarkSet(src));
}

TEST_F(BackupTest, SetIsBuiltByNameDepthFirstAndNeverHoldsTheArchive) {
  const QString a1 = write(u"tree/a.txt"_qs, "a");
  const QString upper = write(u"tree/A.txt"_qs, "A"); // differs only in case: another file
  const QString sub = write(u"tree/sub/b.txt"_qs, "b");
  write(u"tree/.hidden/c.txt"_qs, "c");              // a hidden folder is not entered
  const QString hiddenFile = write(u"tree/.d.txt"_qs, "d"); // a hidden file matches
  write(u"tree/e.dat"_qs, "e");
  QFile::link(a1, dir.filePath(u"tree/link.txt"_qs)); // the same file under another name: a name of its own
  const QString inside = dir.filePath(u"tree/inside.txt"_qs);
  QDir::setCurrent(dir.filePath(u"tree"_qs));
  write(u"tree/inside.txt"_qs, "old archive");
  // The archive named relatively, inside the folder being backed up.
  ASSERT_TRUE(w.Backup({dir.filePath(u"tree/*.txt /s"_qs), a1}, u"inside.txt"_qs));
  QDir::setCurrent(QDir::tempPath());
  const Archive r = readArchive(inside);
  ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
  QStringList contents;
  for (const ArchiveRecord &rec : r.records)
    contents << QString::fromLatin1(rec.content);
  // Sub-folders first; then the folder's own files; each name once.
  ASSERT_FALSE(contents.isEmpty());
  EXPECT_EQ(contents.first(), u"b"_qs);
  contents.sort();
  EXPECT_EQ(contents, (QStringList{u"A"_qs, u"a"_qs, u"a"_qs, u"b"_qs, u"d"_qs}));
  EXPECT_EQ(r.fileCount, 5);
  Q_UNUSED(upper) Q_UNUSED(sub) Q_UNUSED(hiddenFile)
}

// Links between folders: one that leads back up the path being walked
// (sub/up -> .., or two links that lead into each other) is not entered
// again, while a link to a folder off the path is a sub-folder like any other
// and its files are taken under its name. Each name is written once, and the
// archive reads back whole.
TEST_F(BackupTest, FolderLinksThatLeadBackUpThePathAreNotFollowed) {
  struct Case {
    const char *name;
    QList<std::pair<QString, QString>> links; // link -> where it points
    QStringList records;                      // name below the set, and size
  };
  const Case cases[] = {
      {"to the parent, and to a sibling",
       {{u"sub/up"_qs, u".."_qs}, {u"sub/side"_qs, u"../other"_qs}},
       {u"a.txt 1"_qs, u"other/c.txt 3"_qs, u"sub/b.txt 2"_qs, u"sub/side/c.txt 3"_qs}},
      {"two folders linking into each other",
       {{u"sub/side"_qs, u"../other"_qs}, {u"other/back"_qs, u"../sub"_qs}},
       {u"a.txt 1"_qs, u"other/back/b.txt 2"_qs, u"other/c.txt 3"_qs, u"sub/b.txt 2"_qs, u"sub/side/c.txt 3"_qs}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QStringLiteral("set%1").arg(++n), set = dir.filePath(name);
    write(name + u"/a.txt"_qs, "a");
    write(name + u"/sub/b.txt"_qs, "bb");
    write(name + u"/other/c.txt"_qs, "ccc");
    for (const auto &[link, to] : c.links)
      ASSERT_TRUE(QFile::link(to, set + u'/' + link));
    const QString target = archive(QStringLiteral("out/%1.bck").arg(n));
    ASSERT_TRUE(w.Backup({set + u"/*.txt /s"_qs}, target));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();

    ArchiveReader r(target);
    ASSERT_TRUE(Restore::verify(r)) << (r.problem() ? r.problem()->message.toStdString() : "");
    QStringList got;
    for (const ArchiveReader::Entry &e : r.entries())
      got << QStringLiteral("%1 %2").arg(e.name.mid(lowerAscii(set).size() + 1)).arg(e.size);
    got.sort();
    EXPECT_EQ(got.join(u'\n').toStdString(), c.records.join(u'\n').toStdString());
    EXPECT_EQ(r.fileCount(), c.records.size());
    const QString out = dir.filePath(QStringLiteral("restored%1").arg(n));
    QDir().mkpath(out);
    EXPECT_EQ(Restore::extractAll(target, out).size(), c.records.size());
    EXPECT_EQ(bytes(out + u"/a.txt"_qs), QByteArray("a"));
  }
}

// Two names of one file (a hard link) are two names of the set, however
// the specifications reach them: each gets its own record, and restored,
// both names are there with the content.
TEST_F(BackupTest, EachNameOfAHardLinkedFileGetsItsRecord) {
  const QByteArray content = textBytes(40000);
  const QString a = write(u"linked/a.txt"_qs, content);
  const QString b = dir.filePath(u"linked/sub/b.txt"_qs);
  QDir().mkpath(QFileInfo(b).absolutePath());
  ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), 0);
  const QString c = dir.filePath(u"linked/c.txt"_qs);
  ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(c).constData()), 0);
  const QStringList sets[] = {{a, b, c},
                              {dir.filePath(u"linked/*.txt /s"_qs)},
                              {dir.filePath(u"linked/sub/*.*"_qs), dir.filePath(u"linked/?.txt"_qs)}};
  int n = 0;
  for (const QStringList &files : sets) {
    SCOPED_TRACE(files.join(u' ').toStdString());
    const QString target = archive(QStringLiteral("out/%1.bck").arg(++n));
    ASSERT_TRUE(w.Backup(files, target));
    const Archive r = readArchive(target);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    QStringList names;
    for (const ArchiveRecord &rec : r.records) {
      names << QString::fromLatin1(rec.name); // the test's folder is ASCII
      EXPECT_EQ(rec.content, content) << rec.name.toStdString();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{lowerAscii(a), lowerAscii(c), lowerAscii(b)})); // sorted: "sub/" last
    EXPECT_EQ(r.fileCount, 3);
    const QString out = dir.filePath(QStringLiteral("restored%1").arg(n));
    QDir().mkpath(out);
    QStringList written = Restore::extractAll(target, out);
    written.sort();
    EXPECT_EQ(written.size(), 3);
    for (const char16_t *name : {u"a.txt", u"b.txt", u"c.txt"})
      EXPECT_EQ(bytes(QDir(out).filePath(QString::fromUtf16(name))), content) << QString::fromUtf16(name).toStdString();
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
}

TEST_F(BackupTest, RecursionSwitchOnlyAtTheEnd) {
  // A "/s" inside a path is part of it.
  const QString src = write(u"srv/sam/x.txt"_qs, "x");
  ASSERT_TRUE(w.Backup({src}, archive()));
  EXPECT_EQ(readArchive(archive()).records.size(), 1);
  ASSERT_TRUE(w.Backup({dir.filePath(u"srv/*.*  /S"_qs)}, archive()));
  EXPECT_EQ(readArchive(archive()).records.size(), 1);
}

TEST_F(BackupTest, ShrinkingAndVanishingSources) {
  const QString one = write(u"one.bin"_qs, textBytes(60 * 16384));
  w.CompressionThreads = 2; // 16 chunks read ahead at most, on any machine
  const QString two = write(u"two.bin"_qs, "two");
  int calls = 0;
  w.OnProgress = [&](TBackupFile &, const QString &f, TPercentage, bool &) {
    if (f == one && ++calls == 1) {
      QFile::resize(one, 3 * 16384); // shrinks while it is read
      QFile::remove(two);            // vanishes before its record
    }
  };
  ASSERT_TRUE(w.Backup({one, two}, archive()));
  const Archive r = readArchive(archive());
  ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.fileCount, 2);
  ASSERT_EQ(r.records.size(), 1);
  // The record holds what was read: whole chunks of the file as it was,
  // read ahead of the shrink, and it ends there.
  const QByteArray &got = r.records[0].content;
  EXPECT_GE(got.size(), 3 * 16384);
  EXPECT_LT(got.size(), 60 * 16384);
  EXPECT_EQ(got.size() % 16384, 0);
  EXPECT_EQ(got, textBytes(60 * 16384).left(got.size()));
}

TEST_F(BackupTest, ErrorCodesAreReportedOnceAtTheEnd) {
  const QString src = write(u"x.bin"_qs, textBytes(40000));
  struct Case {
    const char *what;
    std::function<QString()> target;
    int code;
  };
  const Case cases[] = {
      {"target folder missing", [&] { return dir.filePath(u"no/such/folder/a.bck"_qs); }, 4},
      {"disk full", [] { return u"/dev/full"_qs; }, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    EXPECT_FALSE(w.Backup({src}, c.target()));
    EXPECT_EQ(errors, QStringList{QStringLiteral("%1 %2").arg(c.code).arg(TBackupFile::errorMessage(c.code))});
    EXPECT_EQ(bytes(src), textBytes(40000)); // the source is never changed
  }
  // A file replaced by a folder between sizing and its record: code 1.
  const QString two = write(u"two.bin"_qs, "2");
  errors.clear();
  w.OnProgress = [&](TBackupFile &, const QString &f, TPercentage, bool &) {
    if (f == src && QFileInfo(two).isFile()) {
      QFile::remove(two);
      QDir().mkdir(two);
    }
  };
  EXPECT_FALSE(w.Backup({src, two}, archive()));
  EXPECT_EQ(errors, QStringList{u"1 Cannot read file"_qs});
  w.OnProgress = nullptr;
  // Without OnError the writer's own box shows the message.
  w.OnError = nullptr;
  dialogs.clearAsked();
  EXPECT_FALSE(w.Backup({src}, u"/dev/full"_qs));
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_EQ(dialogs.asked()[0].text, u"Cannot write to archive"_qs);
  EXPECT_EQ(dialogs.asked()[0].icon, Dialogs::Icon::Critical);
}

TEST_F(BackupTest, FileListRecordAndItsTemporaryFile) {
  const QString src = write(u"a.txt"_qs, "hello");
  w.SaveFileID = true;
  ASSERT_TRUE(w.Backup({src}, archive()));
  const Archive r = readArchive(archive());
  ASSERT_EQ(r.records.size(), 2);
  EXPECT_EQ(r.records[0].name, QByteArray("FILE:LIST"));
  EXPECT_EQ(r.fileCount, 1);
  const QByteArray line = gbk(lowerAscii(src)) + '\t' + QByteArray::number(FileServices::dosDateTime(src)) + "=5\r\n";
  EXPECT_EQ(r.records[0].content, line);
  EXPECT_EQ(r.totalSize, 5 + line.size());
  EXPECT_TRUE(QDir::temp().entryList({u"FID*"_qs}).isEmpty());
  // No temporary folder to write to: code 7, the archive still gets its records.
  qputenv("TMPDIR", src.toLocal8Bit()); // a file where the folder should be
  errors.clear();
  EXPECT_FALSE(w.Backup({src}, archive()));
  qunsetenv("TMPDIR");
  EXPECT_EQ(errors, QStringList{u"7 Cannot create temporary file to save the file IDs"_qs});
}

TEST_F(BackupTest, RateRoundsHalvesToEvenAndIsNotReentrant) {
  // Exact halves go to the even neighbour: 23/40 is 57.5 per cent, which a
  // double division makes 57.4999...; 59/40 and 219/200 round the other way.
  const std::tuple<qint32, qint32, int> cases[] = {{200, 1, 100}, {200, 3, 98},  {200, 5, 98},  {100, 150, -50},
                                                   {0, 10, 0},    {40, 23, 42},  {40, 59, -48}, {200, 219, -10},
                                                   {8, 3, 62},    {-40, 23, 158}};
  for (auto [total, written, rate] : cases) {
    w.TotalSize = total;
    w.BytesWritten = written;
    EXPECT_EQ(w.CompressionRate(), rate) << total << " " << written;
  }
  EXPECT_EQ(w.Version(), u"5.10"_qs);
  const QString src = write(u"r.bin"_qs, textBytes(3 * 16384));
  bool inner = true;
  w.OnProgress = [&](TBackupFile &s, const QString &f, TPercentage, bool &) {
    if (!f.isEmpty())
      inner = inner && !s.Backup({src}, archive(u"out/inner.bck"_qs));
  };
  ASSERT_TRUE(w.Backup({src}, archive()));
  EXPECT_TRUE(inner);
  EXPECT_FALSE(QFile::exists(archive(u"out/inner.bck"_qs)));
}

} // namespace
