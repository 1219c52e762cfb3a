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

struct OdsScan {
  std::vector<SheetEntry> sheets;
  std::vector<std::vector<std::string>> literals; // by sheet, as SheetExtras::literals
  // By sheet: the text a formula last gave (liborcus 0.17 passes on only
  // the numbers), from the paragraphs of its cell.
  std::vector<std::vector<InlineText>> formulaTexts;
};
OdsScan scanOds(const std::vector<unsigned char> &contentXml);

} // namespace WorkbookXml
