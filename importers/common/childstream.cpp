/*
 * Encodes and decodes the stream between reader and desk: a frame is a kind byte, a little-endian
 * 32-bit payload length and the payload, and a cell is a type byte followed by its value. Writer
 * turns cells into a payload with appendCell and writes header and payload to a stdio stream;
 * Decoder buffers bytes as they arrive, checks each header, and hands complete payloads to its
 * handler, which may split them with decodeCells. Cell stores dates as Julian days and date-times
 * as milliseconds from 1970 read as wall-clock time.
 */
#include "childstream.h"

#include <QtEndian>
#include <cstring>

namespace ChildStream {

namespace {
const QDateTime &epoch() {
  static const QDateTime e(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
  return e;
}

void put32(QByteArray &out, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}
void put64(QByteArray &out, quint64 v) {
  char b[8];
  qToLittleEndian(v, b);
  out.append(b, 8);
}

// Any byte may arrive here; only the eight listed kinds pass, so a garbled header is caught at its
// first byte.
bool knownKind(quint8 k) {
  switch (Frame(k)) {
  case Frame::Source: case Frame::Table: case Frame::Columns: case Frame::Row:
  case Frame::Progress: case Frame::Fact: case Frame::Error: case Frame::End:
    return true;
  }
  return false;
}
} // namespace

QVariant Cell::toVariant() const {
  switch (type) {
  case CellType::Null: return QVariant();
  case CellType::Text: return text;
  case CellType::Int: return i;
  case CellType::Real: return d;
  case CellType::Bool: return i != 0;
  case CellType::DateTime: return dateTime();
  case CellType::Money: return i; // ten-thousandths; callers that want yuan know the type
  case CellType::Date: return date();
  }
  return QVariant();
}

Cell Cell::ofDateTime(const QDateTime &t) {
  Cell c;
  c.type = CellType::DateTime;
  // Read as a wall-clock time: the zone of the machine that wrote it is unknown.
  const QDateTime utc(t.date(), t.time(), Qt::UTC);
  // For example 1970-01-02 00:00 on any machine gives 86,400,000, whatever that machine's zone.
  c.i = epoch().msecsTo(utc);
  return c;
}

// The reverse of ofDateTime: the same date and clock reading in local time, so the wall clock
// survives a round trip.
QDateTime Cell::dateTime() const {
  const QDateTime u = epoch().addMSecs(i);
  return QDateTime(u.date(), u.time());
}

QDate Cell::date() const {
  // Julian day for Date, the date part for DateTime, an invalid date for every other type.
  if (type == CellType::Date) return QDate::fromJulianDay(i);
  if (type == CellType::DateTime) return epoch().addMSecs(i).date();
  return QDate();
}

// Text carries its UTF-8 byte count, not its QString length; Real's bits are copied raw; Null is
// the type byte alone.
void appendCell(QByteArray &out, const Cell &c) {
  out.append(char(c.type));
  switch (c.type) {
  case CellType::Null: break;
  case CellType::Text: {
    const QByteArray u = c.text.toUtf8();
    put32(out, quint32(u.size()));
    out.append(u);
    break;
  }
  case CellType::Real: {
    quint64 bits;
    std::memcpy(&bits, &c.d, 8);
    put64(out, bits);
    break;
  }
  case CellType::Bool: out.append(char(c.i ? 1 : 0)); break;
  case CellType::Int: case CellType::DateTime: case CellType::Money: case CellType::Date:
    put64(out, quint64(c.i));
    break;
  }
}

// m_buf is reused across frames to keep its allocation, so frame must not be re-entered.
void Writer::frame(Frame kind, const Cells &cells) {
  m_buf.clear();
  for (const Cell &c : cells) appendCell(m_buf, c);
  frame(kind, m_buf);
}

void Writer::frame(Frame kind, const QByteArray &payload) {
  char head[5];
  head[0] = char(kind);
  qToLittleEndian(quint32(payload.size()), head + 1);
  std::fwrite(head, 1, 5, m_out);
  if (!payload.isEmpty()) std::fwrite(payload.constData(), 1, size_t(payload.size()), m_out);
}

void Writer::error(const QString &code, const QString &sentence, const QString &detail) {
  frame(Frame::Error, Cells{Cell::ofText(code), Cell::ofText(sentence), Cell::ofText(detail)});
}

// m_pos marks the first byte not yet handed on; the length is checked against m_max before the
// body is awaited, so a huge claimed length fails at once instead of being buffered.
bool Decoder::feed(const char *data, qsizetype n) {
  if (failed()) return false;
  m_buf.append(data, n);
  while (m_buf.size() - m_pos >= 5) {
    const auto *p = reinterpret_cast<const uchar *>(m_buf.constData() + m_pos);
    const quint8 kind = p[0];
    const quint32 len = qFromLittleEndian<quint32>(p + 1);
    if (!knownKind(kind)) {
      m_error = QStringLiteral("unknown frame kind %1").arg(kind);
      return false;
    }
    if (qsizetype(len) > m_max) {
      m_error = QStringLiteral("frame of %1 bytes is over the limit").arg(len);
      return false;
    }
    // An incomplete frame waits for the next feed.
    if (m_buf.size() - m_pos - 5 < qsizetype(len)) break;
    const QByteArray payload = m_buf.mid(m_pos + 5, len);
    m_pos += 5 + qsizetype(len);
    m_handler(Frame(kind), payload);
    if (failed()) return false;
  }
  // Keep the buffer from growing with what was already handed on.
  if (m_pos > (1 << 20) || m_pos == m_buf.size()) {
    m_buf.remove(0, m_pos);
    m_pos = 0;
  }
  return true;
}

// Each length is checked against the bytes left before it is used; an unknown type byte fails,
// leaving the cells decoded so far in `cells`.
bool decodeCells(const QByteArray &payload, Cells &cells) {
  cells.clear();
  const auto *p = reinterpret_cast<const uchar *>(payload.constData());
  const qsizetype n = payload.size();
  qsizetype at = 0;
  auto need = [&](qsizetype k) { return n - at >= k; };
  while (at < n) {
    Cell c;
    const quint8 t = p[at++];
    switch (CellType(t)) {
    case CellType::Null: break;
    case CellType::Text: {
      if (!need(4)) return false;
      const quint32 len = qFromLittleEndian<quint32>(p + at);
      at += 4;
      if (!need(qsizetype(len))) return false;
      c.text = QString::fromUtf8(reinterpret_cast<const char *>(p + at), qsizetype(len));
      at += len;
      break;
    }
    case CellType::Real: {
      if (!need(8)) return false;
      const quint64 bits = qFromLittleEndian<quint64>(p + at);
      std::memcpy(&c.d, &bits, 8);
      at += 8;
      break;
    }
    case CellType::Bool:
      if (!need(1)) return false;
      c.i = p[at++] ? 1 : 0;
      break;
    case CellType::Int: case CellType::DateTime: case CellType::Money: case CellType::Date:
      if (!need(8)) return false;
      c.i = qint64(qFromLittleEndian<quint64>(p + at));
      at += 8;
      break;
    default:
      return false;
    }
    c.type = CellType(t);
    cells.append(std::move(c));
  }
  return true;
}

} // namespace ChildStream
