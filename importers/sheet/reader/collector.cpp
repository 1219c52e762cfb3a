/*
 * Gathers the cells a spreadsheet reader reports and sends those of one chosen sheet on as frames.
 * The reader adds sheets, then reports cells through the set methods. Texts are stored in one byte
 * pool and referred to by id. Formats noted by setFormat are used only by applyDateFormats, which
 * must run before send, because send empties the cells. largeNumbers and makeExact let a caller
 * turn doubles too large to be exact into exact integers. send sorts the cells, keeps the last
 * value of each cell, refuses oversized rows, then writes the sheets, the merges and the rows;
 * every size limit throws a Refusal.
 */
#include "collector.h"

#include <QDate>

#include <algorithm>
#include <cmath>

using namespace SheetProtocol;
using ChildStream::Cell;
using ChildStream::Cells;

namespace {
// Adds to `what` the closing sentence that every size refusal carries, and leaves the third part
// empty.
Refusal tooMany(const QString &what) {
  return {QStringLiteral("too-large"), what + QStringLiteral("这不是一张正常的学员表，无法导入。"), {}};
}

// Divides by 2^20 and keeps one decimal, so 3,145,728 bytes reads "3.0".
QString megabytes(qint64 bytes) { return QString::number(double(bytes) / (1 << 20), 'f', 1); }
} // namespace

// Negative positions are refused as well. The 1-based number in the message is widened to qint64
// so that adding one cannot overflow.
void Collector::checkPosition(int row, int col) {
  if (col >= kMaxColumns || col < 0)
    throw tooMany(QStringLiteral("表格有超过 %1 列（第 %2 列），超出了表格软件的上限。").arg(kMaxColumns).arg(qint64(col) + 1));
  if (row >= kMaxRows || row < 0)
    throw tooMany(QStringLiteral("表格有超过 %1 行（第 %2 行），超出了表格软件的上限。").arg(kMaxRows).arg(qint64(row) + 1));
}

int Collector::addSheet(const QString &name, bool hidden) {
  Sheet s;
  s.name = name;
  s.hidden = hidden;
  m_sheets.push_back(s);
  return int(m_sheets.size()) - 1;
}

void Collector::setHidden(int sheet, bool hidden) {
  if (sheet >= 0 && sheet < sheetCount()) m_sheets[size_t(sheet)].hidden = hidden;
}

void Collector::renameSheet(int sheet, const QString &name) {
  if (sheet >= 0 && sheet < sheetCount()) m_sheets[size_t(sheet)].name = name;
}

// -2 in m_chosen means not yet worked out. The first visible sheet is picked; if every sheet is
// hidden, sheet 0; with no sheets, -1. The answer stays in m_chosen, so later calls return it
// without looking again.
int Collector::chosen() {
  // A sheet asked for by number is that one, listed yet or not (send()
  // marks none when the workbook has no such sheet).
  if (m_asked >= 0) return m_asked;
  if (m_chosen != -2) return m_chosen;
  m_chosen = -1;
  for (int i = 0; i < sheetCount(); ++i)
    if (!m_sheets[size_t(i)].hidden) return m_chosen = i;
  return m_chosen = sheetCount() > 0 ? 0 : -1;
}

std::uint32_t Collector::addText(std::string_view utf8) {
  // Characters never outnumber bytes, so counting is needed only when the byte length alone is
  // over the limit.
  if (utf8.size() > size_t(kMaxCellChars)) {
    // Bytes that begin a character: the length as a spreadsheet counts it.
    size_t chars = 0;
    // Counts the bytes that are not UTF-8 continuation bytes: "学员" is 6 bytes but 2 characters.
    for (unsigned char c : utf8) chars += (c & 0xc0) != 0x80;
    if (chars > size_t(kMaxCellChars))
      throw Refusal{QStringLiteral("cell-too-large"),
                    QStringLiteral("表格中有一个单元格的文字有 %1 MB（%2 个字），超过了表格软件一个单元格最多能放的 %3 个字。"
                                   "这不是一张正常的学员表，无法导入。")
                        .arg(megabytes(qint64(utf8.size())))
                        .arg(chars)
                        .arg(kMaxCellChars),
                    {}};
  }
  // Keeps every offset and length within the uint32 pairs stored in m_texts.
  if (m_pool.size() + utf8.size() > (std::uint64_t(1) << 31))
    throw tooMany(QStringLiteral("表格中的文字超过了 2 GB。"));
  m_texts.emplace_back(std::uint32_t(m_pool.size()), std::uint32_t(utf8.size()));
  m_pool.append(utf8);
  // The id is the index of the (offset, length) pair.
  return std::uint32_t(m_texts.size() - 1);
}

std::string_view Collector::text(std::uint32_t id) const {
  // An unknown id reads as an empty text.
  if (id >= m_texts.size()) return {};
  return std::string_view(m_pool).substr(m_texts[id].first, m_texts[id].second);
}

// Every sheet's extent grows with each cell reported, but only the chosen sheet's cells are
// stored. Other calls get a shared static slot, so callers can still assign to it and the value is
// thrown away. Progress is reported every 200000 cells.
Collector::Stored &Collector::put(int sheet, int row, int col, std::uint8_t type) {
  checkPosition(row, col);
  static Stored discard;
  if (sheet < 0 || sheet >= sheetCount()) return discard;
  grow(m_sheets[size_t(sheet)], row, col);
  if (++m_seen % 200000 == 0 && m_progress) m_progress(m_seen);
  if (sheet != chosen()) return discard;
  if (qint64(m_cells.size()) >= kMaxCells)
    throw tooMany(QStringLiteral("工作表“%1”有超过 %2 个有内容的单元格。").arg(sheetName(sheet)).arg(kMaxCells));
  Stored s{};
  s.row = std::uint32_t(row);
  s.col = std::uint16_t(col);
  s.type = type;
  m_cells.push_back(s);
  return m_cells.back();
}

void Collector::setText(int sheet, int row, int col, std::uint32_t textId) {
  // This returns before put, so an empty text does not widen the sheet either.
  if (textId < m_texts.size() && m_texts[textId].second == 0) return; // an empty text is no value
  put(sheet, row, col, Text).s = textId;
}
// Widens the sheet's extent without storing any value.
void Collector::touch(int sheet, int row, int col) {
  checkPosition(row, col);
  if (sheet >= 0 && sheet < sheetCount()) grow(m_sheets[size_t(sheet)], row, col);
}

void Collector::setNumber(int sheet, int row, int col, double v) {
  // NaN and infinities store nothing.
  if (std::isfinite(v)) put(sheet, row, col, Number).d = v; // an empty stored result reads as NaN
}
void Collector::setInteger(int sheet, int row, int col, std::int64_t v) { put(sheet, row, col, Integer).i = v; }
void Collector::setBool(int sheet, int row, int col, bool v) { put(sheet, row, col, Bool).i = v ? 1 : 0; }
void Collector::setDate(int sheet, int row, int col, std::int64_t julianDay) { put(sheet, row, col, Date).i = julianDay; }

void Collector::setFormat(int sheet, int row, int col, std::uint32_t xf) {
  // Format 0 is never noted, and neither are formats of other sheets or formats past the cell
  // limit.
  if (xf == 0 || sheet != chosen() || qint64(m_formats.size()) >= kMaxCells) return;
  m_formats.push_back({std::uint32_t(row), std::uint32_t(col), xf});
}

// m_formats is emptied whatever happens, so a second call finds no formats. The date formats are
// sorted by (row, col) so that each Number cell is found by binary search.
void Collector::applyDateFormats(const std::function<bool(std::uint32_t)> &isDate, std::int64_t serialOrigin) {
  std::vector<Format> dates;
  for (const Format &f : m_formats)
    if (isDate(f.xf)) dates.push_back(f);
  std::vector<Format>().swap(m_formats);
  if (dates.empty()) return;
  auto before = [](const Format &a, const Format &b) { return a.row != b.row ? a.row < b.row : a.col < b.col; };
  std::sort(dates.begin(), dates.end(), before);
  const std::int64_t origin1900 = QDate(1899, 12, 30).toJulianDay();
  for (Stored &s : m_cells) {
    if (s.type != Number) continue;
    const Format key{s.row, s.col, 0};
    if (!std::binary_search(dates.begin(), dates.end(), key, before)) continue;
    const double serial = s.d;
    if (!(serial >= 1 && serial < 2958466)) continue; // not a day between 1900 and 9999
    // In the 1900 system serial 59 becomes 1899-12-30 + 60 = 1900-02-28, and serial 61 becomes
    // 1899-12-30 + 61 = 1900-03-01.
    const std::int64_t day = std::int64_t(std::floor(serial));
    // The 1900 system counts a 29 February 1900 that never was: days before
    // it are one later than their serial says, and 60 is no day at all.
    if (serialOrigin == origin1900 && day <= 60) {
      if (day == 60) continue;
      s.i = serialOrigin + day + 1;
    } else {
      s.i = serialOrigin + day;
    }
    s.type = Date;
  }
}

// Repeats a cell's value in the `count` rows below it. For another sheet only the extent grows.
void Collector::fillDown(int sheet, int row, int col, int count) {
  if (count <= 0) return;
  checkPosition(row + count, col);
  if (sheet != chosen()) {
    if (sheet >= 0 && sheet < sheetCount()) grow(m_sheets[size_t(sheet)], row + count, col);
    return;
  }
  // The source is among the last cells set.
  const Stored *src = nullptr;
  // Looks back through at most 4096 cells, the newest first. If the source is not found among
  // them, nothing is copied.
  for (auto it = m_cells.rbegin(); it != m_cells.rend() && it - m_cells.rbegin() < 4096; ++it)
    if (it->row == std::uint32_t(row) && it->col == col) { src = &*it; break; }
  if (!src) return;
  const Stored copy = *src;
  for (int k = 1; k <= count; ++k) {
    Stored &s = put(sheet, row + k, col, copy.type);
    s.i = copy.i;
  }
}

// Each range is stored flat as four uint32 values, up to 100000 ranges. Its last row and column
// are cut back to the sheet limits.
void Collector::addMerge(int sheet, int firstRow, int firstCol, int lastRow, int lastCol) {
  if (sheet != chosen() || m_merges.size() >= 4 * 100000) return;
  if (firstRow < 0 || firstCol < 0 || lastRow < firstRow || lastCol < firstCol) return;
  m_merges.insert(m_merges.end(), {std::uint32_t(firstRow), std::uint32_t(firstCol),
                                   std::uint32_t(std::min(lastRow, kMaxRows - 1)), std::uint32_t(std::min(lastCol, kMaxColumns - 1))});
}

// Finds the numbers at or above 2^53, where a double stops holding every integer, and below 1e19.
// They are sorted and made unique, so each value is asked about once.
std::vector<double> Collector::largeNumbers() const {
  std::vector<double> out;
  for (const Stored &s : m_cells)
    if (s.type == Number && std::fabs(s.d) >= 9007199254740992.0 && std::fabs(s.d) < 1e19) out.push_back(s.d);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Turns every Number cell equal to v into an Integer, not only the first.
void Collector::makeExact(double v, std::int64_t exact) {
  for (Stored &s : m_cells)
    if (s.type == Number && s.d == v) {
      s.type = Integer;
      s.i = exact;
    }
}

void Collector::send(ChildStream::Writer &w, const QString &format, const QString &encoding, bool encodingCertain) {
  const int pick = chosen();
  // Rows in order; of two values for one cell the later counts.
  std::stable_sort(m_cells.begin(), m_cells.end(),
                   [](const Stored &a, const Stored &b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  std::vector<Stored> cells;
  cells.reserve(m_cells.size());
  for (size_t i = 0; i < m_cells.size(); ++i) {
    if (i + 1 < m_cells.size() && m_cells[i + 1].row == m_cells[i].row && m_cells[i + 1].col == m_cells[i].col) continue;
    cells.push_back(m_cells[i]);
  }
  std::vector<Stored>().swap(m_cells);
  // A row the desk could not take whole is refused before anything is sent.
  for (size_t i = 0; i < cells.size();) {
    size_t j = i;
    qint64 bytes = 0;
    for (; j < cells.size() && cells[j].row == cells[i].row; ++j)
      bytes += 9 + (cells[j].type == Text ? qint64(m_texts[cells[j].s].second) : 0);
    bytes += cells[j - 1].col; // the empty cells between
    if (bytes > kMaxRowBytes)
      throw tooMany(QStringLiteral("第 %1 行的内容有 %2 MB。").arg(cells[i].row + 1).arg(megabytes(bytes)));
    i = j;
  }

  w.source(format);
  for (int i = 0; i < sheetCount(); ++i) {
    const Sheet &s = m_sheets[size_t(i)];
    // One Table frame for each sheet, hidden or not, carrying the Hidden flag and the Chosen flag
    // in one integer.
    w.frame(ChildStream::Frame::Table,
            Cells{Cell::ofText(s.name), Cell::ofInt((s.hidden ? qint64(Hidden) : 0) | (i == pick ? qint64(Chosen) : 0)), Cell::ofInt(s.rows),
                  Cell::ofInt(s.cols), Cell::ofText(encoding), Cell::ofBool(encodingCertain)});
  }
  if (!m_merges.empty()) {
    Cells merges;
    merges.reserve(qsizetype(m_merges.size()));
    for (std::uint32_t v : m_merges) merges << Cell::ofInt(v);
    w.frame(ChildStream::Frame::Columns, merges);
  }
  QByteArray payload;
  for (size_t i = 0; i < cells.size();) {
    payload.clear();
    const std::uint32_t row = cells[i].row;
    ChildStream::appendCell(payload, Cell::ofInt(row));
    int col = 0;
    for (; i < cells.size() && cells[i].row == row; ++i) {
      const Stored &s = cells[i];
      // Empty cells fill the gaps, so a cell's place in the row frame is its column.
      for (; col < s.col; ++col) ChildStream::appendCell(payload, Cell());
      switch (s.type) {
      case Text: {
        const std::string_view t = text(s.s);
        // A text is written as the Text type byte, its byte length in 4 bytes with the lowest
        // first, then the bytes taken straight from the pool.
        payload.append(char(ChildStream::CellType::Text));
        const quint32 n = quint32(t.size());
        const char len[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char(n >> 24)};
        payload.append(len, 4);
        payload.append(t.data(), qsizetype(t.size()));
        break;
      }
      case Number: ChildStream::appendCell(payload, Cell::ofReal(s.d)); break;
      case Integer: ChildStream::appendCell(payload, Cell::ofInt(s.i)); break;
      case Bool: ChildStream::appendCell(payload, Cell::ofBool(s.i != 0)); break;
      case Date: {
        Cell c;
        c.type = ChildStream::CellType::Date;
        c.i = s.i;
        ChildStream::appendCell(payload, c);
        break;
      }
      }
      ++col;
    }
    w.frame(ChildStream::Frame::Row, payload);
  }
  w.end();
}
