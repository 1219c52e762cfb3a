/*
 * Stores the automatic-backup settings and the remembered state under autobackup/ keys in
 * AppSettings, names our archives by their time, takes one backup and rotates the folder. take()
 * writes the snapshot through TBackupFile into a temporary .part file in the folder and reads it
 * back with ArchiveReader. Only then does it rename the file to its time-stamped name and call
 * rotate(), which reads back every other archive of ours before counting or removing it. The
 * schedule functions only compare the settings with the clock and the remembered dates; they start
 * nothing.
 */
#include "autobackup.h"

#include "archivereader.h"
#include "backup.h"
#include "platform/fileservices.h"
#include "platform/usererror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include "platform/settings.h"
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>
#include <sys/stat.h>

namespace AutoBackup {

Settings load() {
  AppSettings q;
  Settings s;
  s.folder = q.value(QStringLiteral("autobackup/folder")).toString();
  s.atExit = q.value(QStringLiteral("autobackup/atExit"), false).toBool();
  s.atFirstStart = q.value(QStringLiteral("autobackup/atFirstStart"), false).toBool();
  // Each value is forced into the range the settings form allows (hours 0 to 168, keep 1 to 1000,
  // level 0 to 3), so an edited settings file cannot ask for keep 0 or an unknown level.
  s.everyHours = std::clamp(q.value(QStringLiteral("autobackup/everyHours"), 0).toInt(), 0, 24 * 7);
  s.keep = std::clamp(q.value(QStringLiteral("autobackup/keep"), 10).toInt(), 1, 1000);
  s.level = std::clamp(q.value(QStringLiteral("autobackup/level"), 0).toInt(), 0, 3);
  return s;
}

void save(const Settings &s) {
  AppSettings q;
  q.setValue(QStringLiteral("autobackup/folder"), s.folder);
  q.setValue(QStringLiteral("autobackup/atExit"), s.atExit);
  q.setValue(QStringLiteral("autobackup/atFirstStart"), s.atFirstStart);
  q.setValue(QStringLiteral("autobackup/everyHours"), s.everyHours);
  q.setValue(QStringLiteral("autobackup/keep"), s.keep);
  q.setValue(QStringLiteral("autobackup/level"), s.level);
}

QDateTime lastVerified() { return AppSettings().value(QStringLiteral("autobackup/lastVerified")).toDateTime(); }
QString lastVerifiedPath() { return AppSettings().value(QStringLiteral("autobackup/lastVerifiedPath")).toString(); }
void setLastVerified(const QDateTime &when, const QString &path) {
  AppSettings q;
  q.setValue(QStringLiteral("autobackup/lastVerified"), when);
  q.setValue(QStringLiteral("autobackup/lastVerifiedPath"), path);
}
QDate lastStartDay() { return AppSettings().value(QStringLiteral("autobackup/lastStart")).toDate(); }
void noteStart(const QDate &day) { AppSettings().setValue(QStringLiteral("autobackup/lastStart"), day); }
QStringList damaged() { return AppSettings().value(QStringLiteral("autobackup/damaged")).toStringList(); }
void setDamaged(const QStringList &paths) { AppSettings().setValue(QStringLiteral("autobackup/damaged"), paths); }

// The fixed-width digits make name order the same as time order, which ourArchives relies on.
QString nameFor(const QDateTime &when) { return when.toString(u"'tessaly-'yyyyMMdd-hhmmss'.bck'"); }

bool isOurs(const QString &fileName) {
  // Only the exact form nameFor writes matches; take()'s .tessaly-XXXXXX.part files start with a
  // dot and end in .part, so rotation never sees one.
  static const QRegularExpression ours(QStringLiteral("^tessaly-\\d{8}-\\d{6}\\.bck$"));
  return ours.match(fileName).hasMatch();
}

namespace {
// Our archives in the folder, oldest first (the name holds the time).
QStringList ourArchives(const QString &folder) {
  QStringList names;
  for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
    if (isOurs(f.fileName()))
      names << f.fileName();
  return names;
}
} // namespace

Rotation rotate(const QString &folder, int keep, const QString &newestVerified) {
  const QStringList ours = ourArchives(folder);
  // Compared by file name alone, since ours holds names, not paths.
  const QString spared = QFileInfo(newestVerified).fileName();
  Rotation r;
  int kept = 0;
  // Newest first: the first `keep` that read back whole are the backups.
  for (qsizetype i = ours.size() - 1; i >= 0; --i) {
    const QString path = QDir(folder).filePath(ours[i]);
    // The spared archive is not read again. Any other that does not read back whole is skipped
    // before the kept count, so it neither fills a place nor is removed.
    if (ours[i] != spared && !ArchiveReader(path).read()) {
      r.damaged.prepend(path);
      continue;
    }
    // With keep 2 and archives A to E oldest first, E just written: E is kept (1), D reads whole
    // and is kept (2), a damaged C is listed, and B and A are removed. Prepending keeps both lists
    // oldest first.
    if (kept < keep || ours[i] == spared) {
      ++kept;
      continue;
    }
    // A file that cannot be removed stays and is not listed.
    if (QFile::remove(path))
      r.removed.prepend(path);
  }
  return r;
}

Outcome take(const Settings &s, const QString &databasePath, const std::function<void(const QString &)> &snapshot,
             const QDateTime &now, const std::function<void(const QString &)> &written) {
  Outcome o;
  const QString folder = s.folder;
  // An empty folder also fails QFileInfo::exists, so it gets the not-present message.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    o.message = QFileInfo::exists(folder)
                    ? QStringLiteral("自动备份没有进行：%1 不是文件夹，请在“系统设置 → 自动备份”中选择一个文件夹。")
                          .arg(QDir::toNativeSeparators(folder))
                    : QStringLiteral("自动备份没有进行：备份文件夹 %1 不存在（移动硬盘或U盘没有插上？）。")
                          .arg(QDir::toNativeSeparators(folder));
    return o;
  }
  const QString target = QDir(folder).filePath(nameFor(now));
  // Written and read back under a name that is not ours: what is not whole
  // never stands among the backups.
  QTemporaryFile part(QDir(folder).filePath(QStringLiteral(".tessaly-XXXXXX.part")));
  QTemporaryDir copyDir;
  // While part still auto-removes, any throw below removes what was written, and copyDir removes
  // the snapshot copy in every case.
  try {
    if (!part.open())
      throw EUserError(QStringLiteral("无法在备份文件夹 %1 中写入（没有写入权限或磁盘已满）。").arg(QDir::toNativeSeparators(folder)));
    // Opening only creates the file and proves the folder writable; TBackupFile then writes it by
    // name.
    part.close();
    if (!copyDir.isValid())
      throw EUserError(QStringLiteral("无法在临时文件夹中建立数据库的副本。"));
    const QString copy = copyDir.filePath(QStringLiteral("snapshot.mdb"));
    snapshot(copy);
    TBackupFile writer;
    writer.BackupTitle = QStringLiteral("数据库备份日期:") + now.toString(u"yyyy-MM-dd");
    // Clamped again because take() accepts any Settings, not only those load() returns.
    writer.CompressionLevel = TCompressionLevel(std::clamp(s.level, 0, 3));
    writer.MaxSize = 0;
    writer.SetArchiveFlag = false; // the backup window's incremental mark is its own
    QString writeError;
    writer.OnError = [&writeError](TBackupFile &, int, const QString &m) { writeError = m; };
    writer.SourceFor = [&copy](const QString &) { return copy; }; // the one file of the set
    if (!writer.Backup({databasePath}, part.fileName()))
      throw EUserError(QStringLiteral("无法写入备份文件夹 %1（磁盘已满或没有写入权限）。").arg(QDir::toNativeSeparators(folder)),
                       writeError);
    if (written)
      written(part.fileName());
    ArchiveReader reader(part.fileName());
    if (!reader.read())
      throw EUserError(QStringLiteral("写出的备份读回时不完整，没有算作备份：") +
                       (reader.problem() ? reader.problem()->message : QString()));
    // A temporary file is the owner's alone; a backup gets what any file the
    // user saves gets.
    ::chmod(QFile::encodeName(part.fileName()).constData(), FileServices::userFileMode());
    // QFile::rename does not overwrite, so an archive already under this second's name is removed
    // first.
    QFile::remove(target);
    if (!QFile::rename(part.fileName(), target))
      throw EUserError(QStringLiteral("无法把备份放到 %1。").arg(QDir::toNativeSeparators(target)));
    // The file now stands under target, so the temporary object must not remove it.
    part.setAutoRemove(false);
  } catch (const std::exception &e) {
    const auto *u = dynamic_cast<const EUserError *>(&e);
    o.message = QStringLiteral("自动备份没有完成：") + (u ? u->text() : QString::fromUtf8(e.what()));
    return o;
  }
  o.ok = true;
  o.archive = target;
  // Rotation runs only after success, sparing the archive just counted.
  const Rotation r = rotate(folder, s.keep, target);
  o.removed = r.removed;
  o.damaged = r.damaged;
  return o;
}

bool dueAtStart(const Settings &s, const QDate &today) {
  return s.on() && s.atFirstStart && lastStartDay() != today;
}

bool dueWhileRunning(const Settings &s, const QDateTime &now, const QDateTime &lastTaken) {
  // With everyHours 6, lastTaken 08:00 and now 14:00, the gap is 21600 s, which is at least 6 ×
  // 3600, so a backup is due; an invalid lastTaken is never due.
  return s.on() && s.everyHours > 0 && lastTaken.isValid() && lastTaken.secsTo(now) >= qint64(s.everyHours) * 3600;
}

bool worthOfferingAtExit(const QDateTime &now) {
  const QDateTime last = lastVerified();
  // Strictly over a day: exactly 86400 s is not yet worth asking.
  return !last.isValid() || last.secsTo(now) > 24 * 3600;
}

} // namespace AutoBackup
