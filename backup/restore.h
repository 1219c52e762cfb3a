#pragma once
// Verify and restore: what a school does with its archives. Every function
// reads through ArchiveReader, so a damaged archive is told, never half
// used, and nothing is written under a final name before it is complete.
#include "archivereader.h"

#include <QString>
#include <functional>

class Connection;

namespace Restore {

struct Options {
  // Where volume k is when it is not beside the first (see ArchiveReader).
  std::function<QString(int volume, const QString &expected)> locateVolume;
  // After every chunk; false stops.
  std::function<bool(qint64 contentBytes)> progress;
};

// Reads every volume and every chunk; the reader then holds the title, the
// files with whether each is whole, and the problem if any.
bool verify(ArchiveReader &reader, const Options &options = {});

// The record that holds the database `databasePath`: the one named by its
// path (as the backup writes it), else one with the same file name; -1 if
// none.
int databaseRecord(const QList<ArchiveReader::Entry> &entries, const QString &databasePath);

// A file name for a record in a folder ("/home/a/tessadb/vindero.mdb" →
// "vindero.mdb"; the file list → "FILE_LIST.txt"); control characters
// become "_".
QString fileNameOf(const ArchiveReader::Entry &e);

// Extracts record `index` of the archive to `target`: written under a
// temporary name beside it, renamed into place once whole (replacing what is
// there, a link itself and never the file it points to), its modification
// time set back to the record's. Throws EUserError; on failure nothing is
// left under `target` (an existing file there stays as it was).
void extract(const QString &archive, int index, const QString &target, const Options &options = {});
// Extracts every record into `folder`, each under a name of its own (a name
// given twice gets "(2)", …); returns the files written. Only whole records
// of an archive whose content adds up are written, all once the archive is
// read; a name already in the folder is refused unless `overwrite`. Throws
// EUserError when anything was left out.
QStringList extractAll(const QString &archive, const QString &folder, const Options &options = {},
                       bool overwrite = false);

// Restores the database at `databasePath` from record `index`:
//  1. extracted to a temporary file beside the database, and checked as the
//     program checks its file at start-up (ours, its password check, the
//     seven tables and their columns) and by the engine's integrity check;
//  2. `release` closes every connection of the program to the database;
//  3. the current file is kept as a dated safety copy beside it;
//  4. the new file replaces it in one rename;
//  5. `reopen` opens it again; should that fail, the old file is put back
//     and reopened, and the error raised.
// Returns the safety copy's path. Throws EUserError; until step 4 the
// database is exactly as it was, and a kill at any moment leaves either the
// old file or the new one under the database's name.
QString restoreDatabase(const QString &archive, int index, const QString &databasePath, const Options &options,
                        const std::function<void()> &release, const std::function<void()> &reopen);

// The same for a server (several front desks): the record, checked as a
// database file is, replaces every row of the server's tables in one
// transaction, after the server's current data was kept as a dated database
// file at `safetyPath`; `reopen` then shows the restored data. Throws
// EUserError; the server's data stay as they were on any failure.
QString restoreIntoServer(const QString &archive, int index, Connection &server, const QString &safetyPath,
                          const Options &options, const std::function<void()> &reopen);

} // namespace Restore
