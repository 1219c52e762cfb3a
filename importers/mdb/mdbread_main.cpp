// tessaly-mdbread FILE [--all | TABLE...]: reads an Access database file for
// the desk and sends what it found as a ChildStream on standard output.
//
// It runs in a process of its own under the desk's limits (memory, time, no
// files written): libmdb was not written for hostile input, and a damaged or
// crafted file may make it crash or loop. Then only this process is lost and
// the desk says so; nothing this program does can write to the school's data.
//
// What it sends, in this order:
//  - Source: the engine ("jet4", "jet3", "ace12", ...), and Fact frames on
//    the header (size, version, creation date, database password, ...); a
//    file that is no Access database at all gets an Error frame instead,
//    with a code saying what it is ("empty", "text", "sqlite", ...);
//  - for every table of the user's (system tables left out): Table (name,
//    flags, the rows its definition counts) and Columns (name and type name
//    for each column);
//  - for each table asked for: Table again with the Rows flag, its rows as
//    typed cells (text, Int, Money in 1/10000 as the file keeps it, DateTime,
//    Bool, Real; a date that is no date comes as the Real Jet keeps), and
//    Progress frames now and then;
//  - End. Anything that cannot be read right (a row, a memo, a table whose
//    rows do not add up to its count) ends the stream with an Error frame
//    coded "damaged": the desk takes nothing from a file it cannot read whole.
#include "importers/common/childstream.h"
#include "importers/mdb/jetformat.h"

#include <mdbtools.h>

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace ChildStream;

namespace {

Writer *out = nullptr;

[[noreturn]] void refuse(const char *code, const QString &sentence, const QString &detail = {}) {
  out->error(QString::fromLatin1(code), sentence, detail);
  out->flush();
  std::_Exit(0);
}

[[noreturn]] void damaged(const QString &detail) {
  refuse("damaged", QStringLiteral("文件已损坏，有些内容读不出来。"), detail);
}

// A table whose definition cannot be what Access wrote: nothing of the file
// is taken, and the desk names the table.
[[noreturn]] void damagedTable(const QString &table, const QString &detail) {
  refuse("damaged-table", QStringLiteral("表“%1”的定义已损坏，不是 Access 写出的样子").arg(table), table + QStringLiteral(": ") + detail);
}

void fact(const char *name, const Cell &value) {
  out->frame(Frame::Fact, Cells{Cell::ofText(QString::fromLatin1(name)), value});
}

// What a file that is no Access database is, from its first bytes.
void refuseOther(const QByteArray &head, qint64 size) {
  if (size == 0)
    refuse("empty", QStringLiteral("文件是空的（0 字节）。"));
  if (head.startsWith(QByteArray("SQLite format 3\0", 16))) {
    const quint32 app = head.size() >= 72 ? qFromBigEndian<quint32>(head.constData() + 68) : 0;
    if (app == 0x54455353) // this program's own mark ("TESS")
      refuse("sqlite-tessaly", QStringLiteral("这是本程序现在使用的数据库文件。"));
    refuse("sqlite", QStringLiteral("这是 SQLite 数据库文件。"));
  }
  if (head.startsWith("PK\x03\x04"))
    refuse("zip", QStringLiteral("这是压缩文件（ZIP，例如 Excel 的 .xlsx）。"));
  if (head.count('\0') == head.size())
    refuse(head.size() >= 4096 ? "zeroed-header" : "zeros", QStringLiteral("文件开头全是零。"));
  // Text: no zero byte, and nearly every byte printable or a line break.
  if (!head.contains('\0')) {
    qsizetype odd = 0;
    for (char ch : head) {
      const uchar c = uchar(ch);
      if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != 0x1a)
        ++odd;
    }
    if (odd * 100 <= head.size())
      refuse("text", QStringLiteral("这是文本文件。"));
  }
  refuse("not-access", QStringLiteral("这不是 Access 数据库文件。"));
}

QString typeName(const MdbColumn *c, bool jet4) {
  switch (c->col_type) {
  case MDB_BOOL: return QStringLiteral("Yes/No");
  case MDB_BYTE: return QStringLiteral("Byte");
  case MDB_INT: return QStringLiteral("Integer");
  case MDB_LONGINT: return QStringLiteral("Long Integer");
  case MDB_MONEY: return QStringLiteral("Currency");
  case MDB_FLOAT: return QStringLiteral("Single");
  case MDB_DOUBLE: return QStringLiteral("Double");
  case MDB_DATETIME: return QStringLiteral("Date/Time");
  case MDB_BINARY: return QStringLiteral("Binary(%1)").arg(c->col_size);
  case MDB_TEXT: return QStringLiteral("Text(%1)").arg(jet4 ? c->col_size / 2 : c->col_size);
  case MDB_OLE: return QStringLiteral("OLE");
  case MDB_MEMO: return QStringLiteral("Memo");
  case MDB_REPID: return QStringLiteral("Replication ID");
  case MDB_NUMERIC: return QStringLiteral("Decimal(%1,%2)").arg(c->col_prec).arg(c->col_scale);
  case MDB_COMPLEX: return QStringLiteral("Complex");
  default: return QStringLiteral("Type(0x%1)").arg(c->col_type, 2, 16, QLatin1Char('0'));
  }
}

QString hex(const uchar *p, int n) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(p), n).toHex());
}

// A long value's bytes: in the row, in one row of a long-value page, or
// chained over several; every pointer and length checked. False when the
// length the row states and the pieces it points to disagree (a length or
// a pointer of that row damaged, or aimed at another row's piece): the row
// cannot be taken as it stands, the rest of the file can.
bool readMemo(MdbHandle *mdb, const uchar *p, int size, const QString &where, QByteArray &value) {
  if (size < 12)
    damaged(where + QStringLiteral(": memo field of %1 bytes").arg(size));
  const quint32 word = qFromLittleEndian<quint32>(p);
  const quint32 length = word & 0x3fffffff;
  if (length > (64u << 20))
    damaged(where + QStringLiteral(": memo of %1 bytes").arg(length));
  if (word & 0x80000000u) {
    if (quint32(size - 12) != length)
      return false;
    value = QByteArray(reinterpret_cast<const char *>(p + 12), qsizetype(length));
    return true;
  }
  auto row = [&](quint32 pointer, const uchar *&data, size_t &n) {
    void *buf = nullptr;
    int off = 0;
    if (pointer == 0 || mdb_find_pg_row(mdb, int(pointer), &buf, &off, &n) != 0 || !buf)
      damaged(where + QStringLiteral(": memo row %1 cannot be found").arg(pointer, 0, 16));
    const auto *page = static_cast<const uchar *>(buf);
    if (page[0] != 0x01 || std::memcmp(page + 4, "LVAL", 4) != 0)
      damaged(where + QStringLiteral(": memo page %1 is not a long-value page").arg(pointer >> 8));
    if (off < 0 || n == 0 || size_t(off) + n > size_t(mdb->fmt->pg_size))
      damaged(where + QStringLiteral(": memo row %1 lies outside its page").arg(pointer, 0, 16));
    data = page + off;
  };
  value.clear();
  const uchar *data = nullptr;
  size_t n = 0;
  if (word & 0x40000000u) {
    row(qFromLittleEndian<quint32>(p + 4), data, n);
    if (n != length)
      return false;
    value = QByteArray(reinterpret_cast<const char *>(data), qsizetype(length));
    return true;
  }
  quint32 next = qFromLittleEndian<quint32>(p + 4);
  QSet<quint32> visited; // a chain that comes back to itself would never end
  while (quint32(value.size()) < length) {
    if (next == 0 && !visited.isEmpty())
      return false; // the chain ends before the length does
    if (visited.contains(next))
      damaged(where + QStringLiteral(": the pieces of a memo go round in a circle"));
    visited.insert(next);
    row(next, data, n);
    if (n <= 4)
      damaged(where + QStringLiteral(": an empty piece of a memo"));
    next = qFromLittleEndian<quint32>(data);
    value.append(reinterpret_cast<const char *>(data + 4), qsizetype(n - 4));
  }
  return quint32(value.size()) == length;
}

QString text(MdbHandle *mdb, bool jet4, const uchar *p, int n, const QString &where) {
  if (jet4) {
    QString s;
    if (!JetFormat::decodeText(p, n, s))
      damaged(where + QStringLiteral(": text of %1 bytes is not UCS-2").arg(n));
    return s;
  }
  // Jet 3 keeps text in the code page of the computer that wrote it.
  QByteArray buf(n * 4 + 16, '\0');
  const int len = mdb_unicode2ascii(mdb, reinterpret_cast<const char *>(p), size_t(n), buf.data(), size_t(buf.size()));
  return QString::fromUtf8(buf.constData(), qMax(0, len));
}

struct Listed {
  MdbTableDef *table;
  QString name;
  bool wanted;
};

// The map of a table's pages, looked at before libmdb follows it: libmdb
// takes its length and its page numbers on trust.
void checkUsageMap(const QString &table, const uchar *map, qint64 size, qint64 pages, int pageSize) {
  if (!map || size < 5 || size > pageSize)
    damaged(table + QStringLiteral(": the map of its pages cannot be read"));
  if (map[0] == 1) { // pointers to pages of bits
    for (qint64 at = 1; at + 4 <= size; at += 4) {
      const quint32 page = qFromLittleEndian<quint32>(map + at);
      if (page != 0 && qint64(page) >= pages)
        damaged(table + QStringLiteral(": the map of its pages points beyond the file (page %1)").arg(page));
    }
  }
}
void checkUsageMap(const Listed &l, qint64 pages) {
  checkUsageMap(l.name, static_cast<const uchar *>(l.table->usage_map), qint64(l.table->map_sz), pages,
                int(l.table->entry->mdb->fmt->pg_size));
}

// The definition of the table at `page` read as the file keeps it, over as
// many pages as it goes on; false with `why` when it cannot be Access's.
bool readDefinition(MdbHandle *mdb, quint32 page, qint64 pages, JetFormat::TableDefinition &def, QString &why) {
  const int pageSize = int(mdb->fmt->pg_size);
  QByteArray bytes;
  qsizetype lastPage = 0;
  QSet<quint32> seen;
  while (page != 0) {
    // 255 columns and 32 indexes with the longest names fit in a few pages.
    if (qint64(page) >= pages || seen.contains(page) || seen.size() >= 32) {
      why = QStringLiteral("the definition goes on at page %1").arg(page);
      return false;
    }
    seen.insert(page);
    if (mdb_read_pg(mdb, page) != pageSize || mdb->pg_buf[0] != MDB_PAGE_TABLE) {
      why = QStringLiteral("page %1 of the definition is no definition page").arg(page);
      return false;
    }
    const auto *buf = static_cast<const char *>(static_cast<const void *>(mdb->pg_buf));
    if (bytes.isEmpty()) {
      bytes.append(buf, pageSize);
    } else {
      lastPage = bytes.size();
      bytes.append(buf + 8, pageSize - 8);
    }
    page = qFromLittleEndian<quint32>(buf + 4);
  }
  return JetFormat::readTableDefinition(bytes, lastPage, def, why);
}

// The catalog's own definition and map, before libmdb reads the catalog
// through them.
void checkCatalog(MdbHandle *mdb, qint64 pages, bool jet4) {
  if (jet4) {
    JetFormat::TableDefinition def;
    QString why;
    if (!readDefinition(mdb, 2, pages, def, why))
      damaged(QStringLiteral("the catalog's definition: ") + why);
  }
  if (mdb_read_pg(mdb, 2) != mdb->fmt->pg_size || mdb->pg_buf[0] != MDB_PAGE_TABLE)
    damaged(QStringLiteral("the catalog's definition cannot be read"));
  const long pointer = mdb_get_int32(mdb->pg_buf, mdb->fmt->tab_usage_map_offset);
  void *buf = nullptr;
  int off = 0;
  size_t len = 0;
  if (mdb_find_pg_row(mdb, int(pointer), &buf, &off, &len) != 0 || !buf)
    damaged(QStringLiteral("the map of the catalog's pages cannot be found"));
  checkUsageMap(QStringLiteral("MSysObjects"), static_cast<const uchar *>(buf) + off, qint64(len), pages,
                int(mdb->fmt->pg_size));
}

void streamRows(const Listed &l, bool jet4, qint64 pages, qint64 &done, qint64 total) {
  MdbTableDef *t = l.table;
  MdbHandle *mdb = t->entry->mdb;
  if (!t->columns || t->columns->len != t->num_cols)
    damaged(l.name + QStringLiteral(": the column list does not match the definition"));
  checkUsageMap(l, pages);
  out->frame(Frame::Table, Cells{Cell::ofText(l.name), Cell::ofInt(TableFlag::Rows), Cell::ofInt(t->num_rows)});
  std::vector<MdbField> fields(t->num_cols ? t->num_cols : 1);
  std::vector<MdbColumn *> columns(t->num_cols);
  for (unsigned i = 0; i < t->num_cols; ++i)
    columns[i] = static_cast<MdbColumn *>(g_ptr_array_index(t->columns, i));
  const int pageSize = int(mdb->fmt->pg_size);
  Cells cells(int(t->num_cols));
  qint64 read = 0;
  mdb_rewind_table(t);
  while (mdb_read_next_dpg(t)) {
    const int rows = mdb_get_int16(mdb->pg_buf, mdb->fmt->row_count_offset);
    if (rows < 0 || rows > 1000)
      damaged(l.name + QStringLiteral(": page %1 claims %2 rows").arg(t->cur_phys_pg).arg(rows));
    for (int r = 0; r < rows; ++r) {
      int start = 0;
      size_t size = 0;
      if (mdb_find_row(mdb, r, &start, &size) != 0)
        damaged(l.name + QStringLiteral(": row %1 of page %2 lies outside the page").arg(r).arg(t->cur_phys_pg));
      // A deleted row (or the place of a row moved to another page, which
      // is read where it now lies) keeps its bytes but is no row.
      if (start & 0xc000)
        continue;
      start &= 0x1fff;
      if (size == 0)
        damaged(l.name + QStringLiteral(": row %1 of page %2 is empty").arg(r).arg(t->cur_phys_pg));
      if (mdb_crack_row(t, start, size, fields.data()) < 0)
        damaged(l.name + QStringLiteral(": row %1 of page %2 cannot be taken apart").arg(r).arg(t->cur_phys_pg));
      const QString where = l.name + QStringLiteral(" page %1 row %2").arg(t->cur_phys_pg).arg(r);
      for (unsigned i = 0; i < t->num_cols; ++i) {
        const MdbField &f = fields[i];
        const MdbColumn *c = columns[i];
        Cell &cell = cells[int(i)];
        if (c->col_type == MDB_BOOL) {
          cell = Cell::ofBool(!f.is_null); // a yes/no is its bit in the null mask
          continue;
        }
        if (f.is_null) {
          cell = Cell();
          continue;
        }
        if (f.start < 0 || f.siz < 0 || f.start + f.siz > pageSize)
          damaged(where + QStringLiteral(": column %1 lies outside the page").arg(QString::fromUtf8(c->name)));
        const auto *p = static_cast<const uchar *>(mdb->pg_buf) + f.start;
        auto need = [&](int n) {
          if (f.siz < n)
            damaged(where + QStringLiteral(": column %1 has %2 bytes").arg(QString::fromUtf8(c->name)).arg(f.siz));
        };
        switch (c->col_type) {
        case MDB_BYTE: need(1); cell = Cell::ofInt(p[0]); break;
        case MDB_INT: need(2); cell = Cell::ofInt(qFromLittleEndian<qint16>(p)); break;
        case MDB_LONGINT: need(4); cell = Cell::ofInt(qFromLittleEndian<qint32>(p)); break;
        case MDB_MONEY: need(8); cell = Cell::ofMoney(qFromLittleEndian<qint64>(p)); break;
        case MDB_FLOAT: {
          need(4);
          const quint32 bits = qFromLittleEndian<quint32>(p);
          float v;
          std::memcpy(&v, &bits, 4);
          cell = Cell::ofReal(v);
          break;
        }
        case MDB_DOUBLE: case MDB_DATETIME: {
          need(8);
          const quint64 bits = qFromLittleEndian<quint64>(p);
          double v;
          std::memcpy(&v, &bits, 8);
          qint64 ms;
          if (c->col_type == MDB_DATETIME && JetFormat::jetDateToMsecs(v, ms)) {
            cell = Cell();
            cell.type = CellType::DateTime;
            cell.i = ms;
          } else {
            cell = Cell::ofReal(v);
          }
          break;
        }
        case MDB_TEXT:
          cell = Cell::ofText(text(mdb, jet4, p, f.siz, where));
          break;
        case MDB_MEMO: {
          QByteArray b;
          if (!readMemo(mdb, p, f.siz, where, b)) {
            // Said before the row it belongs to; the cell goes as NULL.
            out->frame(Frame::Fact, Cells{Cell::ofText(QStringLiteral("damagedCell")), Cell::ofInt(i)});
            cell = Cell();
            break;
          }
          cell = Cell::ofText(text(mdb, jet4, reinterpret_cast<const uchar *>(b.constData()), int(b.size()), where));
          break;
        }
        case MDB_BINARY:
          cell = Cell::ofText(hex(p, f.siz));
          break;
        case MDB_REPID: {
          need(16);
          char *s = mdb_uuid_to_string(mdb->pg_buf, f.start);
          cell = Cell::ofText(QString::fromLatin1(s));
          g_free(s);
          break;
        }
        case MDB_NUMERIC: {
          need(17);
          char *s = mdb_numeric_to_string(mdb, f.start, c->col_scale, c->col_prec);
          cell = Cell::ofText(QString::fromLatin1(s));
          g_free(s);
          break;
        }
        default: // OLE objects and Access 2007's complex columns are not read
          cell = Cell();
        }
      }
      out->frame(Frame::Row, cells);
      ++read;
      if (++done % 4096 == 0)
        out->frame(Frame::Progress, Cells{Cell::ofInt(done), Cell::ofInt(total)});
    }
  }
  // A page that could not be read, a map that leads astray: the rows do not
  // add up to what the table says it has.
  if (read != qint64(t->num_rows))
    damaged(l.name + QStringLiteral(": %1 rows read, the table counts %2").arg(read).arg(t->num_rows));
}

} // namespace

int main(int argc, char **argv) {
  // libmdb may print to standard output; the stream gets a descriptor of its
  // own and anything else goes where the desk keeps the reader's words.
  const int streamFd = ::dup(1);
  ::dup2(2, 1);
  FILE *stream = streamFd >= 0 ? ::fdopen(streamFd, "wb") : nullptr;
  if (!stream)
    return 2;
  static char buffer[1 << 16];
  std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
  Writer writer(stream);
  out = &writer;
  // Nothing from the environment may change what libmdb prints or decodes.
  ::unsetenv("MDBOPTS");
  ::unsetenv("MDBICONV");
  ::setenv("MDB_JET3_CHARSET", "CP936", 1);

  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--all | TABLE...]\n", argv[0]);
    return 2;
  }
  const char *path = argv[1];
  bool all = false;
  QStringList wanted;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") == 0)
      all = true;
    else
      wanted << QString::fromUtf8(argv[i]);
  }

  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0)
    refuse("unreadable", QStringLiteral("无法打开文件：%1。").arg(QString::fromLocal8Bit(std::strerror(errno))));
  if (!S_ISREG(st.st_mode))
    refuse("unreadable", QStringLiteral("这不是一个普通文件。"));
  QByteArray head(4096, '\0');
  qsizetype got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, size_t(head.size() - got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      refuse("unreadable", QStringLiteral("无法读取文件：%1。").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (n == 0)
      break;
    got += n;
  }
  head.resize(got);
  const qint64 size = qint64(st.st_size);

  JetFormat::Header h;
  if (!JetFormat::readHeader(head, h)) {
    // A header page wiped out over a file whose other pages are Access's.
    if (head.size() == 4096 && head.count('\0') == head.size() && size >= 3 * 4096) {
      QByteArray p2(2, '\0');
      if (::pread(fd, p2.data(), 2, 2 * 4096) == 2 && p2[0] == 0x02 && p2[1] == 0x01)
        refuse("header-damaged", QStringLiteral("文件头已损坏（被清零）。"));
    }
    refuseOther(head, size);
  }
  ::close(fd);
  out->source(h.token);
  fact("size", Cell::ofInt(size));
  fact("version", Cell::ofInt(h.version));
  fact("pageSize", Cell::ofInt(h.pageSize));
  fact("codePage", Cell::ofInt(h.codePage));
  fact("encoded", Cell::ofBool(h.databaseKey != 0));
  if (h.engine == JetFormat::Engine::Jet4) {
    fact("sortOrder", Cell::ofInt(h.sortOrder));
    qint64 ms;
    fact("created", JetFormat::jetDateToMsecs(h.created, ms) ? [&] { Cell c; c.type = CellType::DateTime; c.i = ms; return c; }()
                                                              : Cell::ofReal(h.created));
  }
  if (h.hasPassword)
    fact("password", Cell::ofText(h.password));
  out->flush();

  if (size % h.pageSize != 0 || size < 3 * h.pageSize)
    refuse("truncated", QStringLiteral("文件不完整（被截断了）。"),
           QStringLiteral("%1 bytes, pages of %2").arg(size).arg(h.pageSize));

  MdbHandle *mdb = mdb_open(path, MDB_NOFLAGS);
  if (!mdb)
    damaged(QStringLiteral("libmdb cannot open the file"));
  const bool jet4 = h.engine != JetFormat::Engine::Jet3;
  // Jet 3 keeps definitions otherwise, and files of later engines are not
  // read beyond their tables' names.
  const bool checked = h.engine == JetFormat::Engine::Jet4;
  checkCatalog(mdb, size / h.pageSize, checked);
  GPtrArray *catalog = mdb_read_catalog(mdb, MDB_ANY);
  if (!catalog)
    damaged(QStringLiteral("the catalog cannot be read"));
  // The catalog is a table like any other: a page of it lost takes tables
  // out of sight, and only its count tells.
  if (mdb_read_pg(mdb, 2) != mdb->fmt->pg_size || mdb->pg_buf[0] != MDB_PAGE_TABLE)
    damaged(QStringLiteral("the catalog's definition cannot be read"));
  const long catalogRows = mdb_get_int32(mdb->pg_buf, mdb->fmt->tab_num_rows_offset);
  if (catalogRows != long(catalog->len))
    damaged(QStringLiteral("the catalog counts %1 objects, %2 were read").arg(catalogRows).arg(catalog->len));
  std::vector<Listed> tables;
  qint64 total = 0;
  for (guint i = 0; i < catalog->len; ++i) {
    auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(catalog, i));
    if (!entry || entry->object_type != MDB_TABLE || mdb_is_system_table(entry))
      continue;
    const QString name = QString::fromUtf8(entry->object_name);
    JetFormat::TableDefinition def;
    QString why;
    if (checked && !readDefinition(mdb, quint32(entry->table_pg), size / h.pageSize, def, why))
      damagedTable(name, why);
    MdbTableDef *t = mdb_read_table(entry);
    if (!t || !mdb_read_columns(t))
      damagedTable(name, QStringLiteral("libmdb cannot read it"));
    // libmdb reads the same definition: the same columns, or it went astray.
    if (checked) {
      QSet<QString> ours, libmdbs;
      for (const JetFormat::TableDefinition::Column &c : def.columns)
        ours.insert(c.name);
      for (guint k = 0; k < t->columns->len; ++k)
        libmdbs.insert(QString::fromUtf8(static_cast<const MdbColumn *>(g_ptr_array_index(t->columns, k))->name));
      if (t->columns->len != guint(def.columns.size()) || ours != libmdbs)
        damagedTable(name, QStringLiteral("libmdb reads other columns than the definition has"));
    }
    out->frame(Frame::Table, Cells{Cell::ofText(name), Cell::ofInt(0), Cell::ofInt(t->num_rows)});
    Cells cols;
    for (guint k = 0; k < t->columns->len; ++k) {
      const auto *c = static_cast<const MdbColumn *>(g_ptr_array_index(t->columns, k));
      cols << Cell::ofText(QString::fromUtf8(c->name)) << Cell::ofText(typeName(c, jet4));
    }
    out->frame(Frame::Columns, cols);
    const bool take = all || wanted.contains(name);
    if (take)
      total += t->num_rows;
    tables.push_back({t, name, take});
  }
  out->flush();
  qint64 done = 0;
  for (const Listed &l : tables)
    if (l.wanted)
      streamRows(l, jet4, size / h.pageSize, done, total);
  out->end();
  out->flush();
  return 0;
}
