#include "restore.h"

#include "data/connection.h"
#include "data/schema.h"
#include "data/audit.h"
#include "data/transfer.h"
#include "platform/fileservices.h"
#include "platform/usererror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <QHash>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

// Reads the archive, sending record `index` into `out`; the record must be
// whole once the whole archive is read (a total that does not add up is
// found only at its end).
void readRecord(const QString &archive, int index, QIODevice &out, const Options &o, ArchiveReader::Entry &entry) {
  ArchiveReader reader(archive);
  apply(reader, o);
  int at = -1;
  reader.sinkFor = [&](const ArchiveReader::Entry &) -> QIODevice * { return ++at == index ? &out : nullptr; };
  reader.read();
  if (index >= reader.entries().size() || !reader.entries()[index].whole)
    failWith(reader, QStringLiteral("无法从备份中取出文件：")); // not there, not whole, or stopped
  entry = reader.entries()[index];
}

// Why a write failed, in the user's words; the system's own text goes to
// the detail.
QString reasonOf(int err) {
  switch (err) {
  case ENOSPC: return QStringLiteral("磁盘已满");
  case EDQUOT: return QStringLiteral("超出了磁盘配额");
  case EACCES:
  case EPERM: return QStringLiteral("没有写入权限");
  case EROFS: return QStringLiteral("磁盘是只读的");
  case ENAMETOOLONG: return QStringLiteral("文件名太长");
  case ENOENT:
  case ENOTDIR: return QStringLiteral("文件夹不存在");
  case EISDIR: return QStringLiteral("同名的文件夹已经存在");
  case EIO: return QStringLiteral("磁盘读写出错");
  default: return QStringLiteral("系统拒绝了写入");
  }
}
[[noreturn]] void writeFailed(const QString &path, int err) {
  throw EUserError(QStringLiteral("无法写入 %1：%2。").arg(QDir::toNativeSeparators(path), reasonOf(err)),
                   QString::fromLocal8Bit(std::strerror(err)));
}

// Anything at a name, a link that leads nowhere included.
bool presentAt(const QString &path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A restored file: written under a new temporary name of its own beside its
// target (created, never opened through a link), and put under its name by
// one rename, which replaces whatever stands there, a link itself rather
// than the file it points to. Nothing is written outside the folder, and
// the target is never left half written.
class PartFile {
public:
  explicit PartFile(const QString &target) : m_target(target) {
    const QFileInfo fi(target);
    QByteArray tmpl = QFile::encodeName(fi.absolutePath() + QStringLiteral("/.tessaly-restore-XXXXXX.part"));
    m_fd = ::mkstemps(tmpl.data(), 5);
    if (m_fd < 0)
      writeFailed(target, errno);
    m_temp = tmpl;
    // The user's ordinary permissions, as any file saved by hand would get.
    ::fchmod(m_fd, FileServices::userFileMode());
    m_file.open(m_fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
  }
  ~PartFile() {
    m_file.close();
    if (m_fd >= 0)
      ::close(m_fd);
    if (!m_temp.isEmpty())
      ::unlink(m_temp.constData());
  }
  PartFile(const PartFile &) = delete;
  PartFile &operator=(const PartFile &) = delete;

  QIODevice &device() { return m_file; }
  QString target() const { return m_target; }

  void commit(const ArchiveReader::Entry &e) {
    if (!m_file.flush())
      writeFailed(m_target, ENOSPC);
    const QDateTime when = e.date();
    if (when.isValid()) {
      const struct timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
      ::futimens(m_fd, times);
    }
    if (::fsync(m_fd) != 0)
      writeFailed(m_target, errno);
    m_file.close();
    ::close(m_fd);
    m_fd = -1;
    if (::rename(m_temp.constData(), QFile::encodeName(m_target).constData()) != 0)
      writeFailed(m_target, errno);
    m_temp.clear();
  }

private:
  QString m_target;
  QByteArray m_temp;
  int m_fd = -1;
  QFile m_file;
};

// The names given out in one folder: a name taken again gets "(2)", "(3)"
// before its suffix, each found in constant time.
class Names {
public:
  QString take(const QString &name) {
    if (!m_taken.contains(name)) {
      m_taken.insert(name);
      return name;
    }
    const QFileInfo fi(name);
    const QString base = fi.completeBaseName(), suffix = fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix();
    int &k = m_next[name];
    for (k = std::max(k, 2);; ++k) {
      const QString n = base + QStringLiteral("(%1)").arg(k) + suffix;
      if (!m_taken.contains(n)) {
        m_taken.insert(n);
        return n;
      }
    }
  }

private:
  QSet<QString> m_taken;
  QHash<QString, int> m_next;
};

// A database taken out of an archive is checked as the program checks its
// file at start-up, and by the engine's integrity check.
void checkCandidate(const QString &candidate, const QString &archive, const ArchiveReader::Entry &entry) {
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
    // The user is restoring already: what to do next is another archive.
    why.remove(QStringLiteral("请从备份恢复数据库（菜单“数据恢复”）。"));
    if (!why.endsWith(u'。'))
      why += u'。';
    throw EUserError(QStringLiteral("备份 %1 中的 %2 不能作为本系统的数据库使用：%3当前数据库没有改动。"
                                    "请换一份备份（例如更早的一份）再试。")
                         .arg(QDir::toNativeSeparators(archive), fileNameOf(entry), why),
                     e.detail());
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
  // Else a record of the database's file name, taken elsewhere (another
  // computer, another home folder); any other file is not offered.
  const QString name = QFileInfo(databasePath).fileName().toLower();
  for (int i = 0; i < entries.size(); ++i)
    if (entries[i].name != u"FILE:LIST" && fileNameOf(entries[i]).toLower() == name)
      return i;
  return -1;
}

QString fileNameOf(const ArchiveReader::Entry &e) {
  if (e.name == u"FILE:LIST")
    return QStringLiteral("FILE_LIST.txt");
  QString n = e.name.section(u'/', -1).section(u'\\', -1);
  n.remove(u':');
  // A control character (a NUL cuts a name short, ESC reaches a terminal)
  // becomes "_", so two stored names never become one by cutting.
  for (QChar &c : n)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
      c = u'_';
  return n.isEmpty() || n == u"." || n == u".." ? QStringLiteral("file") : n;
}

void extract(const QString &archive, int index, const QString &target, const Options &options) {
  PartFile out(target);
  ArchiveReader::Entry entry;
  readRecord(archive, index, out.device(), options, entry); // throws: the part is dropped, the target untouched
  out.commit(entry);
}

QStringList extractAll(const QString &archive, const QString &folder, const Options &options, bool overwrite) {
  ArchiveReader reader(archive);
  apply(reader, options);
  // Every record is written under a temporary name and put under its own
  // name only once the whole archive has been read: a total that does not
  // add up, found at the end, makes every record suspect.
  std::vector<std::unique_ptr<PartFile>> parts;
  Names names;
  QString failure;
  reader.sinkFor = [&](const ArchiveReader::Entry &e) -> QIODevice * {
    parts.push_back(nullptr);
    if (!failure.isEmpty())
      return nullptr;
    const QString target = QDir(folder).filePath(names.take(fileNameOf(e)));
    if (!overwrite && presentAt(target)) {
      failure = QStringLiteral("%1 已经存在，没有替换它（要替换已有的文件，请加 --force）。").arg(QDir::toNativeSeparators(target));
      return nullptr;
    }
    try {
      parts.back() = std::make_unique<PartFile>(target);
    } catch (const EUserError &x) {
      failure = EUserError::compose(x.text(), x.detail());
      return nullptr;
    }
    return &parts.back()->device();
  };
  reader.read();
  QStringList written;
  if (failure.isEmpty()) {
    for (size_t i = 0; i < parts.size(); ++i) {
      const ArchiveReader::Entry &e = reader.entries()[int(i)];
      if (!parts[i] || !e.whole)
        continue;
      parts[i]->commit(e);
      written << parts[i]->target();
    }
  }
  if (!failure.isEmpty())
    throw EUserError(failure);
  if (reader.problem())
    throw EUserError(reader.problem()->message);
  return written;
}

// A certificate handed out stays in the register whatever is restored:
// today's register is carried into the restored file whole (a certificate
// voided or reprinted since replaces the backup's row), so no number is
// ever given twice.
namespace {
void carryRegister(const QString &current, const QString &restored) {
  Connection c;
  c.open(restored);
  if (!Audit::attachCurrent(c, current, QStringLiteral("证书")))
    return; // a file of a version without the register, or unreadable: the backup's stands
  QStringList names;
  for (const auto &col : c.tableColumns(QStringLiteral("证书")))
    names << Connection::quoted(col.first);
  const QString cols = names.join(u", ");
  Transaction tx(c);
  // Only what differs is written: a restore with nothing to carry leaves
  // the backup's file as it was.
  c.exec(QStringLiteral("CREATE TEMP TABLE carried AS SELECT %1 FROM cur.证书 EXCEPT SELECT %1 FROM main.证书").arg(cols));
  Statement some(c, QStringLiteral("SELECT count(*) FROM temp.carried"));
  some.step();
  if (some.column(0).toLongLong() == 0)
    return;
  const QString replaced = QStringLiteral("FROM main.证书 WHERE 证书号 IN (SELECT 证书号 FROM temp.carried) "
                                          "OR (年份, 序号) IN (SELECT 年份, 序号 FROM temp.carried)");
  Statement stale(c, QStringLiteral("SELECT count(*) ") + replaced);
  stale.step();
  if (stale.column(0).toLongLong() > 0) {
    c.exec(QStringLiteral("DROP TRIGGER IF EXISTS main.证书_不删"));
    c.exec(QStringLiteral("DELETE ") + replaced);
    c.exec(QString::fromUtf16(Schema::kCertificateKept));
  }
  c.exec(QStringLiteral("INSERT INTO main.证书(%1) SELECT %1 FROM temp.carried").arg(cols));
  tx.commit();
}
} // namespace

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
  ArchiveReader::Entry entry;
  {
    QFile out(candidate);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      throw EUserError(QStringLiteral("无法在数据库所在的文件夹 %1 中写入临时文件。").arg(QDir::toNativeSeparators(folder)),
                       out.errorString());
    readRecord(archive, index, out, options, entry);
    if (!out.flush() || ::fsync(out.handle()) != 0)
      throw EUserError(QStringLiteral("无法写入临时文件 %1（磁盘已满？）。").arg(QDir::toNativeSeparators(candidate)));
  }
  checkCandidate(candidate, archive, entry);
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
  // The record, the operators and the certificates' register are today's,
  // not the backup's.
  try {
    Audit::carryAcrossRestore(db, candidate);
    carryRegister(db, candidate);
  } catch (const EDatabaseError &e) {
    reopen();
    throw EUserError(QStringLiteral("无法把操作日志带进恢复的数据库：%1当前数据库没有改动。").arg(e.sentence()), e.detail());
  }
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
  ArchiveReader::Entry entry;
  readRecord(archive, index, candidate, options, entry);
  candidate.close();
  checkCandidate(candidate.fileName(), archive, entry);
  // The server's data as they are now, kept as a database file first.
  QDir().mkpath(QFileInfo(safetyPath).absolutePath());
  try {
    Transfer::serverToFile(server, safetyPath);
    // The record, the operators and their switch stay as the server has
    // them: a restore brings back the school's data, not an older history.
    // The imports stay too: the record points at the rows they kept.
    Transfer::fileToServer(candidate.fileName(), server, false, {},
                           {{QStringLiteral("操作日志"), {}}, {QStringLiteral("导入批次"), {}}, {QStringLiteral("导入行"), {}},
                            {QStringLiteral("操作员"), {}},
                            {QStringLiteral("系统参数"), QStringLiteral("名称='启用操作员'")},
                            {QStringLiteral("证书"), {}}});
  } catch (const EDatabaseError &e) {
    throw EUserError(QStringLiteral("恢复没有完成，服务器上的数据保持原样：") + e.sentence(), e.detail());
  }
  reopen();
  return safetyPath;
}

} // namespace Restore
