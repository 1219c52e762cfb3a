#include "restore.h"

#include "data/connection.h"
#include "data/schema.h"
#include "data/transfer.h"
#include "platform/usererror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Restore {

namespace {
void apply(ArchiveReader &reader, const Options &o) {
  reader.locateVolume = o.locateVolume;
  reader.progress = o.progress;
}

[[noreturn]] void failWith(const ArchiveReader &reader, const QString &what) {
  const QString why = reader.problem() ? reader.problem()->message : QStringLiteral("备份中没有这个文件。");
  throw EUserError(what + why);
}

// Reads the archive, sending record `index` into `out`.
void readRecord(const QString &archive, int index, QIODevice &out, const Options &o, ArchiveReader::Entry &entry) {
  ArchiveReader reader(archive);
  apply(reader, o);
  int at = -1;
  reader.sinkFor = [&](const ArchiveReader::Entry &) -> QIODevice * { return ++at == index ? &out : nullptr; };
  bool whole = false;
  reader.recordDone = [&](const ArchiveReader::Entry &e) {
    if (at == index) {
      whole = e.whole;
      entry = e;
    }
  };
  reader.read();
  if (!whole)
    failWith(reader, QStringLiteral("无法从备份中取出文件：")); // not there, not whole, or stopped
}

void setModified(const QString &path, const ArchiveReader::Entry &e) {
  const QDateTime when = e.date();
  if (!when.isValid())
    return;
  QFile f(path);
  if (f.open(QIODevice::ReadWrite))
    f.setFileTime(when, QFileDevice::FileModificationTime);
}

// A database taken out of an archive is checked as the program checks its
// file at start-up, and by the engine's integrity check.
void checkCandidate(const QString &candidate) {
  try {
    Connection c;
    Schema::openAndCheck(c, candidate);
    Statement check(c, QStringLiteral("PRAGMA integrity_check(5)"));
    QStringList problems;
    while (check.step())
      problems << check.column(0).toString();
    if (problems != QStringList{QStringLiteral("ok")})
      throw EUserError(QStringLiteral("备份中的数据库已损坏。"), problems.join(u'\n'));
  } catch (const EUserError &e) {
    QString why = e.text();
    const int colon = int(why.indexOf(u'：'));
    if (why.startsWith(u"无法打开数据库文件") && colon > 0)
      why = why.mid(colon + 1);
    throw EUserError(QStringLiteral("备份中的这个文件不能作为本系统的数据库使用：") + why, e.detail());
  }
}

void syncFolder(const QString &folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}
} // namespace

bool verify(ArchiveReader &reader, const Options &options) {
  apply(reader, options);
  reader.sinkFor = nullptr;
  return reader.read();
}

int databaseRecord(const QList<ArchiveReader::Entry> &entries, const QString &databasePath) {
  QString lowered = QFileInfo(databasePath).absoluteFilePath();
  for (QChar &c : lowered)
    if (c >= u'A' && c <= u'Z')
      c = QChar(c.unicode() + 32);
  for (int i = 0; i < entries.size(); ++i)
    if (entries[i].name == lowered)
      return i;
  QList<int> files;
  for (int i = 0; i < entries.size(); ++i)
    if (entries[i].name != u"FILE:LIST")
      files << i;
  if (files.size() == 1)
    return files[0];
  const QString name = QFileInfo(databasePath).fileName().toLower();
  for (int i : files)
    if (fileNameOf(entries[i]).toLower() == name)
      return i;
  return -1;
}

QString fileNameOf(const ArchiveReader::Entry &e) {
  if (e.name == u"FILE:LIST")
    return QStringLiteral("FILE_LIST.txt");
  QString n = e.name.section(u'/', -1).section(u'\\', -1);
  n.remove(u':');
  return n.isEmpty() || n == u"." || n == u".." ? QStringLiteral("file") : n;
}

void extract(const QString &archive, int index, const QString &target, const Options &options) {
  QSaveFile out(target); // written beside the target, renamed into place when committed
  if (!out.open(QIODevice::WriteOnly))
    throw EUserError(QStringLiteral("无法写入 %1：%2。").arg(QDir::toNativeSeparators(target), out.errorString()));
  ArchiveReader::Entry entry;
  readRecord(archive, index, out, options, entry); // throws: the QSaveFile is dropped, the target untouched
  if (!out.commit())
    throw EUserError(QStringLiteral("无法写入 %1：%2。").arg(QDir::toNativeSeparators(target), out.errorString()));
  setModified(target, entry);
}

QStringList extractAll(const QString &archive, const QString &folder, const Options &options) {
  ArchiveReader reader(archive);
  apply(reader, options);
  QStringList written, taken;
  std::unique_ptr<QSaveFile> out;
  QString failure;
  reader.sinkFor = [&](const ArchiveReader::Entry &e) -> QIODevice * {
    QString name = fileNameOf(e);
    for (int k = 2; taken.contains(name); ++k)
      name = QFileInfo(fileNameOf(e)).completeBaseName() + QStringLiteral("(%1)").arg(k) +
             (QFileInfo(fileNameOf(e)).suffix().isEmpty() ? QString() : u'.' + QFileInfo(fileNameOf(e)).suffix());
    taken << name;
    out = std::make_unique<QSaveFile>(QDir(folder).filePath(name));
    if (!out->open(QIODevice::WriteOnly))
      failure = QStringLiteral("无法写入 %1：%2。").arg(QDir::toNativeSeparators(out->fileName()), out->errorString());
    return out.get();
  };
  reader.recordDone = [&](const ArchiveReader::Entry &e) {
    if (e.whole && out && failure.isEmpty()) {
      if (out->commit()) {
        setModified(out->fileName(), e);
        written << out->fileName();
      } else {
        failure = QStringLiteral("无法写入 %1：%2。").arg(QDir::toNativeSeparators(out->fileName()), out->errorString());
      }
    }
    out.reset();
  };
  reader.read();
  if (!failure.isEmpty())
    throw EUserError(failure);
  if (reader.problem())
    throw EUserError(reader.problem()->message);
  return written;
}

QString restoreDatabase(const QString &archive, int index, const QString &databasePath, const Options &options,
                        const std::function<void()> &release, const std::function<void()> &reopen) {
  const QString db = QFileInfo(databasePath).absoluteFilePath();
  const QString folder = QFileInfo(db).absolutePath();
  // 1. The new file, whole and checked, beside the database.
  const QString candidate = Schema::temporaryPathFor(db);
  auto dropCandidate = qScopeGuard([&] {
    QFile::remove(candidate);
    QFile::remove(candidate + QStringLiteral("-journal"));
  });
  {
    QFile out(candidate);
    if (!out.open(QIODevice::WriteOnly))
      throw EUserError(QStringLiteral("无法在数据库所在的文件夹 %1 中写入临时文件：%2。")
                           .arg(QDir::toNativeSeparators(folder), out.errorString()));
    ArchiveReader::Entry entry;
    readRecord(archive, index, out, options, entry);
    if (!out.flush() || ::fsync(out.handle()) != 0)
      throw EUserError(QStringLiteral("无法写入临时文件 %1（磁盘已满？）。").arg(QDir::toNativeSeparators(candidate)));
  }
  checkCandidate(candidate);
  // A journal beside the database belongs to a write that another program
  // has not finished: it would be played into the new file.
  if (QFileInfo::exists(db + QStringLiteral("-journal")))
    throw EUserError(QStringLiteral("数据库旁边有未完成的日志文件 %1：另一个程序可能正在写入数据库，或曾异常退出。"
                                    "请关闭使用这个数据库的其他程序（其他前台电脑），启动一次本程序后再恢复。")
                         .arg(QDir::toNativeSeparators(db + QStringLiteral("-journal"))));
  {
    Connection probe;
    probe.open(db);
    probe.exec(QStringLiteral("PRAGMA busy_timeout=2000"));
    try {
      probe.exec(QStringLiteral("BEGIN EXCLUSIVE"));
      probe.exec(QStringLiteral("ROLLBACK"));
    } catch (const EDatabaseError &) {
      throw EUserError(QStringLiteral("数据库正被另一个程序使用（另一台前台电脑或正在进行的备份）。"
                                      "请关闭其他程序后再恢复；当前数据库没有改动。"));
    }
  }
  // 2. to 4.: the program lets go of the file, the old one is kept, the new
  // one takes its name in one step.
  release();
  const QString safety = db + u'.' + QDateTime::currentDateTime().toString(u"yyyyMMdd-hhmmss") + QStringLiteral(".bak");
  QFile::remove(safety);
  if (::link(QFile::encodeName(db).constData(), QFile::encodeName(safety).constData()) != 0 &&
      !QFile::copy(db, safety)) {
    reopen();
    throw EUserError(QStringLiteral("无法把当前数据库保存为安全副本 %1；当前数据库没有改动。").arg(QDir::toNativeSeparators(safety)));
  }
  if (::rename(QFile::encodeName(candidate).constData(), QFile::encodeName(db).constData()) != 0) {
    QFile::remove(safety);
    reopen();
    throw EUserError(QStringLiteral("无法用备份替换数据库文件 %1；当前数据库没有改动。").arg(QDir::toNativeSeparators(db)));
  }
  dropCandidate.dismiss();
  syncFolder(folder);
  // 5. Open again, or put the old one back.
  try {
    reopen();
  } catch (const std::exception &) {
    ::rename(QFile::encodeName(safety).constData(), QFile::encodeName(db).constData());
    syncFolder(folder);
    reopen();
    throw;
  }
  return safety;
}

QString restoreIntoServer(const QString &archive, int index, Connection &server, const QString &safetyPath,
                          const Options &options, const std::function<void()> &reopen) {
  QTemporaryFile candidate(QDir::tempPath() + QStringLiteral("/tessaly-restore-XXXXXX.mdb"));
  if (!candidate.open())
    throw EUserError(QStringLiteral("无法在临时文件夹中写入文件。"));
  {
    ArchiveReader::Entry entry;
    readRecord(archive, index, candidate, options, entry);
    candidate.close();
  }
  checkCandidate(candidate.fileName());
  // The server's data as they are now, kept as a database file first.
  QDir().mkpath(QFileInfo(safetyPath).absolutePath());
  try {
    Transfer::serverToFile(server, safetyPath);
    Transfer::fileToServer(candidate.fileName(), server, false);
  } catch (const EDatabaseError &e) {
    throw EUserError(QStringLiteral("恢复没有完成，服务器上的数据保持原样：") + e.sentence(), e.detail());
  }
  reopen();
  return safetyPath;
}

} // namespace Restore
