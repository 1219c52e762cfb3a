#pragma once
// What tessaly-sheetread sends to the desk, over ChildStream, and the limits
// it reads within. Shared by the reader and the desk, so that both agree.
//
//   tessaly-sheetread FILE [--sheet N] [--encoding utf-8|gb18030]
//
// The reader reads the whole file before it sends anything but progress, so
// what it sends is always complete:
//   P  (cells read, 0) now and then while reading;
//   S  the format: "xlsx", "ods", "xls" or "csv";
//   T  one frame a sheet, in the workbook's order: (name, flags, rows,
//      columns, encoding, encoding certain). rows and columns count up to the
//      last cell that holds a value; encoding (a CSV's: "utf-8" or "gb18030")
//      is empty for a workbook, whose texts carry their own;
//   H  the merged ranges of the chosen sheet: (first row, first column, last
//      row, last column) quadruples of Int;
//   R  one frame a row of the chosen sheet that holds a value, in order:
//      (row index, then its cells from the first column to its last value);
//   Z  the end.
// Or, when the file cannot be read, E (code, Chinese sentence, detail).
//
// Cells: Text; Real (a number as the file keeps it, a formula's stored
// result included); Int (an integer the file keeps in all its digits, such
// as an 18-digit number written out in full, or .xls's own integers);
// Bool; Date (a number formatted as a date, or a date cell); Null.
#include "importers/common/childstream.h"

namespace SheetProtocol {

// Flags of a T frame.
enum SheetFlag : qint64 {
  Hidden = ChildStream::Hidden, // the workbook hides it
  Chosen = 2,                   // its rows are the ones sent
};

// Excel's own limits: a file beyond them was not made by a spreadsheet.
constexpr int kMaxColumns = 16384;
constexpr int kMaxRows = 1048576;
constexpr int kMaxCellChars = 32767;
// What the reader keeps of the chosen sheet, and how much of a workbook's
// packed parts it inflates: enough for hundreds of thousands of students,
// well inside the reader's memory limit.
constexpr qint64 kMaxCells = 8000000;
constexpr qint64 kMaxPartBytes = qint64(192) << 20;
constexpr qint64 kMaxCsvBytes = qint64(128) << 20;
constexpr qint64 kMaxRowBytes = qint64(4) << 20;
// How a CSV's encoding is named between desk and reader.
inline constexpr char kUtf8[] = "utf-8";
inline constexpr char kGb18030[] = "gb18030";

} // namespace SheetProtocol
