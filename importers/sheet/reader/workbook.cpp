/*
 * Reads .xlsx, .ods and CSV through liborcus's import interfaces into a Collector. A Factory gives
 * the library a shared-strings sink, a style table that only tracks which cell formats are dates,
 * date-origin settings, an A1 resolver and one Sheet per appended sheet, and each cell value
 * becomes a Collector call. For zipped workbooks the sheet list is first read from the package's
 * own XML and added in order, so the Factory can match the library's sheets to it by name.
 * applyDateFormats must run after the library finishes, because formats are only complete then. A
 * second pass over raw XML then adds inline strings, ODS formula texts and the exact digits of
 * long numbers.
 */
#include "workbook.h"

#include "package.h"
#include "workbookxml.h"

#include <orcus/config.hpp>
#include <orcus/exception.hpp>
#include <orcus/orcus_csv.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <QDate>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

namespace Workbook {

// A non-empty code decides on its own, whatever the id: the code counts as a date once a y, d or e
// letter (or a CJK year, month or day mark) appears outside quoted text, brackets and escaped
// characters. 'm' does not count, so "mm:ss" gives false while "d-mmm" gives true.
bool isDateFormat(std::size_t id, std::string_view code) {
  // Example: id 14 with no code gives true, but id 14 whose code is "0.00" gives false.
  if (code.empty()) {
    // The spreadsheet's built-in formats: dates (14-17, 22), and those of
    // East Asian locales (27-36, 50-58).
    return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
  }
  bool day = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    // Skipping the whole quoted run keeps a 'd' inside literal text such as "Total due" from
    // counting.
    if (c == '"') { // literal text
      const size_t end = code.find('"', i + 1);
      // An unclosed quote ends the scan with whatever was found before it.
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '[') { // colour, locale, condition, elapsed time
      const size_t end = code.find(']', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == 'y' || c == 'Y' || c == 'd' || c == 'D' || c == 'e' || c == 'E') {
      day = true;
    } else if (code.substr(i).starts_with("年") || code.substr(i).starts_with("日") || code.substr(i).starts_with("月")) {
      day = true;
    }
  }
  return day;
}

namespace {

// -- what every workbook needs ----------------------------------------------

class Strings : public iface::import_shared_strings {
public:
  // Every shared string, plain or rich, becomes one collector text, and its id is what the library
  // later passes to set_string. All formatting setters are ignored.
  explicit Strings(Collector &c) : m_c(c) {}
  size_t append(std::string_view s) override { return m_c.addText(s); }
  size_t add(std::string_view s) override { return m_c.addText(s); }
  void set_segment_font(size_t) override {}
  void set_segment_bold(bool) override {}
  void set_segment_italic(bool) override {}
  void set_segment_font_name(std::string_view) override {}
  void set_segment_font_size(double) override {}
  void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
  // Segments of a rich string build up here until commit_segments joins them into one text.
  void append_segment(std::string_view s) override {
    if (m_segments.size() + s.size() > size_t(4 * SheetProtocol::kMaxCellChars) + 4)
      m_c.addText(std::string(m_segments) + std::string(s)); // refused there, with its size
    m_segments.append(s);
  }
  // Returns the joined text's id and clears the buffer so the next rich string starts empty.
  size_t commit_segments() override {
    const size_t id = m_c.addText(m_segments);
    m_segments.clear();
    return id;
  }

private:
  Collector &m_c;
  std::string m_segments;
};

// Only what makes a number a date: each cell format's number format.
class Styles : public iface::import_styles {
public:
  // An xf index past those committed counts as not a date.
  bool isDate(size_t xf) const { return xf < m_xfDate.size() && m_xfDate[xf]; }

  void set_number_format_count(size_t) override {}
  void set_number_format_identifier(size_t id) override { m_fmtId = id; }
  void set_number_format_code(std::string_view s) override { m_fmtCode.assign(s); }
  // Codes are keyed by the format's own id (for example 164), because an xf refers to that id. The
  // returned index is only the commit order.
  size_t commit_number_format() override {
    m_codes[m_fmtId] = m_fmtCode;
    m_committed.push_back(m_fmtCode);
    // Resets, so a format that gives no identifier or code starts from id 0 and an empty code.
    m_fmtId = 0;
    m_fmtCode.clear();
    return m_committed.size() - 1;
  }
  void set_xf_number_format(size_t index) override { m_xfFormat = index; }
  // Cell xfs are committed in file order, so a position in m_xfDate equals the xf index that
  // set_format later passes. Example: numFmtId 14 with no stored code gives isDateFormat(14, "")
  // and is true. Id 164 whose code is "0.00" is false.
  size_t commit_cell_xf() override {
    const auto it = m_codes.find(m_xfFormat);
    m_xfDate.push_back(isDateFormat(m_xfFormat, it == m_codes.end() ? std::string_view() : std::string_view(it->second)));
    m_xfFormat = 0;
    return m_xfDate.size() - 1;
  }
  // Style xfs and dxfs still get their own counts, but they never touch m_xfDate, so cell xf
  // indices stay aligned.
  size_t commit_cell_style_xf() override { m_xfFormat = 0; return m_styleXfs++; }
  size_t commit_dxf() override { m_xfFormat = 0; return m_dxfs++; }

  void set_font_count(size_t) override {}
  void set_font_bold(bool) override {}
  void set_font_italic(bool) override {}
  void set_font_name(std::string_view) override {}
  void set_font_size(double) override {}
  void set_font_underline(ss::underline_t) override {}
  void set_font_underline_width(ss::underline_width_t) override {}
  void set_font_underline_mode(ss::underline_mode_t) override {}
  void set_font_underline_type(ss::underline_type_t) override {}
  void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
  void set_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
  void set_strikethrough_style(ss::strikethrough_style_t) override {}
  void set_strikethrough_type(ss::strikethrough_type_t) override {}
  void set_strikethrough_width(ss::strikethrough_width_t) override {}
  void set_strikethrough_text(ss::strikethrough_text_t) override {}
  // The remaining commits only count, so the library gets increasing indices back.
  size_t commit_font() override { return m_fonts++; }
  void set_fill_count(size_t) override {}
  void set_fill_pattern_type(ss::fill_pattern_t) override {}
  void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
  void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
  size_t commit_fill() override { return m_fills++; }
  void set_border_count(size_t) override {}
  void set_border_style(ss::border_direction_t, ss::border_style_t) override {}
  void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
  void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override {}
  size_t commit_border() override { return m_borders++; }
  void set_cell_hidden(bool) override {}
  void set_cell_locked(bool) override {}
  void set_cell_print_content(bool) override {}
  void set_cell_formula_hidden(bool) override {}
  size_t commit_cell_protection() override { return m_protections++; }
  void set_cell_xf_count(size_t) override {}
  void set_cell_style_xf_count(size_t) override {}
  void set_dxf_count(size_t) override {}
  void set_xf_font(size_t) override {}
  void set_xf_fill(size_t) override {}
  void set_xf_border(size_t) override {}
  void set_xf_protection(size_t) override {}
  void set_xf_style_xf(size_t) override {}
  void set_xf_apply_alignment(bool) override {}
  void set_xf_horizontal_alignment(ss::hor_alignment_t) override {}
  void set_xf_vertical_alignment(ss::ver_alignment_t) override {}
  void set_cell_style_count(size_t) override {}
  void set_cell_style_name(std::string_view) override {}
  void set_cell_style_xf(size_t) override {}
  void set_cell_style_builtin(size_t) override {}
  void set_cell_style_parent_name(std::string_view) override {}
  size_t commit_cell_style() override { return m_cellStyles++; }

private:
  std::map<size_t, std::string> m_codes; // by the format's own number
  std::vector<std::string> m_committed;
  std::vector<bool> m_xfDate;
  size_t m_fmtId = 0, m_xfFormat = 0;
  std::string m_fmtCode;
  size_t m_fonts = 0, m_fills = 0, m_borders = 0, m_protections = 0, m_styleXfs = 0, m_dxfs = 0, m_cellStyles = 0;
};

class Settings : public iface::import_global_settings {
public:
  // Day 0 of serial dates as a Julian day. It defaults to 1899-12-30, the origin .xlsx serials
  // count from, and moves when the workbook names another origin, such as the 1904 system.
  std::int64_t origin = QDate(1899, 12, 30).toJulianDay();
  void set_origin_date(int year, int month, int day) override {
    const QDate d(year, month, day);
    // An invalid date keeps the previous origin.
    if (d.isValid()) origin = d.toJulianDay();
  }
  void set_default_formula_grammar(ss::formula_grammar_t g) override { m_grammar = g; }
  ss::formula_grammar_t get_default_formula_grammar() const override { return m_grammar; }
  void set_character_set(orcus::character_set_t) override {}

private:
  ss::formula_grammar_t m_grammar = ss::formula_grammar_t::unknown;
};

// A1 references, as the workbooks write cell and range addresses.
class Resolver : public iface::import_reference_resolver {
public:
  // The returned address stores -1 as its sheet, with a zero-based row and column.
  ss::src_address_t resolve_address(std::string_view a) override {
    int row = 0, col = 0;
    bool tooFar = false;
    if (!WorkbookXml::parseA1(a, row, col, &tooFar)) {
      // An address beyond the limits first goes through the collector's position check at the
      // limits themselves, and only then reaches the generic error.
      if (tooFar) Collector::checkPosition(SheetProtocol::kMaxRows, SheetProtocol::kMaxColumns);
      // Only the first 40 characters go into the message, so a huge string is not copied into the
      // error.
      throw orcus::invalid_arg_error(std::string("not a cell address: ") + std::string(a.substr(0, 40)));
    }
    return ss::src_address_t{-1, row, col};
  }
  ss::src_range_t resolve_range(std::string_view r) override {
    const size_t colon = r.find(':');
    // A single cell becomes a one-cell range: "B2" gives {B2, B2}.
    if (colon == std::string_view::npos) {
      const ss::src_address_t a = resolve_address(r);
      return {a, a};
    }
    return {resolve_address(r.substr(0, colon)), resolve_address(r.substr(colon + 1))};
  }
};

// Where a cell the library places stands in its sheet: an .ods's cells
// after covered ones come a column to the left (see CoveredCells).
struct Place {
  const WorkbookXml::CoveredCells *covered = nullptr;
  // With no covered table the library's column is used as it stands.
  ss::col_t col(ss::row_t row, ss::col_t col) const { return covered ? ss::col_t(covered->column(row, col)) : col; }
};

// A formula's stored result, set when the workbook gives it (an .xlsx gives
// all of them at its end).
class Formula : public iface::import_formula {
public:
  Formula(Collector &c, int sheet, Place place) : m_c(c), m_sheet(sheet), m_place(place) {}
  // Clearing the kind at each new position stops one formula cell's result from being committed to
  // the next.
  void set_position(ss::row_t row, ss::col_t col) override {
    m_row = row;
    m_col = m_place.col(row, col);
    m_kind = None;
  }
  void set_formula(ss::formula_grammar_t, std::string_view) override {}
  void set_shared_formula_index(size_t) override {}
  void set_result_string(std::string_view v) override {
    m_kind = String;
    // The text is added right away, and only its id waits for commit.
    m_text = m_c.addText(v);
  }
  void set_result_value(double v) override { m_kind = Number, m_value = v; }
  void set_result_bool(bool v) override { m_kind = Bool, m_value = v ? 1 : 0; }
  void set_result_empty() override { m_kind = None; }
  // Only a stored result reaches the collector. A formula with no result, or an empty one, leaves
  // the cell untouched. The formula text itself is never kept.
  void commit() override {
    switch (m_kind) {
    case None: break;
    case String: m_c.setText(m_sheet, m_row, m_col, m_text); break;
    case Number: m_c.setNumber(m_sheet, m_row, m_col, m_value); break;
    case Bool: m_c.setBool(m_sheet, m_row, m_col, m_value != 0); break;
    }
    m_kind = None;
  }

private:
  enum Kind { None, String, Number, Bool };
  Collector &m_c;
  int m_sheet;
  ss::row_t m_row = 0;
  ss::col_t m_col = 0;
  Place m_place;
  Kind m_kind = None;
  double m_value = 0;
  std::uint32_t m_text = 0;
};

class ArrayFormula : public iface::import_array_formula {
public:
  ArrayFormula(Collector &c, int sheet, Place place) : m_c(c), m_sheet(sheet), m_place(place) {}
  // Only the top-left corner's column is mapped, and results are placed by their offset from it.
  // Example: a range starting at row 2, column 1 with result (1, 2) writes row 3, column 3.
  void set_range(const ss::range_t &r) override {
    m_range = r;
    m_range.first.column = m_place.col(r.first.row, r.first.column);
  }
  void set_formula(ss::formula_grammar_t, std::string_view) override {}
  void set_result_string(ss::row_t row, ss::col_t col, std::string_view v) override {
    m_c.setText(m_sheet, m_range.first.row + row, m_range.first.column + col, m_c.addText(v));
  }
  void set_result_value(ss::row_t row, ss::col_t col, double v) override {
    m_c.setNumber(m_sheet, m_range.first.row + row, m_range.first.column + col, v);
  }
  void set_result_bool(ss::row_t row, ss::col_t col, bool v) override {
    m_c.setBool(m_sheet, m_range.first.row + row, m_range.first.column + col, v);
  }
  // Results are written as they arrive, so neither an empty result nor commit has anything left to
  // do.
  void set_result_empty(ss::row_t, ss::col_t) override {}
  void commit() override {}

private:
  Collector &m_c;
  int m_sheet;
  Place m_place;
  ss::range_t m_range{};
};

class Properties : public iface::import_sheet_properties {
public:
  Properties(Collector &c, int sheet) : m_c(c), m_sheet(sheet) {}
  void set_column_width(ss::col_t, double, orcus::length_unit_t) override {}
  void set_column_hidden(ss::col_t, bool) override {}
  void set_row_height(ss::row_t, double, orcus::length_unit_t) override {}
  void set_row_hidden(ss::row_t, bool) override {}
  // Merged ranges are the only sheet property kept. Widths, heights and hidden rows or columns are
  // dropped.
  void set_merge_cell_range(const ss::range_t &r) override {
    m_c.addMerge(m_sheet, r.first.row, r.first.column, r.last.row, r.last.column);
  }

private:
  Collector &m_c;
  int m_sheet;
};

class Sheet : public iface::import_sheet {
public:
  // The formula, array and property objects share this sheet's index and Place. The get_* methods
  // hand out pointers to these members, valid for as long as the Sheet lives.
  Sheet(Collector &c, int index, Place place)
      : m_c(c), m_index(index), m_place(place), m_formula(c, index, place), m_array(c, index, place), m_props(c, index) {}

  iface::import_formula *get_formula() override { return &m_formula; }
  iface::import_array_formula *get_array_formula() override { return &m_array; }
  iface::import_sheet_properties *get_sheet_properties() override { return &m_props; }

  // The column is mapped before anything else so that covered cells do not shift the value. An
  // empty string stores nothing, but its position is still checked against the limits.
  void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override {
    col = m_place.col(row, col);
    if (s.empty()) {
      Collector::checkPosition(row, col);
      return;
    }
    m_c.setText(m_index, row, col, m_c.addText(s));
  }
  // The id comes from Strings, so it already is the collector's text id.
  void set_string(ss::row_t row, ss::col_t col, ss::string_id_t id) override { m_c.setText(m_index, row, m_place.col(row, col), id); }
  void set_value(ss::row_t row, ss::col_t col, double v) override { m_c.setNumber(m_index, row, m_place.col(row, col), v); }
  void set_bool(ss::row_t row, ss::col_t col, bool v) override { m_c.setBool(m_index, row, m_place.col(row, col), v); }
  // The time parts are dropped. An invalid year, month and day, such as month 13, stores nothing.
  void set_date_time(ss::row_t row, ss::col_t col, int y, int m, int d, int, int, double) override {
    const QDate date(y, m, d);
    if (date.isValid()) m_c.setDate(m_index, row, m_place.col(row, col), date.toJulianDay());
  }
  // Only the xf index is recorded here. Whether it makes a date is decided later in
  // applyDateFormats.
  void set_format(ss::row_t row, ss::col_t col, size_t xf) override {
    m_c.setFormat(m_index, row, m_place.col(row, col), std::uint32_t(xf));
  }
  // Formats given for whole ranges are ignored.
  void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, size_t) override {}
  void fill_down_cells(ss::row_t row, ss::col_t col, ss::row_t count) override {
    m_c.fillDown(m_index, row, m_place.col(row, col), count);
  }
  // Reports the protocol's limits as every sheet's size.
  ss::range_size_t get_sheet_size() const override { return {SheetProtocol::kMaxRows, SheetProtocol::kMaxColumns}; }

private:
  Collector &m_c;
  int m_index;
  Place m_place;
  Formula m_formula;
  ArrayFormula m_array;
  Properties m_props;
};

class Factory : public iface::import_factory {
public:
  // `known`: the sheets were added to the collector beforehand, in order;
  // `covered`: an .ods's covered cells, by sheet in that order.
  Factory(Collector &c, bool known, const std::vector<WorkbookXml::CoveredCells> *covered = nullptr)
      : m_c(c), m_strings(c), m_known(known), m_covered(covered) {}

  iface::import_global_settings *get_global_settings() override { return &m_settings; }
  iface::import_shared_strings *get_shared_strings() override { return &m_strings; }
  iface::import_styles *get_styles() override { return &m_styles; }
  iface::import_reference_resolver *get_reference_resolver(ss::formula_ref_context_t) override { return &m_resolver; }

  // An index outside 0 to 4096 gets no sheet, and the library receives null.
  iface::import_sheet *append_sheet(ss::sheet_t index, std::string_view name) override {
    if (index < 0 || index > 4096) return nullptr;
    const QString n = QString::fromUtf8(name.data(), qsizetype(name.size()));
    // The sheet of that name among those listed beforehand (the library may
    // pass over a sheet it does not read, such as a chart sheet).
    int at = -1;
    // Matching happens only when the sheets were listed beforehand. It is by name and skips slots
    // already taken, so two listed sheets with the same name fill successive slots.
    for (int i = 0; m_known && i < m_c.sheetCount() && at < 0; ++i)
      if (m_c.sheetName(i) == n && !m_taken.contains(i)) at = i;
    // A sheet with no listed match is appended as a new visible sheet.
    if (at < 0) at = m_c.addSheet(n, false);
    m_taken << at;
    Place place;
    // The covered-cell table is picked by the sheet's collector position, the same order scanOds
    // produced it in.
    if (m_covered && size_t(at) < m_covered->size()) place.covered = &(*m_covered)[size_t(at)];
    m_sheets.push_back(std::make_unique<Sheet>(m_c, at, place));
    m_names.push_back(std::string(name));
    return m_sheets.back().get();
  }
  // Names are compared byte for byte with the name as the library passed it to append_sheet.
  iface::import_sheet *get_sheet(std::string_view name) override {
    for (size_t i = 0; i < m_names.size(); ++i)
      if (m_names[i] == name) return m_sheets[i].get();
    return nullptr;
  }
  // The index here is the order of append_sheet calls, which can differ from the collector's sheet
  // position.
  iface::import_sheet *get_sheet(ss::sheet_t index) override {
    return index >= 0 && size_t(index) < m_sheets.size() ? m_sheets[size_t(index)].get() : nullptr;
  }
  void finalize() override {}

  // Once the whole workbook was read: its formats are known.
  void applyDateFormats() {
    // Passes the collector a test over xf indices and the origin, so each collected format can be
    // checked once the whole style table is known.
    m_c.applyDateFormats([this](std::uint32_t xf) { return m_styles.isDate(xf); }, m_settings.origin);
  }

private:
  Collector &m_c;
  Strings m_strings;
  Styles m_styles;
  Settings m_settings;
  Resolver m_resolver;
  bool m_known;
  const std::vector<WorkbookXml::CoveredCells> *m_covered;
  std::vector<std::unique_ptr<Sheet>> m_sheets;
  std::vector<std::string> m_names;
  QList<int> m_taken;
};

// Numbers beyond what a double holds exactly become integers when the file
// wrote them out in all their digits, one number for one value.
void takeExactDigits(Collector &c, const std::vector<std::string> &literals) {
  // Only the numbers the collector marked as large are candidates.
  const std::vector<double> large = c.largeNumbers();
  if (large.empty()) return;
  std::multimap<double, std::int64_t> byValue;
  for (const std::string &l : literals) {
    // Literals come from longDigits and are digits only. More than 18 digits could overflow n,
    // since 18 digits stay below 10^18.
    if (l.empty() || l.size() > 18) continue;
    std::int64_t n = 0;
    for (char ch : l) n = n * 10 + (ch - '0');
    // Each literal is keyed by its double value, so large numbers can be looked up by value.
    byValue.emplace(std::strtod(l.c_str(), nullptr), n);
  }
  for (double v : large) {
    // The library's own reading of the digits may differ from strtod's by
    // the last bit.
    std::int64_t found = -1;
    bool ambiguous = false;
    // The window reaches one representable step below and above v. Equal literals give the same n
    // and stay unambiguous. Two different literals in the window leave v as it was.
    for (auto it = byValue.lower_bound(std::nextafter(v, 0.0)); it != byValue.end() && it->first <= std::nextafter(v, 1e300); ++it) {
      if (found >= 0 && found != it->second) ambiguous = true;
      found = it->second;
    }
    if (found >= 0 && !ambiguous) c.makeExact(v, found);
  }
}

// Whether 16 digits or more stand together anywhere (before parsing for them).
bool hasLongDigits(const std::vector<unsigned char> &xml) {
  // A cheap byte scan that saves an XML parse. 16 is the length at which longDigits starts to
  // accept a literal.
  int run = 0;
  for (unsigned char c : xml) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run >= 16) return true;
  }
  return false;
}

std::vector<unsigned char> readPart(const orcus::zip_archive &zip, const std::string &name) {
  std::vector<unsigned char> buf;
  // A missing part gives an empty buffer.
  if (!zip.read_file_entry(name, buf)) buf.clear();
  // The library ends what it inflates with a NUL of its own.
  while (!buf.empty() && buf.back() == 0) buf.pop_back();
  return buf;
}

} // namespace

void readXlsx(const QString &path, const std::vector<ZipParts::Part> &parts, Collector &out) {
  // Encodes the path in the local 8-bit file-name encoding for orcus's file APIs.
  const std::string local = QFile::encodeName(path).toStdString();
  orcus::zip_archive_stream_fd stream(local.c_str());
  orcus::zip_archive zip(&stream);
  zip.load();
  std::vector<std::string> names;
  for (size_t i = 0; i < zip.get_file_entry_count(); ++i) names.emplace_back(zip.get_file_entry_name(i));
  // Part names are looked up case-insensitively against the zip's real entry names.
  const std::vector<WorkbookXml::SheetEntry> sheets = WorkbookXml::xlsxSheets(
      [&](const std::string &part) { return readPart(zip, WorkbookXml::partName(names, part)); });
  // The sheets are added before the library runs, so the Factory (known = true) can match the
  // library's sheets to them.
  for (const auto &s : sheets) out.addSheet(s.name, s.hidden);
  Factory factory(out, true);
  orcus::orcus_xlsx filter(&factory);
  // When this returns an empty string the file is read directly. Otherwise the returned bytes are
  // read as a stream.
  const std::string repacked = Package::withRelativeTargets(path, parts);
  if (repacked.empty())
    filter.read_file(local);
  else
    filter.read_stream(repacked);
  factory.applyDateFormats();
  // Inline strings, which the library drops, and the digits of long numbers.
  const int chosen = out.chosen();
  for (size_t i = 0; i < sheets.size(); ++i) {
    const bool mine = int(i) == chosen;
    const ZipParts::Part *part = ZipParts::find(parts, sheets[i].part);
    // A sheet whose part is missing from the checked list, or has size 0, is skipped.
    if (!part || part->size == 0) continue;
    const std::vector<unsigned char> xml = readPart(zip, part->name);
    static const std::string_view marker = "inlineStr";
    // A byte search for the marker avoids parsing sheets that have no inline strings.
    const bool inlined = std::search(xml.begin(), xml.end(), marker.begin(), marker.end()) != xml.end();
    // Long digits are looked for only in the chosen sheet, and only when the collector holds large
    // numbers to correct.
    const bool large = mine && !out.largeNumbers().empty() && hasLongDigits(xml);
    if (!inlined && !large) continue;
    const WorkbookXml::SheetExtras extras = WorkbookXml::xlsxSheetExtras(xml);
    for (const WorkbookXml::InlineText &t : extras.texts) {
      // The chosen sheet gets the inline text itself. Other sheets only have the cell touched, so
      // the text is not stored.
      if (mine) out.setText(int(i), t.row, t.col, out.addText(t.text));
      else out.touch(int(i), t.row, t.col);
    }
    if (large) takeExactDigits(out, extras.literals);
  }
}

void readOds(const QString &path, Collector &out) {
  const std::string local = QFile::encodeName(path).toStdString();
  WorkbookXml::OdsScan scan;
  {
    orcus::zip_archive_stream_fd stream(local.c_str());
    orcus::zip_archive zip(&stream);
    zip.load();
    std::vector<std::string> names;
    for (size_t i = 0; i < zip.get_file_entry_count(); ++i) names.emplace_back(zip.get_file_entry_name(i));
    scan = WorkbookXml::scanOds(readPart(zip, WorkbookXml::partName(names, "content.xml")));
  }
  for (const auto &s : scan.sheets) out.addSheet(s.name, s.hidden);
  // Merges come from the scan, indexed by sheet in the same order the sheets were added.
  for (size_t i = 0; i < scan.merges.size(); ++i)
    for (const WorkbookXml::MergedRange &m : scan.merges[i]) out.addMerge(int(i), m.firstRow, m.firstCol, m.lastRow, m.lastCol);
  // Passing the covered cells makes every column the library reports map back to its real column.
  Factory factory(out, true, &scan.covered);
  orcus::orcus_ods filter(&factory);
  filter.read_file(local);
  factory.applyDateFormats();
  const int chosen = out.chosen();
  // Checking against literals guards the index into formulaTexts as well, because scanOds grows
  // both together.
  if (chosen >= 0 && size_t(chosen) < scan.literals.size()) {
    for (const WorkbookXml::InlineText &t : scan.formulaTexts[size_t(chosen)])
      out.setText(chosen, t.row, t.col, out.addText(t.text));
    takeExactDigits(out, scan.literals[size_t(chosen)]);
  }
}

void readCsv(const std::string &utf8, const QString &name, Collector &out) {
  Factory factory(out, false);
  orcus::orcus_csv filter(&factory);
  orcus::config conf(orcus::format_t::csv);
  orcus::config::csv_config csv;
  // No header row, and everything goes into one sheet.
  csv.header_row_size = 0;
  csv.split_to_multiple_sheets = false;
  conf.data = csv;
  filter.set_config(conf);
  filter.read_stream(utf8);
  if (out.sheetCount() == 0) out.addSheet(name, false); // an empty file has its one sheet too
  // The single sheet always ends up under the given name, whatever name the library gave it.
  out.renameSheet(0, name);
}

} // namespace Workbook
