/*
 * Builds and draws completion certificates. The paper size comes from two settings, falling back
 * to A4 across when they are unusable. certificatePages gathers what each page shows: the school
 * name, the class dates, the subjects (read once per class) and the student's photo.
 * renderCertificates then draws every page through Canvas, which works in millimetres and scales
 * by the device's resolution. The preview's printer, its PDF button and saveCertificatesPdf all go
 * through renderCertificates, so they lay out the same pages; drawPage shrinks fonts and adds
 * table columns until the body fits between heading and foot.
 */
#include "certificateprint.h"

#include "settingrows.h"

#include "data/audit.h"
#include "data/connection.h"
#include "data/operators.h"
#include "data/schoolinfo.h"
#include "photos/photostore.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/usererror.h"
#include "printing/preview.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextOption>
#include <cmath>

namespace Teaching {

namespace {
// The paper is kept as two separate settings rows, width and height in millimetres, written by
// setCertificatePaper and read back by certificatePaper.
const QString kSettings = QStringLiteral("系统参数"), kWidthKey = QStringLiteral("证书纸宽"),
              kHeightKey = QStringLiteral("证书纸高");

QString t(Connection &c, const QString &table) { return c.baseTable(table); }

QDate dateOf(const QVariant &v) {
  // A QDate column is taken as it is; text is cut to its first ten characters and read as ISO, so
  // a value with a time after the day still gives the day, and anything else gives an invalid
  // date.
  return v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(v.toString().left(10), Qt::ISODate);
}


// NaN and infinities fail std::isfinite; both bounds are inclusive, so exactly 100 or 420 mm
// passes.
bool sideOk(double mm) { return std::isfinite(mm) && mm >= kPaperMinMm && mm <= kPaperMaxMm; }

// The paper as a printer knows it: a standard size where it is exactly one (A4
// across is A4 turned), else a size of its own, turned when wider than high.
QPageLayout layoutOf(const CertificatePaper &paper) {
  // QPageSize wants the portrait size, so the sides are sorted first; 297 × 210 becomes 210 × 297,
  // which ExactMatch turns into A4, and width over height then selects Landscape.
  const double shorter = std::min(paper.widthMm, paper.heightMm), longer = std::max(paper.widthMm, paper.heightMm);
  const QPageSize size(QSizeF(shorter, longer), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
  return QPageLayout(size, paper.widthMm > paper.heightMm ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// An invalid date gives empty text rather than a placeholder.
QString dayText(const QDate &d) { return d.isValid() ? QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day()) : QString(); }

// Four cases: both days give a range, only one gives an open end, neither gives empty text, and
// drawPage then leaves the 培训时间 row out.
QString periodText(const ClassPeriod &p) {
  if (p.from.isValid() && p.to.isValid())
    return QStringLiteral("%1 至 %2").arg(dayText(p.from), dayText(p.to));
  if (p.from.isValid())
    return QStringLiteral("%1 起").arg(dayText(p.from));
  return p.to.isValid() ? QStringLiteral("至 %1").arg(dayText(p.to)) : QString();
}

const QColor kFrame(139, 26, 26), kStamp(200, 16, 16);

// One page in millimetres from the paper's top-left corner.
struct Canvas {
  QPainter &p;
  // Device pixels per millimetre; every millimetre value is multiplied by it just before painting.
  double dpmm;

  QRectF dev(const QRectF &mm) const { return {mm.x() * dpmm, mm.y() * dpmm, mm.width() * dpmm, mm.height() * dpmm}; }
  QFont font(double pt, bool bold = false) const {
    QFont f = Fonts::songPixels(1);
    // Points become millimetres (25.4 / 72) and then pixels, never below 1; at 600 dpi, dpmm is
    // about 23.62, so 14 pt gives 4.94 mm, or 117 pixels.
    f.setPixelSize(std::max(1, int(std::lround(pt * 25.4 / 72.0 * dpmm))));
    f.setBold(bold);
    return f;
  }
  static QTextOption option(Qt::Alignment a) {
    QTextOption o(a);
    // Chinese breaks between any two characters; a long number or word
    // that fits no line is broken rather than cut.
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return o;
  }
  // The height `text` takes wrapped in `widthMm`.
  double height(const QString &text, const QFont &f, double widthMm) const {
    if (text.isEmpty())
      return 0;
    p.setFont(f);
    // The painter measures with its current font, so the font is set first; 1e7 stands for
    // unlimited height, and the result is turned back into millimetres.
    return p.boundingRect(QRectF(0, 0, widthMm * dpmm, 1e7), text, option(Qt::AlignLeft | Qt::AlignTop)).height() / dpmm;
  }
  // One line's width, unwrapped.
  double width(const QString &text, const QFont &f) const {
    p.setFont(f);
    // A 1e7 width with no wrap flag keeps the text on one line, so this is its natural width.
    return p.boundingRect(QRectF(0, 0, 1e7, 1e7), Qt::AlignLeft | Qt::AlignTop, text).width() / dpmm;
  }
  void text(const QRectF &mm, const QString &text, const QFont &f, Qt::Alignment a = Qt::AlignLeft | Qt::AlignTop,
            const QColor &colour = Qt::black) {
    // Empty text returns before touching the painter's font or pen.
    if (text.isEmpty())
      return;
    p.setFont(f);
    p.setPen(colour);
    p.drawText(dev(mm), text, option(a));
  }
  void frame(const QRectF &mm, double lineMm, const QColor &colour) {
    // The line width is given in millimetres and converted to device units, so frames keep their
    // thickness at any resolution.
    p.setPen(QPen(colour, lineMm * dpmm));
    p.setBrush(Qt::NoBrush);
    p.drawRect(dev(mm));
  }
  void line(QPointF a, QPointF b, double lineMm) {
    p.setPen(QPen(Qt::black, lineMm * dpmm));
    p.drawLine(a * dpmm, b * dpmm);
  }
};

// The largest size from `pt` down to `least` at which `text` stands on one
// line of `widthMm`; `least` when none.
double oneLine(Canvas &c, const QString &text, double pt, double least, bool bold, double widthMm) {
  // Each step is 8% smaller; from 20 with a floor of 11 it tries 20, 18.4, 16.9, 15.6, 14.3, 13.2,
  // 12.1 and 11.2, then returns 11 whether or not that fits.
  for (; pt > least; pt *= 0.92)
    if (c.width(text, c.font(pt, bold)) <= widthMm)
      return pt;
  return least;
}

// The body: who, which class and when, then the subjects in a table of
// `columns` pairs of columns (课程, 学时).
struct Body {
  // Left column captions with their values, measured against the width that remains beside the
  // widest caption.
  QList<QPair<QString, QString>> fields; // caption, value
  QString sentence;
  QList<Subject> subjects;
  // Sum of the subjects' hours with negatives counted as zero; at zero the total line leaves hours
  // out.
  int totalHours = 0;
};

// The font size chosen, the table's columns at that size, and the height measured for both.
struct BodyFit {
  double pt = 0;
  int columns = 1;
  double height = 0;
};

double captionWidth(Canvas &c, const Body &b, const QFont &f) {
  double w = 0;
  for (const auto &field : b.fields)
    w = std::max(w, c.width(field.first, f));
  // A little over the widest, so that rounding never wraps a caption.
  return w + c.width(QStringLiteral("　"), f) * 0.25;
}

// The table's rows, `columns` subjects to a row, and each row's height.
QList<double> tableRows(Canvas &c, const Body &b, const QFont &f, int columns, double widthMm, double pad) {
  // Each cell splits into a name part and a hours part wide enough for a three-digit "000 学时" plus
  // padding; the name gets what is left.
  const double cell = widthMm / columns, hoursWidth = c.width(QStringLiteral("000 学时"), f) + 2 * pad;
  const int n = int(b.subjects.size());
  QList<double> rows;
  // The heading row, and the least any row takes, is one line of text plus padding above and
  // below.
  const double plain = c.height(QStringLiteral("课"), f, 1e3) + 2 * pad;
  rows << plain; // the heading
  // A row is as tall as its tallest wrapped name; ten subjects in three columns give the heading
  // plus four rows.
  for (int first = 0; first < n; first += columns) {
    double h = plain;
    for (int k = first; k < std::min(n, first + columns); ++k)
      h = std::max(h, c.height(b.subjects[k].name, f, cell - hoursWidth - 2 * pad) + 2 * pad);
    rows << h;
  }
  return rows;
}

// Must lay out exactly as drawBody does, or the size fitBody picks will not match what is drawn;
// an empty value is measured as a space so its row still takes a line.
double bodyHeight(Canvas &c, const Body &b, double pt, int columns, double widthMm) {
  const QFont f = c.font(pt), small = c.font(pt * 0.85);
  const double gap = pt * 0.25, captions = captionWidth(c, b, f);
  double h = 0;
  for (const auto &field : b.fields)
    h += c.height(field.second.isEmpty() ? QStringLiteral(" ") : field.second, f, widthMm - captions) + gap;
  h += gap + c.height(b.sentence, f, widthMm) + gap;
  if (!b.subjects.isEmpty()) {
    for (double r : tableRows(c, b, small, columns, widthMm, pt * 0.12))
      h += r;
    h += c.height(QStringLiteral("合计"), small, widthMm) + gap;
  }
  return h;
}

BodyFit fitBody(Canvas &c, const Body &b, double basePt, double widthMm, double heightMm, double unit) {
  // One column per 48 units of width, from 1 to 4; a 150 mm body at unit 1 allows 3.
  const int most = std::max(1, std::min(4, int(widthMm / (48 * unit))));
  // More than eight subjects start at two columns; capped by most so a narrow body can still fall
  // back to one.
  const int fewest = std::min(most, b.subjects.size() > 8 ? 2 : 1);
  // Sizes go down by 10% in the outer loop and columns widen in the inner one, so a larger font in
  // more columns wins over a smaller font in fewer.
  for (double f = 1.0; f > 0.3; f *= 0.9)
    for (int columns = fewest; columns <= most; ++columns) {
      const double h = bodyHeight(c, b, basePt * f, columns, widthMm);
      if (h <= heightMm)
        return {basePt * f, columns, h};
      // Once every subject fits in one row, widening further only narrows the names.
      if (b.subjects.size() <= columns)
        break; // more columns would not make it shorter
    }
  // Nothing fitted down to 0.3 of the base: the smallest size and most columns are returned even
  // though the height may pass the area, and drawBody then stops the table early.
  const double least = basePt * 0.3;
  return {least, most, bodyHeight(c, b, least, most, widthMm)};
}

// The body drawn in `area`; the table stops at the area's foot, saying how
// many subjects it could not show (only ever for a class of a great many).
void drawBody(Canvas &c, const Body &b, const BodyFit &fit, const QRectF &area) {
  const QFont f = c.font(fit.pt), small = c.font(fit.pt * 0.85), boldSmall = c.font(fit.pt * 0.85, true);
  const double gap = fit.pt * 0.25, captions = captionWidth(c, b, f), pad = fit.pt * 0.12;
  double y = area.top();
  for (const auto &field : b.fields) {
    // Measured as in bodyHeight, so caption and value share one row height, the caption aligned
    // with the value's first line.
    const double h = c.height(field.second.isEmpty() ? QStringLiteral(" ") : field.second, f, area.width() - captions);
    c.text(QRectF(area.left(), y, captions, h), field.first, f);
    c.text(QRectF(area.left() + captions, y, area.width() - captions, h), field.second, f);
    y += h + gap;
  }
  y += gap;
  const double sh = c.height(b.sentence, f, area.width());
  c.text(QRectF(area.left(), y, area.width(), sh), b.sentence, f);
  y += sh + gap;
  if (b.subjects.isEmpty())
    return;
  const QList<double> rows = tableRows(c, b, small, fit.columns, area.width(), pad);
  const double cell = area.width() / fit.columns, hoursWidth = c.width(QStringLiteral("000 学时"), small) + 2 * pad;
  const double totalHeight = c.height(QStringLiteral("合计"), small, area.width());
  const int n = int(b.subjects.size());
  int shown = 0;
  // The table's top, kept for the rule across it and the column dividers drawn after the rows.
  const double top = y;
  for (int r = 0; r < rows.size(); ++r) {
    const bool last = r + 1 == rows.size();
    // Room kept for the line under the table.
    if (y + rows[r] + totalHeight > area.bottom() + 0.01 && r > 0)
      break;
    for (int k = 0; k < fit.columns; ++k) {
      const double x = area.left() + k * cell;
      const QRectF name(x + pad, y + pad, cell - hoursWidth - 2 * pad, rows[r] - 2 * pad),
          hours(x + cell - hoursWidth + pad, y + pad, hoursWidth - 2 * pad, rows[r] - 2 * pad);
      if (r == 0) {
        c.text(name, QStringLiteral("课程"), boldSmall, Qt::AlignLeft | Qt::AlignVCenter);
        c.text(hours, QStringLiteral("学时"), boldSmall, Qt::AlignRight | Qt::AlignVCenter);
        continue;
      }
      // Row r after the heading holds subjects from (r − 1) × columns on; with three columns, row
      // 2, column 1 is subject 4.
      const int i = (r - 1) * fit.columns + k;
      // The last row may be short; its empty cells get no text.
      if (i >= n)
        continue;
      c.text(name, b.subjects[i].name, small, Qt::AlignLeft | Qt::AlignVCenter);
      // Zero or negative hours leave the hours cell blank.
      c.text(hours, b.subjects[i].hours > 0 ? QStringLiteral("%1 学时").arg(b.subjects[i].hours) : QString(), small,
             Qt::AlignRight | Qt::AlignVCenter);
      ++shown;
    }
    y += rows[r];
    // Heavy rules under the heading and the last row, thin ones between.
    c.line({area.left(), y}, {area.right(), y}, r == 0 || last ? 0.3 : 0.1);
  }
  c.line({area.left(), top}, {area.right(), top}, 0.3);
  // The dividers run only down to the last row drawn, not to the area's foot.
  for (int k = 1; k < fit.columns; ++k)
    c.line({area.left() + k * cell, top}, {area.left() + k * cell, y}, 0.1);
  QString total = b.totalHours > 0 ? QStringLiteral("共 %1 门课程，%2 学时").arg(n).arg(b.totalHours)
                                   : QStringLiteral("共 %1 门课程").arg(n);
  // Fewer shown than there are means the loop broke off; the total still counts every subject.
  if (shown < n)
    total += QStringLiteral("（另有 %1 门课程限于篇幅未列出）").arg(n - shown);
  c.text(QRectF(area.left(), y + pad, area.width(), totalHeight), total, small, Qt::AlignRight | Qt::AlignTop);
}

// A stamp in a box: 补发 on a reprint, 作废 on a voided one.
QSizeF stampSize(Canvas &c, double unit) {
  // Wide enough for the large word or the small line under it, whichever is wider, with 8 units to
  // spare; the height is fixed.
  const double big = c.width(QStringLiteral("补发"), c.font(26 * unit, true)),
               small = c.width(QStringLiteral("第 99 次补发"), c.font(9 * unit));
  return {std::max(big, small) + 8 * unit, 26 * unit};
}

void drawStamp(Canvas &c, const QRectF &box, const QString &word, const QString &under, double unit) {
  c.frame(box, 0.8 * unit, kStamp);
  const QRectF inner = box.adjusted(1.5 * unit, 1.5 * unit, -1.5 * unit, -1.5 * unit);
  c.frame(inner, 0.3 * unit, kStamp);
  // The word takes the upper 65% of the inner box and the small line starts at 62%, the two boxes
  // overlapping slightly.
  c.text(QRectF(inner.left(), inner.top() + 1 * unit, inner.width(), inner.height() * 0.65), word, c.font(26 * unit, true),
         Qt::AlignCenter, kStamp);
  c.text(QRectF(inner.left(), inner.top() + inner.height() * 0.62, inner.width(), inner.height() * 0.36), under,
         c.font(9 * unit), Qt::AlignCenter, kStamp);
}

void drawPage(Canvas &c, const CertificatePage &page, double W, double H) {
  const Certificate &cert = page.certificate;
  // Sizes grow and shrink with the paper, A4 across being 1.
  const double unit = std::min(W / 297.0, H / 210.0);
  c.p.fillRect(c.dev(QRectF(0, 0, W, H)), Qt::white);
  // The margin never goes below 6 mm, however small the paper.
  const double margin = std::max(6.0, 12 * unit);
  const QRectF outer(margin, margin, W - 2 * margin, H - 2 * margin);
  c.frame(outer, 1.0 * unit, kFrame);
  c.frame(outer.adjusted(2.5 * unit, 2.5 * unit, -2.5 * unit, -2.5 * unit), 0.3 * unit, kFrame);
  // The printing area inside the double frame, narrower at the sides than at top and foot.
  const QRectF area = outer.adjusted(12 * unit, 9 * unit, -12 * unit, -8 * unit);

  // A stamp at the top right, the headings kept clear of it on both sides.
  const bool stamped = cert.voided || cert.reprints > 0;
  const QSizeF stamp = stampSize(c, unit);
  const double aside = stamped ? stamp.width() + 4 * unit : 0;
  // The heading is narrowed by the stamp's width on both sides, not only the right, so centred
  // headings stay centred on the page.
  const QRectF heading(area.left() + aside, area.top(), area.width() - 2 * aside, area.height());
  double y = area.top();
  if (!page.school.isEmpty()) {
    // The school name shrinks from 20 to 11 units to stay on one line; still too wide at 11, it
    // wraps, and its wrapped height is measured.
    const double pt = oneLine(c, page.school, 20 * unit, 11 * unit, true, heading.width());
    const QFont f = c.font(pt, true);
    const double h = c.height(page.school, f, heading.width());
    c.text(QRectF(heading.left(), y, heading.width(), h), page.school, f, Qt::AlignHCenter | Qt::AlignTop);
    y += h + 2 * unit;
  }
  {
    // Spread wide as a certificate's title is, on one line whatever the paper.
    const QString title = QStringLiteral("结业证书");
    double pt = 40 * unit;
    QFont f = c.font(pt, true);
    f.setLetterSpacing(QFont::PercentageSpacing, 150);
    // Shrinks by 10% until the title fits or the size is 12 points or less, a floor that does not
    // scale with the paper.
    while (c.width(title, f) > heading.width() && pt > 12) {
      pt *= 0.9;
      // Only the pixel size is replaced, so bold and letter spacing stay.
      f.setPixelSize(c.font(pt).pixelSize());
    }
    const double h = c.height(title, f, heading.width());
    // The spacing follows the last character too: centred on the characters themselves.
    const double trailing = f.pixelSize() * 0.25 / c.dpmm;
    c.text(QRectF(heading.left() + trailing, y, heading.width(), h), title, f, Qt::AlignHCenter | Qt::AlignTop, kFrame);
    y += h;
  }
  if (cert.voided)
    drawStamp(c, QRectF(QPointF(area.right() - stamp.width(), area.top()), stamp), QStringLiteral("作废"),
              QStringLiteral("此证书已作废"), unit);
  else if (cert.reprints > 0)
    drawStamp(c, QRectF(QPointF(area.right() - stamp.width(), area.top()), stamp), QStringLiteral("补发"),
              QStringLiteral("第 %1 次补发").arg(cert.reprints), unit);
  // The body starts below the title or below the stamp, whichever is lower.
  y = std::max(y, stamped ? area.top() + stamp.height() : y) + 6 * unit;

  // The foot: the number on the left, who issued it and when on the right.
  const QFont footFont = c.font(12 * unit);
  const double footLine = c.height(QStringLiteral("证"), footFont, 1e3);
  const QString &issuer = page.school;
  // Two foot lines (issuer above the issue date) plus a unit between them, measured up from the
  // area's foot; the number shares the lower line on the left.
  const double footTop = area.bottom() - footLine * 2 - 1 * unit;
  const QString number = QStringLiteral("证书编号：%1").arg(cert.number);
  c.text(QRectF(area.left(), area.bottom() - footLine, area.width() / 2, footLine), number, c.font(12 * unit, true));
  {
    // The right-hand block takes 48% of the width, so it cannot meet the number's half.
    const double right = area.width() * 0.48;
    const QRectF r(area.right() - right, footTop, right, footLine);
    // The issuer is the school name again, shrunk from 12 to 7 units to stay on one line.
    const double pt = oneLine(c, issuer, 12 * unit, 7 * unit, false, right);
    c.text(r, issuer, c.font(pt), Qt::AlignRight | Qt::AlignTop);
    c.text(r.translated(0, footLine + 1 * unit), QStringLiteral("发证日期：%1").arg(dayText(cert.issued)), footFont,
           Qt::AlignRight | Qt::AlignTop);
  }

  // The photo on the left of the body, as a passport photo stands.
  QRectF body(area.left(), y, area.width(), footTop - 4 * unit - y);
  if (!page.photo.isNull()) {
    const QSizeF box(33 * unit, 48 * unit);
    const QRectF place(body.left() + 4 * unit, body.top() + 2 * unit, box.width(), box.height());
    // The photo is scaled to the 33 × 48 box keeping its proportions and centred in it, so a wide
    // photo leaves gaps above and below.
    QSizeF s = QSizeF(page.photo.size()).scaled(box, Qt::KeepAspectRatio);
    const QRectF picture(place.left() + (box.width() - s.width()) / 2, place.top() + (box.height() - s.height()) / 2,
                         s.width(), s.height());
    c.p.drawImage(c.dev(picture), page.photo);
    c.frame(picture, 0.2, Qt::gray);
    // The text starts 10 units right of the photo box, not of the scaled picture.
    body.setLeft(place.right() + 10 * unit);
  }

  Body b;
  b.fields << qMakePair(QStringLiteral("姓　　名："), cert.name);
  // Sex and period appear only when known; name, ID number and class are listed even when empty.
  if (!cert.sex.isEmpty())
    b.fields << qMakePair(QStringLiteral("性　　别："), cert.sex);
  b.fields << qMakePair(QStringLiteral("身份证号："), cert.idNumber);
  b.fields << qMakePair(QStringLiteral("培训班次："), cert.className);
  const QString period = periodText(page.period);
  if (!period.isEmpty())
    b.fields << qMakePair(QStringLiteral("培训时间："), period);
  b.sentence = QStringLiteral("　　该学员在本校参加上述班次培训，学完下列课程，经考核合格，准予结业，特发此证。");
  b.subjects = page.subjects;
  for (const Subject &s : b.subjects)
    b.totalHours += std::max(0, s.hours);
  // The base size is 14 units, the fallback 0.3 of it.
  const BodyFit fit = fitBody(c, b, 14 * unit, body.width(), body.height(), unit);
  c.p.save();
  // The clip keeps a body that overflowed the fallback size from running into the foot.
  c.p.setClipRect(c.dev(body));
  drawBody(c, b, fit, body);
  c.p.restore();
}
} // namespace

CertificatePaper certificatePaper(Connection &c) {
  bool wOk = false, hOk = false;
  const CertificatePaper set{setting(c, kWidthKey).toDouble(&wOk), setting(c, kHeightKey).toDouble(&hOk)};
  // A value that is not a paper (typed into the table by hand) prints on A4.
  if (!wOk || !hOk || !sideOk(set.widthMm) || !sideOk(set.heightMm))
    return {};
  return set;
}

void setCertificatePaper(Connection &c, const CertificatePaper &paper) {
  // Permission and then range are checked before anything is opened or written.
  if (!Operators::allowed(Operators::Action::Settings))
    throw EUserError(Operators::refusal(Operators::Action::Settings));
  if (!sideOk(paper.widthMm) || !sideOk(paper.heightMm))
    throw EUserError(QStringLiteral("证书纸张的宽和高都应在 %1 到 %2 毫米之间（A4 横放为 297 × 210）。")
                         .arg(kPaperMinMm)
                         .arg(kPaperMaxMm));
  Transaction tx(c);
  const CertificatePaper was = certificatePaper(c);
  // Sides are stored rounded to a tenth of a millimetre; 297.04 becomes "297.0".
  const auto mm = [](double v) { return QString::number(std::round(v * 10) / 10, 'f', 1); };
  // Equal after rounding means no change: no write and no audit entry.
  if (mm(was.widthMm) == mm(paper.widthMm) && mm(was.heightMm) == mm(paper.heightMm)) {
    tx.commit();
    return;
  }
  putSetting(c, kWidthKey, mm(paper.widthMm));
  putSetting(c, kHeightKey, mm(paper.heightMm));
  // The before value is read through certificatePaper, so an unusable stored value shows in the
  // record as A4.
  Audit::event(c, QStringLiteral("证书纸张"), QStringLiteral("系统参数"), {},
               QStringLiteral("%1 × %2 毫米 → %3 × %4 毫米").arg(mm(was.widthMm), mm(was.heightMm), mm(paper.widthMm), mm(paper.heightMm)));
  tx.commit();
}

QHash<QString, ClassPeriod> classPeriods(Connection &c) {
  // All class plans in one query; a repeated class name keeps the row read last, since insert
  // replaces.
  Statement s(c, QStringLiteral("SELECT 班次名称, 开始时间, 结束日期 FROM %1").arg(t(c, QStringLiteral("开班计划"))));
  QHash<QString, ClassPeriod> out;
  while (s.step())
    out.insert(s.column(0).toString(), {dateOf(s.column(1)), dateOf(s.column(2))});
  return out;
}

QList<CertificatePage> certificatePages(Connection &c, const QList<Certificate> &list) {
  // School and periods are read once for the whole list, not per certificate.
  const QString school = SchoolInfo::read(c).name;
  const QHash<QString, ClassPeriod> periods = classPeriods(c);
  QHash<QString, QList<Subject>> subjectsOf;
  QList<CertificatePage> out;
  for (const Certificate &cert : list) {
    CertificatePage page;
    page.certificate = cert;
    page.school = school;
    // An unplanned class gets an empty ClassPeriod whose invalid dates print no period row.
    page.period = periods.value(cert.className);
    auto known = subjectsOf.constFind(cert.className);
    if (known == subjectsOf.constEnd())
      known = subjectsOf.insert(cert.className, subjects(c, cert.className));
    page.subjects = *known;
    // No stored photo leaves page.photo null, and drawPage then gives the body the full width.
    if (const std::optional<Photos::Stored> photo = Photos::load(c, cert.student))
      page.photo = Photos::image(photo->jpeg);
    out << page;
  }
  return out;
}

void renderCertificates(QPainter &p, QPagedPaintDevice &device, const QList<CertificatePage> &pages) {
  // The size comes from the device's own layout, so the page is drawn for whatever paper the
  // printer or PDF writer is set to.
  const QRectF paper = device.pageLayout().fullRect(QPageLayout::Millimeter);
  Canvas c{p, device.logicalDpiX() / 25.4};
  for (int i = 0; i < pages.size(); ++i) {
    // A page break before every page but the first, so n pages make n sheets.
    if (i > 0)
      device.newPage();
    // Each page's painter state is saved and restored, so clip and pens cannot leak into the next.
    p.save();
    drawPage(c, pages[i], paper.width(), paper.height());
    p.restore();
  }
}

namespace {
void writePdf(const QString &path, const CertificatePaper &paper, const QList<CertificatePage> &pages) {
  QPdfWriter pdf(path);
  pdf.setPageLayout(layoutOf(paper));
  pdf.setResolution(600);
  pdf.setTitle(QStringLiteral("结业证书"));
  pdf.setCreator(QStringLiteral("CorvaneTessaly"));
  QPainter p;
  // begin fails when the file cannot be opened, and end when writing it fails; both are told as
  // the same message.
  if (!p.begin(&pdf))
    throw EUserError(QStringLiteral("无法写入 %1，请换一个文件夹或文件名。").arg(QDir::toNativeSeparators(path)));
  renderCertificates(p, pdf, pages);
  if (!p.end())
    throw EUserError(QStringLiteral("无法写入 %1，请换一个文件夹或文件名。").arg(QDir::toNativeSeparators(path)));
}

QString fileNameOf(const QList<Certificate> &list) {
  // One certificate is named by its number; several by their count.
  return list.size() == 1 ? QStringLiteral("结业证书") + list.first().number
                          : QStringLiteral("结业证书%1张").arg(list.size());
}
} // namespace

void previewCertificates(QWidget *owner, Connection &c, const QList<Certificate> &list) {
  // An empty list is refused before anything is read.
  if (list.isEmpty())
    throw EUserError(QStringLiteral("没有要打印的证书。"));
  // Pages and paper are read once here; the lambdas capture copies, so printing and saving later
  // never use the connection.
  const QList<CertificatePage> pages = certificatePages(c, list);
  const CertificatePaper paper = certificatePaper(c);
  const QString name = fileNameOf(list);
  Preview::show(
      owner, name,
      [pages](QPrinter *printer) {
        QPainter p(printer);
        renderCertificates(p, *printer, pages);
      },
      [paper, pages, name](QWidget *dialog) {
        const QString path = Dialogs::saveFileName(
            dialog, {QStringLiteral("保存为PDF"), QDir::home().filePath(name + QStringLiteral(".pdf")),
                     QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"), true});
        // An empty path means the save dialog was cancelled.
        if (!path.isEmpty())
          writePdf(path, paper, pages);
      },
      layoutOf(paper));
}

void saveCertificatesPdf(Connection &c, const QList<Certificate> &list, const QString &path) {
  if (list.isEmpty())
    throw EUserError(QStringLiteral("没有要打印的证书。"));
  writePdf(path, certificatePaper(c), certificatePages(c, list));
}

} // namespace Teaching
