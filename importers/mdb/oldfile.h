#pragma once
// The old Windows version's database (an Access file of the Jet 4 engine,
// "vindero.mdb") as the desk sees it. The file is read by tessaly-mdbread in
// a process of its own, under limits of memory and time: a damaged or
// crafted file can take down only that process, and the desk is told in
// Chinese what went wrong. Here it becomes:
//  - an inspection: what the file is (the old program's database, or what
//    else: an .accdb, a Jet 3 file, a text file, a cut or damaged file ...),
//    its tables with their row counts and columns, and what of the old
//    program's seven tables cannot be taken and why;
//  - the rows of the seven tables, converted to today's values as the
//    mapping below says, each with the rules it breaks.
// Nothing here writes to the school's data: the import is built on this.
#include "backup/restore.h"
#include "importers/common/childprocess.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <span>

class QTemporaryDir;

namespace OldFile {

// ---- the mapping --------------------------------------------------------

// The old program's seven tables.
enum class OldTable { Students, Counter, Schools, Choosable, Shown, Classes, Expenses };
inline constexpr int kTables = 7;

// Column types of an Access file, as the reader names them.
enum class JetType {
  YesNo, Byte, Integer, LongInteger, Currency, Single, Double, DateTime, Binary, Text, Ole, Memo,
  ReplicationId, Decimal, Complex, Unknown,
};
QString jetTypeName(JetType t); // "文本", "货币", ... as Access's Chinese version names them

// How an old value becomes today's.
enum class Conversion {
  Text,          // Text or Memo → QString as it stands; NULL stays NULL
  StudentNumber, // text that must be the enrolment day "yyyymmdd" and the day's sequence "001"–"999"
  ClassName,     // text that names the class: empty breaks the rule
  Date,          // Date/Time → QDate; a time of day is dropped (the old date pickers left one behind)
  Money,         // Currency (kept in 1/10000) → fen as qint64; a fraction of a fen is rounded half
                 // away from zero and the row listed (FractionOfFen); a whole-number column is yuan
  YesNo,         // Yes/No, or a number column where -1 is 是 (Access's True) → bool; NULL stays NULL
  Count,         // Byte, Integer or Long Integer → qint64
  DayText,       // the counter's day, text "yyyymmdd"
  FieldName,     // text that must name a column of 学员基本信息
};

// One line of the mapping: an old column, the type the old program made it
// with, and where its values go today.
struct MappingEntry {
  OldTable table;
  const char16_t *oldTable;
  const char16_t *oldColumn;
  JetType expected;
  const char16_t *todayTable;
  const char16_t *todayColumn;
  Conversion conversion;
  // The label the old windows showed the column under, where it differs:
  // a file whose column bears that name instead is taken the same way.
  const char16_t *shownAs;
};
// The whole mapping, table by table in the old program's column order: the
// order of Row::values.
std::span<const MappingEntry> mapping();
QString oldTableName(OldTable t);
// Today's columns of a table, in the order of Row::values.
QStringList todaysColumns(OldTable t);

// ---- what the file is -----------------------------------------------------

enum class Verdict {
  SchoolFile,   // the old program's database: its rows can be taken
  OtherAccess,  // an Access (Jet 4) database of another program
  AccessJet3,   // Access 97 or earlier
  Accdb,        // Access 2007 or later (.accdb)
  OtherEngine,  // another file of the family (Microsoft Money, an unknown version)
  TodaysFile,   // this program's own database file
  OtherSqlite,
  Empty,
  Text,
  Zip,
  NotAccess,
  Truncated,    // an Access file cut short
  Damaged,      // an Access file with pages or rows that cannot be read
  Unreadable,   // cannot be opened (missing, not allowed, a folder)
  ReaderFailed, // the reading process crashed, ran out of time or memory, or could not start
  Cancelled,
};

struct ColumnInfo {
  QString name;
  QString typeName; // as the reader sends it: "Text(11)", "Currency", ...
  JetType type = JetType::Unknown;
  int length = 0;   // characters of a Text column
};
struct TableInfo {
  QString name;
  qint64 rows = 0;  // as the table's definition counts them
  QVector<ColumnInfo> columns;
  bool oneOfOurs = false; // one of the old program's seven
};

// Something of the seven tables that cannot be taken as it is, and why.
struct Gap {
  enum class Kind {
    MissingTable,  // nothing of it is taken
    MissingColumn, // today's column stays empty
    OtherType,     // the column is there with a type that does not convert: not taken
    Renamed,       // found under the name the old windows showed: taken from there
    ExtraColumn,   // a column the old program did not have: ignored
    ExtraTable,    // a table the old program did not have: ignored
  };
  Kind kind;
  QString table;
  QString column;
  QString found;    // the type or the name found instead
  QString sentence; // in Chinese
  bool taken() const { return kind == Kind::Renamed; }
};

struct Inspection {
  Verdict verdict = Verdict::ReaderFailed;
  QString sentence;          // what the file is, in Chinese, naming it
  QString detail;            // the reader's own words, for a details button
  QString engine;            // "jet4", "jet3", "ace12", ... as the reader names it; empty when no Access file
  qint64 size = 0;
  QDateTime created;         // Jet 4: when the file was made
  bool hasPassword = false;  // the file keeps a database password
  QString password;
  bool passwordMatches = false; // the old program's password (705918)
  QVector<TableInfo> tables;
  QVector<Gap> gaps;
  ChildProcess::Outcome outcome = ChildProcess::Outcome::NotStarted;
  bool isSchoolFile() const { return verdict == Verdict::SchoolFile; }
  const TableInfo *table(OldTable t) const;
};

// ---- the rows -----------------------------------------------------------

struct RowProblem {
  enum class Kind {
    NoStudentNumber,       // 编号 empty (from the 1000th student of a day the old program gave none)
    BadStudentNumber,      // 编号 not "yyyymmdd" and three digits
    RepeatedStudentNumber, // the same 编号 as an earlier row of the file
    NoClassName,           // 班次名称 empty
    RepeatedClassName,     // the same 班次名称 as an earlier row of the file
    FractionOfFen,         // money with a fraction of a fen: rounded half away from zero
    NotYesNo,              // a number other than -1, 0 and 1 in a yes/no column: taken as 是
    BadDate,               // no date Access takes: left empty
    BadDay,                // the counter's 日期 not "yyyymmdd"
    UnknownFieldName,      // 字段名 names no column of 学员基本信息
    UnusedCounterRow,      // a counter row after the first, which the old program never read
    DamagedValue,          // a memo whose stated length and stored pieces disagree: the row is not taken
  };
  Kind kind;
  QString column;   // today's column
  QString sentence; // in Chinese, naming the row and the value
  // True when the row breaks a rule of the program (the import decides what
  // becomes of it, e.g. a new 编号, or leaving it out); false when the value
  // was taken as converted and the row is listed only for a look.
  bool breaksRule = false;
};

struct Row {
  OldTable table = OldTable::Students;
  qint64 number = 0;          // 1-based, in the order the file keeps the table
  QVector<QVariant> values;   // in todaysColumns(table) order: QString, QDate, qint64 (fen, counts),
                              // bool; an invalid QVariant is NULL (or a column not taken)
  QVector<RowProblem> problems;
  // For a row with FractionOfFen: the column's value as the file keeps it
  // (1/10000 yuan), by index into values.
  QVector<QPair<int, qint64>> exactMoney;
  // A value of the row is damaged (DamagedValue): it cannot be taken as it stands.
  bool damaged() const {
    for (const RowProblem &p : problems)
      if (p.kind == RowProblem::Kind::DamagedValue)
        return true;
    return false;
  }
};

struct Options {
  ChildProcess::Limits limits;
  const std::atomic<bool> *cancel = nullptr;
  std::function<void(qint64 done, qint64 total)> progress; // rows, on the calling thread
  QString reader; // the reading program; empty: tessaly-mdbread where ChildProcess::locate finds it
};

// What the file is and holds, without its rows.
Inspection inspect(const QString &path, const Options &options = {});

struct ReadResult {
  Inspection inspection;
  bool complete = false;    // every row of the seven tables read and converted
  QString sentence;         // why not, in Chinese
  qint64 rows[kTables] = {};
  qint64 rowsWithProblems[kTables] = {};
  bool ok() const { return complete && inspection.isSchoolFile(); }
};

// Reads the seven tables (those the file has) and hands every row, converted,
// to `sink` as it comes. Rows handed on before a failure must be dropped:
// only a result that is ok() stands for the whole file. A file that is not
// the school's is not read beyond its inspection.
ReadResult read(const QString &path, const std::function<void(Row &&)> &sink, const Options &options = {});

// read() into memory, table by table (for small files and the tests).
struct Contents {
  ReadResult result;
  QVector<Row> rows[kTables];
  const QVector<Row> &of(OldTable t) const { return rows[int(t)]; }
};
Contents readAll(const QString &path, const Options &options = {});

// True when the first bytes of `path` are those of an Access database of any
// engine (for 数据恢复, to offer an import where it would refuse a file).
bool isAccessFile(const QString &path);

// ---- an old backup archive ------------------------------------------------

// The database record of a backup archive (.bck), verified as 数据恢复
// verifies it and read out into a temporary folder of its own that is
// removed with this object.
class ArchivedDatabase {
public:
  // `databaseName`: the record looked for (by the path the backup wrote,
  // else by its file name). Throws EUserError in Chinese when the archive is
  // damaged, cut short or holds no whole database.
  // `options`: where further volumes are, and progress, as 数据恢复 has them.
  explicit ArchivedDatabase(const QString &archive, const QString &databaseName = QStringLiteral("vindero.mdb"),
                            const Restore::Options &options = {});
  ~ArchivedDatabase();
  ArchivedDatabase(const ArchivedDatabase &) = delete;
  ArchivedDatabase &operator=(const ArchivedDatabase &) = delete;

  QString path() const { return m_path; }           // the database read out
  QString recordName() const { return m_record; }   // as the archive names it ("C:\Tessadb\vindero.mdb")
  QDateTime recordDate() const { return m_date; }

private:
  std::unique_ptr<QTemporaryDir> m_dir;
  QString m_path, m_record;
  QDateTime m_date;
};

} // namespace OldFile
