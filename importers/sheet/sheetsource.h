#pragma once
// A spreadsheet from outside, as the desk holds it: read by tessaly-sheetread
// in a process of its own (under limits of memory and time) and collected
// into the sheets' list and the cells of the chosen sheet. No widgets: the
// import window shows a Book and asks for another sheet or encoding by
// reading again with other ReadOptions.
#include "importers/common/childprocess.h"
#include "importers/sheet/sheetprotocol.h"

#include <QList>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>

namespace SheetImport {

using ChildStream::Cell;
using ChildStream::Cells;

struct SheetInfo {
  QString name;
  bool hidden = false;   // hidden in the workbook
  int rows = 0, columns = 0; // up to the last cell that holds a value
};

struct Merge {
  int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0; // the sheet's own rows and columns, from 0
};

class Book {
public:
  QString path;
  QString format;              // "xlsx", "ods", "xls" or "csv"
  QList<SheetInfo> sheets;
  int sheet = -1;              // the one whose rows were read
  QString encoding;            // a CSV's: "utf-8" or "gb18030"
  bool encodingCertain = true; // false: ask (encodingSamples) and read again with the encoding chosen
  QList<Merge> merges;         // of the sheet read
  ChildProcess::Result result; // how reading ended; when !ok(), result.sentence says why in Chinese

  bool ok() const { return result.ok(); }
  // The rows that hold a value, in the sheet's order.
  int rowCount() const { return int(m_rows.size()); }
  int sheetRow(int i) const { return m_rows[i].sheetRow; } // from 0; the sheet shows it + 1
  int indexOfSheetRow(int sheetRow) const;                  // -1 when that row holds no value
  Cells cells(int i) const;                                // from the sheet's first column
  int columnCount() const { return m_columns; }            // of the widest row

  // A row from elsewhere (a test, cells pasted in): `sheetRow` after the last.
  void appendRow(int sheetRow, const Cells &cells);

  // What a cell shows as text: numbers as a spreadsheet shows them
  // (13800138000, 1.10105E+17), dates as yyyy-MM-dd, true/false as TRUE/FALSE.
  static QString displayText(const Cell &c);

private:
  friend class BookBuilder;
  struct Row {
    int sheetRow;
    qsizetype at, length; // its cells in m_bytes, as the reader sent them
  };
  QVector<Row> m_rows;
  QByteArray m_bytes;
  int m_columns = 0;
};

struct ReadOptions {
  int sheet = -1;         // -1: the first sheet that is not hidden and holds a value
  QString encoding;       // a CSV's: "utf-8" or "gb18030"; empty: told from its bytes
  ChildProcess::Limits limits = defaultLimits();
  QString program;        // the reader; empty: tessaly-sheetread where ChildProcess::locate finds it
  static ChildProcess::Limits defaultLimits();
};

// Reads `path` with the reader program. `progress` gets the cells read so
// far now and then; `cancel` stops reading at once. Never throws.
Book read(const QString &path, const ReadOptions &options = {}, const std::atomic<bool> *cancel = nullptr,
          const std::function<void(qint64 cells)> &progress = {});

// The start of a CSV file read in each encoding, for asking the user which
// one is right when the file cannot tell.
struct EncodingSample {
  QString encoding; // as ReadOptions::encoding takes it
  QString label;    // "UTF-8", "GBK/GB18030"
  QString text;     // its first lines
};
QList<EncodingSample> encodingSamples(const QString &path, int lines = 6);

} // namespace SheetImport
