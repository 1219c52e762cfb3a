#pragma once
// Automatic backups: taken at exit, at the first start of a day and/or every
// few hours, each the consistent copy the backup window archives, written
// under a name of its own (tessaly-yyyyMMdd-hhmmss.bck) in a folder the
// school chooses, read back whole by the reader before it counts, and kept in
// rotation. No widgets; the program's clock decides what is due.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace AutoBackup {

struct Settings {
  QString folder;            // a second disk or a removable drive
  bool atExit = false;       // when the program ends
  bool atFirstStart = false; // at the first start of a day
  int everyHours = 0;        // while running; 0: not
  int keep = 10;             // archives kept
  int level = 0;             // TCompressionLevel: clFastest, clNone, clDefault, clMax
  bool on() const { return !folder.isEmpty() && (atExit || atFirstStart || everyHours > 0); }
};

// Kept in the user's settings (~/.config/CorvaneTessaly.conf), as the
// export folder is.
Settings load();
void save(const Settings &s);

// What the program remembers across restarts: the last backup that was read
// back whole, the last day whose first start had its backup due (a start
// while that backup is not set up is not noted, so the first start after it
// is set up still takes one that day), and the archives of ours the last
// rotation found damaged.
QDateTime lastVerified();
QString lastVerifiedPath();
void setLastVerified(const QDateTime &when, const QString &path);
QDate lastStartDay();
void noteStart(const QDate &day);
QStringList damaged();
void setDamaged(const QStringList &paths);

// "tessaly-20261213-093000.bck", and whether a file name is one of ours.
QString nameFor(const QDateTime &when);
bool isOurs(const QString &fileName);

struct Outcome {
  bool ok = false;
  QString archive;     // the archive counted
  QString message;     // why not, in the user's words
  QStringList removed; // archives the rotation removed
  QStringList damaged; // archives of ours that do not read back whole: kept, not counted
};

// Takes one backup now. `snapshot(target)` writes the database's consistent
// copy to `target`; the archive (holding it under `databasePath`'s name) is
// written under a temporary name in the folder, read back whole with the
// reader, and only then given its name and counted; the rotation follows.
// A failure removes what it wrote and says why, once. Never throws; safe to
// run on a thread of its own.
// `written`, when set, sees the archive between its writing and its reading
// back (what a failing drive would do to it, in the tests).
Outcome take(const Settings &s, const QString &databasePath, const std::function<void(const QString &)> &snapshot,
             const QDateTime &now, const std::function<void(const QString &archive)> &written = {});

// Keeps the newest `keep` of our archives in `folder` that read back whole
// and removes the older whole ones: only files named as ours, never
// `newestVerified` (just read back whole: counted without a second reading),
// never anything else. Each other archive of ours is read back whole with
// the reader first; one that is damaged is neither counted among those kept
// (it never stands in for a good one) nor removed as if it were one: it stays
// for the school to look at, and is told.
struct Rotation {
  QStringList removed, damaged;
};
Rotation rotate(const QString &folder, int keep, const QString &newestVerified);

// The schedule, asked with the program's clock.
bool dueAtStart(const Settings &s, const QDate &today);
bool dueWhileRunning(const Settings &s, const QDateTime &now, const QDateTime &lastTaken);
// At exit: the last verified backup is older than a day (or there is none).
bool worthOfferingAtExit(const QDateTime &now);

} // namespace AutoBackup
