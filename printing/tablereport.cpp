#include "tablereport.h"

#include "platform/fonts.h"
#include "platform/usererror.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

namespace TablePrint {

namespace {
const double kSide = 15.0, kTop = 12.0, kBottom = 10.0, kFootH = 8.0;
const double kSchoolH = 7.0, kTitleH = 9.0, kSubtitleH = 6.0, kPartGap = 6.0, kSignH = 16.0;
// Text is laid out at this many dots a millimetre; the pages are drawn at
// the device's own, and a face's widths grow with its pixel size, so the
// lines laid out here are the lines printed there.
const double kLayoutDpmm = 20.0;

// The face of everything printed: 宋体's stand-in, emboldened. Its own
// strokes are light, and a copier loses them; the faces with heavier ones
// give back some characters as others when the PDF's text is copied.
// Headings and sums stand out by their shading instead.
QFont face(double pt, double dpmm) {
  QFont f = Fonts::songPixels(1);
  f.setPixelSize(std::max(1, qRound(pt * 25.4 / 72.0 * dpmm)));
  f.setBold(true);
  return f;
}

double pageWidth(bool landscape) { return landscape ? 297.0 : 210.0; }
double pageHeight(bool landscape) { return landscape ? 210.0 : 297.0; }

// The type and spacing of one table.
struct Style {
  double pt, hPad, vPad, lineH; // lineH, hPad and vPad in millimetres
  explicit Style(bool dense)
      : pt(dense ? 8.5 : 10.0), hPad(dense ? 1.0 : 2.0), vPad(dense ? 0.45 : 1.3),
        lineH(QFontMetricsF(face(pt, kLayoutDpmm)).lineSpacing() / kLayoutDpmm) {}
  double rowHeight(int lines) const { return std::max(1, lines) * lineH + 2 * vPad; }
};

// A cell's text cut into the lines that fit `widthMm`: at its own line
// breaks, then between words or, for Chinese, between any two characters.
QStringList wrap(const QString &text, const QFont &font, double widthMm) {
  const double width = widthMm * kLayoutDpmm;
  const QFontMetricsF fm(font);
  QStringList out;
  for (const QString &para : text.split(u'\n')) {
    if (fm.horizontalAdvance(para) <= width) {
      out << para;
      continue;
    }
    QTextLayout layout(para, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      out << para.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
  }
  return out;
}

// One table laid out: column places and each row's lines.
struct Part {
  const TableReport *r = nullptr;
  Style style{false};
  QList<double> x, w; // each column's left edge and width, in millimetres
  QList<QList<QStringList>> cells; // rows, then the totals when there are any
  QList<QStringList> header;
  int lines(int row) const {
    int n = std::max(1, r->rowLines);
    for (const QStringList &c : cells[row])
      n = std::max(n, int(c.size()));
    return n;
  }
  int headerLines() const {
    int n = 1;
    for (const QStringList &c : header)
      n = std::max(n, int(c.size()));
    return n;
  }
  bool isTotals(int row) const { return row >= r->rows.size(); }
};

// What stands on a page, top to bottom.
struct Block {
  enum Kind { School, Title, Subtitle, Header, Row, Signatures } kind;
  int part = 0, row = 0;
  int firstLine = 0, lineCount = 0; // the slice of a row that stands here (a row taller than a page goes on)
  double y = 0, h = 0;
};

struct Layout {
  bool landscape = false;
  double width = 0;
  QList<Part> parts;
  QList<QList<Block>> pages;
};

Layout layOut(const QList<TableReport> &doc) {
  Layout l;
  l.landscape = !doc.isEmpty() && doc.first().landscape;
  l.width = pageWidth(l.landscape) - 2 * kSide;
  const double bodyTop = kTop, bodyBottom = pageHeight(l.landscape) - kBottom - kFootH;
  for (const TableReport &r : doc) {
    Part part;
    part.r = &r;
    part.style = Style(r.dense);
    double total = 0;
    for (const TableReport::Column &c : r.columns)
      total += c.widthMm;
    const double scale = total > 0 ? l.width / total : 1;
    double x = kSide;
    for (const TableReport::Column &c : r.columns) {
      part.x << x;
      part.w << c.widthMm * scale;
      x += c.widthMm * scale;
    }
    const QFont font = face(part.style.pt, kLayoutDpmm);
    // A figure stays on one line: its column widens to the widest, and the
    // columns of words give up the room, first what they do not fill, then
    // in proportion (their words wrap).
    const QFontMetricsF fm(font);
    auto widest = [&](int c) {
      double w = fm.horizontalAdvance(r.columns[c].title);
      for (const QStringList &row : r.rows)
        w = std::max(w, fm.horizontalAdvance(row.value(c)));
      w = std::max(w, fm.horizontalAdvance(r.totals.value(c)));
      return w / kLayoutDpmm + 2 * part.style.hPad + 0.5;
    };
    double extra = 0;
    QList<double> slack(r.columns.size(), 0.0);
    for (int c = 0; c < r.columns.size(); ++c) {
      const double need = widest(c);
      if (!r.columns[c].right) {
        slack[c] = std::max(0.0, part.w[c] - need);
      } else if (need > part.w[c]) {
        extra += need - part.w[c];
        part.w[c] = need;
      }
    }
    for (int c = 0; c < r.columns.size() && extra > 0; ++c) {
      const double take = std::min(slack[c], extra);
      part.w[c] -= take;
      extra -= take;
    }
    // Of the rest, the columns whose texts break well (words, Chinese) give
    // up the room before those of codes and dates, which would break in the
    // middle of one.
    auto breaksWell = [&](int c) {
      for (const QStringList &row : r.rows)
        for (QChar ch : row.value(c))
          if (ch.isSpace() || ch.script() == QChar::Script_Han)
            return true;
      return false;
    };
    for (bool wellOnly : {true, false}) {
      double words = 0;
      for (int c = 0; c < r.columns.size(); ++c)
        words += r.columns[c].right || (wellOnly && !breaksWell(c)) ? 0 : part.w[c];
      if (extra <= 0 || words <= 0)
        continue;
      const double take = std::min(extra, words / 2);
      for (int c = 0; c < r.columns.size(); ++c)
        if (!r.columns[c].right && (!wellOnly || breaksWell(c)))
          part.w[c] -= take * part.w[c] / words;
      extra -= take;
    }
    for (int c = 1; c < r.columns.size(); ++c)
      part.x[c] = part.x[c - 1] + part.w[c - 1];
    auto cellsOf = [&](const QStringList &texts) {
      QList<QStringList> row;
      for (int c = 0; c < r.columns.size(); ++c)
        row << wrap(texts.value(c), font, part.w[c] - 2 * part.style.hPad);
      return row;
    };
    QStringList titles;
    for (const TableReport::Column &c : r.columns)
      titles << c.title;
    part.header = cellsOf(titles);
    for (const QStringList &row : r.rows)
      part.cells << cellsOf(row);
    if (!r.totals.isEmpty())
      part.cells << cellsOf(r.totals);
    l.parts << part;
  }

  QList<Block> page;
  double y = bodyTop;
  auto newPage = [&] {
    l.pages << page;
    page.clear();
    y = bodyTop;
  };
  auto put = [&](Block b) {
    b.y = y;
    y += b.h;
    page << b;
  };
  if (!doc.isEmpty() && !doc.first().school.isEmpty())
    put({Block::School, 0, 0, 0, 0, 0, kSchoolH});
  for (int p = 0; p < l.parts.size(); ++p) {
    const Part &part = l.parts[p];
    const TableReport &r = *part.r;
    const double headerH = part.style.rowHeight(part.headerLines());
    // A table starts where the last ended when its title, its title row and
    // its first rows fit there; otherwise on a page of its own.
    if (p > 0) {
      double need = kPartGap + kTitleH + (r.subtitle.isEmpty() ? 0 : kSubtitleH) + headerH;
      for (int i = 0; i < std::min<qsizetype>(3, part.cells.size()); ++i)
        need += part.style.rowHeight(part.lines(i));
      if (y + need > bodyBottom && !page.isEmpty())
        newPage();
      else if (!page.isEmpty())
        y += kPartGap;
    }
    put({Block::Title, p, 0, 0, 0, 0, kTitleH});
    if (!r.subtitle.isEmpty())
      put({Block::Subtitle, p, 0, 0, 0, 0, kSubtitleH});
    put({Block::Header, p, 0, 0, 0, 0, headerH});
    const double lineH = part.style.lineH, pad = 2 * part.style.vPad;
    const int pageLines = std::max(1, int((bodyBottom - bodyTop - headerH - pad + 1e-6) / lineH));
    for (int i = 0; i < part.cells.size(); ++i) {
      const int lines = part.lines(i);
      int done = 0;
      while (done < lines) {
        const int left = lines - done;
        const int fit = int((bodyBottom - y - pad + 1e-6) / lineH);
        if (fit >= left) {
          put({Block::Row, p, i, done, left, 0, part.style.rowHeight(left)});
          break;
        }
        // A row goes whole onto the next page; only one taller than a page
        // is cut between its lines, and goes on there under the title row.
        const bool underHeader = page.last().kind == Block::Header;
        if ((left <= pageLines && !underHeader) || fit < 1) {
          newPage();
          put({Block::Header, p, 0, 0, 0, 0, headerH});
          continue;
        }
        put({Block::Row, p, i, done, fit, 0, part.style.rowHeight(fit)});
        done += fit;
      }
    }
  }
  if (!doc.isEmpty() && !doc.last().signatures.isEmpty()) {
    if (y + kSignH > bodyBottom)
      newPage();
    put({Block::Signatures, int(doc.size()) - 1, 0, 0, 0, 0, kSignH});
  }
  if (!page.isEmpty() || l.pages.isEmpty())
    l.pages << page;
  return l;
}
} // namespace

int pageCount(const QList<TableReport> &doc) { return int(layOut(doc).pages.size()); }

void render(QPainter &p, QPagedPaintDevice &device, const QList<TableReport> &doc) {
  const Layout l = layOut(doc);
  // Drawn at the resolution of what the painter paints on (a printer, a PDF,
  // or an image of a page); `device` turns the pages.
  const double dpmm = p.device()->logicalDpiX() / 25.4;
  auto u = [dpmm](double mm) { return mm * dpmm; };
  auto rule = [&](double y, double width) {
    p.setPen(QPen(Qt::black, u(width)));
    p.drawLine(QPointF(u(kSide), u(y)), QPointF(u(kSide + l.width), u(y)));
  };
  auto centred = [&](double y, double h, double pt, const QString &text) {
    p.setFont(face(pt, dpmm));
    p.setPen(Qt::black);
    p.drawText(QRectF(u(kSide), u(y), u(l.width), u(h)), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
  };
  // The lines of one row (or a slice of it), each cell's from `first`.
  // Headings and sums on a light shade, the rest on white.
  auto shade = [&](double y, double h) {
    p.fillRect(QRectF(u(kSide), u(y), u(l.width), u(h)), QColor(228, 228, 228));
  };
  auto cells = [&](const Part &part, const QList<QStringList> &row, double y, int first, int count, bool struck) {
    p.setFont(face(part.style.pt, dpmm));
    p.setPen(Qt::black);
    const double lineH = part.style.lineH;
    for (int c = 0; c < row.size(); ++c) {
      const bool right = part.r->columns[c].right;
      const Qt::Alignment a = (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
      for (int k = 0; k < count && first + k < row[c].size(); ++k) {
        const QString &text = row[c][first + k];
        const QRectF box(u(part.x[c] + part.style.hPad), u(y + part.style.vPad + k * lineH),
                         u(part.w[c] - 2 * part.style.hPad), u(lineH));
        p.drawText(box, int(a) | Qt::TextSingleLine | Qt::TextDontClip, text);
        // A figure that counts for nothing is struck through.
        if (struck && right && !text.isEmpty()) {
          const double tw = p.fontMetrics().horizontalAdvance(text);
          const double mid = box.center().y();
          p.setPen(QPen(Qt::black, u(0.25)));
          p.drawLine(QPointF(box.right() - tw - u(0.5), mid), QPointF(box.right() + u(0.5), mid));
          p.setPen(Qt::black);
        }
      }
    }
  };
  const int pages = int(l.pages.size());
  for (int n = 0; n < pages; ++n) {
    if (n > 0)
      device.newPage();
    for (const Block &b : l.pages[n]) {
      const Part &part = l.parts[b.part];
      const TableReport &r = *part.r;
      switch (b.kind) {
      case Block::School: centred(b.y, b.h, 11, doc.first().school); break;
      case Block::Title: centred(b.y, b.h, r.dense ? 14 : 16, r.title); break;
      case Block::Subtitle: centred(b.y, b.h, r.dense ? 9 : 10, r.subtitle); break;
      case Block::Header:
        shade(b.y, b.h);
        rule(b.y, 0.4);
        cells(part, part.header, b.y, 0, part.headerLines(), false);
        rule(b.y + b.h, 0.4);
        break;
      case Block::Row: {
        const bool totals = part.isTotals(b.row);
        if (totals || r.bold.contains(b.row))
          shade(b.y, b.h);
        cells(part, part.cells[b.row], b.y, b.firstLine, b.lineCount, !totals && r.struck.contains(b.row));
        rule(b.y + b.h, totals || b.row + 1 == part.cells.size() ? 0.4 : 0.1);
        break;
      }
      case Block::Signatures: {
        // Each signature a label and a line to write on, side by side.
        const qsizetype k = r.signatures.size();
        const double share = l.width / double(k), base = b.y + b.h - 3;
        p.setFont(face(11, dpmm));
        for (qsizetype i = 0; i < k; ++i) {
          const double x = kSide + i * share;
          const QString label = r.signatures[i] + QStringLiteral("：");
          p.setPen(Qt::black);
          p.drawText(QRectF(u(x), u(base - 7), u(share), u(7)), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                     label);
          const double labelW = p.fontMetrics().horizontalAdvance(label) / dpmm;
          p.setPen(QPen(Qt::black, u(0.3)));
          p.drawLine(QPointF(u(x + labelW + 1), u(base)), QPointF(u(x + share - 8), u(base)));
        }
        break;
      }
      }
    }
    p.setFont(face(9, dpmm));
    p.setPen(Qt::black);
    const double footTop = pageHeight(l.landscape) - kBottom - 6;
    p.drawText(QRectF(u(kSide), u(footTop), u(l.width), u(6)), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("第 %1 页，共 %2 页").arg(n + 1).arg(pages));
  }
}

void writePdf(const QString &path, const QList<TableReport> &doc) {
  QPdfWriter pdf(path);
  const bool landscape = !doc.isEmpty() && doc.first().landscape;
  pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
  pdf.setResolution(300);
  pdf.setTitle(doc.isEmpty() ? QString() : doc.first().title);
  pdf.setCreator(QStringLiteral("CorvaneTessaly"));
  QPainter p;
  if (!p.begin(&pdf))
    throw EUserError(QStringLiteral("无法写入 %1。").arg(QDir::toNativeSeparators(path)));
  render(p, pdf, doc);
  p.end();
}

} // namespace TablePrint
