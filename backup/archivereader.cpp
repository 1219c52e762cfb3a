#include "archivereader.h"

#include "chunkpool.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <deque>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {
qint32 le32(const char *b) {
  const auto *u = reinterpret_cast<const uchar *>(b);
  return qint32(quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24);
}

// An error found while reading; carried out of the parsing loops.
struct Stop {
  ArchiveReader::Fault fault;
  QString what;       // for the message
  qint64 offset = -1; // where, when it is not where reading stands
  bool late = false;  // met while delivering a chunk read earlier
};
} // namespace

QDateTime ArchiveReader::Entry::date() const {
  if (dosDate == -1)
    return {};
  const quint32 v = quint32(dosDate);
  const QDate d(int(v >> 25) + 1980, int(v >> 21 & 15), int(v >> 16 & 31));
  const QTime t(int(v >> 11 & 31), int(v >> 5 & 63), int(v & 31) * 2);
  return QDateTime(d, t);
}

QString ArchiveReader::fromGbk(const QByteArray &b) {
  QStringDecoder dec("GB18030");
  return dec.isValid() ? QString(dec(b)) : QString::fromLocal8Bit(b);
}

QString ArchiveReader::volumeName(const QString &previous, int k) {
  const QString digits = (QStringLiteral("00") + QString::number(k)).right(3);
  const int slash = int(previous.lastIndexOf(u'/'));
  const int dot = int(previous.lastIndexOf(u'.'));
  return (dot > slash ? previous.left(dot) : previous) + u'.' + digits;
}

QString ArchiveReader::title() const { return fromGbk(m_rawTitle); }

class ArchiveReader::Impl {
public:
  explicit Impl(ArchiveReader &r, const QString &first)
      : r(r), firstPath(first), pool(0, 0, ChunkPool::Inflate) {}

  ArchiveReader &r;
  QString firstPath;
  QFile file;
  QString path; // of the open volume
  int volume = 0;
  qint64 size = 0; // of the open volume
  qint64 content = 0;
  // Compressed chunks are inflated side by side and delivered in order.
  ChunkPool pool;
  std::deque<ChunkPool::Slot *> pending;

  qint64 pos() const { return file.pos(); }
  qint64 left() const { return size - file.pos(); }

  [[noreturn]] void stop(ArchiveReader::Fault f, const QString &what = {}) { throw Stop{f, what}; }

  // A volume is a regular file, opened without waiting (a pipe or a device
  // in its place would block or never end) and read once: a chain of
  // volumes that names a file already read goes round for ever.
  std::set<std::pair<dev_t, ino_t>> seen;
  enum class Opened { Ok, Missing, Special, Again };
  Opened openVolume(int k, const QString &where) {
    file.close();
    const int fd = ::open(QFile::encodeName(where).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      return Opened::Missing;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return Opened::Special;
    }
    if (!seen.insert({st.st_dev, st.st_ino}).second) {
      ::close(fd);
      return Opened::Again;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
      ::close(fd);
      return Opened::Missing;
    }
    path = where;
    volume = k;
    size = file.size();
    r.m_volumes << where;
    return Opened::Ok;
  }

  void need(qint64 n) {
    if (left() < n)
      stop(ArchiveReader::Fault::TruncatedVolume);
  }
  qint32 int32() {
    char b[4];
    need(4);
    if (file.read(b, 4) != 4)
      stop(ArchiveReader::Fault::TruncatedVolume);
    return le32(b);
  }
  void bytes(char *into, qint64 n) {
    need(n);
    if (file.read(into, n) != n)
      stop(ArchiveReader::Fault::TruncatedVolume);
  }
  // A counted text: its length checked against what is left and `max`.
  bool counted(QByteArray &b, int max, qint32 n) {
    if (n < 0 || n > max || n > left())
      return false;
    b.resize(n);
    bytes(b.data(), n);
    return true;
  }

  void nextVolume(const QByteArray &record) {
    // The record is the last thing in its volume and names the next one.
    const int k = volume + 1;
    const QByteArray digits = (QByteArrayLiteral("00") + QByteArray::number(k)).right(3);
    if (record != QByteArrayLiteral("NEXT:DISK") + digits)
      stop(ArchiveReader::Fault::BadStructure, QStringLiteral("换卷记录“%1”与应有的第%2卷不符")
                                                    .arg(QString::fromLatin1(record))
                                                    .arg(k));
    if (left() != 0)
      stop(ArchiveReader::Fault::BadStructure, QStringLiteral("换卷记录之后还有数据"));
    // Beside the volume before it, else beside the first, else where the
    // caller finds it.
    const QString expected = volumeName(path, k);
    QString next = expected;
    const QString besideFirst = QFileInfo(firstPath).absoluteDir().filePath(QFileInfo(expected).fileName());
    if (!QFileInfo(next).isFile() && QFileInfo(besideFirst).isFile())
      next = besideFirst;
    while (!QFileInfo(next).isFile()) {
      next = r.locateVolume ? r.locateVolume(k, expected) : QString();
      if (next.isEmpty()) {
        missing = expected;
        stop(ArchiveReader::Fault::MissingVolume);
      }
    }
    const QString before = path;
    switch (openVolume(k, next)) {
    case Opened::Ok: return;
    case Opened::Again:
      stop(ArchiveReader::Fault::BadStructure,
           QStringLiteral("换卷记录指向已经读过的文件 %1：各卷的顺序成了环").arg(QDir::toNativeSeparators(next)));
    case Opened::Missing:
    case Opened::Special:
      path = before;
      missing = next;
      stop(ArchiveReader::Fault::MissingVolume);
    }
  }
  QString missing;
  bool lastShort = false; // the record's last chunk delivered was short
  qint64 lastShortAt = 0;

  // One chunk of `c` bytes: read now, inflated (and its Adler-32 checked by
  // zlib) on a worker, or stored; its content goes to the sink in order.
  void chunk(qint32 c, Entry &e, QIODevice *sink) {
    if (c == std::numeric_limits<qint32>::min() || std::abs(c) > kChunk)
      stop(ArchiveReader::Fault::DamagedChunk, QStringLiteral("块长度 %1 超出范围").arg(c));
    const int n = std::abs(c);
    need(n);
    if (!pool.hasFree())
      deliver(e, sink);
    ChunkPool::Slot *x = pool.take();
    x->offset = pos() - 4;
    x->n = n;
    // Read before it is queued: a slot queued and never submitted would be
    // waited for for ever.
    try {
      bytes(c > 0 ? x->in.data() : x->out.data(), n);
    } catch (const Stop &) {
      pool.release(x);
      throw;
    }
    pending.push_back(x);
    if (c > 0) {
      pool.submit(x);
    } else {
      x->rc = Z_STREAM_END;
      x->packed = n;
      x->whole = true;
      x->done = true;
    }
  }

  // The oldest chunk in flight, checked and written.
  void deliver(Entry &e, QIODevice *sink) {
    ChunkPool::Slot *x = pending.front();
    pending.pop_front();
    pool.wait(x);
    const int rc = x->rc, produced = x->packed;
    const bool whole = x->whole;
    const qint64 at = x->offset;
    if (rc != Z_STREAM_END || !whole) {
      pool.release(x);
      throw Stop{ArchiveReader::Fault::DamagedChunk,
                 rc == Z_BUF_ERROR && produced == kChunk ? QStringLiteral("解压后超过16384字节")
                                                         : QStringLiteral("解压或校验失败"),
                 at, true};
    }
    // Every chunk but a file's last carries a full 16384 bytes: a short one
    // with more after it is damage (a zeroed or altered length).
    if (lastShort || produced == 0) {
      pool.release(x);
      throw Stop{ArchiveReader::Fault::DamagedChunk,
                 produced == 0 ? QStringLiteral("数据块没有内容") : QStringLiteral("文件中间的数据块不足16384字节"),
                 lastShort ? lastShortAt : at, true};
    }
    lastShort = produced < kChunk;
    lastShortAt = at;
    const bool written = !sink || sink->write(x->out.constData(), produced) == produced;
    pool.release(x);
    if (!written)
      throw Stop{ArchiveReader::Fault::SinkFailed, {}, -1, true};
    e.size += produced;
    content += produced;
    if (r.progress && !r.progress(content))
      throw Stop{ArchiveReader::Fault::Cancelled, {}, -1, true};
  }

  // Every chunk in flight delivered; an error met while reading ahead is
  // raised only after the chunks before it (an earlier damage comes first).
  void drain(Entry &e, QIODevice *sink) {
    while (!pending.empty())
      deliver(e, sink);
  }
  void dropPending() {
    for (ChunkPool::Slot *x : pending) {
      pool.wait(x);
      pool.release(x);
    }
    pending.clear();
  }

  // The records, up to the end marker. A record is told whole only once
  // what follows it is well formed: the next record's name, date and
  // segment marker, or the end marker with nothing after it.
  void records() {
    int open = -1; // the record read to its last segment end, not yet told
    auto settle = [&](bool whole, const QString &problem) {
      if (open < 0)
        return;
      Entry &e = r.m_entries[open];
      e.whole = whole;
      e.problem = whole ? QString() : problem;
      open = -1;
    };
    try {
      qint32 n = int32();
      for (bool first = true;; first = false) {
        if (n == 0) {
          if (left() != 0)
            stop(ArchiveReader::Fault::BadStructure, QStringLiteral("结束标记之后还有 %1 字节").arg(left()));
          r.m_ended = true;
          if (contentSum() != quint32(r.m_totalSize)) {
            // Every record is suspect: which one lacks content cannot be told.
            settle(false, {});
            for (Entry &e : r.m_entries) {
              e.whole = false;
              e.problem = QStringLiteral("内容总量与备份记录的不符");
            }
            stop(ArchiveReader::Fault::SizeMismatch);
          }
          settle(true, {});
          return;
        }
        Entry e;
        e.firstVolume = volume;
        if (!counted(e.rawName, kMaxName, n)) {
          if (first)
            stop(ArchiveReader::Fault::NotAnArchive);
          stop(ArchiveReader::Fault::BadStructure, QStringLiteral("文件名长度 %1 不合理").arg(n));
        }
        if (e.rawName.startsWith("NEXT:DISK"))
          stop(ArchiveReader::Fault::BadStructure, QStringLiteral("换卷记录出现在文件记录之前"));
        e.name = fromGbk(e.rawName);
        e.dosDate = int32();
        segmentMarker(first);
        settle(true, {});
        QIODevice *sink = r.sinkFor ? r.sinkFor(e) : nullptr;
        r.m_entries << e;
        open = int(r.m_entries.size()) - 1;
        lastShort = false;
        n = segments(r.m_entries[open], sink);
      }
    } catch (const Stop &s) {
      // A backup that stopped after a clean segment end: its last file is
      // whole if the sizes add up to what the header measured.
      settle(s.fault == ArchiveReader::Fault::NoEndMarker && contentSum() == quint32(r.m_totalSize),
             describeForEntry(s));
      throw;
    }
  }

  quint32 contentSum() const {
    quint32 sum = 0; // the header's int32, wrapping as the writer's does
    for (const Entry &x : r.m_entries)
      sum += quint32(x.size);
    return sum;
  }

  void segmentMarker(bool firstRecord) {
    char marker[4];
    if (left() < 4 && firstRecord)
      stop(ArchiveReader::Fault::NotAnArchive);
    bytes(marker, 4);
    if (memcmp(marker, "EC2\0", 4) != 0) {
      if (firstRecord)
        stop(ArchiveReader::Fault::NotAnArchive);
      stop(ArchiveReader::Fault::BadStructure, QStringLiteral("缺少数据段标记"));
    }
  }

  // A file's segments across volumes, the first one's marker already read;
  // returns the length that follows the last segment (the next record's
  // name, or the end marker).
  qint32 segments(Entry &e, QIODevice *sink) {
    for (;;) {
      try {
        for (qint32 c = int32(); c != 0; c = int32())
          chunk(c, e, sink);
      } catch (const Stop &s) {
        // A chunk read earlier failed: the rest are dropped. Reading failed
        // further on: the chunks before the failure are delivered first.
        try {
          if (!s.late)
            drain(e, sink);
        } catch (const Stop &) {
          dropPending();
          throw;
        }
        dropPending();
        throw;
      }
      try {
        drain(e, sink);
      } catch (const Stop &) {
        dropPending();
        throw;
      }
      if (left() == 0)
        stop(ArchiveReader::Fault::NoEndMarker); // a segment ended, and the archive with it
      const qint32 n = int32();
      if (n == 12 && left() >= 12) {
        QByteArray record(12, '\0');
        const qint64 at = pos();
        bytes(record.data(), 12);
        if (record.startsWith("NEXT:DISK")) {
          nextVolume(record);
          segmentMarker(false);
          continue;
        }
        file.seek(at); // a name of 12 bytes
      }
      return n;
    }
  }

  QString describeForEntry(const Stop &s) const {
    switch (s.fault) {
    case ArchiveReader::Fault::NoEndMarker: return QStringLiteral("备份在此文件中断，内容可能不全");
    case ArchiveReader::Fault::MissingVolume: return QStringLiteral("后续的卷缺失");
    case ArchiveReader::Fault::Cancelled: return QStringLiteral("读取被取消");
    case ArchiveReader::Fault::SinkFailed: return QStringLiteral("无法写出内容");
    default: return QStringLiteral("已损坏");
    }
  }

  QString message(const Stop &s, qint64 offset) const {
    const QString vol = QStringLiteral("第%1卷（%2）").arg(volume).arg(QDir::toNativeSeparators(path));
    switch (s.fault) {
    case ArchiveReader::Fault::MissingVolume:
      return QStringLiteral("找不到备份的第%1卷：%2。请把它放到第一卷旁边，或指出它所在的位置。")
          .arg(volume + 1)
          .arg(QDir::toNativeSeparators(missing.isEmpty() ? firstPath : missing));
    case ArchiveReader::Fault::TruncatedVolume:
      return QStringLiteral("备份的%1在偏移 %2 处提前结束：这一卷被截断了。").arg(vol).arg(offset);
    case ArchiveReader::Fault::DamagedChunk:
      return QStringLiteral("备份的%1在偏移 %2 处的数据块已损坏（%3）。").arg(vol).arg(offset).arg(s.what);
    case ArchiveReader::Fault::NoEndMarker:
      return QStringLiteral("备份不完整：它在%1偏移 %2 处中断，没有结束标记（备份被取消或失败）。到此为止的内容仍可读取。")
          .arg(vol)
          .arg(offset);
    case ArchiveReader::Fault::NotAnArchive:
      if (!s.what.isEmpty())
        return QStringLiteral("%1 不是备份文件：%2。").arg(QDir::toNativeSeparators(firstPath), s.what);
      return QStringLiteral("%1 不是备份文件（在偏移 %2 处结构不符）。").arg(QDir::toNativeSeparators(firstPath)).arg(offset);
    case ArchiveReader::Fault::SizeMismatch:
      return QStringLiteral("备份记录的内容总量是 %1 字节，读到的却是 %2 字节：可能缺了中间的卷（某一卷被改名或放错了），"
                            "或者备份时文件正在变化。无法确认其中的文件完整。")
          .arg(quint32(r.m_totalSize))
          .arg(contentSum());
    case ArchiveReader::Fault::BadStructure:
      return QStringLiteral("备份的%1在偏移 %2 处结构不对：%3。").arg(vol).arg(offset).arg(s.what);
    case ArchiveReader::Fault::Cancelled: return QStringLiteral("读取备份已取消。");
    case ArchiveReader::Fault::SinkFailed: return QStringLiteral("无法写出备份中的文件内容（磁盘已满或没有写入权限）。");
    }
    return {};
  }
};

ArchiveReader::ArchiveReader(const QString &firstVolume) : d(new Impl(*this, firstVolume)) {}
ArchiveReader::~ArchiveReader() { delete d; }

bool ArchiveReader::read() {
  m_entries.clear();
  m_volumes.clear();
  m_problem.reset();
  m_ended = false;
  d->content = 0;
  d->seen.clear();
  qint64 offset = 0;
  try {
    switch (d->openVolume(1, d->firstPath)) {
    case Impl::Opened::Ok: break;
    case Impl::Opened::Special:
      throw Stop{Fault::NotAnArchive, QStringLiteral("它不是普通文件（是文件夹、管道或设备）"), 0};
    default:
      d->missing = d->firstPath;
      d->volume = 0;
      throw Stop{Fault::MissingVolume, {}};
    }
    const qint32 l = d->left() >= 4 ? d->int32() : -1;
    if (l < 0 || l > kMaxTitle || l > d->left() - 8)
      throw Stop{Fault::NotAnArchive, {}};
    m_rawTitle.resize(l);
    d->bytes(m_rawTitle.data(), l);
    m_totalSize = d->int32();
    m_fileCount = d->int32();
    if (m_fileCount < 0)
      throw Stop{Fault::NotAnArchive, {}};
    if (d->left() == 0)
      throw Stop{Fault::NoEndMarker, {}}; // cancelled at the first progress event: the header alone
    d->records();
  } catch (const Stop &s) {
    offset = s.offset >= 0 ? s.offset : d->file.isOpen() ? d->pos() : 0;
    m_problem = Problem{s.fault, std::max(d->volume, 1), offset, d->message(s, offset)};
  }
  d->file.close();
  return !m_problem && m_ended;
}
