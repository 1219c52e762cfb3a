/*
 * Reads the XML parts of .xlsx and .ods packages with orcus's SAX parser through one Handler,
 * whose callbacks each reader sets as lambdas over its own local state. For .xlsx it follows the
 * package relationships to find the workbook and each sheet's part, and pulls inline strings and
 * long digit values from a sheet. For .ods it scans content.xml once for sheets, their hidden
 * state, merges, covered cells, long values and the text results of formulas. CoveredCells records
 * covered runs per row so that a column the library counted can be turned back into the real
 * column.
 */
#include "workbookxml.h"

#include "collector.h"

#include <orcus/sax_parser.hpp>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace WorkbookXml {

namespace {
using Attrs = std::vector<std::pair<std::string, std::string>>; // local name, value

// Up to 15 digits stay below 2^53, so a double already holds them exactly. 19 digits may not fit
// the int64 they are turned into.
bool longDigits(std::string_view v) {
  return v.size() >= 16 && v.size() <= 18 && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Collects each element's attributes (they come before its start) and hands
// the element to `onStart`.
struct Handler : orcus::sax_handler {
  std::function<void(std::string_view ns, std::string_view name, const Attrs &)> onStart;
  std::function<void(std::string_view ns, std::string_view name)> onEnd;
  std::function<void(std::string_view)> onText;
  Attrs attrs;
  void attribute(const orcus::sax::parser_attribute &a) {
    std::string key(a.ns);
    // Keys read like "table:name", or plain "name" when there is no namespace.
    if (!key.empty()) key += ':';
    key += a.name;
    attrs.emplace_back(std::move(key), std::string(a.value));
  }
  void start_element(const orcus::sax::parser_element &e) {
    if (onStart) onStart(e.ns, e.name, attrs);
    // Attributes are cleared after each start so the next element begins with none.
    attrs.clear();
  }
  void end_element(const orcus::sax::parser_element &e) {
    if (onEnd) onEnd(e.ns, e.name);
  }
  void characters(std::string_view v, bool) {
    if (onText) onText(v);
  }
};

void parse(const std::vector<unsigned char> &xml, Handler &h) {
  // An empty part gives the handler no calls at all.
  if (xml.empty()) return;
  orcus::sax_parser<Handler> p(reinterpret_cast<const char *>(xml.data()), xml.size(), h);
  p.parse();
}

// Returns the first attribute with that key, or an empty string.
std::string value(const Attrs &attrs, std::string_view name) {
  for (const auto &a : attrs)
    if (a.first == name) return a.second;
  return {};
}

// A relationship's target, relative to the folder of the part that names it.
std::string resolve(const std::string &from, const std::string &target) {
  // A leading slash means the package root, and the slash is dropped.
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::string dir = from.substr(0, from.rfind('/') == std::string::npos ? 0 : from.rfind('/') + 1);
  std::string t = target;
  // Example: from "xl/workbook.xml", the target "../customXml/item1.xml" takes dir from "xl/" to
  // "", giving "customXml/item1.xml". A plain target such as "worksheets/sheet1.xml" gives
  // "xl/worksheets/sheet1.xml".
  while (t.rfind("../", 0) == 0) {
    t = t.substr(3);
    if (!dir.empty()) dir.pop_back();
    dir = dir.substr(0, dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/') + 1);
  }
  return dir + t;
}

std::vector<std::pair<std::string, std::string>> relationships(const std::vector<unsigned char> &xml) {
  std::vector<std::pair<std::string, std::string>> rels; // id or type, target
  Handler h;
  h.onStart = [&](std::string_view, std::string_view name, const Attrs &a) {
    // The key "Id|Type" lets a caller match by the id before the bar or by the type at its end.
    if (name == "Relationship") rels.emplace_back(value(a, "Id") + "|" + value(a, "Type"), value(a, "Target"));
  };
  parse(xml, h);
  return rels;
}
} // namespace

// Returns the zip's own spelling of a case-insensitive match, or the wanted name unchanged when
// nothing matches.
std::string partName(const std::vector<std::string> &names, const std::string &wanted) {
  for (const std::string &n : names)
    if (n.size() == wanted.size() &&
        std::equal(n.begin(), n.end(), wanted.begin(), [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); }))
      return n;
  return wanted;
}

std::vector<SheetEntry> xlsxSheets(const std::function<std::vector<unsigned char>(const std::string &)> &read) {
  // The default holds when the root relationships name no office document. When several do, the
  // last one wins.
  std::string workbook = "xl/workbook.xml";
  for (const auto &r : relationships(read("_rels/.rels")))
    if (r.first.ends_with("/officeDocument")) workbook = resolve("", r.second);
  // Example: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". A workbook at the root gives
  // "_rels/workbook.xml.rels".
  const std::string relsPart = workbook.substr(0, workbook.rfind('/') + 1) + "_rels/" + workbook.substr(workbook.rfind('/') + 1) + ".rels";
  const auto rels = relationships(read(relsPart));

  std::vector<SheetEntry> sheets;
  Handler h;
  h.onStart = [&](std::string_view, std::string_view name, const Attrs &a) {
    if (name != "sheet") return;
    SheetEntry s;
    s.name = QString::fromStdString(value(a, "name"));
    const std::string state = value(a, "state");
    s.hidden = state == "hidden" || state == "veryHidden";
    std::string id;
    // The id attribute is found under any namespace prefix.
    for (const auto &at : a)
      if (at.first.ends_with(":id")) id = at.second;
    for (const auto &r : rels)
      if (r.first.substr(0, r.first.find('|')) == id) s.part = resolve(workbook, r.second);
    sheets.push_back(s);
  };
  parse(read(workbook), h);
  return sheets;
}

bool parseA1(std::string_view a, int &row, int &col, bool *tooFar) {
  size_t i = a.rfind('!'); // a sheet name before it is not needed
  i = i == std::string_view::npos ? 0 : i + 1;
  if (i < a.size() && a[i] == '$') ++i;
  std::int64_t c = 0, r = 0;
  const size_t colStart = i;
  for (; i < a.size() && ((a[i] >= 'A' && a[i] <= 'Z') || (a[i] >= 'a' && a[i] <= 'z')); ++i)
    c = std::min<std::int64_t>(c * 26 + ((a[i] | 0x20) - 'a' + 1), std::int64_t(1) << 40);
  if (i < a.size() && a[i] == '$') ++i;
  const size_t rowStart = i;
  for (; i < a.size() && a[i] >= '0' && a[i] <= '9'; ++i) r = std::min<std::int64_t>(r * 10 + (a[i] - '0'), std::int64_t(1) << 40);
  // Refuses empty text, no row digits, trailing characters, row 0 and no column letters.
  if (i == colStart || i == rowStart || i != a.size() || r == 0 || c == 0) return false;
  // tooFar is set only for text that is otherwise a well-formed address.
  if (tooFar) *tooFar = c > 16384 || r > 1048576;
  if (c > 16384 || r > 1048576) return false;
  row = int(r - 1);
  col = int(c - 1);
  return true;
}

SheetExtras xlsxSheetExtras(const std::vector<unsigned char> &xml) {
  SheetExtras out;
  int row = -1, col = -1;
  bool inlineCell = false, inText = false, inValue = false;
  int phonetic = 0;
  std::string text;
  Handler h;
  h.onStart = [&](std::string_view, std::string_view name, const Attrs &a) {
    if (name == "row") {
      const std::string r = value(a, "r");
      // A row without r follows the previous row.
      row = r.empty() ? row + 1 : std::atoi(r.c_str()) - 1;
      col = -1;
    } else if (name == "c") {
      int r = 0, c = 0;
      const std::string ref = value(a, "r");
      // A cell without a usable r takes the next column.
      if (!ref.empty() && parseA1(ref, r, c)) col = c;
      else ++col;
      inlineCell = value(a, "t") == "inlineStr";
      text.clear();
    } else if (name == "rPh") {
      ++phonetic; // the reading of a name, not its text
    } else if (name == "t") {
      // Only t elements that belong to an inline cell and lie outside a phonetic run collect text.
      inText = inlineCell && phonetic == 0;
    } else if (name == "v") {
      inValue = true;
    }
  };
  h.onEnd = [&](std::string_view, std::string_view name) {
    if (name == "c") {
      // An empty inline text is not reported.
      if (inlineCell && !text.empty() && row >= 0 && col >= 0) out.texts.push_back({row, col, text});
      inlineCell = false;
    } else if (name == "rPh") {
      --phonetic;
    } else if (name == "t") {
      inText = false;
    } else if (name == "v") {
      inValue = false;
    }
  };
  h.onText = [&](std::string_view v) {
    if (inText) text.append(v);
    else if (inValue && longDigits(v)) out.literals.emplace_back(v);
  };
  parse(xml, h);
  return out;
}

void CoveredCells::add(int row, int rows, int col, int count) {
  // A new row entry starts when the row differs from the last one, and spans its repeated rows.
  if (m_rows.empty() || m_rows.back().first != row) m_rows.push_back({row, row + rows - 1, {}});
  auto &runs = m_rows.back().runs;
  // Adjacent covered cells join one run: (2, 1) followed by column 3 with count 2 becomes (2, 3).
  // m_runs counts the runs against the limit.
  if (!runs.empty() && runs.back().first + runs.back().second == col)
    runs.back().second += count;
  else
    runs.emplace_back(col, count), ++m_runs;
}

int CoveredCells::column(int row, int col) const {
  auto it = std::upper_bound(m_rows.begin(), m_rows.end(), row, [](int r, const Row &x) { return r < x.first; });
  // Finds the last row entry starting at or before row. A row past that entry's span is unchanged.
  if (it == m_rows.begin() || row > (--it)->last) return col;
  // The library's col-th cell not covered.
  for (const auto &[first, count] : it->runs) {
    if (first > col) break;
    col += count;
  }
  return col;
}

OdsScan scanOds(const std::vector<unsigned char> &contentXml) {
  OdsScan scan;
  std::set<std::string> hiddenStyles;
  std::string style; // the table style being read
  int depth = 0;     // tables within tables belong to their cell
  int row = 0, nextRow = 0, rowRepeat = 1, col = 0, nextCol = 0;
  bool textResult = false; // in a cell whose formula gave text
  int paragraph = 0;
  std::string text;
  auto repeated = [](const Attrs &a, const char *name) {
    // A missing, zero or negative count reads as 1.
    const int n = std::atoi(value(a, name).c_str());
    return n > 0 ? n : 1;
  };
  Handler h;
  h.onStart = [&](std::string_view ns, std::string_view name, const Attrs &a) {
    if (ns == "style" && name == "style") {
      // Only table-family styles are remembered, and they are the only ones that can hide a sheet.
      style = value(a, "style:family") == "table" ? value(a, "style:name") : std::string();
    } else if (ns == "style" && name == "table-properties") {
      if (!style.empty() && value(a, "table:display") == "false") hiddenStyles.insert(style);
    } else if (ns == "table" && name == "table") {
      // Nested tables are not sheets. Each top-level table adds one entry to each of the five
      // lists, keeping their indices aligned.
      if (depth++ == 0) {
        SheetEntry s;
        s.name = QString::fromStdString(value(a, "table:name"));
        s.hidden = hiddenStyles.count(value(a, "table:style-name")) > 0;
        scan.sheets.push_back(s);
        scan.literals.emplace_back();
        scan.formulaTexts.emplace_back();
        scan.merges.emplace_back();
        scan.covered.emplace_back();
        nextRow = 0;
      }
    } else if (depth == 1 && ns == "table" && name == "table-row") {
      row = nextRow;
      rowRepeat = repeated(a, "table:number-rows-repeated");
      nextCol = 0;
    } else if (depth == 1 && ns == "table" && (name == "table-cell" || name == "covered-table-cell")) {
      col = nextCol;
      const int columns = repeated(a, "table:number-columns-repeated");
      // Capping nextCol keeps huge repeat counts from overflowing.
      nextCol = std::min(nextCol + columns, 1 << 20);
      if (name == "covered-table-cell") {
        // Refuses the file once the current sheet holds as many covered runs as the cell limit.
        if (scan.covered.back().runs() >= size_t(SheetProtocol::kMaxCells))
          throw Refusal{QStringLiteral("too-large"), QStringLiteral("表格中合并的单元格太多，这不是一张正常的学员表，无法导入。"), {}};
        // The covered run covers every repeated row of this row, and its count is clipped to the
        // capped columns.
        scan.covered.back().add(row, rowRepeat, col, std::min(columns, nextCol - col));
      } else {
        const int rows = repeated(a, "table:number-rows-spanned"), cols = repeated(a, "table:number-columns-spanned");
        // At most 100000 merges are kept per sheet, and each end is clipped to the caps.
        if ((rows > 1 || cols > 1) && scan.merges.back().size() < 100000)
          scan.merges.back().push_back({row, col, std::min(row + rows, 1 << 21) - 1, std::min(col + cols, 1 << 20) - 1});
      }
      const std::string v = value(a, "office:value");
      if (longDigits(v)) scan.literals.back().push_back(v);
      // Only formula cells whose value type is string get their paragraph text collected.
      textResult = !value(a, "table:formula").empty() && value(a, "office:value-type") == "string";
      text.clear();
      paragraph = 0;
    } else if (textResult && ns == "text" && name == "p") {
      // Paragraphs after the first are joined with a newline.
      if (paragraph++ > 0) text += '\n';
    } else if (textResult && ns == "text" && name == "s") {
      // text:s stands for that many spaces, capped at 1000.
      text.append(size_t(std::min(repeated(a, "text:c"), 1000)), ' ');
    }
  };
  h.onEnd = [&](std::string_view ns, std::string_view name) {
    if (ns == "table" && name == "table") --depth;
    if (ns == "style" && name == "style") style.clear();
    // The next row starts after all of this row's repeats.
    if (depth == 1 && ns == "table" && name == "table-row") nextRow = std::min(row + rowRepeat, 1 << 21);
    if (depth == 1 && ns == "table" && name == "table-cell" && textResult) {
      // Formula text is kept only when it is non-empty.
      if (!text.empty()) scan.formulaTexts.back().push_back({row, col, text});
      textResult = false;
    }
  };
  h.onText = [&](std::string_view v) {
    // Text is taken only inside a paragraph of such a cell.
    if (textResult && paragraph > 0) text.append(v);
  };
  parse(contentXml, h);
  return scan;
}

} // namespace WorkbookXml
