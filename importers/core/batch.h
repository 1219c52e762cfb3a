#pragma once
// One import of records from outside, as the database keeps it: a batch
// (导入批次: when, who, from what, what it did) and every row it wrote, once
// (导入行: the table, the row's own key (and on a server the key the record
// names it by; a file reads that from the row itself, Audit::importRowKey),
// the row before, NULL for a new one, and after, as JSON arrays of the
// table's columns), written in one transaction on the file or a server (there
// by the server's own trigger), so that 撤销这次导入 takes back exactly that;
// the record's one entry of the import points at those rows (audit.h). The old program's database
// (oldimport.h) is brought in through it; so can any other import of rows,
// a spreadsheet of students among them. No widgets.
//
// Writing an import:
//
//     Import::Batch batch(c, Import::Kind::Spreadsheet, "/home/a/学员.xlsx");
//     for (each row)                           // in the sheet's order
//       batch.add(u"学员基本信息"_qs, columns, {batch.newStudentNumber(), name, ...});
//     batch.finish();                          // the counter, the record, commit
//
// Until finish() returns nothing is visible to anybody else; an exception or
// a Batch destroyed unfinished leaves the database as it was.
#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>

class Connection;

namespace Import {

// Where the rows come from; each kind is its own entry in the record.
enum class Kind { OldDatabase, Spreadsheet };
QString kindName(Kind k); // "旧版数据库", "电子表格"

// What an import did to one table (or an undo to its rows).
struct TableCounts {
  qint64 added = 0;    // new rows (renamed included)
  qint64 renamed = 0;  // of them, under a new 编号 or 班次名称 than they came with
  qint64 replaced = 0; // rows here that took the imported values ("take theirs")
  qint64 skipped = 0;  // the same row is here already, or ours was kept
  qint64 leftOut = 0;  // could not be taken (a rule broken beyond mending)
  bool operator==(const TableCounts &) const = default;
};
struct Counts {
  QList<QPair<QString, TableCounts>> tables; // in the order first met
  TableCounts &of(const QString &table);
  TableCounts value(const QString &table) const;
  qint64 written() const; // added and replaced, over every table
  // "学员基本信息 新增 3（其中新编号 1）、替换 1、跳过 2；开班计划 新增 1"
  QString text() const;
  QString json() const;
  static Counts fromJson(const QString &json);
};

// Rows done so far, of how many (-1: not known yet); false stops, and then
// nothing is written.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// The rows of `table` whose `column` holds one of `values`, for each value
// in table order, with their `columns`: text as QString, dates as QDate,
// yes/no as bool, counts as qint64, money as whole fen (qint64); NULL as an
// invalid QVariant. Values not found are not in the answer. Asks the engine
// for a few thousand values at a time (one statement), through the column's
// index.
struct Found {
  qint64 key = 0; // the row's own key, as replace() takes it
  QVariantList values;
};
QHash<QString, QList<Found>> lookUp(Connection &c, const QString &table, const QString &column, const QStringList &values,
                                    const QStringList &columns);
// The same for every row of `table` (a small table: the class plans, the
// expenses), in table order.
QList<Found> readAll(Connection &c, const QString &table, const QStringList &columns);

// The rows of `table` (by their key) that earlier imports of `kind` added
// and that were not undone since: what an import of the same rows again
// must recognise rather than add twice.
QSet<qint64> addedBefore(Connection &c, Kind kind, const QString &table);

// Values compared as the program reads them: an empty text is NULL, a NULL
// yes/no is 否, money in whole fen, dates by the day.
bool sameValue(const QVariant &a, const QVariant &b);
// A value as the windows show it, for a list of differences.
QString shownValue(const QVariant &v);

class Batch {
public:
  // Begins the import's transaction on `c` (a database of ours, opened and
  // checked). Refuses (EUserError) an operator who may not import. Other
  // desks wait for the daily counter while it lasts. `source`: what the
  // rows come from, as the user named it.
  Batch(Connection &c, Kind kind, const QString &source);
  ~Batch(); // unfinished: everything rolled back
  Batch(const Batch &) = delete;
  Batch &operator=(const Batch &) = delete;

  qint64 number() const;
  Kind kind() const;

  // A new row of one of today's tables (学员基本信息, 开班计划, 学校列表,
  // 支出), its `columns` named (the others stay empty): text as QString,
  // dates as QDate, yes/no as bool, counts as qint64, money (培训费, 资料费,
  // 金额) as whole fen in a qint64. Written in pieces as rows come.
  void add(const QString &table, const QStringList &columns, const QVariantList &values);
  // Our row `key` (as lookUp() found it) takes `values` for `columns`; what
  // it held is kept for an undo. A row is replaced at most once a batch.
  void replace(const QString &table, qint64 key, const QStringList &columns, const QVariantList &values);
  bool replaced(const QString &table, qint64 key) const;
  // Whether row `key` of `table` was added by this batch (a lookup made
  // while it writes sees its rows on the file, not yet on a server: what
  // was here before is what counts).
  bool added(const QString &table, qint64 key) const;

  // A student number of today, as the enrolment rule hands them out: after
  // the daily counter, after every number of today stored or written by
  // this import, and after reserveToday(). Numbers are handed out in order.
  QString newStudentNumber();
  // This import writes numbers of today up to `sequence` itself:
  // newStudentNumber() hands out none of them.
  void reserveToday(qint64 sequence);

  // What the import did, for the record; add() and replace() count
  // themselves, the caller counts what it skipped, renamed and left out.
  Counts &counts();

  // Asked now and then while the last statements run; true stops them
  // (an interrupted error) and nothing is written.
  void setCancel(const std::atomic<bool> *cancel);

  // Writes what is pending, lets the daily counter continue past every
  // student number of today written (or handed out), records the batch with
  // its counts and the event "导入" in 操作日志, and commits.
  void finish();

  struct Impl; // the writer's own

private:
  std::unique_ptr<Impl> d;
};

// ---- the imports so far, and undo ----------------------------------------

struct BatchInfo {
  qint64 number = 0;
  QString time, who, source;
  QString kind; // kindName()
  Counts counts;
  QString undoneAt, undoneBy; // empty until undone
  bool undone() const { return !undoneAt.isEmpty(); }
};
// Newest first.
QList<BatchInfo> batches(Connection &c);

// Takes import `number` back in one transaction: the rows it added are
// removed, the rows it replaced get back what they held, and the record gets
// the event "撤销导入". Refused (EUserError, saying why and naming the rows;
// nothing changes) when the operator may not, when it was undone before, and
// when a later change touched one of its rows: a row changed or removed
// since, or an added student who has payments since. The daily counter
// stays where it is (a number is never handed out twice). Returns what was
// removed (as added) and put back (as replaced), per table.
Counts undo(Connection &c, qint64 number, const std::atomic<bool> *cancel = nullptr);

} // namespace Import
