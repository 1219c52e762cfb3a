#pragma once
// A writer of Access database files (Jet 4, the format of Access 2000 to
// 2003), for the tests of reading the old Windows version's database: no
// file of the old program exists here, so the tests make their own. It
// writes what Access itself writes for tables without indexes: the header
// page with its obfuscated part and the database password as Access keeps it,
// the catalog (MSysObjects) and the empty system tables beside it, a table
// definition page per table, its rows on data pages found through usage maps
// (kept in the map row itself, or on map pages once a table spans more than
// the row can hold), text as UCS-2 or in Access's compressed form, memos in
// the row, on one long-value page or chained over several, yes/no in the
// row's null mask, and deleted rows left where they were.
//
// Nothing here is trusted on its own word: checkWithMdbTools() reads a file
// back with Debian's mdb-schema and mdb-export, a reader that is not ours,
// and writeChecked() refuses a file that does not give back exactly what was
// written.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>

namespace JetWriter {

enum class Type : quint8 {
  Bool = 0x01,
  Byte = 0x02,
  Int = 0x03,
  Long = 0x04,
  Money = 0x05,
  Single = 0x06,
  Double = 0x07,
  DateTime = 0x08,
  Binary = 0x09,
  Text = 0x0a,
  Ole = 0x0b,
  Memo = 0x0c,
};

struct Column {
  QString name;
  Type type = Type::Text;
  int length = 255;       // characters, for Text
  bool compressed = true; // Access's "Unicode compression", on by default for Text and Memo
};

struct Value {
  enum class Kind : quint8 { Null, Integer, Money, DateTime, Text, Bool, Real };
  Kind kind = Kind::Null;
  qint64 i = 0;  // Integer; Money in 1/10000; Bool
  double d = 0;  // DateTime as Jet keeps it (days since 1899-12-30); Real
  QString s;     // Text

  static Value null() { return {}; }
  static Value integer(qint64 v) { Value x; x.kind = Kind::Integer; x.i = v; return x; }
  static Value money(qint64 tenThousandths) { Value x; x.kind = Kind::Money; x.i = tenThousandths; return x; }
  static Value jetDate(double days) { Value x; x.kind = Kind::DateTime; x.d = days; return x; }
  static Value date(const QDate &d, const QTime &t = QTime(0, 0));
  static Value text(const QString &s) { Value x; x.kind = Kind::Text; x.s = s; return x; }
  static Value boolean(bool b) { Value x; x.kind = Kind::Bool; x.i = b ? 1 : 0; return x; }
  static Value real(double v) { Value x; x.kind = Kind::Real; x.d = v; return x; }
};
using Row = QVector<Value>;

struct Table {
  QString name;
  QVector<Column> columns;
  QVector<Row> rows;
};

struct Options {
  QString password;                                          // at most 20 characters
  QDateTime created = QDateTime(QDate(2003, 9, 1), QTime(9, 30, 12));
  int deletedEvery = 0;   // after every n-th row a deleted row, as Access leaves them until a compact
  quint32 sortOrder = 0x0804; // Chinese (PRC), as Access on a Chinese system makes a new database
  quint16 codePage = 936;
};

// Jet's date: days since 1899-12-30, the time of day as the fraction; before
// that day the whole part counts back and the fraction still counts forward.
double jetDate(const QDate &d, const QTime &t = QTime(0, 0));

// Writes the tables as a Jet 4 file at `path` (replacing what is there).
// Throws std::runtime_error when a value does not fit its column or a table
// definition does not fit a page.
void write(const QString &path, const QVector<Table> &tables, const Options &options = {});

// Where a table's definition, as write() lays it out, keeps its counts,
// columns and names: byte offsets into the file, for tests that damage
// them. Without indexes, the column entries begin at 63 of the page.
struct Definition {
  qsizetype page = -1;         // the page's first byte
  QVector<qsizetype> columns;  // each column's entry (25 bytes: type, number, offsets, length)
  QVector<qsizetype> names;    // each column name's length (2 bytes, then UCS-2)
  qsizetype tail = 0;          // after the names: the memo columns' maps, then FF FF
};
// The definition of `table` in `file` (the bytes write() made of it); page
// -1 when there is none.
Definition definitionOf(const QByteArray &file, const Table &table);

// Reads `path` back with mdb-schema and mdb-export and compares every table's
// columns (name and type) and every row's values with `tables`; returns what
// differs, empty when nothing does.
QString checkWithMdbTools(const QString &path, const QVector<Table> &tables);

// write() and then checkWithMdbTools(); throws std::runtime_error naming the
// difference when the file does not give back what was written.
void writeChecked(const QString &path, const QVector<Table> &tables, const Options &options = {});


} // namespace JetWriter
