/*
 * Path helpers, a case-insensitive wildcard matcher, folder listings, stat-based identity and
 * times, DOS packed date-times and a register of archive marks. The register is a text file of
 * lines "device:inode size mtime"; a file's mark is set whenever its current size and nanosecond
 * mtime differ from the recorded pair or no pair is recorded, and clearing records the current
 * pair. Its path defaults to the generic data location unless setArchiveRegister gives another.
 * File facts come from POSIX stat on the encoded path.
 */
#include "fileservices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <sys/stat.h>

namespace FileServices {

QString absolutePath(const QString &path) { return QDir::cleanPath(QDir::current().absoluteFilePath(path)); }

// "a/b.txt" gives "a", "/b" gives "/", "b" gives ".".
QString folderOf(const QString &path) {
  const int i = int(path.lastIndexOf(u'/'));
  if (i < 0)
    return QStringLiteral(".");
  return i == 0 ? QStringLiteral("/") : path.left(i);
}

// Without a slash lastIndexOf gives −1 and the whole string is returned.
QString nameOf(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

namespace {
bool match(const QChar *p, const QChar *pe, const QChar *s, const QChar *se) {
  while (p < pe) {
    // A run of stars counts as one; a trailing star matches the rest; otherwise each remaining
    // suffix, the empty one included (t <= se), is tried: "*.bck" matches "x.bck" when t reaches
    // ".bck".
    if (*p == u'*') {
      while (p < pe && *p == u'*')
        ++p;
      if (p == pe)
        return true;
      for (const QChar *t = s; t <= se; ++t)
        if (match(p, pe, t, se))
          return true;
      return false;
    }
    if (s == se)
      return false;
    // '?' takes any one character; others compare case-folded, so "*.BCK" matches "a.bck".
    if (*p != u'?' && p->toCaseFolded() != s->toCaseFolded())
      return false;
    ++p;
    ++s;
  }
  return s == se;
}
} // namespace

bool wildcardMatch(const QString &pattern, const QString &name) {
  // These two match every name, one without a dot included.
  if (pattern == u"*.*" || pattern == u"*")
    return true;
  return match(pattern.constData(), pattern.constData() + pattern.size(), name.constData(),
               name.constData() + name.size());
}

QStringList visibleSubFolders(const QString &folder) {
  QStringList l;
  for (const QString &n : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
    if (!n.startsWith(u'.'))
      l << n;
  return l;
}

bool isRegularFile(const QString &path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as one.
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QStringList matchingFiles(const QString &folder, const QString &pattern) {
  QStringList l;
  // Hidden and system entries are listed too; each must still match the pattern and be a regular
  // file.
  for (const QString &n : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted))
    if (wildcardMatch(pattern, n) && isRegularFile(folder + u'/' + n))
      l << n;
  return l;
}

Identity identity(const QString &path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return {};
  return {quint64(st.st_dev), quint64(st.st_ino)};
}

qint32 dosDateTime(const QDateTime &t) {
  if (!t.isValid())
    return -1;
  const QDate d = t.date();
  const QTime tm = t.time();
  // The 7-bit year counts from 1980, so only 1980–2107 fit; seconds are halved, e.g. 2021-03-04
  // 05:06:09 packs 41, 3, 4, 5, 6 and 4.
  if (d.year() < 1980 || d.year() > 2107)
    return -1;
  const quint32 v = quint32(d.year() - 1980) << 25 | quint32(d.month()) << 21 | quint32(d.day()) << 16 |
                    quint32(tm.hour()) << 11 | quint32(tm.minute()) << 5 | quint32(tm.second() / 2);
  return qint32(v);
}

qint32 dosDateTime(const QString &path) {
  const QFileInfo fi(path);
  if (!fi.exists())
    return -1;
  // The modification time is packed in local time.
  return dosDateTime(fi.lastModified().toLocalTime());
}

namespace {
QString g_register;

bool stateOf(const QString &path, FileState &s) {
  s = fileState(path);
  return s.valid();
}

QString key(const Identity &id) { return QStringLiteral("%1:%2").arg(id.device).arg(id.inode); }

// key → "size mtime"
QHash<QString, QString> readRegister() {
  QHash<QString, QString> h;
  QFile f(archiveRegister());
  if (!f.open(QIODevice::ReadOnly))
    return h;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    const int sp = int(line.indexOf(u' '));
    // Lines with no space, or one at the start, are skipped; the value is everything after the
    // first space.
    if (sp > 0)
      h.insert(line.left(sp), line.mid(sp + 1));
  }
  return h;
}
} // namespace

FileState fileState(const QString &path) {
  FileState s;
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return s;
  s.id = {quint64(st.st_dev), quint64(st.st_ino)};
  s.size = st.st_size;
  // Nanoseconds since the epoch, so two writes in the same second still differ.
  s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return s;
}

void setArchiveRegister(const QString &path) { g_register = path; }

QString archiveRegister() {
  if (!g_register.isEmpty())
    return g_register;
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/CorvaneTessaly/archive-marks");
}

bool archiveMarkSet(const QString &path) {
  FileState s;
  if (!stateOf(path, s))
    return false;
  const QString kept = readRegister().value(key(s.id));
  // With no record kept is empty and never equals the pair, so a file never cleared counts as
  // marked.
  return kept != QStringLiteral("%1 %2").arg(s.size).arg(s.mtimeNs);
}

void clearArchiveMark(const QString &path) { clearArchiveMark(fileState(path)); }

void clearArchiveMark(const FileState &s) {
  if (!s.valid())
    return;
  QHash<QString, QString> h = readRegister();
  // The whole register is read, this identity's entry inserted or replaced, and every entry
  // written back.
  h.insert(key(s.id), QStringLiteral("%1 %2").arg(s.size).arg(s.mtimeNs));
  QDir().mkpath(QFileInfo(archiveRegister()).absolutePath());
  // QSaveFile writes a temporary file and replaces the register only on commit, so a failed write
  // leaves the old one whole.
  QSaveFile f(archiveRegister());
  if (!f.open(QIODevice::WriteOnly))
    return;
  QTextStream out(&f);
  for (auto it = h.constBegin(); it != h.constEnd(); ++it)
    out << it.key() << u' ' << it.value() << u'\n';
  out.flush();
  f.commit();
}

} // namespace FileServices

namespace FileServices {
unsigned userFileMode() {
  const mode_t mask = ::umask(0); // reading the umask means setting it: put back at once
  ::umask(mask);
  // With umask 022 this gives 0644.
  return 0666 & ~mask;
}
} // namespace FileServices
