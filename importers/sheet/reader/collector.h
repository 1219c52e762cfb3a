#pragma once
// What the reader keeps of a workbook while the library reads it: the size
// of every sheet, and the cells of the one sheet the desk asked for, kept
// compactly (16 bytes a cell, texts in one pool) until the whole file has
// been read, because a workbook may deliver a formula's stored result only
// at its end. Every limit of the reader is enforced here.
#include "importers/sheet/sheetprotocol.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The reader gives up on a file: the code and Chinese sentence go to the desk.
struct Refusal {
  QString code, sentence, detail;
};

class Collector {
public:
  // `chosen`: the sheet whose cells are kept; -1 for the first one not hidden.
  explicit Collector(int chosen) : m_asked(chosen) {}

  // Sheets in the workbook's order; the hidden flags must be known before
  // the first cell (they decide which sheet is the default).
  int addSheet(const QString &name, bool hidden);
  void setHidden(int sheet, bool hidden);
  void renameSheet(int sheet, const QString &name);
  int sheetCount() const { return int(m_sheets.size()); }
  const QString &sheetName(int sheet) const { return m_sheets[size_t(sheet)].name; }
  // The sheet whose cells are kept (resolved at the first call).
  int chosen();

  // Texts: the index of a text in the pool, refused when longer than a cell may be.
  std::uint32_t addText(std::string_view utf8);
  std::string_view text(std::uint32_t id) const;

  void setText(int sheet, int row, int col, std::uint32_t textId);
  // A value at (row, col) of a sheet whose cells are not kept: its size.
  void touch(int sheet, int row, int col);
  void setNumber(int sheet, int row, int col, double v);
  void setInteger(int sheet, int row, int col, std::int64_t v);
  void setBool(int sheet, int row, int col, bool v);
  void setDate(int sheet, int row, int col, std::int64_t julianDay);
  // The cell format of (row, col); a workbook may define its formats only
  // after its sheets, so they are applied at the end.
  void setFormat(int sheet, int row, int col, std::uint32_t xf);
  // Numbers whose format is a date become dates: `serialOrigin` is the
  // Julian day of serial 0.
  void applyDateFormats(const std::function<bool(std::uint32_t xf)> &isDate, std::int64_t serialOrigin);
  // The cell at (row, col) copied into the `count` rows below it.
  void fillDown(int sheet, int row, int col, int count);
  void addMerge(int sheet, int firstRow, int firstCol, int lastRow, int lastCol);

  // Every large number of the chosen sheet (beyond the integers a double
  // holds exactly), for the check against the digits the file wrote.
  std::vector<double> largeNumbers() const;
  // Numbers equal to `v` become the integer `exact`.
  void makeExact(double v, std::int64_t exact);

  // Sends everything (see sheetprotocol.h) after the source frame.
  void send(ChildStream::Writer &w, const QString &format, const QString &encoding = {}, bool encodingCertain = true);
  // Called every so many cells, for the progress frames.
  void setProgress(std::function<void(qint64)> p) { m_progress = std::move(p); }

  static void checkPosition(int row, int col);

private:
  enum Type : std::uint8_t { Text = 1, Number, Integer, Bool, Date };
  struct Stored {
    std::uint32_t row;
    std::uint16_t col;
    std::uint8_t type;
    std::uint8_t pad;
    union {
      double d;
      std::int64_t i;
      std::uint32_t s;
    };
  };
  struct Sheet {
    QString name;
    bool hidden = false;
    int rows = 0, cols = 0; // up to the last value
  };
  Stored &put(int sheet, int row, int col, std::uint8_t type);
  void grow(Sheet &s, int row, int col) {
    if (row >= s.rows) s.rows = row + 1;
    if (col >= s.cols) s.cols = col + 1;
  }

  int m_asked;
  int m_chosen = -2;
  std::vector<Sheet> m_sheets;
  std::vector<Stored> m_cells;
  std::vector<std::uint32_t> m_merges;
  struct Format {
    std::uint32_t row;
    std::uint32_t col;
    std::uint32_t xf;
  };
  std::vector<Format> m_formats;
  std::string m_pool;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_texts;
  qint64 m_seen = 0;
  std::function<void(qint64)> m_progress;
};
