#pragma once
// A printed list on A4 pages: a title and a line under it, a table with its
// title row repeated on every page, a totals row at the end, and the page
// number at the foot. Drawn by a pure function of its texts, so that the
// preview, a printer and a PDF all get the same pages.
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
  QList<Column> columns;
  QList<QStringList> rows;
  QStringList totals; // empty: no totals row
  QList<int> bold;    // rows printed bold (subtotals)
  bool landscape = false; // A4 across, for a table too wide for the page's width
};

namespace TablePrint {
// Rows that fit on a page (the first has the title above it).
int pageCount(const TableReport &r);
// Draws every page on `device` (a printer or a PDF writer, full page A4, across
// when the report is landscape),
// starting a new page as it needs; `p` is active on `device`.
void render(QPainter &p, QPagedPaintDevice &device, const TableReport &r);
// Writes the pages as a PDF.
void writePdf(const QString &path, const TableReport &r);
} // namespace TablePrint
