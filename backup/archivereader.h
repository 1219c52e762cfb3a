#pragma once
// The reader of backup archives: the header, the file records with their
// segments of stored and compressed chunks (each inflated, its Adler-32
// checked), volumes continued through their volume-change records, and the
// end marker. The format has no signature, so a file is judged by its
// structure, and no length is trusted before it is checked against what
// the volume holds and what the format allows.
#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>
#include <optional>

class QIODevice;

class ArchiveReader {
public:
  // One file record.
  struct Entry {
    QString name;      // the record's name as written (GBK decoded): a path, or "FILE:LIST"
    QByteArray rawName;
    qint32 dosDate = -1;
    qint64 size = 0;   // bytes of content read
    int firstVolume = 1;
    bool whole = false; // every chunk read and checked, what follows the record well formed, the total right
    QString problem;    // why it is not whole
    QDateTime date() const; // local time; invalid for -1
  };

  enum class Fault {
    MissingVolume,
    TruncatedVolume,
    DamagedChunk,
    NoEndMarker,   // a cancelled or failed backup: what it holds up to there is still readable
    NotAnArchive,
    BadStructure,  // a record where none can stand (a misplaced NEXT:DISK, a length out of range)
    Cancelled,     // stopped by the caller
    SinkFailed,    // the content could not be written where it was asked to go
    SizeMismatch,  // whole in structure, but the content read is not the size the header announced
  };
  struct Problem {
    Fault fault;
    int volume = 1;
    qint64 offset = 0;
    QString message; // in the user's words, naming the volume and offset
  };

  explicit ArchiveReader(const QString &firstVolume);
  ~ArchiveReader();

  // Where volume k (2, 3, …) is when it is not beside the first under its
  // expected name: a path to try, or empty to give up (the volume is then
  // missing). Unset: volumes are looked for beside the first only.
  std::function<QString(int volume, const QString &expected)> locateVolume;
  // After every chunk, with the content bytes read so far; false stops.
  std::function<bool(qint64 contentBytes)> progress;
  // Where a record's content goes (nullptr: it is only checked). Called as
  // the record begins. Whether it was whole is known once the record after
  // it (or the end marker) has been read, and for certain only when read()
  // returns: a total that does not add up makes every record suspect.
  std::function<QIODevice *(const Entry &)> sinkFor;

  // Reads the archive to its end; true when it is whole (every record whole
  // and the end marker found).
  bool read();

  const QByteArray &rawTitle() const { return m_rawTitle; }
  QString title() const;
  qint32 totalSize() const { return m_totalSize; }
  qint32 fileCount() const { return m_fileCount; }
  bool ended() const { return m_ended; }
  const QList<Entry> &entries() const { return m_entries; }
  const std::optional<Problem> &problem() const { return m_problem; }
  QStringList volumes() const { return m_volumes; }

  // Decodes a GBK name as the writer encoded it.
  static QString fromGbk(const QByteArray &b);
  // The name of volume k beside the previous one: its extension replaced by
  // the three digits.
  static QString volumeName(const QString &previous, int k);

  static constexpr int kChunk = 16384;
  static constexpr int kMaxName = 4096;   // longer than any path a file system takes
  static constexpr int kMaxTitle = 65536;

private:
  class Impl;
  Impl *d;
  QByteArray m_rawTitle;
  qint32 m_totalSize = 0, m_fileCount = 0;
  bool m_ended = false;
  QList<Entry> m_entries;
  std::optional<Problem> m_problem;
  QStringList m_volumes;
};
