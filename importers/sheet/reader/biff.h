#pragma once
// What an .xls (BIFF8) holds that FreeXL does not pass on, read from the
// workbook stream itself: which sheets the workbook hides, the merged
// ranges of each sheet, and the result each formula last gave (FreeXL gives
// nothing for a formula cell).
#include <QString>

#include <string>
#include <vector>

namespace Biff {

struct MergedRange {
  int firstRow, firstCol, lastRow, lastCol;
};
struct FormulaResult {
  enum Kind { Number, Bool, Text } kind;
  int row, col;
  double number;
  QString text;
};
struct Sheet {
  QString name;
  bool hidden = false;
  std::vector<MergedRange> merges;
  std::vector<FormulaResult> formulas;
};

// The worksheets in the workbook's order. Empty for a workbook older than
// BIFF8 (Excel 5 and 95 write no merges). A stream whose structure no
// program writes is refused (Refusal, see collector.h).
std::vector<Sheet> read(const std::string &path);

} // namespace Biff
