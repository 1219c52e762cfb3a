#pragma once
// What liborcus's import interfaces do not pass on, read from the same
// parts with liborcus's own XML parser: which sheets a workbook hides, where
// an .xlsx keeps each sheet, and the digits a workbook wrote for numbers
// longer than a double holds (an 18-digit identity number written out in
// full), so that such a number is taken only when the file has all of it.
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace WorkbookXml {

struct SheetEntry {
  QString name;
  bool hidden = false;
  std::string part; // .xlsx: the sheet's part in the package
};

// The part named `wanted` as the package spells it (part names compare
// without regard to case).
std::string partName(const std::vector<std::string> &names, const std::string &wanted);

// The sheets of an .xlsx in order: `read` gives a part's bytes (empty when
// there is none).
std::vector<SheetEntry> xlsxSheets(const std::function<std::vector<unsigned char>(const std::string &)> &read);
// What an .xlsx sheet part holds beyond what liborcus 0.17 passes on: the
// cells written as inline strings (as openpyxl writes every text; the
// library drops them), and the integers of 16 to 18 digits it writes as
// values.
struct InlineText {
  int row, col;
  std::string text;
};
struct SheetExtras {
  std::vector<InlineText> texts;
  std::vector<std::string> literals;
};
SheetExtras xlsxSheetExtras(const std::vector<unsigned char> &xml);

// An A1 cell address ("B7", "$B$7", "表一!B7"): false when it is none or
// lies beyond the largest sheet a spreadsheet has (`tooFar` then set).
bool parseA1(std::string_view a, int &row, int &col, bool *tooFar = nullptr);

// The cells of an .ods that a merge covers (table:covered-table-cell).
// liborcus 0.17 passes over them without counting them, so each cell after
// one in its row comes from the library a column to the left of where it
// stands; column() puts it back.
class CoveredCells {
public:
  // `count` cells from `col` on covered, in rows row … row + rows - 1 (a
  // row element repeated); called in the order of the document.
  void add(int row, int rows, int col, int count);
  // The sheet's column of the cell the library puts at `col` of `row`.
  int column(int row, int col) const;
  size_t runs() const { return m_runs; }

private:
  struct Row {
    int first, last;
    std::vector<std::pair<int, int>> runs; // first column, count; left to right
  };
  std::vector<Row> m_rows;
  size_t m_runs = 0;
};

struct MergedRange {
  int firstRow, firstCol, lastRow, lastCol;
};

struct OdsScan {
  std::vector<SheetEntry> sheets;
  // By sheet: the merged ranges (a cell spanning rows or columns) and the
  // cells they cover.
  std::vector<std::vector<MergedRange>> merges;
  std::vector<CoveredCells> covered;
  std::vector<std::vector<std::string>> literals; // by sheet, as SheetExtras::literals
  // By sheet: the text a formula last gave (liborcus 0.17 passes on only
  // the numbers), from the paragraphs of its cell.
  std::vector<std::vector<InlineText>> formulaTexts;
};
OdsScan scanOds(const std::vector<unsigned char> &contentXml);

} // namespace WorkbookXml
