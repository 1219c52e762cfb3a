/*
 * Runs the reader program and builds a Book from its frames. BookBuilder checks each frame and
 * clamps its numbers into Excel's limits. It keeps every row as the raw bytes the reader sent, all
 * in one buffer, with an offset and a length for each, and Book::cells decodes a row only when it
 * is asked for. readOnce turns a rejected frame, a missing sheet or a missing chosen sheet into a
 * failed result and drops the rows. read reads once more when the default sheet came back empty.
 */
#include "sheetsource.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cmath>

using namespace SheetProtocol;

namespace SheetImport {

// Collects the reader's frames, believing nothing it has not checked: a
// reader that a file has taken over may send anything.
class BookBuilder {
public:
  // Holds a reference, so the Book must outlive the builder.
  explicit BookBuilder(Book &b) : m_book(b) {}

  void frame(ChildStream::Frame kind, const QByteArray &payload) {
    // After the first rejected frame every later one is ignored, and fail keeps the first reason
    // only.
    if (!m_bad.isEmpty()) return;
    switch (kind) {
    case ChildStream::Frame::Source:
      m_book.format = QString::fromUtf8(payload);
      if (!QStringList{"xlsx", "ods", "xls", "csv"}.contains(m_book.format)) fail("unknown source");
      break;
    case ChildStream::Frame::Table: table(payload); break;
    case ChildStream::Frame::Columns: merges(payload); break;
    case ChildStream::Frame::Row: row(payload); break;
    case ChildStream::Frame::Progress: {
      Cells c;
      // Progress is the first cell's integer; an undecodable or empty payload is ignored.
      if (m_progress && ChildStream::decodeCells(payload, c) && !c.isEmpty()) m_progress(c[0].i);
      break;
    }
    default: break;
    }
  }
  QString bad() const { return m_bad; }
  // What was read before a failure is not shown as if it were the sheet.
  void discardRows() {
    // Only the rows go; the sheets' list and the merges stay.
    m_book.m_rows.clear();
    m_book.m_bytes.clear();
    m_book.m_columns = 0;
  }
  std::function<void(qint64)> m_progress;

private:
  void fail(const QString &why) {
    if (m_bad.isEmpty()) m_bad = why;
  }
  // A sheet frame needs at least six cells, the first four of the types checked; the builder takes
  // at most 4096 sheets.
  void table(const QByteArray &payload) {
    Cells c;
    if (!ChildStream::decodeCells(payload, c) || c.size() < 6 || c[0].type != ChildStream::CellType::Text ||
        c[1].type != ChildStream::CellType::Int || c[2].type != ChildStream::CellType::Int ||
        c[3].type != ChildStream::CellType::Int || m_book.sheets.size() >= 4096)
      return fail(QStringLiteral("bad sheet frame"));
    SheetInfo s;
    // The name is cut to 256 characters, and the counts are clamped, so a negative count becomes
    // 0.
    s.name = c[0].text.left(256);
    s.hidden = c[1].i & Hidden;
    s.rows = int(std::clamp<qint64>(c[2].i, 0, kMaxRows));
    s.columns = int(std::clamp<qint64>(c[3].i, 0, kMaxColumns));
    // At most one sheet may carry Chosen; a second one fails the whole read.
    if (c[1].i & Chosen) {
      if (m_book.sheet >= 0) return fail(QStringLiteral("two chosen sheets"));
      m_book.sheet = int(m_book.sheets.size());
    }
    // Only a non-empty text sets the encoding, so a workbook's sheets leave it alone; if several
    // frames carry one, the last one wins.
    if (c[4].type == ChildStream::CellType::Text && !c[4].text.isEmpty()) {
      m_book.encoding = c[4].text;
      m_book.encodingCertain = c[5].i != 0;
    }
    m_book.sheets << s;
  }
  void merges(const QByteArray &payload) {
    Cells c;
    // Quadruples only, at most 100000 ranges; each frame's ranges are added to those already held.
    if (!ChildStream::decodeCells(payload, c) || c.size() % 4 != 0 || c.size() > 4 * 100000) return fail(QStringLiteral("bad merges"));
    for (qsizetype i = 0; i + 3 < c.size(); i += 4) {
      Merge m{int(std::clamp<qint64>(c[i].i, 0, kMaxRows)), int(std::clamp<qint64>(c[i + 1].i, 0, kMaxColumns)),
              int(std::clamp<qint64>(c[i + 2].i, 0, kMaxRows)), int(std::clamp<qint64>(c[i + 3].i, 0, kMaxColumns))};
      // Each bound is clamped first; a range whose last row or column lies before its first is
      // dropped without failing.
      if (m.lastRow >= m.firstRow && m.lastColumn >= m.firstColumn) m_book.merges << m;
    }
  }
  // A row is checked cell by cell where it lies, without decoding it: the
  // row's number first, then cells of the types the reader sends, texts
  // no longer than a spreadsheet's cell.
  void row(const QByteArray &payload) {
    const auto *p = reinterpret_cast<const uchar *>(payload.constData());
    const qsizetype n = payload.size();
    // Nine bytes at least: a type byte and the row number as a little-endian 64-bit integer.
    if (n < 9 || p[0] != uchar(ChildStream::CellType::Int)) return fail(QStringLiteral("bad row"));
    const qint64 r = qFromLittleEndian<qint64>(p + 1);
    // Rows must strictly increase; a repeated or earlier row fails, and since m_lastRow starts at
    // -1, row 0 is accepted first.
    if (r <= m_lastRow || r >= kMaxRows) return fail(QStringLiteral("row out of order"));
    qsizetype at = 9;
    int cells = 0;
    while (at < n) {
      if (++cells > kMaxColumns) return fail(QStringLiteral("row too wide"));
      switch (ChildStream::CellType(p[at++])) {
      case ChildStream::CellType::Null: break;
      case ChildStream::CellType::Bool: at += 1; break;
      case ChildStream::CellType::Int:
      case ChildStream::CellType::Real:
      case ChildStream::CellType::Date: at += 8; break;
      case ChildStream::CellType::Text: {
        if (n - at < 4) return fail(QStringLiteral("bad row"));
        const quint32 len = qFromLittleEndian<quint32>(p + at);
        // The length is in bytes: 4 × 32767 = 131068 leaves room for a full cell of characters at
        // up to four UTF-8 bytes each.
        if (len > quint32(4 * kMaxCellChars)) return fail(QStringLiteral("a cell longer than a spreadsheet holds"));
        at += 4 + qsizetype(len);
        break;
      }
      default: return fail(QStringLiteral("bad cell"));
      }
      // Checked after the cell's width is added, so a cell running past the payload's end fails,
      // while one ending exactly at it does not.
      if (at > n) return fail(QStringLiteral("bad row"));
    }
    // The totals are capped across all rows: 8000000 cells and 1 GiB of stored bytes.
    m_cells += cells;
    if (m_cells > kMaxCells || m_book.m_bytes.size() + payload.size() > (qint64(1) << 30))
      return fail(QStringLiteral("more cells than the reader may send"));
    m_lastRow = r;
    // The payload is stored whole, row number included, which cells() later drops.
    m_book.m_rows.push_back({int(r), m_book.m_bytes.size(), payload.size()});
    m_book.m_bytes.append(payload);
    // Null cells count too, so the width reaches each row's last cell.
    m_book.m_columns = std::max(m_book.m_columns, cells);
  }

  Book &m_book;
  QString m_bad;
  qint64 m_lastRow = -1, m_cells = 0;
};

// 500 MiB of memory, 120 s of CPU, 300 s of wall time and 1 GiB of output.
ChildProcess::Limits ReadOptions::defaultLimits() {
  ChildProcess::Limits l;
  l.memoryBytes = qint64(500) << 20;
  l.cpuSeconds = 120;
  l.wallSeconds = 300;
  l.maxOutput = qint64(1) << 30;
  return l;
}

// `i` must be a valid row index; fromRawData lets the row be decoded without copying its bytes.
Cells Book::cells(int i) const {
  Cells c;
  const Row &r = m_rows[i];
  ChildStream::decodeCells(QByteArray::fromRawData(m_bytes.constData() + r.at, r.length), c);
  if (!c.isEmpty()) c.removeFirst(); // the row's own number
  return c;
}

// The binary search relies on rows kept in increasing order, which both row() and appendRow hold
// to.
int Book::indexOfSheetRow(int sheetRow) const {
  const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), sheetRow, [](const Row &r, int s) { return r.sheetRow < s; });
  return it != m_rows.end() && it->sheetRow == sheetRow ? int(it - m_rows.begin()) : -1;
}

void Book::appendRow(int sheetRow, const Cells &cells) {
  // A row at or before the last one held is ignored, which keeps indexOfSheetRow's search valid.
  if (!m_rows.isEmpty() && sheetRow <= m_rows.last().sheetRow) return;
  QByteArray payload;
  ChildStream::appendCell(payload, Cell::ofInt(sheetRow));
  for (const Cell &c : cells) ChildStream::appendCell(payload, c);
  m_rows.push_back({sheetRow, m_bytes.size(), payload.size()});
  m_bytes.append(payload);
  m_columns = std::max(m_columns, int(cells.size()));
}

// For Real: 13800138000.0 is whole and below 1e15, so it shows as 13800138000; 1.10105e17 is not
// below 1e15 but is at least 1e11, so it shows as 1.10105E+17; other values take 15 significant
// digits. Money holds ten-thousandths: 12345 shows as 1.23.
QString Book::displayText(const Cell &c) {
  switch (c.type) {
  case ChildStream::CellType::Null: return {};
  case ChildStream::CellType::Text: return c.text;
  case ChildStream::CellType::Int: return QString::number(c.i);
  case ChildStream::CellType::Real:
    if (std::isfinite(c.d) && c.d == std::floor(c.d) && std::fabs(c.d) < 1e15) return QString::number(qint64(c.d));
    if (std::fabs(c.d) >= 1e11) return QString::number(c.d, 'E', 5).replace(QStringLiteral("E+0"), QStringLiteral("E+"));
    return QString::number(c.d, 'g', 15);
  case ChildStream::CellType::Bool: return c.i ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
  case ChildStream::CellType::Date:
  case ChildStream::CellType::DateTime: return c.date().toString(u"yyyy-MM-dd");
  case ChildStream::CellType::Money: return QString::number(double(c.i) / 10000, 'f', 2);
  }
  return {};
}

namespace {
Book readOnce(const QString &path, const ReadOptions &options, const std::atomic<bool> *cancel,
              const std::function<void(qint64)> &progress) {
  Book book;
  book.path = path;
  QStringList args{path};
  if (options.sheet >= 0) args << QStringLiteral("--sheet") << QString::number(options.sheet);
  if (!options.encoding.isEmpty()) args << QStringLiteral("--encoding") << options.encoding;
  BookBuilder builder(book);
  builder.m_progress = progress;
  const QString name = QFileInfo(path).fileName();
  // An explicit program in the options is used as given; otherwise the reader is searched for by
  // name.
  const QString program = options.program.isEmpty() ? ChildProcess::locate(QStringLiteral("tessaly-sheetread")) : options.program;
  book.result = ChildProcess::run(program, args, options.limits,
                                  [&](ChildStream::Frame kind, const QByteArray &payload) { builder.frame(kind, payload); },
                                  cancel, name);
  // A reader that exited normally but sent a frame the builder rejected becomes Garbled, with the
  // builder's English reason as the detail.
  if (book.result.ok() && !builder.bad().isEmpty()) {
    book.result.outcome = ChildProcess::Outcome::Garbled;
    book.result.sentence =
        QStringLiteral("读取文件“%1”时读取程序送回了无法识别的数据，已停止。这个文件可能已损坏，什么也没有写入。").arg(name);
    book.result.detail = builder.bad();
  }
  if (book.result.ok() && book.sheets.isEmpty()) {
    book.result.outcome = ChildProcess::Outcome::Failed;
    book.result.sentence = QStringLiteral("文件“%1”里没有工作表。").arg(name);
  } else if (book.result.ok() && book.sheet < 0) {
    book.result.outcome = ChildProcess::Outcome::Failed;
    book.result.sentence = QStringLiteral("文件“%1”里没有第 %2 张工作表。").arg(name).arg(options.sheet + 1);
  }
  // Any failure, a cancel or an exceeded limit included, leaves no rows in the Book.
  if (!book.result.ok()) builder.discardRows();
  return book;
}

} // namespace

// Reads at most twice: when no sheet was asked for and the first read succeeded without rows, it
// reads again with the first sheet that is not hidden and that the first read reported as holding
// rows; that second Book is returned as it is, and progress starts over.
Book read(const QString &path, const ReadOptions &options, const std::atomic<bool> *cancel,
          const std::function<void(qint64)> &progress) {
  Book book = readOnce(path, options, cancel, progress);
  // The first visible sheet is empty (a cover, a sheet not used yet): the
  // first visible one that holds a value is meant.
  if (options.sheet < 0 && book.ok() && book.rowCount() == 0) {
    for (int i = 0; i < book.sheets.size(); ++i)
      if (!book.sheets[i].hidden && book.sheets[i].rows > 0) {
        ReadOptions again = options;
        again.sheet = i;
        return readOnce(path, again, cancel, progress);
      }
  }
  return book;
}

// Decodes at most the first 64 KiB, without any UTF-8 byte-order mark, once as UTF-8 and once as
// GB18030. Each sample keeps its first `lines` lines, each trimmed (which also drops a carriage
// return), after blank lines at the end are removed. A file that cannot be opened gives empty
// texts.
QList<EncodingSample> encodingSamples(const QString &path, int lines) {
  QFile f(path);
  QByteArray head;
  if (f.open(QIODevice::ReadOnly)) head = f.read(64 * 1024);
  if (head.startsWith("\xef\xbb\xbf")) head.remove(0, 3);
  auto firstLines = [lines](const QString &text) {
    QStringList l = text.split(QLatin1Char('\n'));
    while (!l.isEmpty() && l.last().trimmed().isEmpty()) l.removeLast();
    if (l.size() > lines) l = l.mid(0, lines);
    for (QString &s : l) s = s.trimmed();
    return l.join(QLatin1Char('\n'));
  };
  QList<EncodingSample> out;
  QStringDecoder utf8(QStringDecoder::Utf8);
  out << EncodingSample{QString::fromLatin1(kUtf8), QStringLiteral("UTF-8"), firstLines(utf8.decode(head))};
  QStringDecoder gb("GB18030");
  out << EncodingSample{QString::fromLatin1(kGb18030), QStringLiteral("GBK/GB18030"), firstLines(gb.decode(head))};
  return out;
}

} // namespace SheetImport
