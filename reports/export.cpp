/*
 * Writes the rows of a RowSource to an xlsx workbook or a CSV file. StatementSource steps a
 * database statement; on a server it declares a cursor and fetches 5000 rows per piece, inside a
 * read-only transaction of its own when none is open. ValueSource converts the QVariant rows that
 * a callback hands it. Both fill a vector of Cell, and writeXlsx and writeCsv pull that vector row
 * by row, format each cell by its column's Kind, and ask keepGoing every 1024 rows. Each writer
 * builds a temporary file beside the target and puts it in place only at the end, so a cancelled
 * export leaves the target as it was.
 */
#include "export.h"

#include "data/connection.h"
#include "platform/fileservices.h"
#include "platform/usererror.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <cstring>
#include <sys/stat.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

namespace Export {

// The listed field names are kept as text whatever their declared type, so leading zeros survive,
// and so do an ID number's 18 digits, which Excel would round past 15 as a number.
Kind kindFor(const QString &field, FieldType type) {
  static const QStringList codes{QStringLiteral("编号"), QStringLiteral("身份证号"), QStringLiteral("电话"),
                                 QStringLiteral("手机"), QStringLiteral("邮编")};
  if (codes.contains(field))
    return Kind::CodeText;
  switch (type) {
  case FieldType::Date: return Kind::Date;
  case FieldType::Currency: return Kind::Money;
  case FieldType::Integer: return Kind::Integer;
  case FieldType::Float: return Kind::Number;
  case FieldType::Boolean: return Kind::Boolean;
  default: return Kind::Text;
  }
}

// A field that starts with = + - @, a tab or a carriage return can be read as a formula by a
// spreadsheet; writeCsv puts an apostrophe before such a field.
bool looksLikeFormula(const char *text, int len) {
  return len > 0 && std::strchr("=+-@\t\r", text[0]) != nullptr;
}

// ------------------------------------------------------------- sources

StatementSource::StatementSource(Connection &c, const QString &sql, QList<Column> columns)
    : m_conn(c), m_columns(std::move(columns)) {
  if (c.isServer()) {
    // A server's answer is read in pieces through a cursor, so a million
    // rows never stand in memory at once.
    m_ownTransaction = !c.inTransaction();
    if (m_ownTransaction)
      c.exec(QStringLiteral("BEGIN READ ONLY"));
    QString text = sql.trimmed();
    // The query is placed inside DECLARE, so trailing semicolons would break it.
    while (text.endsWith(u';'))
      text.chop(1);
    c.exec(QStringLiteral("DECLARE tessaly_export NO SCROLL CURSOR FOR ") + text);
    // This one FETCH statement is reused: each reset and step runs it again for the next piece of
    // up to 5000 rows.
    m_stmt = std::make_unique<Statement>(c, QStringLiteral("FETCH 5000 FROM tessaly_export"));
    m_cursor = true;
  } else {
    m_stmt = std::make_unique<Statement>(c, sql);
  }
  if (m_columns.isEmpty()) {
    if (m_cursor)
      m_pending = advance(); // the first piece tells the columns
    // Column titles come from the statement, and each Kind comes from the column's name and
    // declared type.
    for (int i = 0; i < m_stmt->columnCount(); ++i)
      m_columns << Column{m_stmt->columnName(i),
                          kindFor(m_stmt->columnName(i), FieldValue::typeFromDeclaration(m_stmt->declaredType(i)))};
  }
}

StatementSource::~StatementSource() {
  // The progress handler is cleared first, so keepGoing is no longer asked while the cursor is
  // closed.
  m_conn.setProgressHandler(nullptr);
  if (m_cursor) {
    // The connection is left as it was found, whether the rows ran out, the
    // user cancelled or a fetch failed (which aborts the transaction, and
    // with it a CLOSE): a read of its own ends with its transaction, which
    // takes the cursor along; inside another's, only the cursor goes.
    try {
      // The statement is released before the ROLLBACK or CLOSE.
      m_stmt.reset();
      m_conn.exec(m_ownTransaction ? QStringLiteral("ROLLBACK") : QStringLiteral("CLOSE tessaly_export"));
    } catch (const EDatabaseError &) {
      // the session ended with the connection; nothing is left to close
    }
  }
}

// keepGoing stays installed on the connection until the destructor clears it.
void StatementSource::watch(std::function<bool()> keepGoing) { m_conn.setProgressHandler(std::move(keepGoing)); }

bool StatementSource::advance() {
  if (!m_cursor)
    return m_stmt->step();
  // The row fetched by the constructor to learn the columns is handed out first, not fetched
  // again.
  if (m_pending) {
    m_pending = false;
    return true;
  }
  if (m_done)
    return false;
  // Within a piece, rows come from step. On the very first call m_started is false, so nothing
  // runs until the reset below. Example: 12000 rows arrive as 5000, 5000 and 2000, and a fourth,
  // empty fetch sets m_done.
  if (m_started && m_stmt->step())
    return true;
  // The next piece; an empty one ends the rows.
  m_started = true;
  m_stmt->reset();
  if (m_stmt->step())
    return true;
  m_done = true;
  return false;
}

bool StatementSource::next(std::vector<Cell> &row) {
  const bool have = advance();
  if (!have)
    return false;
  const int n = int(m_columns.size());
  // The row is sized to the source's column count, not the statement's.
  row.resize(size_t(n));
  for (int c = 0; c < n; ++c) {
    Cell &cell = row[size_t(c)];
    switch (m_stmt->cellType(c)) {
    case Statement::CellType::Integer:
      cell.type = Cell::Integer;
      cell.i = m_stmt->cellInteger(c);
      break;
    case Statement::CellType::Real:
      cell.type = Cell::Real;
      cell.d = m_stmt->cellReal(c);
      break;
    case Statement::CellType::Null: cell.type = Cell::Null; break;
    case Statement::CellType::Text:
      cell.type = Cell::Text;
      // The text is taken with its length from the statement.
      cell.text = m_stmt->cellText(c, &cell.len);
      break;
    }
  }
  return true;
}

ValueSource::ValueSource(QList<Column> columns, Next next, qint64 size)
    : m_columns(std::move(columns)), m_next(std::move(next)), m_size(size) {}

bool ValueSource::next(std::vector<Cell> &row) {
  // Values the callback does not give stay null cells, and values beyond the column count are
  // ignored.
  m_values.clear();
  if (!m_next(m_values))
    return false;
  const int n = int(m_columns.size());
  row.assign(size_t(n), Cell{});
  // m_text holds the UTF-8 bytes of this row's text cells, so cell.text stays valid until the next
  // call replaces them.
  m_text.assign(size_t(n), QByteArray());
  for (int c = 0; c < n && c < m_values.size(); ++c) {
    const QVariant &v = m_values[c];
    Cell &cell = row[size_t(c)];
    // Invalid and null values keep the default Cell that assign gave them.
    if (!v.isValid() || v.isNull())
      continue;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
      cell.type = Cell::Integer;
      cell.i = v.toLongLong();
      break;
    case QMetaType::Double:
      cell.type = Cell::Real;
      cell.d = v.toDouble();
      break;
    // Any other type, dates included, becomes text through FieldValue::toText; writeXlsx then
    // parses date text back into a day number.
    default:
      m_text[size_t(c)] = FieldValue::toText(v).toUtf8();
      cell.type = Cell::Text;
      cell.text = m_text[size_t(c)].constData();
      cell.len = int(m_text[size_t(c)].size());
    }
  }
  return true;
}

// ------------------------------------------------------------- writing

namespace {

// "yyyy-mm-dd" (or "yyyy/m/d", "yyyy.m.d") to Excel's day number: days
// since 1899-12-30. 0 when the text is no date. Read by hand: it runs for
// every date cell of a million rows.
double excelDate(const char *t, int len) {
  int parts[3] = {0, 0, 0}, k = 0, digits = 0;
  for (int i = 0; i < len; ++i) {
    const char ch = t[i];
    if (ch >= '0' && ch <= '9') {
      parts[k] = parts[k] * 10 + (ch - '0');
      // Any part longer than four digits is no date; e.g. "12345/1/1" fails at its fifth digit.
      if (++digits > 4)
        return 0;
    } else if ((ch == '-' || ch == '/' || ch == '.') && digits > 0 && k < 2) {
      ++k;
      digits = 0;
    } else {
      return 0;
    }
  }
  if (k != 2 || digits == 0)
    return 0;
  // QDate rejects impossible parts such as month 13 or day 31 of a 30-day month, and the text then
  // gives 0.
  const QDate d(parts[0], parts[1], parts[2]);
  if (!d.isValid())
    return 0;
  // The base day itself would come out as 0, which callers read as no date.
  static const qint64 base = QDate(1899, 12, 30).toJulianDay();
  return double(d.toJulianDay() - base);
}

QString folderProblem(const QString &target) {
  return QStringLiteral("无法在文件夹 %1 中写入文件（没有写入权限，或者磁盘已满）。")
      .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()));
}

[[noreturn]] void cancelled() { throw EUserError(QStringLiteral("导出已取消，没有留下文件。")); }

QString excelError(lxw_error e) { return QString::fromUtf8(lxw_strerror(e)); }

} // namespace

qint64 writeXlsx(RowSource &source, const QString &target, const QString &sheetName, const KeepGoing &keepGoing,
                 qint64 rowsPerSheet) {
  // The workbook is made under a temporary name beside the target and
  // renamed into place once it is closed whole.
  QTemporaryFile temp(QFileInfo(target).absolutePath() + QStringLiteral("/.导出-XXXXXX.xlsx"));
  // Opening the temporary file tests that the folder can be written to; it is closed again so that
  // libxlsxwriter can write to the same path itself.
  if (!temp.open())
    throw EUserError(folderProblem(target));
  temp.close();
  const QByteArray path = QFile::encodeName(temp.fileName());
  lxw_workbook_options options{};
  // In constant-memory mode libxlsxwriter writes each row out as soon as the next one begins, so
  // rows and cells must go in order and no row can be gone back to; its own scratch files go to
  // the system's temporary folder.
  options.constant_memory = LXW_TRUE;
  const QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
  options.tmpdir = const_cast<char *>(tmpdir.constData());
  lxw_workbook *book = workbook_new_opt(path.constData(), &options);
  if (!book)
    throw EUserError(folderProblem(target));
  bool closed = false;
  // When anything throws, the guard closes the workbook, which frees it.
  auto discard = qScopeGuard([&] {
    if (!closed)
      workbook_close(book); // frees it; the temporary file goes with `temp`
  });
  lxw_format *bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_format *text = workbook_add_format(book);
  format_set_num_format(text, "@");
  lxw_format *date = workbook_add_format(book);
  format_set_num_format(date, "yyyy-mm-dd");
  lxw_format *money = workbook_add_format(book);
  // Money shows the ￥ sign, thousands separators and two decimals, with a minus before the sign
  // for negatives.
  format_set_num_format(money, "\"￥\"#,##0.00;-\"￥\"#,##0.00");

  const QList<Column> &cols = source.columns();
  std::vector<QByteArray> titles;
  for (const Column &c : cols)
    titles.push_back(c.title.toUtf8());
  int sheets = 0;
  lxw_worksheet *sheet = nullptr;
  lxw_row_t row = 0;
  auto newSheet = [&] {
    ++sheets;
    // The first sheet takes the given name and later ones add "(2)", "(3)" and so on; the result
    // is cut to 31 characters, Excel's limit for a sheet name.
    const QByteArray name = (sheets == 1 ? sheetName : QStringLiteral("%1(%2)").arg(sheetName).arg(sheets)).left(31).toUtf8();
    sheet = workbook_add_worksheet(book, name.constData());
    if (!sheet)
      throw EUserError(QStringLiteral("无法建立工作表。"));
    for (int c = 0; c < cols.size(); ++c) {
      // Without a set width, a column is twice its title's length plus 2, at least 6: a
      // two-character title gives 6.
      const int width = cols[c].widthChars > 0 ? cols[c].widthChars : int(cols[c].title.size()) * 2 + 2;
      // CodeText columns carry Excel's text format, so values typed into them later stay text too.
      lxw_format *f = cols[c].kind == Kind::CodeText ? text : nullptr;
      worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::max(width, 6), f);
      worksheet_write_string(sheet, 0, lxw_col_t(c), titles[size_t(c)].constData(), bold);
    }
    worksheet_freeze_panes(sheet, 1, 0); // the titles stay in view
    row = 1;
  };
  newSheet();

  std::vector<Cell> cells;
  qint64 written = 0;
  while (source.next(cells)) {
    // Row 0 holds the titles, so a sheet takes rowsPerSheet - 1 data rows; with 100, data rows 1
    // to 99 fill it, and the next row opens a new sheet.
    if (row >= rowsPerSheet)
      newSheet();
    for (int c = 0; c < cols.size(); ++c) {
      const Cell &cell = cells[size_t(c)];
      const lxw_col_t col = lxw_col_t(c);
      const Kind kind = cols[c].kind;
      if (cell.type == Cell::Null)
        continue;
      if (cell.type == Cell::Text) {
        if (kind == Kind::Date) {
          const double day = excelDate(cell.text, cell.len);
          // Date text that does not parse falls through and is written as a string.
          if (day > 0) {
            worksheet_write_number(sheet, row, col, day, date);
            continue;
          }
        } else if ((kind == Kind::Money || kind == Kind::Number || kind == Kind::Integer)) {
          char *end = nullptr;
          const double v = std::strtod(cell.text, &end);
          // The number counts only if strtod reads the whole text: "12.5" becomes a number, while
          // "12.5元" stays a string.
          if (end && *end == '\0' && end != cell.text) {
            worksheet_write_number(sheet, row, col, v, kind == Kind::Money ? money : nullptr);
            continue;
          }
        }
        worksheet_write_string(sheet, row, col, cell.text, kind == Kind::CodeText ? text : nullptr);
        continue;
      }
      const double v = cell.type == Cell::Integer ? double(cell.i) : cell.d;
      if (kind == Kind::CodeText || kind == Kind::Text) {
        // 17 significant digits give back the same double when read again.
        const QByteArray t = cell.type == Cell::Integer ? QByteArray::number(cell.i) : QByteArray::number(cell.d, 'g', 17);
        worksheet_write_string(sheet, row, col, t.constData(), kind == Kind::CodeText ? text : nullptr);
      } else if (kind == Kind::Boolean) {
        // Booleans are written as the words True and False, as the CSV writes them.
        worksheet_write_string(sheet, row, col, v != 0 ? "True" : "False", nullptr);
      } else if (kind == Kind::Date) {
        // A date that is already a number is taken as an Excel day number as it stands.
        worksheet_write_number(sheet, row, col, v, date);
      } else {
        worksheet_write_number(sheet, row, col, v, kind == Kind::Money ? money : nullptr);
      }
    }
    ++row;
    ++written;
    // Every 1024 rows keepGoing is given the count so far; a false answer throws, and the guard
    // and `temp` then remove the unfinished workbook.
    if ((written & 1023) == 0 && keepGoing && !keepGoing(written))
      cancelled();
  }
  // The flag is set before the close, so the guard never closes the workbook a second time, even
  // when this close fails.
  closed = true;
  const lxw_error e = workbook_close(book);
  if (e != LXW_NO_ERROR)
    throw EUserError(folderProblem(target), excelError(e));
  // A temporary file is the owner's alone; the workbook gets what any file
  // the user saves gets (the umask), like the CSV beside it.
  ::chmod(path.constData(), FileServices::userFileMode());
  // QFile::rename does not replace an existing file, so the old target is removed first.
  QFile::remove(target);
  if (!QFile::rename(temp.fileName(), target))
    throw EUserError(QStringLiteral("无法把导出的文件放到 %1（它可能正被其他程序使用）。").arg(QDir::toNativeSeparators(target)));
  // The temporary file now has the target's name, and it must not be deleted when `temp` goes.
  temp.setAutoRemove(false);
  return written;
}

// The message gives the number of rows and the example lines, joined by ；.
ENotInGbk::ENotInGbk(QStringList examples, qint64 rows)
    : EUserError(QStringLiteral("有 %1 行含有 GBK 编码里没有的字（%2）。").arg(rows).arg(examples.join(QStringLiteral("；")))),
      m_examples(std::move(examples)), m_rows(rows) {}

namespace {
// A four-byte GB18030 sequence (a lead byte, then a digit) is a character
// GBK does not have.
bool beyondGbk(const QByteArray &b) {
  for (qsizetype i = 0; i + 1 < b.size(); ++i) {
    // ASCII bytes stand alone. After a lead byte, a digit as second byte marks a four-byte
    // sequence, because two-byte trail bytes never fall in 0x30–0x39; otherwise the trail byte is
    // skipped.
    const uchar c = uchar(b[i]);
    if (c < 0x80)
      continue;
    const uchar next = uchar(b[i + 1]);
    if (next >= 0x30 && next <= 0x39)
      return true;
    ++i; // the trail byte of a two-byte character
  }
  return false;
}
// The characters of `text` that GBK does not have.
QString charactersBeyondGbk(const QString &text) {
  // Each character is encoded on its own, to tell which ones lie outside GBK.
  QStringEncoder enc("GB18030");
  QString found;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A surrogate pair is taken as one character, so a character such as 𠮷 (two UTF-16 units) is
    // encoded whole.
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString one = text.mid(i, n);
    // Each such character is listed once per text, however often it occurs.
    if (beyondGbk(enc(one)) && !found.contains(one))
      found += one;
    i += n - 1;
  }
  return found;
}
} // namespace

qint64 writeCsv(RowSource &source, const QString &target, Encoding encoding, const KeepGoing &keepGoing) {
  QSaveFile out(target); // a temporary file beside the target, renamed into place on commit
  if (!out.open(QIODevice::WriteOnly))
    throw EUserError(folderProblem(target), out.errorString());
  // Every encoding other than Utf8Bom is written as GB18030; only Encoding::Gbk also checks for
  // characters outside GBK.
  QStringEncoder gbk("GB18030");
  const bool onlyGbk = encoding == Encoding::Gbk;
  QStringList notInGbk; // "第 3 行：𠮷"
  qint64 rowsNotInGbk = 0, row = 0;
  QString rowBeyond; // the characters of this row that GBK does not have
  QByteArray buf;
  // The buffer collects about 1 MiB before each write to the file.
  buf.reserve(1 << 20);
  auto flush = [&] {
    if (out.write(buf) != buf.size())
      throw EUserError(folderProblem(target), out.errorString());
    buf.clear();
  };
  auto field = [&](const char *t, int len, bool formulaGuard) {
    bool quote = false;
    for (int i = 0; i < len && !quote; ++i)
      quote = t[i] == ',' || t[i] == '"' || t[i] == '\r' || t[i] == '\n';
    const bool guard = formulaGuard && looksLikeFormula(t, len);
    QByteArray converted;
    if (encoding != Encoding::Utf8Bom) {
      const QString text = QString::fromUtf8(t, len);
      converted = gbk(text);
      if (onlyGbk && beyondGbk(converted))
        rowBeyond += charactersBeyondGbk(text);
      t = converted.constData();
      len = int(converted.size());
    }
    if (quote)
      buf += '"';
    // The apostrophe goes inside the opening quote: =1+2 becomes '=1+2, and -5,3 becomes "'-5,3".
    if (guard)
      buf += '\'';
    if (quote) {
      for (int i = 0; i < len; ++i) {
        // Each double quote inside a quoted field is doubled.
        if (t[i] == '"')
          buf += '"';
        buf += t[i];
      }
      buf += '"';
    } else {
      buf.append(t, len);
    }
  };
  // The byte-order mark tells a spreadsheet that the file is UTF-8.
  if (encoding == Encoding::Utf8Bom)
    buf += "\xEF\xBB\xBF";
  const QList<Column> &cols = source.columns();
  for (int c = 0; c < cols.size(); ++c) {
    if (c)
      buf += ',';
    const QByteArray t = cols[c].title.toUtf8();
    // Column titles get no formula guard.
    field(t.constData(), int(t.size()), false);
  }
  buf += "\r\n";
  std::vector<Cell> cells;
  qint64 written = 0;
  char number[40];
  while (source.next(cells)) {
    ++row;
    for (int c = 0; c < cols.size(); ++c) {
      if (c)
        buf += ',';
      const Cell &cell = cells[size_t(c)];
      switch (cell.type) {
      case Cell::Null: break;
      case Cell::Integer:
        // An integer in a Boolean column becomes True or False, as in the workbook.
        if (cols[c].kind == Kind::Boolean)
          buf += cell.i ? "True" : "False";
        else
          buf.append(number, std::snprintf(number, sizeof number, "%lld", static_cast<long long>(cell.i)));
        break;
      case Cell::Real:
        // Money stored as a real is written with two decimals; other reals get up to 15
        // significant digits.
        if (cols[c].kind == Kind::Money)
          buf.append(number, std::snprintf(number, sizeof number, "%.2f", cell.d));
        else
          buf.append(number, std::snprintf(number, sizeof number, "%.15g", cell.d));
        break;
      case Cell::Text: field(cell.text, cell.len, true); break;
      }
    }
    buf += "\r\n";
    // A row with characters outside GBK adds 1 to the count, but only the first 10 such rows are
    // kept as examples.
    if (!rowBeyond.isEmpty()) {
      if (++rowsNotInGbk <= 10)
        notInGbk << QStringLiteral("第 %1 行：%2").arg(row).arg(rowBeyond);
      rowBeyond.clear();
    }
    ++written;
    // The buffer is written out once less than 4096 bytes of its first MiB are left.
    if (buf.size() > (1 << 20) - 4096)
      flush();
    if ((written & 1023) == 0 && keepGoing && !keepGoing(written))
      cancelled(); // the QSaveFile is dropped, the target stays as it was
  }
  // The whole file is written before the GBK check throws, so the count covers every row.
  flush();
  if (rowsNotInGbk > 0)
    throw ENotInGbk(notInGbk, rowsNotInGbk); // the QSaveFile is dropped: nothing under the target
  // commit renames the temporary file onto the target.
  if (!out.commit())
    throw EUserError(QStringLiteral("无法写入 %1（磁盘已满，或者没有写入权限）。").arg(QDir::toNativeSeparators(target)),
                     out.errorString());
  return written;
}

} // namespace Export
