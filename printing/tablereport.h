#pragma once
// A printed list on A4 pages: the school's name, a title and a line under
// it, a table with its title row repeated on every page, a totals row at
// the end, and the page number at the foot. Several tables may follow one
// another in one printout (a report's summary, then its detail), and lines
// to sign may close it. A cell too long for its column wraps onto more
// lines, so nothing printed is ever cut. Drawn by a pure function of its
// texts, so that the preview, a printer and a PDF all get the same pages.
#include <QList>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;

struct TableReport {
  struct Column {
    QString title;
    double widthMm;     // the widths need not fill the page: they are scaled to it
    bool right = false; // figures stand right-aligned
  };
  QString title, subtitle;
  QString school; // the school's name, on a line above the title; empty: none
  QList<Column> columns;
  QList<QStringList> rows;
  QStringList totals; // empty: no totals row
  QList<int> bold;    // rows that stand out: bold on screen, shaded in print (subtotals)
  QList<int> struck;  // rows that count for nothing (a voided payment): their figures struck through
  bool landscape = false; // A4 across, for a table too wide for the page's width
  bool dense = false;     // set close as a ledger: small type, tight rows
  QStringList signatures; // lines to sign under the table ("收款人", "审核人")
  int rowLines = 1;        // each row at least this many lines tall (room to sign in a cell)
};

namespace TablePrint {
// Pages the printout takes. The first table's orientation holds for all.
int pageCount(const QList<TableReport> &doc);
inline int pageCount(const TableReport &r) { return pageCount(QList<TableReport>{r}); }
// Draws every page on `device` (a printer or a PDF writer, full page A4,
// across when the first table is landscape), starting a new page as it
// needs; `p` is active on `device`.
void render(QPainter &p, QPagedPaintDevice &device, const QList<TableReport> &doc);
inline void render(QPainter &p, QPagedPaintDevice &device, const TableReport &r) {
  render(p, device, QList<TableReport>{r});
}
// Writes the pages as a PDF.
void writePdf(const QString &path, const QList<TableReport> &doc);
inline void writePdf(const QString &path, const TableReport &r) { writePdf(path, QList<TableReport>{r}); }
} // namespace TablePrint
