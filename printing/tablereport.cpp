#include "tablereport.h"

#include "platform/fonts.h"
#include "platform/usererror.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace TablePrint {

namespace {
const double kMargin = 15.0;
const double kRowH = 7.0, kTitleH = 16.0, kFootH = 10.0;

double pageWidth(const TableReport &r) { return r.landscape ? 297.0 : 210.0; }
double pageHeight(const TableReport &r) { return r.landscape ? 210.0 : 297.0; }
int rowsOnFirst(const TableReport &r) { return int((pageHeight(r) - 2 * kMargin - kTitleH - kFootH) / kRowH) - 1; }
int rowsOnOthers(const TableReport &r) { return int((pageHeight(r) - 2 * kMargin - kFootH) / kRowH) - 1; }

int bodyRows(const TableReport &r) { return int(r.rows.size()) + (r.totals.isEmpty() ? 0 : 1); }
} // namespace

int pageCount(const TableReport &r) {
  const int rows = bodyRows(r);
  if (rows <= rowsOnFirst(r))
    return 1;
  return 1 + (rows - rowsOnFirst(r) + rowsOnOthers(r) - 1) / rowsOnOthers(r);
}

void render(QPainter &p, QPagedPaintDevice &device, const TableReport &r) {
  const double dpmm = device.logicalDpiX() / 25.4;
  auto u = [dpmm](double mm) { return mm * dpmm; };
  auto font = [&](double pt, bool bold) {
    QFont f = Fonts::songPixels(1);
    f.setPixelSize(std::max(1, qRound(pt * 25.4 / 72.0 * dpmm)));
    f.setBold(bold);
    return f;
  };
  double total = 0;
  for (const TableReport::Column &c : r.columns)
    total += c.widthMm;
  const double width = pageWidth(r) - 2 * kMargin, scale = total > 0 ? width / total : 1;
  const int pages = pageCount(r);
  const int rows = bodyRows(r);
  int next = 0;
  for (int page = 1; page <= pages; ++page) {
    if (page > 1)
      device.newPage();
    double y = kMargin;
    if (page == 1) {
      p.setFont(font(16, true));
      p.drawText(QRectF(u(kMargin), u(y), u(width), u(9)), Qt::AlignHCenter | Qt::AlignVCenter, r.title);
      p.setFont(font(10, false));
      p.drawText(QRectF(u(kMargin), u(y + 9), u(width), u(6)), Qt::AlignHCenter | Qt::AlignVCenter, r.subtitle);
      y += kTitleH;
    }
    auto line = [&](const QStringList &cells, bool bold, bool header) {
      p.setFont(font(10, bold));
      double x = kMargin;
      for (int c = 0; c < r.columns.size(); ++c) {
        const double w = r.columns[c].widthMm * scale;
        // Amounts and counts stand right, under a title that stands right too.
        const Qt::Alignment a = (r.columns[c].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        p.drawText(QRectF(u(x + 2), u(y), u(w - 4), u(kRowH)), int(a) | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(cells.value(c), Qt::ElideRight, int(u(w - 4))));
        x += w;
      }
      y += kRowH;
      p.setPen(QPen(Qt::black, u(header ? 0.4 : 0.1)));
      p.drawLine(QPointF(u(kMargin), u(y)), QPointF(u(kMargin + width), u(y)));
    };
    QStringList titles;
    for (const TableReport::Column &c : r.columns)
      titles << c.title;
    line(titles, true, true);
    const int fit = page == 1 ? rowsOnFirst(r) : rowsOnOthers(r);
    for (int k = 0; k < fit && next < rows; ++k, ++next) {
      if (next < r.rows.size())
        line(r.rows[next], r.bold.contains(next), false);
      else
        line(r.totals, true, false);
    }
    p.setFont(font(9, false));
    p.drawText(QRectF(u(kMargin), u(pageHeight(r) - kMargin - 6), u(width), u(6)), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(pages));
  }
}

void writePdf(const QString &path, const TableReport &r) {
  QPdfWriter pdf(path);
  pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), r.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                QPageLayout::Millimeter));
  pdf.setResolution(300);
  pdf.setTitle(r.title);
  pdf.setCreator(QStringLiteral("CorvaneTessaly"));
  QPainter p;
  if (!p.begin(&pdf))
    throw EUserError(QStringLiteral("无法写入 %1。").arg(QDir::toNativeSeparators(path)));
  render(p, pdf, r);
  p.end();
}

} // namespace TablePrint
