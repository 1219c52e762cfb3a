#pragma once
// Archive bytes made by hand, and the files around them, for the tests of
// the reader: a header, records, chunks, and content of a known kind.
#include "backup/backup.h"
#include "platform/fileservices.h"
#include "testsupport.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

QByteArray randomBytes(int n, quint32 seed);
// Compressible, but not so much that a chunk is tiny: a damage inside one
// is found by inflate and Adler-32.
QByteArray digits(int n, quint32 seed);
QByteArray le32(qint32 v);
QByteArray fileBytes(const QString &path);
void writeFile(const QString &path, const QByteArray &b);

QByteArray header(const QByteArray &title = "t", qint32 total = 0, qint32 count = 1);
// A file record's name and date; its segment follows.
QByteArray record(const QByteArray &name);
QByteArray segmentMarker();
// A chunk: its length, then `content` as one zlib stream.
QByteArray deflated(const QByteArray &content);
// A chunk stored as it is (negative length).
QByteArray stored(const QByteArray &content);

// A folder of the test's own, an archive register in it, and a writer that
// goes on to every next volume and fails the test on any error.
class ArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    FileServices::setArchiveRegister(dir.filePath(u"marks"_qs));
    w.OnError = [](TBackupFile &, int code, const QString &m) { ADD_FAILURE() << code << m.toStdString(); };
    w.OnNeedDisk = [](TBackupFile &, quint16, bool &go) { go = true; };
  }
  QString path(const QString &name) const { return dir.filePath(name); }
  // `files` backed up into `name` (in the folder).
  QString backup(const QStringList &files, const QString &name = u"out/a.bck"_qs) {
    const QString a = path(name);
    QDir().mkpath(QFileInfo(a).absolutePath());
    EXPECT_TRUE(w.Backup(files, a));
    return a;
  }
  QTemporaryDir dir;
  TBackupFile w;
};
