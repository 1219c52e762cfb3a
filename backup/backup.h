#pragma once
// The archive writer: writes a set of files into a backup archive of
// counted GBK strings, segments of zlib-compressed or stored 16 KiB chunks,
// and volumes of a limited size.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/fileservices.h"

class QFile;

enum TBackupMode { bmAll, bmIncremental };
enum TCompressionLevel { clFastest, clNone, clDefault, clMax };
enum TRestoreMode { rmAll, rmNoOverwrite, rmNewer, rmExisting, rmExistingNewer };
using TPercentage = quint8; // 0 to 100

class TBackupFile;
using TProgressEvent = std::function<void(TBackupFile &Sender, const QString &Filename, TPercentage Percent, bool &Continue)>;
using TNeedDiskEvent = std::function<void(TBackupFile &Sender, quint16 DiskID, bool &Continue)>;
using TBackupErrorEvent = std::function<void(TBackupFile &Sender, const int Error, const QString &ErrString)>;
using TRestoreFileEvent = std::function<void(TBackupFile &Sender, QString &Filename, int FA, bool &DoRestore)>;
using TFileRestoredEvent = std::function<void(TBackupFile &Sender, QString &Filename, QFile *&Stream)>;

// A source file that exists but cannot be opened while the sizes are
// measured: passed to the caller, before any archive is written.
class EFOpenError : public std::runtime_error {
public:
  explicit EFOpenError(const QString &path)
      : std::runtime_error(QStringLiteral("无法打开文件 %1").arg(path).toStdString()) {}
};

class TBackupFile : public QObject {
  Q_OBJECT
public:
  explicit TBackupFile(QObject *owner = nullptr);
  ~TBackupFile() override;

  // Published properties, in their declaration order.
  QString Version() const { return QStringLiteral("5.10"); }
  void setVersion(const QString &) {} // reading always yields "5.10"
  QString BackupTitle;
  TBackupMode BackupMode() const { return m_backupMode; }
  void setBackupMode(TBackupMode m); // bmIncremental also turns SetArchiveFlag on
  TCompressionLevel CompressionLevel = clFastest;
  TRestoreMode RestoreMode = rmAll;
  qint32 MaxSize = 0;
  bool SetArchiveFlag = false;
  TProgressEvent OnProgress;
  TNeedDiskEvent OnNeedDisk;
  TRestoreFileEvent OnRestoreFile;
  TFileRestoredEvent OnFileRestored;
  TBackupErrorEvent OnError;
  bool RestoreFullPath = false;
  bool SaveFileID = false;

  // Writes the files named by `Files` into the archive `ArchiveName`; true
  // when the archive was completed. Not re-entrant: a call made while one
  // runs returns false at once and changes nothing. Throws EFOpenError when a
  // file of the set cannot be opened while sizes are measured.
  bool Backup(const QStringList &Files, const QString &ArchiveName);
  // Removes the volumes the last Backup call wrote that are still where it
  // wrote them (a disk taken out since is left alone): a cancelled or failed
  // backup must not be taken for one later. Returns how many were removed.
  int DiscardVolumes();
  // 100 - BytesWritten / TotalSize * 100, halves to even; 0 for an empty set.
  int CompressionRate() const;
  bool running() const { return m_running; }

  // Run-time fields.
  qint32 FileCount = 0;
  qint32 TotalSize = 0;
  qint32 BytesRead = 0;
  qint32 BytesWritten = 0;
  QString CurrentFile;
  bool ContinueFlag = false;
  qint32 ErrorCode = 0;

  // Threads that deflate chunks side by side (0: one per core). The archive
  // is the same byte for byte whatever the number.
  int CompressionThreads = 0;
  // A file of the set that must be read as one consistent state (a database
  // that other programs write): when it returns a path, that file (a copy
  // it made) is read in its place, for the sizes, the file list, the
  // progress and the rate; the record keeps the file's own name and date.
  // Called as the sizes are measured; an exception it raises is passed to
  // the caller of Backup, as a file that cannot be opened is.
  std::function<QString(const QString &path)> SourceFor;

  static QString errorMessage(int code);
  static int zlibLevel(TCompressionLevel l);

private:
  class Run;
  std::vector<std::pair<QString, FileServices::Identity>> m_volumes; // of the last call
  TBackupMode m_backupMode = bmAll;
  bool m_running = false;
};
