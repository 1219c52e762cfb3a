#pragma once
// Lists handed to a spreadsheet: an Excel workbook (.xlsx, through
// libxlsxwriter in its constant-memory mode) or CSV (UTF-8 with a byte-order
// mark, or GBK; quoted as RFC 4180 says). Rows are streamed from their
// source, so a result of a million students goes out in constant memory;
// the file is written under a temporary name and renamed into place only
// when it is whole, so a cancelled or failed export leaves nothing under the
// chosen name. No widgets.
#include "data/fieldvalue.h"
#include "platform/usererror.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class Connection;
class DataSet;
class Statement;

namespace Export {

// How a column's values go into the workbook.
enum class Kind {
  Text,       // as text
  CodeText,   // text that looks like a number but is none: 编号, 身份证号, 电话 (no digit lost)
  Integer,
  Number,
  Money,      // a number with the "￥" number format
  Date,       // an Excel date
  Boolean,    // "True" / "False", as the windows show it
};

struct Column {
  QString title;
  Kind kind = Kind::Text;
  int widthChars = 0; // 0: from the title
};

// The kind for a column of the program's tables.
Kind kindFor(const QString &field, FieldType type);

// One cell as the engine gives it: no copy is made of text.
struct Cell {
  enum Type { Null, Integer, Real, Text } type = Null;
  qint64 i = 0;
  double d = 0;
  const char *text = nullptr; // UTF-8, NUL-terminated
  int len = 0;
};

class RowSource {
public:
  virtual ~RowSource() = default;
  virtual const QList<Column> &columns() const = 0;
  // The next row; false at the end. Throws EDatabaseError.
  virtual bool next(std::vector<Cell> &row) = 0;
  // Rows in all, when known (for the progress); -1 otherwise.
  virtual qint64 size() const { return -1; }
  // Asked now and then while the engine works on a row, however long it
  // takes to come; false stops it.
  virtual void watch(std::function<bool()> keepGoing) { Q_UNUSED(keepGoing) }
};

// The rows of a select statement, stepped once from the first to the last.
class StatementSource : public RowSource {
public:
  // `columns` empty: one per result column, titled and typed from it.
  StatementSource(Connection &c, const QString &sql, QList<Column> columns = {});
  ~StatementSource() override;
  const QList<Column> &columns() const override { return m_columns; }
  bool next(std::vector<Cell> &row) override;
  void watch(std::function<bool()> keepGoing) override;

private:
  bool advance();
  Connection &m_conn;
  std::unique_ptr<Statement> m_stmt;
  QList<Column> m_columns;
  bool m_cursor = false, m_ownTransaction = false; // a server's rows come through a cursor
  bool m_pending = false, m_started = false, m_done = false;
};

// Rows made by a function, as typed values (the reports, and the rows of a
// table dataset as a grid shows them).
class ValueSource : public RowSource {
public:
  using Next = std::function<bool(QVector<QVariant> &)>;
  ValueSource(QList<Column> columns, Next next, qint64 size = -1);
  const QList<Column> &columns() const override { return m_columns; }
  bool next(std::vector<Cell> &row) override;
  qint64 size() const override { return m_size; }

private:
  QList<Column> m_columns;
  Next m_next;
  qint64 m_size;
  QVector<QVariant> m_values;
  std::vector<QByteArray> m_text; // the current row's texts, kept while it is written
};

// After every so many rows, with the rows written so far; false stops (the
// export is then cancelled and nothing is left under the target).
using KeepGoing = std::function<bool(qint64 rows)>;

// Beyond Excel's 1,048,576 rows a sheet, the rows go on in a second sheet
// ("name(2)"), each with the title row.
inline constexpr qint64 kRowsPerSheet = 1048576;

// Writes the rows into a workbook at `target`; returns the rows written.
// Throws EUserError (a full disk, an unwritable folder, a cancel).
qint64 writeXlsx(RowSource &source, const QString &target, const QString &sheetName, const KeepGoing &keepGoing = {},
                 qint64 rowsPerSheet = kRowsPerSheet);

// GBK holds only part of Unicode; GB18030 holds all of it and is the same
// bytes as GBK for every character GBK has.
enum class Encoding { Utf8Bom, Gbk, Gb18030 };
// Writes the rows as CSV (CR LF line ends, the titles first). In GBK a text
// with a character GBK does not have is never written as something else:
// the export ends with ENotInGbk and nothing under the target.
qint64 writeCsv(RowSource &source, const QString &target, Encoding encoding, const KeepGoing &keepGoing = {});

// The rows (counted from 1 after the titles) and characters that GBK cannot
// hold, the first few of them, and how many rows hold any.
class ENotInGbk : public EUserError {
public:
  ENotInGbk(QStringList examples, qint64 rows);
  const QStringList &examples() const { return m_examples; }
  qint64 rows() const { return m_rows; }

private:
  QStringList m_examples;
  qint64 m_rows;
};

// A text a spreadsheet would take for a formula ("=", "+", "-", "@", Tab or
// CR first) gets an apostrophe in front in CSV; in a workbook every text is
// a string cell, never a formula.
bool looksLikeFormula(const char *text, int len);

} // namespace Export
