#include "backup.h"

#include "chunkpool.h"
#include "platform/dialogs.h"
#include "platform/fileservices.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <cmath>
#include <zlib.h>

namespace {

const int kChunk = 16384;
const int kMargin = 16484; // one full chunk and 100 bytes

QByteArray gbk(const QString &s) {
  // GB18030 is byte for byte GBK for every GBK character and also writes the
  // characters GBK lacks.
  QStringEncoder enc("GB18030");
  if (!enc.isValid())
    return s.toLocal8Bit();
  return enc(s);
}

// ASCII letters lowered, every other character unchanged.
QString lowerAscii(const QString &s) {
  QString r = s;
  for (QChar &c : r)
    if (c >= u'A' && c <= u'Z')
      c = QChar(c.unicode() + 32);
  return r;
}

QByteArray le32(qint32 v) {
  const quint32 u = quint32(v);
  const char b[4] = {char(u & 0xff), char((u >> 8) & 0xff), char((u >> 16) & 0xff), char((u >> 24) & 0xff)};
  return QByteArray(b, 4);
}

// num / den to the nearest integer, halves to the even neighbour, in exact
// integer arithmetic (a double would turn 57.5 into 57.4999...).
qint64 roundEven(qint64 num, qint64 den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  qint64 q = num / den, r = num % den;
  if (r < 0) { // floor division
    --q;
    r += den;
  }
  if (2 * r > den || (2 * r == den && (q & 1)))
    ++q;
  return q;
}

// Whole per cent of `part` in `whole`, halves to even.
int percentOf(qint64 part, qint64 whole) { return int(roundEven(part * 100, whole)); }

struct Entry {
  QString path; // read through this, as it is on disk
  QString name; // written into the record: ASCII letters lowered
  FileServices::Identity id;
  QString source = {};             // a consistent copy read in its place, if any
  FileServices::FileState asOf = {}; // the file's state when the copy was taken
  QString readPath() const { return source.isEmpty() ? path : source; }
  // The file's own date; a copy that stands for no file has its own.
  qint32 date() const { return QFileInfo::exists(path) ? FileServices::dosDateTime(path) : FileServices::dosDateTime(readPath()); }
};

} // namespace

// One call of Backup: the set, the open volume and the counters.
class TBackupFile::Run {
public:
  Run(TBackupFile &o, const QString &archive) : o(o), archiveName(archive) {
    archiveAbsolute = FileServices::absolutePath(archive);
    archiveId = FileServices::identity(archiveAbsolute);
  }
  ~Run() = default;

  // `above`: the folders the walk came down through to this one.
  void addFileSpec(QString spec, const QList<FileServices::Identity> &above = {});
  bool run(const QStringList &files);

private:
  bool put(const QByteArray &b) {
    if (!out.isOpen() || out.write(b) != b.size()) {
      fail(4);
      return false;
    }
    return true;
  }
  bool putString(const QByteArray &b) { return put(le32(qint32(b.size())) + b); }
  void fail(int code) {
    o.ContinueFlag = false;
    o.ErrorCode = code;
  }
  bool openVolume(const QString &name) {
    out.setFileName(name);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      fail(4);
      return false;
    }
    o.m_volumes.push_back({name, FileServices::identity(name)});
    return true;
  }
  bool closeVolume() {
    if (!out.isOpen())
      return true;
    const bool ok = out.flush();
    out.close();
    return ok && out.error() == QFileDevice::NoError;
  }
  void progress(const QString &file, int percent) {
    if (o.OnProgress)
      o.OnProgress(o, file, TPercentage(std::clamp(percent, 0, 100)), o.ContinueFlag);
  }
  // A source file being written: chunks read ahead into the pool's slots,
  // deflated side by side, written back in order.
  struct Source {
    QFile *file;
    qint64 toRead; // of the measured size
    bool eof = false, failed = false;
    std::deque<ChunkPool::Slot *> inflight = {};
    bool more() const { return !inflight.empty() || (!eof && !failed && toRead > 0); }
  };
  void refill(Source &s);
  void drain(Source &s);
  void writeSegment(Source &s);
  void changeVolume();

  TBackupFile &o;
  QString archiveName, archiveAbsolute;
  FileServices::Identity archiveId;
  QList<Entry> set;
  QFile out;
  int volume = 1;
  std::unique_ptr<ChunkPool> pool;
};

void TBackupFile::Run::addFileSpec(QString spec, const QList<FileServices::Identity> &above) {
  // The recursion switch is " /s" at the end; a "/s" inside a path
  // ("/srv", "/home/sam") is part of the path.
  static const QRegularExpression recurse(QStringLiteral(R"(\s+/[sS]\s*$)"));
  const auto m = recurse.match(spec);
  const bool sub = m.hasMatch();
  if (sub)
    spec = spec.left(m.capturedStart()).trimmed();
  const QString abs = FileServices::absolutePath(spec);
  const QString folder = FileServices::folderOf(abs);
  const QString pattern = FileServices::nameOf(abs);
  if (sub) {
    // A link to a folder already on the way down (sub/up -> ..) would lead
    // round the same folders until the names grew too long: it is not
    // entered again. A link to any other folder is a sub-folder like the rest.
    const QList<FileServices::Identity> path = above + QList{FileServices::identity(folder)};
    for (const QString &d : FileServices::visibleSubFolders(folder)) {
      const QString next = folder + u'/' + d;
      const FileServices::Identity id = FileServices::identity(next);
      if (!id.valid() || !path.contains(id))
        addFileSpec(next + u'/' + pattern + QStringLiteral(" /s"), path);
    }
  }

  QStringList names;
  if (pattern.contains(u'*') || pattern.contains(u'?')) {
    names = FileServices::matchingFiles(folder, pattern);
  } else if (FileServices::isRegularFile(abs)) {
    names << pattern;
  } else if (o.SourceFor && !QFileInfo::exists(abs)) {
    // A file that exists only as the copy its source makes (a server's
    // data, archived under the database's fixed name).
    Entry e;
    e.path = abs;
    e.name = lowerAscii(abs);
    e.source = o.SourceFor(abs);
    if (!e.source.isEmpty() && std::none_of(set.begin(), set.end(), [&](const Entry &x) { return x.path == e.path; }))
      set << e;
    return;
  }
  for (const QString &n : names) {
    Entry e;
    e.path = FileServices::absolutePath(folder + u'/' + n);
    e.name = lowerAscii(e.path);
    e.id = FileServices::identity(e.path);
    // The set is of names: a file known under two names (a hard link, a
    // link) gets a record under each, so each name is there to restore. The
    // archive, though, is the archive under any name.
    const bool known = std::any_of(set.begin(), set.end(), [&](const Entry &x) { return x.path == e.path; });
    const bool isArchive = (archiveId.valid() && e.id == archiveId) || e.path == archiveAbsolute;
    if (known || isArchive)
      continue;
    if (o.BackupMode() == bmAll || FileServices::archiveMarkSet(e.path))
      set << e;
  }
}

bool TBackupFile::Run::run(const QStringList &files) {
  o.ErrorCode = 0;
  o.m_volumes.clear();
  QString fileList;
  for (const QString &f : files)
    addFileSpec(f);

  bool result = false;
  o.ContinueFlag = true;
  progress(QString(), 0);

  // Sizing pass.
  quint32 total = 0; // the format's int32, wrapping as it does
  for (Entry &e : set) {
    if (!QFileInfo::exists(e.readPath()))
      continue;
    if (o.SourceFor && e.source.isEmpty()) {
      // The state first: a change made while the copy is taken leaves the
      // archive mark set, so the next incremental backup takes it again.
      e.asOf = FileServices::fileState(e.path);
      e.source = o.SourceFor(e.path);
    }
    QFile f(e.readPath());
    // Something other than a regular file in its place is not opened: a
    // pipe would wait for a writer for ever.
    if (!FileServices::isRegularFile(e.readPath()) || !f.open(QIODevice::ReadOnly))
      throw EFOpenError(e.path);
    total += quint32(f.size());
    if (o.SaveFileID)
      fileList += e.name + u'\t' + QString::number(e.date()) + u'=' +
                  QString::number(f.size()) + QStringLiteral("\r\n");
  }
  QString listPath;
  bool listInSet = false;
  if (o.SaveFileID) {
    QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/FIDXXXXXX"));
    tmp.setAutoRemove(false);
    const QByteArray text = gbk(fileList);
    if (tmp.open() && tmp.write(text) == text.size() && tmp.flush()) {
      listPath = tmp.fileName();
      tmp.close();
      set.prepend({listPath, QStringLiteral("FILE:LIST"), FileServices::identity(listPath)});
      listInSet = true;
      total += quint32(text.size());
    } else {
      if (!tmp.fileName().isEmpty())
        listPath = tmp.fileName();
      fail(7);
    }
  }
  o.TotalSize = qint32(total);

  // The archive and its header.
  volume = 1;
  o.FileCount = qint32(set.size()) - (listInSet ? 1 : 0);
  o.BytesRead = 0;
  o.BytesWritten = 0;
  const bool opened = openVolume(archiveName);
  if (opened) {
    const bool ok =
        putString(gbk(o.BackupTitle)) && put(le32(o.TotalSize)) && put(le32(o.FileCount));
    if (!ok)
      fail(4);
  }

  pool = std::make_unique<ChunkPool>(TBackupFile::zlibLevel(o.CompressionLevel), o.CompressionThreads);

  for (int i = 0; i < set.size() && o.ContinueFlag; ++i) {
    const Entry &e = set[i];
    if (!QFileInfo::exists(e.readPath()))
      continue; // vanished since it was measured: counted, but no record
    if (!putString(gbk(e.name)))
      break;
    o.CurrentFile = e.path;
    QFile src(e.readPath());
    if (!FileServices::isRegularFile(e.readPath()) || !src.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
      fail(1);
    } else if (out.write(le32(e.date())) != 4) {
      fail(1);
    } else {
      Source source{&src, src.size()};
      do
        writeSegment(source);
      while (source.more() && o.ContinueFlag);
      drain(source);
    }
    src.close();
    if (o.SetArchiveFlag && !(listInSet && i == 0)) {
      if (e.source.isEmpty())
        FileServices::clearArchiveMark(e.path);
      else
        FileServices::clearArchiveMark(e.asOf);
    }
  }

  if (o.ContinueFlag) {
    // The end marker, and everything it ends, on disk before success is told.
    if (put(le32(0)) && out.flush())
      result = true;
    else
      fail(4);
  }
  set.clear();
  closeVolume();
  if (!listPath.isEmpty())
    QFile::remove(listPath);
  progress(QString(), 100);
  if (o.ErrorCode != 0) {
    const QString msg = TBackupFile::errorMessage(o.ErrorCode);
    if (o.OnError)
      o.OnError(o, o.ErrorCode, msg);
    else
      Dialogs::message(nullptr, {Dialogs::Icon::Critical, QStringLiteral("CorvaneTessaly"), msg, Dialogs::Ok});
  }
  return result;
}

void TBackupFile::Run::refill(Source &s) {
  while (!s.eof && !s.failed && s.toRead > 0 && pool->hasFree()) {
    ChunkPool::Slot *x = pool->take();
    x->n = s.file->read(x->in.data(), std::min<qint64>(kChunk, s.toRead));
    if (x->n == 0) {
      // The file became shorter than it was measured: its record ends here.
      s.eof = true;
      pool->release(x);
      return;
    }
    if (x->n < 0)
      s.failed = true;
    else
      s.toRead -= x->n;
    pool->submit(x);
    s.inflight.push_back(x);
  }
}

void TBackupFile::Run::drain(Source &s) {
  for (ChunkPool::Slot *x : s.inflight) {
    pool->wait(x);
    pool->release(x);
  }
  s.inflight.clear();
}

void TBackupFile::Run::writeSegment(Source &s) {
  if (!put(QByteArray("EC2\0", 4)))
    return;
  o.BytesWritten += 4;
  refill(s);
  while (s.more() && o.ContinueFlag && (o.MaxSize == 0 || out.pos() < qint64(o.MaxSize) - kMargin)) {
    if (s.inflight.empty())
      break;
    ChunkPool::Slot *x = s.inflight.front();
    s.inflight.pop_front();
    pool->wait(x);
    if (x->n < 0) {
      pool->release(x);
      fail(4);
      break;
    }
    o.BytesRead += qint32(x->n);
    // Each chunk is one zlib stream of its own: finished within the 16384
    // bytes, or stored as it is when it could not be.
    bool written = false;
    qint32 c = 0;
    if (x->rc == Z_STREAM_END) {
      c = x->packed;
      written = put(le32(c)) && put(QByteArray::fromRawData(x->out.constData(), c));
    } else if (x->rc == Z_OK) {
      c = -qint32(x->n);
      written = put(le32(c)) && put(QByteArray::fromRawData(x->in.constData(), int(x->n)));
    } else {
      fail(6);
    }
    if (written)
      o.BytesWritten += std::abs(c) + 4;
    pool->release(x);
    refill(s);
    QCoreApplication::processEvents();
    progress(o.CurrentFile, o.TotalSize == 0 ? 0 : percentOf(o.BytesRead, o.TotalSize));
  }
  put(le32(0));
  if (s.more() && o.ContinueFlag)
    changeVolume();
}

void TBackupFile::Run::changeVolume() {
  ++volume;
  const QString digits = (QStringLiteral("00") + QString::number(volume)).right(3);
  if (!put(le32(12)) || !put(QByteArrayLiteral("NEXT:DISK") + digits.toLatin1()))
    return;
  if (!closeVolume()) {
    fail(4);
    return;
  }
  if (o.OnNeedDisk) {
    o.OnNeedDisk(o, quint16(volume), o.ContinueFlag);
  } else {
    const auto answer = Dialogs::message(
        nullptr, {Dialogs::Icon::Information, QStringLiteral("CorvaneTessaly"),
                  QStringLiteral("Please insert disk %1 and click OK to continue.").arg(volume),
                  Dialogs::Ok | Dialogs::Cancel});
    o.ContinueFlag = answer == Dialogs::Ok;
  }
  if (!o.ContinueFlag)
    return;
  // The extension of the name in use replaced by the volume's three digits.
  const int slash = int(archiveName.lastIndexOf(u'/'));
  const int dot = int(archiveName.lastIndexOf(u'.'));
  archiveName = (dot > slash ? archiveName.left(dot) : archiveName) + u'.' + digits;
  openVolume(archiveName);
}

// ------------------------------------------------------------ TBackupFile

TBackupFile::TBackupFile(QObject *owner) : QObject(owner) {}
TBackupFile::~TBackupFile() = default;

void TBackupFile::setBackupMode(TBackupMode m) {
  if (m == m_backupMode)
    return;
  m_backupMode = m;
  if (m == bmIncremental)
    SetArchiveFlag = true;
}

int TBackupFile::zlibLevel(TCompressionLevel l) {
  switch (l) {
  case clFastest: return 1;
  case clNone: return 0;
  case clDefault: return Z_DEFAULT_COMPRESSION;
  case clMax: return 9;
  }
  return 1;
}

QString TBackupFile::errorMessage(int code) {
  switch (code) {
  case 1: return QStringLiteral("Cannot read file");
  case 2: return QStringLiteral("Overwriting file failed");
  case 3: return QStringLiteral("Cannot read archive");
  case 4: return QStringLiteral("Cannot write to archive");
  case 5: return QStringLiteral("Invalid archive type");
  case 6: return QStringLiteral("Compression error");
  case 7: return QStringLiteral("Cannot create temporary file to save the file IDs");
  }
  return {};
}

bool TBackupFile::Backup(const QStringList &Files, const QString &ArchiveName) {
  if (m_running)
    return false;
  m_running = true;
  auto done = qScopeGuard([this] { m_running = false; });
  Run r(*this, ArchiveName);
  return r.run(Files);
}

int TBackupFile::DiscardVolumes() {
  int removed = 0;
  for (const auto &[name, id] : m_volumes)
    if (id.valid() && FileServices::isRegularFile(name) && FileServices::identity(name) == id && QFile::remove(name))
      ++removed;
  m_volumes.clear();
  return removed;
}

int TBackupFile::CompressionRate() const {
  if (TotalSize == 0)
    return 0;
  return 100 - percentOf(BytesWritten, TotalSize);
}
