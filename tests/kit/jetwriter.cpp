#include "jetwriter.h"

#include "importers/mdb/jetformat.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace JetWriter {

namespace {
constexpr int kPage = 4096;
constexpr int kDataHeader = 14;        // a data page's header before its row offsets
constexpr int kMaxRowsPerPage = 255;   // a row pointer keeps the row in one byte
constexpr int kInlineMemo = 64;        // longer memos go to long-value pages
constexpr int kLvalRow = 4076;         // the most of a memo one long-value row holds
constexpr quint32 kTdefWord = 0x0659;  // a word Access repeats in every table definition and column
constexpr quint16 kDeleted = 0xc000;   // how Access marks a deleted row's offset
constexpr int kMapBytes = 64;          // the bitmap of a usage map kept in its row
constexpr int kMapPagePages = (kPage - 4) * 8; // pages one usage-map page covers

[[noreturn]] void fail(const QString &why) { throw std::runtime_error(why.toStdString()); }

void put16(QByteArray &b, int at, quint32 v) { qToLittleEndian(quint16(v), b.data() + at); }
void put32(QByteArray &b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }
void append16(QByteArray &b, quint32 v) {
  char x[2];
  qToLittleEndian(quint16(v), x);
  b.append(x, 2);
}
void append32(QByteArray &b, quint32 v) {
  char x[4];
  qToLittleEndian(v, x);
  b.append(x, 4);
}
void append64(QByteArray &b, quint64 v) {
  char x[8];
  qToLittleEndian(v, x);
  b.append(x, 8);
}
void appendDouble(QByteArray &b, double d) {
  quint64 bits;
  std::memcpy(&bits, &d, 8);
  append64(b, bits);
}

bool isFixed(Type t) {
  switch (t) {
  case Type::Text: case Type::Memo: case Type::Binary: case Type::Ole: return false;
  default: return true;
  }
}
int fixedSize(Type t) {
  switch (t) {
  case Type::Bool: return 0; // in the null mask
  case Type::Byte: return 1;
  case Type::Int: return 2;
  case Type::Long: case Type::Single: return 4;
  case Type::Money: case Type::Double: case Type::DateTime: return 8;
  default: return 0;
  }
}
// The length a column definition declares.
int declaredLength(const Column &c) {
  switch (c.type) {
  case Type::Bool: return 1;
  case Type::Text: return 2 * c.length;
  case Type::Binary: return 510;
  case Type::Memo: case Type::Ole: return 0;
  default: return fixedSize(c.type);
  }
}

QByteArray ucs2(const QString &s) { return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2); }

// Jet 4 text: UCS-2, or with compression on FF FE and then one byte per
// character while characters fit in one, a zero byte switching between one
// and two, kept only when shorter. A character whose low byte is zero cannot
// be told from the switch, so a text with one is never compressed.
QByteArray encodeText(const QString &s, bool compress) {
  const QByteArray plain = ucs2(s);
  if (!compress || s.isEmpty())
    return plain;
  for (QChar c : s)
    if ((c.unicode() & 0xff) == 0)
      return plain;
  QByteArray out("\xff\xfe", 2);
  bool narrow = true;
  for (QChar c : s) {
    const bool fits = c.unicode() < 0x100;
    if (fits != narrow) {
      out.append('\0');
      narrow = fits;
    }
    if (narrow) {
      out.append(char(c.unicode()));
    } else {
      out.append(char(c.unicode() & 0xff));
      out.append(char(c.unicode() >> 8));
    }
  }
  return out.size() < plain.size() ? out : plain;
}

// The pages of the file being made.
struct Pages {
  QVector<QByteArray> list;
  quint32 add(QByteArray p) {
    list.append(std::move(p));
    return quint32(list.size() - 1);
  }
  quint32 reserve() { return add(QByteArray(kPage, '\0')); }
  QByteArray &operator[](quint32 i) { return list[int(i)]; }
};

QByteArray dataPage(quint32 owner, bool lval = false) {
  QByteArray p(kPage, '\0');
  p[0] = 0x01;
  p[1] = 0x01;
  if (lval)
    std::memcpy(p.data() + 4, "LVAL", 4);
  else
    put32(p, 4, owner);
  put16(p, 2, kPage - kDataHeader);
  return p;
}
int rowsOn(const QByteArray &p) { return qFromLittleEndian<quint16>(p.constData() + 12); }
int freeOn(const QByteArray &p) {
  const int n = rowsOn(p);
  const int low = n ? (qFromLittleEndian<quint16>(p.constData() + kDataHeader + 2 * (n - 1)) & 0x1fff) : kPage;
  return low - (kDataHeader + 2 * n);
}
// Puts a row on a data page; its number, or -1 when it does not fit.
int addRow(QByteArray &p, const QByteArray &row, quint16 flags = 0) {
  const int n = rowsOn(p);
  if (n >= kMaxRowsPerPage || freeOn(p) < row.size() + 2)
    return -1;
  const int low = n ? (qFromLittleEndian<quint16>(p.constData() + kDataHeader + 2 * (n - 1)) & 0x1fff) : kPage;
  const int start = low - int(row.size());
  std::memcpy(p.data() + start, row.constData(), size_t(row.size()));
  put16(p, kDataHeader + 2 * n, quint32(start) | flags);
  put16(p, 12, quint32(n + 1));
  put16(p, 2, quint32(freeOn(p)));
  return n;
}
// Where row `row` of a page begins.
int rowStart(const QByteArray &p, int row) { return qFromLittleEndian<quint16>(p.constData() + kDataHeader + 2 * row) & 0x1fff; }

// Rows put on pages of one kind (a table's data, a memo column's long
// values), a new page taken when the last is full.
struct RowPlacer {
  Pages *pages;
  quint32 owner;
  bool lval;
  QVector<quint32> used;
  quint32 place(const QByteArray &row, quint16 flags = 0) {
    if (row.size() > kPage - kDataHeader - 2)
      fail(QStringLiteral("a row of %1 bytes does not fit a page").arg(row.size()));
    int n = used.isEmpty() ? -1 : addRow((*pages)[used.last()], row, flags);
    if (n < 0) {
      used.append(pages->add(dataPage(owner, lval)));
      n = addRow((*pages)[used.last()], row, flags);
    }
    return (used.last() << 8) | quint32(n);
  }
};

// A memo's twelve bytes in its row, and its text where it lies.
QByteArray memoField(const QByteArray &data, RowPlacer &lvals) {
  QByteArray f;
  if (data.size() <= kInlineMemo) {
    append32(f, quint32(data.size()) | 0x80000000u);
    append32(f, 0);
    append32(f, 0);
    f.append(data);
  } else if (data.size() <= kLvalRow) {
    append32(f, quint32(data.size()) | 0x40000000u);
    append32(f, lvals.place(data));
    append32(f, 0);
  } else {
    // Chained: each piece begins with where the next one is.
    QVector<quint32> at;
    for (qsizetype from = 0; from < data.size(); from += kLvalRow) {
      QByteArray piece(4, '\0');
      piece.append(data.mid(from, kLvalRow));
      at.append(lvals.place(piece));
    }
    for (int k = 0; k + 1 < at.size(); ++k) {
      QByteArray &p = (*lvals.pages)[at[k] >> 8];
      put32(p, rowStart(p, int(at[k] & 0xff)), at[k + 1]);
    }
    append32(f, quint32(data.size()));
    append32(f, at.first());
    append32(f, 0);
  }
  return f;
}

// A usage map row: the pages in the row's own bitmap when they lie within
// its reach, else on usage-map pages the row points to.
QByteArray usageMap(const QVector<quint32> &owned, Pages &pages) {
  QByteArray m;
  quint32 lo = UINT32_MAX, hi = 0;
  for (quint32 p : owned)
    lo = std::min(lo, p), hi = std::max(hi, p);
  if (owned.isEmpty() || hi - lo < kMapBytes * 8) {
    const quint32 start = owned.isEmpty() ? 0 : lo;
    m.append('\0');
    append32(m, start);
    QByteArray bits(kMapBytes, '\0');
    for (quint32 p : owned)
      bits[(p - start) / 8] = char(bits[(p - start) / 8] | (1 << ((p - start) % 8)));
    m.append(bits);
    return m;
  }
  m.append('\x01');
  QHash<quint32, quint32> mapPage;
  for (quint32 p : owned) {
    const quint32 k = p / kMapPagePages;
    if (k >= (kMapBytes + 4) / 4)
      fail(QStringLiteral("a table reaches beyond what its usage map can name"));
    if (!mapPage.contains(k)) {
      QByteArray mp(kPage, '\0');
      mp[0] = 0x05;
      mp[1] = 0x01;
      mapPage[k] = pages.add(mp);
    }
    QByteArray &mp = pages[mapPage[k]];
    const quint32 bit = p - k * kMapPagePages;
    mp[4 + bit / 8] = char(mp[4 + bit / 8] | (1 << (bit % 8)));
  }
  for (quint32 k = 0; k < (kMapBytes + 4) / 4; ++k)
    append32(m, mapPage.value(k, 0));
  return m;
}

struct Placed {
  const Table *table = nullptr;
  bool system = false;
  quint32 tdefPage = 0, mapPage = 0;
  QVector<quint32> dataPages;
  QVector<RowPlacer> lvals; // one per memo column, in column order
  qint64 liveRows = 0;
};

// A row as Jet 4 lays it out: the column count, the fixed columns at their
// offsets, the variable ones one after another, the end of their data, their
// offsets backwards, their count, and the null mask (a yes/no column's value).
QByteArray packRow(const Table &t, const Row &row, QVector<RowPlacer> &lvals) {
  if (row.size() != t.columns.size())
    fail(QStringLiteral("a row of %1 has %2 values for %3 columns").arg(t.name).arg(row.size()).arg(t.columns.size()));
  const int n = int(t.columns.size());
  int fixedBytes = 0, vars = 0;
  for (const Column &c : t.columns) {
    if (isFixed(c.type))
      fixedBytes += fixedSize(c.type);
    else
      ++vars;
  }
  QByteArray fixed(fixedBytes, '\0'), var, mask((n + 7) / 8, '\0');
  QVector<int> varStart;
  int fixedAt = 0, memo = 0;
  for (int i = 0; i < n; ++i) {
    const Column &c = t.columns[i];
    const Value &v = row[i];
    const bool null = v.kind == Value::Kind::Null;
    auto wrong = [&] {
      fail(QStringLiteral("%1.%2: a value of the wrong kind").arg(t.name, c.name));
    };
    bool set = !null;
    if (c.type == Type::Bool) {
      if (null)
        fail(QStringLiteral("%1.%2: a yes/no column holds no NULL").arg(t.name, c.name));
      if (v.kind != Value::Kind::Bool)
        wrong();
      set = v.i != 0;
    } else if (isFixed(c.type)) {
      QByteArray b;
      if (!null) {
        switch (c.type) {
        case Type::Byte:
          if (v.kind != Value::Kind::Integer || v.i < 0 || v.i > 255) wrong();
          b.append(char(v.i));
          break;
        case Type::Int:
          if (v.kind != Value::Kind::Integer || v.i < -32768 || v.i > 32767) wrong();
          append16(b, quint32(v.i));
          break;
        case Type::Long:
          if (v.kind != Value::Kind::Integer || v.i < INT32_MIN || v.i > INT32_MAX) wrong();
          append32(b, quint32(v.i));
          break;
        case Type::Money:
          if (v.kind != Value::Kind::Money) wrong();
          append64(b, quint64(v.i));
          break;
        case Type::DateTime:
          if (v.kind != Value::Kind::DateTime) wrong();
          appendDouble(b, v.d);
          break;
        case Type::Double:
          if (v.kind != Value::Kind::Real) wrong();
          appendDouble(b, v.d);
          break;
        case Type::Single: {
          if (v.kind != Value::Kind::Real) wrong();
          const float f = float(v.d);
          quint32 bits;
          std::memcpy(&bits, &f, 4);
          append32(b, bits);
          break;
        }
        default:
          wrong();
        }
        std::memcpy(fixed.data() + fixedAt, b.constData(), size_t(b.size()));
      }
      fixedAt += fixedSize(c.type);
    } else {
      varStart.append(int(var.size()));
      if (!null) {
        if (c.type == Type::Text) {
          if (v.kind != Value::Kind::Text) wrong();
          if (v.s.size() > c.length)
            fail(QStringLiteral("%1.%2: %3 characters for a column of %4").arg(t.name, c.name).arg(v.s.size()).arg(c.length));
          var.append(encodeText(v.s, c.compressed));
        } else if (c.type == Type::Memo) {
          if (v.kind != Value::Kind::Text) wrong();
          var.append(memoField(encodeText(v.s, c.compressed && v.s.size() <= 1024), lvals[memo]));
        } else {
          fail(QStringLiteral("%1.%2: only NULL is written into binary columns").arg(t.name, c.name));
        }
      }
    }
    if (c.type == Type::Memo)
      ++memo;
    if (set)
      mask[i / 8] = char(mask[i / 8] | (1 << (i % 8)));
  }
  QByteArray r;
  append16(r, quint32(n));
  r.append(fixed);
  if (vars > 0) {
    const int base = 2 + fixedBytes;
    r.append(var);
    append16(r, quint32(base + var.size())); // the end of the variable data
    for (int k = vars - 1; k >= 0; --k)
      append16(r, quint32(base + varStart[k]));
    append16(r, quint32(vars));
  }
  r.append(mask);
  return r;
}

// A table definition page.
QByteArray tableDefinition(const Table &t, bool system, qint64 rows, quint32 used, quint32 free,
                           const QVector<QPair<quint32, quint32>> &memoMaps, quint16 sortOrder) {
  QByteArray p(kPage, '\0');
  p[0] = 0x02;
  p[1] = 0x01;
  const int n = int(t.columns.size());
  int vars = 0;
  for (const Column &c : t.columns)
    vars += isFixed(c.type) ? 0 : 1;
  put32(p, 12, kTdefWord);
  put32(p, 16, quint32(rows));
  p[24] = 0x01;
  p[40] = char(system ? 0x53 : 0x4e);
  put16(p, 41, quint32(n));
  put16(p, 43, quint32(vars));
  put16(p, 45, quint32(n));
  put32(p, 47, 0); // no indexes
  put32(p, 51, 0);
  put32(p, 55, used);
  put32(p, 59, free);
  int at = 63;
  int fixedAt = 0, varAt = 0;
  for (int i = 0; i < n; ++i) {
    const Column &c = t.columns[i];
    QByteArray e(25, '\0');
    e[0] = char(c.type);
    put32(e, 1, kTdefWord);
    put16(e, 5, quint32(i));
    put16(e, 7, isFixed(c.type) ? 0 : quint32(varAt));
    put16(e, 9, system ? 0 : quint32(i));
    put16(e, 11, sortOrder);
    e[15] = char((isFixed(c.type) ? 0x01 : 0) | 0x02 | (system ? 0x10 : 0));
    e[16] = char((c.type == Type::Text || c.type == Type::Memo) && c.compressed ? 0x01 : 0);
    put16(e, 21, c.type == Type::Bool || !isFixed(c.type) ? 0 : quint32(fixedAt));
    put16(e, 23, quint32(declaredLength(c)));
    if (isFixed(c.type))
      fixedAt += fixedSize(c.type);
    else
      ++varAt;
    std::memcpy(p.data() + at, e.constData(), 25);
    at += 25;
  }
  QByteArray tail;
  for (const Column &c : t.columns) {
    const QByteArray name = ucs2(c.name);
    append16(tail, quint32(name.size()));
    tail.append(name);
  }
  // The long-value pages of each memo column have usage maps of their own.
  int memo = 0;
  for (int i = 0; i < n; ++i) {
    if (t.columns[i].type != Type::Memo)
      continue;
    append16(tail, quint32(i));
    append32(tail, memoMaps[memo].first);
    append32(tail, memoMaps[memo].second);
    ++memo;
  }
  append16(tail, 0xffff);
  if (at + tail.size() > kPage)
    fail(QStringLiteral("the definition of %1 does not fit a page").arg(t.name));
  std::memcpy(p.data() + at, tail.constData(), size_t(tail.size()));
  const int length = at + int(tail.size());
  put32(p, 8, quint32(length));
  put16(p, 2, quint32(kPage - length - 8));
  return p;
}

// The catalog and the empty system tables Access keeps beside it.
Table catalogTable() {
  return {QStringLiteral("MSysObjects"),
          {{QStringLiteral("Id"), Type::Long},
           {QStringLiteral("ParentId"), Type::Long},
           {QStringLiteral("Name"), Type::Text, 255},
           {QStringLiteral("Type"), Type::Int},
           {QStringLiteral("DateCreate"), Type::DateTime},
           {QStringLiteral("DateUpdate"), Type::DateTime},
           {QStringLiteral("Owner"), Type::Binary},
           {QStringLiteral("Flags"), Type::Long},
           {QStringLiteral("Database"), Type::Memo},
           {QStringLiteral("Connect"), Type::Memo},
           {QStringLiteral("ForeignName"), Type::Text, 255},
           {QStringLiteral("RmtInfoShort"), Type::Binary},
           {QStringLiteral("RmtInfoLong"), Type::Ole},
           {QStringLiteral("Lv"), Type::Ole},
           {QStringLiteral("LvProp"), Type::Ole},
           {QStringLiteral("LvModule"), Type::Ole},
           {QStringLiteral("LvExtra"), Type::Ole}},
          {}};
}
QVector<Table> systemTables() {
  return {
      {QStringLiteral("MSysACEs"),
       {{QStringLiteral("ObjectId"), Type::Long},
        {QStringLiteral("SID"), Type::Binary},
        {QStringLiteral("ACM"), Type::Long},
        {QStringLiteral("FInheritable"), Type::Bool}},
       {}},
      {QStringLiteral("MSysQueries"),
       {{QStringLiteral("ObjectId"), Type::Long},
        {QStringLiteral("Attribute"), Type::Byte},
        {QStringLiteral("Order"), Type::Binary},
        {QStringLiteral("Name1"), Type::Text, 255},
        {QStringLiteral("Name2"), Type::Text, 255},
        {QStringLiteral("Expression"), Type::Memo},
        {QStringLiteral("Flag"), Type::Int},
        {QStringLiteral("LvExtra"), Type::Ole}},
       {}},
      {QStringLiteral("MSysRelationships"),
       {{QStringLiteral("szRelationship"), Type::Text, 255},
        {QStringLiteral("grbit"), Type::Long},
        {QStringLiteral("ccolumn"), Type::Long},
        {QStringLiteral("icolumn"), Type::Long},
        {QStringLiteral("szObject"), Type::Text, 255},
        {QStringLiteral("szColumn"), Type::Text, 255},
        {QStringLiteral("szReferencedObject"), Type::Text, 255},
        {QStringLiteral("szReferencedColumn"), Type::Text, 255}},
       {}},
  };
}

// Lays a table's rows on pages; its definition and maps come once the
// pages are known.
void placeRows(Placed &pl, Pages &pages, int deletedEvery) {
  int memos = 0;
  for (const Column &c : pl.table->columns)
    memos += c.type == Type::Memo ? 1 : 0;
  for (int k = 0; k < memos; ++k)
    pl.lvals.append(RowPlacer{&pages, 0, true, {}});
  RowPlacer data{&pages, pl.tdefPage, false, {}};
  for (qsizetype r = 0; r < pl.table->rows.size(); ++r) {
    data.place(packRow(*pl.table, pl.table->rows[r], pl.lvals));
    ++pl.liveRows;
    if (deletedEvery > 0 && (r + 1) % deletedEvery == 0) {
      // What a deleted row leaves: its bytes, its offset marked. (Its long
      // values stay behind too, as Access leaves them until a compact.)
      data.place(packRow(*pl.table, pl.table->rows[r], pl.lvals), kDeleted);
    }
  }
  pl.dataPages = data.used;
}

void finishTable(Placed &pl, Pages &pages, quint16 sortOrder) {
  // The usage maps: the table's own (used, free), then each memo column's.
  auto mapRow = [&](const QVector<quint32> &owned) {
    const QByteArray m = usageMap(owned, pages);
    const int row = addRow(pages[pl.mapPage], m);
    if (row < 0)
      fail(QStringLiteral("the usage maps of %1 do not fit their page").arg(pl.table->name));
    return (pl.mapPage << 8) | quint32(row);
  };
  const quint32 used = mapRow(pl.dataPages);
  const quint32 free = mapRow({});
  QVector<QPair<quint32, quint32>> memoMaps;
  for (const RowPlacer &lv : pl.lvals) {
    const quint32 u = mapRow(lv.used);
    memoMaps.append({u, mapRow({})});
  }
  pages[pl.tdefPage] = tableDefinition(*pl.table, pl.system, pl.liveRows, used, free, memoMaps, sortOrder);
}

QByteArray headerPage(const Options &o) {
  QByteArray p(kPage, '\0');
  std::memcpy(p.data(), "\x00\x01\x00\x00Standard Jet DB\0", 20);
  put32(p, 0x14, 1);
  // The hidden part, in the clear: words Access writes there, the code page,
  // no database key (the pages are not encoded), the password, the sort
  // order and the creation date.
  QByteArray h(128, '\0');
  static const uchar lead[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                               0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
  std::memcpy(h.data(), lead, sizeof lead);
  put16(h, 0x3c - 0x18, o.codePage);
  put32(h, 0x3e - 0x18, 0);
  const double created = jetDate(o.created.date(), o.created.time());
  // Jet 4 keeps the password as UCS-2 in 40 bytes, masked with the whole
  // days of the creation date (four bytes, repeated).
  if (o.password.size() > 20)
    fail(QStringLiteral("a database password has at most 20 characters"));
  QByteArray pw = ucs2(o.password);
  pw.resize(40, '\0');
  uchar mask[4];
  qToLittleEndian(qint32(created), mask);
  for (int i = 0; i < 40; ++i)
    h[0x42 - 0x18 + i] = char(uchar(pw[i]) ^ mask[i % 4]);
  put32(h, 0x6a - 0x18, 0x11a6);
  put32(h, 0x6e - 0x18, o.sortOrder);
  std::memcpy(h.data() + (0x72 - 0x18), &created, 8);
  const QByteArray hidden = JetFormat::rc4(JetFormat::headerKey(), h);
  std::memcpy(p.data() + 0x18, hidden.constData(), 128);
  put32(p, 0x98, 0x0654);
  std::memcpy(p.data() + 0x9c, "4.0", 4);
  return p;
}
} // namespace

double jetDate(const QDate &d, const QTime &t) {
  const qint64 days = d.toJulianDay() - QDate(1899, 12, 30).toJulianDay();
  const double fraction = t.msecsSinceStartOfDay() / 86400000.0;
  // Before 1899-12-30 the whole days count back and the time still forward.
  return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

Value Value::date(const QDate &d, const QTime &t) { return jetDate(JetWriter::jetDate(d, t)); }

void write(const QString &path, const QVector<Table> &tables, const Options &options) {
  Pages pages;
  pages.reserve(); // 0: the header
  pages.reserve(); // 1: the file's own usage map
  Placed catalog;
  Table rows = catalogTable();
  catalog.table = &rows;
  catalog.system = true;
  catalog.tdefPage = pages.reserve(); // 2, where every reader looks for the catalog
  catalog.mapPage = pages.add(dataPage(0));

  const QVector<Table> system = systemTables();
  QVector<Placed> placed;
  auto place = [&](const Table &t, bool isSystem) {
    Placed pl;
    pl.table = &t;
    pl.system = isSystem;
    pl.tdefPage = pages.reserve();
    pl.mapPage = pages.add(dataPage(0));
    placeRows(pl, pages, isSystem ? 0 : options.deletedEvery);
    placed.append(std::move(pl));
  };
  for (const Table &t : system)
    place(t, true);
  for (const Table &t : tables)
    place(t, false);

  // The catalog: the containers, the database's own row, the system tables
  // and the tables, each table by the page of its definition.
  const double when = jetDate(options.created.date(), options.created.time());
  auto entry = [&](qint64 id, qint64 parent, const QString &name, qint64 type, qint64 flags) {
    Row r(rows.columns.size());
    r[0] = Value::integer(id);
    r[1] = Value::integer(parent);
    r[2] = Value::text(name);
    r[3] = Value::integer(type);
    r[4] = Value::jetDate(when);
    r[5] = Value::jetDate(when);
    r[7] = Value::integer(flags);
    rows.rows.append(r);
  };
  constexpr qint64 kTables = 0x0F000001, kDatabases = 0x0F000002, kRelationships = 0x0F000003, kRoot = 0x0F000000;
  const qint64 systemFlag = qint64(qint32(0x80000000u));
  entry(kTables, kRoot, QStringLiteral("Tables"), 3, systemFlag);
  entry(kDatabases, kRoot, QStringLiteral("Databases"), 3, systemFlag);
  entry(kRelationships, kRoot, QStringLiteral("Relationships"), 3, systemFlag);
  entry(0x10000000, kDatabases, QStringLiteral("MSysDb"), 2, systemFlag);
  entry(catalog.tdefPage, kTables, rows.name, 1, systemFlag);
  for (const Placed &pl : placed)
    entry(pl.tdefPage, kTables, pl.table->name, 1, pl.system ? systemFlag : 0);
  placeRows(catalog, pages, 0);
  for (Placed &pl : placed)
    finishTable(pl, pages, quint16(options.sortOrder));
  finishTable(catalog, pages, quint16(options.sortOrder));

  // Page 1: the file's own map of pages, two rows as Access leaves them.
  QByteArray global = dataPage(1);
  addRow(global, QByteArray(69, '\0'));
  addRow(global, QByteArray(69, '\0'));
  pages[1] = global;
  pages[0] = headerPage(options);

  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    fail(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
  for (const QByteArray &p : pages.list)
    if (f.write(p) != p.size())
      fail(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
}

namespace {
// One field of mdb-export's CSV: its text, and whether it stood in quotes
// (a NULL is written bare as the marker asked for, a text always quoted).
struct CsvField {
  QString text;
  bool quoted = false;
};

// Splits mdb-export's output into rows of fields: commas between fields,
// quotes around text, a quote inside doubled, line breaks inside quotes kept.
QVector<QVector<CsvField>> parseCsv(const QString &s) {
  QVector<QVector<CsvField>> rows;
  QVector<CsvField> row;
  CsvField field;
  bool inQuotes = false, any = false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (inQuotes) {
      if (c == u'"') {
        if (i + 1 < s.size() && s[i + 1] == u'"') {
          field.text += u'"';
          ++i;
        } else {
          inQuotes = false;
        }
      } else {
        field.text += c;
      }
      continue;
    }
    if (c == u'"') {
      inQuotes = true;
      field.quoted = true;
      any = true;
    } else if (c == u',') {
      row.append(field);
      field = {};
      any = true;
    } else if (c == u'\n') {
      row.append(field);
      rows.append(row);
      row.clear();
      field = {};
      any = false;
    } else {
      field.text += c;
      any = true;
    }
  }
  if (any) {
    row.append(field);
    rows.append(row);
  }
  return rows;
}

const char *kNull = "<NULL>";

QString schemaType(const Column &c) {
  switch (c.type) {
  case Type::Bool: return QStringLiteral("Boolean NOT NULL"); // a yes/no has no NULL
  case Type::Byte: return QStringLiteral("Byte");
  case Type::Int: return QStringLiteral("Integer");
  case Type::Long: return QStringLiteral("Long Integer");
  case Type::Money: return QStringLiteral("Currency");
  case Type::Single: return QStringLiteral("Single");
  case Type::Double: return QStringLiteral("Double");
  case Type::DateTime: return QStringLiteral("DateTime");
  case Type::Text: return QStringLiteral("Text (%1)").arg(c.length);
  case Type::Memo: return QStringLiteral("Memo/Hyperlink (255)");
  default: return QStringLiteral("?");
  }
}

// What mdb-export prints for a value (dates as asked on its command line).
QString exported(const Column &c, const Value &v) {
  switch (v.kind) {
  case Value::Kind::Null: return QString::fromLatin1(kNull);
  case Value::Kind::Text: return v.s;
  case Value::Kind::Integer: return QString::number(v.i);
  case Value::Kind::Bool: return v.i ? QStringLiteral("1") : QStringLiteral("0");
  case Value::Kind::Money: {
    const quint64 a = v.i < 0 ? quint64(0) - quint64(v.i) : quint64(v.i);
    return (v.i < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 10000) + u'.' +
           QStringLiteral("%1").arg(a % 10000, 4, 10, QLatin1Char('0'));
  }
  case Value::Kind::DateTime: {
    const double whole = std::trunc(v.d);
    const qint64 ms = std::llround(std::fabs(v.d - whole) * 86400000.0);
    const QDate day = QDate(1899, 12, 30).addDays(qint64(whole));
    return QDateTime(day, QTime(0, 0).addMSecs(int(ms))).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }
  case Value::Kind::Real: return QString::number(c.type == Type::Single ? double(float(v.d)) : v.d, 'g', 17);
  }
  return {};
}

QString run(const QString &program, const QStringList &args, QString &out) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("MDBOPTS"));
  env.remove(QStringLiteral("MDBICONV"));
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return QStringLiteral("%1 %2 failed: %3").arg(program, args.join(u' '), QString::fromUtf8(p.readAllStandardError()));
  out = QString::fromUtf8(p.readAllStandardOutput());
  return {};
}
} // namespace

Definition definitionOf(const QByteArray &file, const Table &table) {
  QStringList columns;
  for (const Column &c : table.columns)
    columns << c.name;
  for (qsizetype page = 0; page + kPage <= file.size(); page += kPage) {
    const char *p = file.constData() + page;
    if (p[0] != 0x02 || qFromLittleEndian<quint16>(p + 45) != columns.size())
      continue;
    Definition d;
    d.page = page;
    qsizetype at = page + 63;
    for (int i = 0; i < columns.size(); ++i, at += 25)
      d.columns << at;
    bool match = true;
    for (const QString &name : columns) {
      const int n = qFromLittleEndian<quint16>(file.constData() + at);
      d.names << at;
      match = match && n == name.size() * 2 && at + 2 + n <= page + kPage &&
              std::memcmp(file.constData() + at + 2, name.utf16(), size_t(n)) == 0;
      if (!match)
        break;
      at += 2 + n;
    }
    d.tail = at;
    if (match)
      return d;
  }
  return {};
}

QString checkWithMdbTools(const QString &path, const QVector<Table> &tables) {
  QString schema;
  if (QString e = run(QStringLiteral("mdb-schema"), {path}, schema); !e.isEmpty())
    return e;
  // The tables and their columns as mdb-schema sees them.
  QHash<QString, QVector<QPair<QString, QString>>> seen;
  QStringList order;
  QString current;
  static const QRegularExpression create(QStringLiteral("^CREATE TABLE \\[(.*)\\]$"));
  static const QRegularExpression column(QStringLiteral("^\\s*\\[(.*)\\]\\s+(.*?),?$"));
  for (const QString &untrimmed : schema.split(u'\n')) {
    const QString line = untrimmed.trimmed();
    if (const auto m = create.match(line); m.hasMatch()) {
      current = m.captured(1);
      order << current;
    } else if (line.startsWith(u')')) {
      current.clear();
    } else if (!current.isEmpty()) {
      if (const auto m = column.match(line); m.hasMatch())
        seen[current].append({m.captured(1), m.captured(2).trimmed()});
    }
  }
  QStringList expectedOrder;
  for (const Table &t : tables)
    expectedOrder << t.name;
  if (order != expectedOrder)
    return QStringLiteral("mdb-schema lists the tables %1, written were %2").arg(order.join(u','), expectedOrder.join(u','));
  for (const Table &t : tables) {
    QVector<QPair<QString, QString>> want;
    for (const Column &c : t.columns)
      want.append({c.name, schemaType(c)});
    if (seen[t.name] != want) {
      QStringList got;
      for (const auto &p : seen[t.name])
        got << p.first + u' ' + p.second;
      return QStringLiteral("mdb-schema gives %1 the columns %2").arg(t.name, got.join(u", "));
    }
    QString csv;
    if (QString e = run(QStringLiteral("mdb-export"),
                        {QStringLiteral("-0"), QString::fromLatin1(kNull), QStringLiteral("-T"), QStringLiteral("%Y-%m-%d %H:%M:%S"),
                         QStringLiteral("-D"), QStringLiteral("%Y-%m-%d %H:%M:%S"), path, t.name},
                        csv);
        !e.isEmpty())
      return e;
    const QVector<QVector<CsvField>> rows = parseCsv(csv);
    if (rows.size() != t.rows.size() + 1)
      return QStringLiteral("mdb-export gives %1 rows of %2, %3 were written").arg(rows.size() - 1).arg(t.name).arg(t.rows.size());
    for (qsizetype r = 0; r < t.rows.size(); ++r) {
      const QVector<CsvField> &got = rows[r + 1];
      if (got.size() != t.columns.size())
        return QStringLiteral("%1 row %2: mdb-export gives %3 fields").arg(t.name).arg(r + 1).arg(got.size());
      for (qsizetype k = 0; k < t.columns.size(); ++k) {
        const Value &v = t.rows[r][k];
        const bool null = v.kind == Value::Kind::Null;
        const QString want = exported(t.columns[k], v);
        bool same = (null ? !got[k].quoted : true) && got[k].text == want;
        // mdb-export prints a text of no characters as it prints NULL: the
        // two differ only in the null mask, which it does not show.
        if (v.kind == Value::Kind::Text && v.s.isEmpty())
          same = !got[k].quoted && got[k].text == QString::fromLatin1(kNull);
        if (v.kind == Value::Kind::Real) // printed to fewer places than a double has
          same = std::fabs(got[k].text.toDouble() - v.d) <= 1e-6 * std::max(1.0, std::fabs(v.d));
        if (!same)
          return QStringLiteral("%1 row %2 column %3: mdb-export gives %4%5%4, written was %6")
              .arg(t.name).arg(r + 1).arg(t.columns[k].name, got[k].quoted ? QStringLiteral("\"") : QString(),
                                          got[k].text.left(200), want.left(200));
      }
    }
  }
  return {};
}

void writeChecked(const QString &path, const QVector<Table> &tables, const Options &options) {
  write(path, tables, options);
  const QString difference = checkWithMdbTools(path, tables);
  if (!difference.isEmpty())
    fail(QStringLiteral("%1 does not read back as written: %2").arg(path, difference));
}

} // namespace JetWriter
