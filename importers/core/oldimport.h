#pragma once
// Moving in from the old Windows version: its database file (vindero.mdb),
// or an old backup archive holding it, brought into today's database.
//
//  1. preview(): the file read through once (by the reading process, see
//     importers/mdb/oldfile.h) and set against the rows already here,
//     writing nothing: its tables and row counts, what maps where, what
//     cannot be taken and why, and what meets rows already here;
//  2. the school chooses, for every conflict or for all of them at once;
//  3. write(): the rows the preview kept (or, for a large file, the file
//     read again) written in one transaction through Import::Batch
//     (batch.h), undone as a whole by Import::undo().
//
// How each table is taken:
//  学员基本信息  by 编号: a number not here is added; the same number with the
//               same content is skipped; with other content it is a conflict
//               (keep ours, take theirs, or keep both with a new 编号 from
//               the daily counter). A student without a number, or whose
//               number breaks the rule or repeats one of the file's, gets a
//               new 编号 from the daily counter.
//  开班计划      by 班次名称, likewise; keeping both renames theirs to
//               "名称（旧版）" and its students follow it. A plan without a
//               name is not taken.
//  学校列表      merged by name; empty names are not taken.
//  支出          appended; a row the ledger holds already (item, amount,
//               day and handler alike) is skipped, once for each it holds.
//  记数, 可选字段, 显示字段  not taken: today's counter and lists stay (the
//               counter continues past the imported numbers of today).
// A column the file lacks (or has with a type that does not convert) is
// not taken: a new row leaves it empty, a conflict neither compares nor
// replaces it.
#include "batch.h"
#include "importers/mdb/oldfile.h"

#include <QHash>
#include <QVector>

namespace OldImport {

enum class Choice {
  Ours,   // 保留本系统的: the imported row is skipped
  Theirs, // 采用旧文件的: our row takes the imported values
  Both,   // 两者都保留: the imported row is added under a new 编号 (a class: a new name)
};
QString choiceText(Choice c);

struct Difference {
  QString column, ours, theirs; // values as the windows show them
};

// A row of the old file whose 编号 (or 班次名称) is here with other content.
struct Conflict {
  OldFile::OldTable table = OldFile::OldTable::Students; // Students or Classes
  qint64 row = 0;   // the old file's row (1-based, in the file's order)
  QString key;      // the 编号 or 班次名称 both have
  QString ours, theirs; // a student's 姓名 here and in the file; a class's dates
  QVector<Difference> differences;
};

// The school's choices: one for all, and any row's own.
struct Choices {
  Choice all = Choice::Ours;
  QHash<qint64, Choice> students, classes; // by the old file's row
  Choice of(OldFile::OldTable t, qint64 row) const;
};

// One of the old program's seven tables, and what becomes of its rows.
struct TableLine {
  OldFile::OldTable table = OldFile::OldTable::Students;
  QString name;       // the old program's name for it
  bool present = false;
  qint64 rows = 0;    // in the file
  QString target;     // today's table it goes to; empty: not taken
  qint64 added = 0;   // new here (renumbered included)
  qint64 renumbered = 0;
  qint64 same = 0;    // here already with the same content: skipped
  qint64 earlier = 0; // of them, brought in by an earlier import and kept beside ours under a new 编号 or name
  qint64 conflicts = 0;
  qint64 leftOut = 0; // cannot be taken
  QString plan;       // what happens to its rows, in a sentence
};

struct Options {
  OldFile::Options reading;                // the reading process: limits, program
  Restore::Options archive;                // a .bck: where further volumes are
  const std::atomic<bool> *cancel = nullptr; // true stops; nothing is written
  // Rows read so far of the file's rows, on the calling thread; false stops.
  Import::Progress progress;
  // Up to this many students the preview keeps the rows it read, and the
  // write takes them from there instead of reading the file a second time
  // (a school of 100,000 costs some 150 MB while the preview is open); a
  // larger file is read again by the write.
  qint64 keepStudents = 200000;
};

// The most rows the preview lists as breaking a rule (the count goes on).
inline constexpr int kMaxListed = 1000;

struct Preview {
  QString source;        // as chosen
  QString database;      // the Access file read (an archive's record, read out)
  QString archiveRecord; // an archive's record: its name and date
  OldFile::Inspection inspection;
  bool ok = false;       // the old program's file, read whole: it can be imported
  QString sentence;      // why not, in Chinese
  QVector<TableLine> tables;   // the seven, in the old program's order
  QVector<OldFile::Gap> gaps;  // what of the seven tables cannot be taken, and why
  QStringList problems;        // rows breaking a rule (and what becomes of them), values looked at
  qint64 problemCount = 0;     // all of them (problems holds the first kMaxListed)
  QVector<Conflict> conflicts; // students first, then class plans
  QStringList decisions;       // how each table is taken, said once
  const TableLine &line(OldFile::OldTable t) const { return tables[int(t)]; }

  struct Kept; // what the write needs of the reading
  std::shared_ptr<const Kept> kept;
};

// How each table is taken, a sentence each (as above, for the windows).
const QStringList &decisions();

// Whether record `index` of the backup archive `archive` is an Access
// database (the old program's file among them): its first bytes are read
// out and looked at, the rest of the archive is not read.
bool archiveHoldsAccessFile(const QString &archive, int index, const Restore::Options &options = {});

// Reads `source` (an .mdb, or a .bck whose database record is the old
// program's) and sets it against the rows of `c`. Writes nothing. A file
// that cannot be imported gives a preview that is not ok(), saying why.
Preview preview(Connection &c, const QString &source, const Options &options = {});

struct Result {
  qint64 batch = 0;
  Import::Counts counts;
  QString summary; // in Chinese, for the window and the shell
};
// Imports what `p` (ok, made on this database) found, choosing for each
// conflict as `choices` says, in one transaction of an Import::Batch:
// everything or, on any failure or cancel, nothing (EUserError says why).
// A conflict that arose since the preview follows `choices.all`.
Result write(Connection &c, const Preview &p, const Choices &choices, const Options &options = {});

} // namespace OldImport
