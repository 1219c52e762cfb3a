#pragma once
// The stream a reading process sends to the desk: what it found in a file
// from outside (an old Access database, a spreadsheet), one frame at a time.
// The desk parses it as hostile too: a reader that a damaged file has taken
// over may send anything, so every length is checked before it is believed.
//
// A frame is one byte of kind, a 32-bit little-endian length, then the
// payload. Cells in a row frame are a byte of type and the value.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <cstdio>
#include <functional>

namespace ChildStream {

enum class Frame : quint8 {
  Source = 'S',   // what the file is: payload the format's name (UTF-8)
  Table = 'T',    // a table or sheet begins: cells (name, flags, expected rows)
  Columns = 'H',  // the table's columns: cells (name, type name) pairs
  Row = 'R',      // one row: cells
  Progress = 'P', // cells (done, total), in any unit the reader chooses
  Fact = 'F',     // something found out about the file: cells (name, value)
  Error = 'E',    // the reader gives up: cells (code, Chinese sentence, detail)
  End = 'Z',      // everything was read
};

// A table frame's flags. A reader that lists every table first sends a
// table's frame again, with Rows, where its rows begin.
enum TableFlag : qint64 { Hidden = 1, Rows = 2 };

enum class CellType : quint8 {
  Null = 0,
  Text = 1,    // UTF-8
  Int = 2,     // int64
  Real = 3,    // IEEE double
  Bool = 4,    // one byte, 0 or 1
  DateTime = 5, // int64 milliseconds since 1970-01-01T00:00 with no zone
  Money = 6,   // int64 in 1/10000 of the unit (as Jet keeps currency)
  Date = 7,    // int64 Julian day
};

// One cell as the desk sees it. Money keeps its ten-thousandths exactly.
struct Cell {
  CellType type = CellType::Null;
  QString text;
  qint64 i = 0; // Int, Money (1/10000), DateTime (ms), Date (Julian day), Bool
  double d = 0;
  bool isNull() const { return type == CellType::Null; }
  QVariant toVariant() const;
  static Cell ofText(const QString &s) { Cell c; c.type = CellType::Text; c.text = s; return c; }
  static Cell ofInt(qint64 v) { Cell c; c.type = CellType::Int; c.i = v; return c; }
  static Cell ofReal(double v) { Cell c; c.type = CellType::Real; c.d = v; return c; }
  static Cell ofBool(bool v) { Cell c; c.type = CellType::Bool; c.i = v ? 1 : 0; return c; }
  static Cell ofMoney(qint64 tenThousandths) { Cell c; c.type = CellType::Money; c.i = tenThousandths; return c; }
  static Cell ofDateTime(const QDateTime &t);
  static Cell ofDate(const QDate &d) { Cell c; c.type = CellType::Date; c.i = d.toJulianDay(); return c; }
  QDateTime dateTime() const; // for DateTime cells
  QDate date() const;         // for Date and DateTime cells
};
using Cells = QVector<Cell>;

// ---- the reading process's side --------------------------------------------
// Frames go to a stdio stream, buffered; flush() at the end.
class Writer {
public:
  explicit Writer(FILE *out) : m_out(out) {}
  void frame(Frame kind, const Cells &cells);
  void frame(Frame kind, const QByteArray &payload);
  void source(const QString &format) { frame(Frame::Source, format.toUtf8()); }
  void error(const QString &code, const QString &sentence, const QString &detail = {});
  void end() { frame(Frame::End, QByteArray()); }
  void flush() { std::fflush(m_out); }

private:
  FILE *m_out;
  QByteArray m_buf;
};
void appendCell(QByteArray &out, const Cell &c);

// ---- the desk's side --------------------------------------------------------
// Bytes are fed as they arrive; every complete frame is handed on. A frame
// longer than `maxFrame`, an unknown kind or a malformed cell stops the
// decoder for good (`failed()`), because nothing after it can be trusted.
class Decoder {
public:
  using Handler = std::function<void(Frame, const QByteArray &payload)>;
  explicit Decoder(Handler h, qsizetype maxFrame = 64 << 20) : m_handler(std::move(h)), m_max(maxFrame) {}
  // False once the stream is malformed.
  bool feed(const char *data, qsizetype n);
  bool failed() const { return !m_error.isEmpty(); }
  QString error() const { return m_error; }
  // Bytes of an unfinished frame still waiting.
  qsizetype pending() const { return m_buf.size() - m_pos; }

private:
  Handler m_handler;
  qsizetype m_max;
  QByteArray m_buf;
  qsizetype m_pos = 0;
  QString m_error;
};

// The cells of a payload; false (and `cells` incomplete) when malformed.
bool decodeCells(const QByteArray &payload, Cells &cells);

} // namespace ChildStream
