#include "xls.h"

#include "biff.h"

#include <QDate>

#include <freexl.h>

namespace Xls {

namespace {
// Turns a FreeXL return code into a Refusal (code, Chinese sentence, detail); only the catch-all
// case carries a detail, the raw code for diagnosis.
Refusal refusal(int rc) {
  switch (rc) {
  case FREEXL_INSUFFICIENT_MEMORY:
    return {QStringLiteral("too-large"), QStringLiteral("这个 .xls 文件读入时需要的内存超过了限制，它可能已损坏或过大，无法导入。"), {}};
  case FREEXL_CRAFTED_FILE:
    return {QStringLiteral("damaged"), QStringLiteral("这个 .xls 文件的内部结构严重损坏（可能是有意构造的），无法导入。"), {}};
  case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
    return {QStringLiteral("not-a-sheet"),
            QStringLiteral("这是一个旧版 Office 文件，但里面没有 Excel 工作簿（可能是 Word 或 PowerPoint 文件），无法导入。"), {}};
  case FREEXL_FILE_NOT_FOUND:
    return {QStringLiteral("unreadable"), QStringLiteral("无法打开这个文件。"), {}};
  default:
    return {QStringLiteral("damaged"),
            QStringLiteral("这个文件不是能读取的 Excel 表格（.xls）：它可能已损坏，或是别的 Office 文件（如 Word 的 .doc）。"),
            QStringLiteral("FreeXL error %1").arg(rc)};
  }
}

// Closes the FreeXL handle when read returns or throws, so the refusals thrown after freexl_open
// still release it.
struct Handle {
  const void *h = nullptr;
  ~Handle() {
    if (h) freexl_close(h);
  }
};

// FreeXL hands dates over as text; only the first ten characters are parsed as yyyy-MM-dd, so any
// time part is dropped, and text that does not parse gives an invalid QDate, which read skips.
QDate dateOf(const char *text) { return QDate::fromString(QString::fromLatin1(text).left(10), u"yyyy-MM-dd"); }
} // namespace

void read(const std::string &path, Collector &out) {
  Handle x;
  const int rc = freexl_open(path.c_str(), &x.h);
  if (rc != FREEXL_OK) throw refusal(rc);
  unsigned int info = 0;
  if (freexl_get_info(x.h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
    throw Refusal{QStringLiteral("password"), QStringLiteral("这个 .xls 文件设了密码，无法读取。请在 Excel 或 WPS 中去掉密码后再导入。"), {}};
  unsigned int sheets = 0;
  // A workbook whose sheet count cannot be read is refused as if it held no workbook at all.
  if (freexl_get_info(x.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) throw refusal(FREEXL_BIFF_WORKBOOK_NOT_FOUND);
  // Which sheets are hidden, the merges and the formulas' results, which
  // FreeXL does not give: each of its sheets is the next worksheet of that name.
  std::vector<Biff::Sheet> extras = Biff::read(path);
  // `next` only moves forward, so each Biff sheet is matched at most once and in order, and two
  // sheets of one name take successive entries; a sheet with no match stays nullptr: shown, with
  // no merges or formula results.
  std::vector<const Biff::Sheet *> extraOf(sheets, nullptr);
  size_t next = 0;
  for (unsigned short i = 0; i < sheets; ++i) {
    const char *name = nullptr;
    freexl_get_worksheet_name(x.h, i, &name);
    const QString n = name ? QString::fromUtf8(name) : QStringLiteral("Sheet%1").arg(i + 1);
    for (size_t k = next; k < extras.size(); ++k)
      if (extras[k].name == n) {
        extraOf[i] = &extras[k];
        next = k + 1;
        break;
      }
    out.addSheet(n, extraOf[i] && extraOf[i]->hidden);
  }
  // Sheets whose selection or dimensions fail are skipped but keep their index, so the sheet
  // numbers given to `out` stay those of addSheet.
  for (unsigned short i = 0; i < sheets; ++i) {
    if (freexl_select_active_worksheet(x.h, i) != FREEXL_OK) continue;
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(x.h, &rows, &cols) != FREEXL_OK) continue;
    for (unsigned int r = 0; r < rows; ++r)
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        // A cell FreeXL cannot read is left empty rather than ending the import.
        if (freexl_get_cell_value(x.h, r, c, &v) != FREEXL_OK) continue;
        switch (v.type) {
        case FREEXL_CELL_INT: out.setInteger(i, int(r), c, v.value.int_value); break;
        case FREEXL_CELL_DOUBLE: out.setNumber(i, int(r), c, v.value.double_value); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
          if (v.value.text_value) out.setText(i, int(r), c, out.addText(v.value.text_value));
          break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME: {
          const QDate d = v.value.text_value ? dateOf(v.value.text_value) : QDate();
          if (d.isValid()) out.setDate(i, int(r), c, d.toJulianDay());
          break;
        }
        case FREEXL_CELL_TIME:
          if (v.value.text_value) out.setText(i, int(r), c, out.addText(v.value.text_value));
          break;
        default: break;
        }
      }
    // Merges and formula results are set after all of FreeXL's cells of the sheet.
    if (const Biff::Sheet *e = extraOf[i]) {
      for (const Biff::MergedRange &m : e->merges) out.addMerge(i, m.firstRow, m.firstCol, m.lastRow, m.lastCol);
      for (const Biff::FormulaResult &f : e->formulas) switch (f.kind) {
        case Biff::FormulaResult::Number: out.setNumber(i, f.row, f.col, f.number); break;
        // A boolean result is held in `number`: any nonzero value is true.
        case Biff::FormulaResult::Bool: out.setBool(i, f.row, f.col, f.number != 0); break;
        case Biff::FormulaResult::Text: out.setText(i, f.row, f.col, out.addText(f.text.toStdString())); break;
        }
    }
  }
}

} // namespace Xls
