/*
 * Draws a payment's receipt as two copies stacked on one A4 page, each in its own 148.5 mm half,
 * with a dashed cut line between them. Everything is laid out in millimetres and scaled by the
 * painter's logical DPI, so preview, printer and the 1200 dpi PDF share one path. Pen carries the
 * painter, that scale and the current half's top; copy lays out one half through it.
 */
#include "receipt.h"

#include "capitals.h"
#include "platform/fonts.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace Receipt {

QString title(const Payments::Payment &p) {
  return p.refund() ? QStringLiteral("退  款  收  据") : QStringLiteral("收  款  收  据");
}

namespace {
// kHalf is half of A4's 297 mm height; 18 + 174 + 18 fills the 210 mm width with equal side
// margins.
const double kHalf = 148.5, kLeft = 18.0, kWidth = 174.0;

struct Pen {
  QPainter &p;
  double dpmm, top; // the half's top, in millimetres

  double u(double mm) const { return mm * dpmm; }
  QFont font(double pt, bool bold = false) const {
    QFont f = Fonts::songPixels(1);
    // Points to pixels: 11 pt × 25.4 / 72 is 3.88 mm, times about 47.24 dots per mm at 1200 dpi
    // gives 183 px; the size is clamped to at least 1.
    f.setPixelSize(std::max(1, qRound(pt * 25.4 / 72.0 * dpmm)));
    f.setBold(bold);
    return f;
  }
  void text(double x, double y, double w, double h, const QString &t, double pt = 11, bool bold = false,
            Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter) {
    p.setFont(font(pt, bold));
    p.drawText(QRectF(u(x), u(top + y), u(w), u(h)), a | Qt::TextWordWrap, t);
  }
  // A text that may be long (the school's name): smaller until it fits.
  void fitted(double x, double y, double w, double h, const QString &t) {
    const QRectF r(u(x), u(top + y), u(w), u(h));
    const int flags = int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextWordWrap;
    // The first size whose wrapped height fits the box is drawn; at 7 pt the text is drawn even if
    // it still overflows.
    for (double pt : {11.0, 10.0, 9.0, 8.0, 7.0}) {
      p.setFont(font(pt));
      if (p.boundingRect(r, flags, t).height() <= r.height() || pt == 7.0) {
        p.drawText(r, flags, t);
        return;
      }
    }
  }
  void line(double x1, double y1, double x2, double y2, double width = 0.3) {
    p.setPen(QPen(Qt::black, u(width)));
    p.drawLine(QPointF(u(x1), u(top + y1)), QPointF(u(x2), u(top + y2)));
  }
};

void copy(Pen &pen, const Payments::Payment &pay, const SchoolInfo &school, const QString &copyName) {
  const bool refund = pay.refund();
  pen.text(kLeft, 5, kWidth, 7, school.receiptHeading(), 13, true, Qt::AlignHCenter | Qt::AlignVCenter);
  pen.text(kLeft, 12, kWidth, 10, title(pay), 18, true, Qt::AlignHCenter | Qt::AlignVCenter);
  pen.text(kLeft, 12, kWidth, 10, copyName, 10, false, Qt::AlignRight | Qt::AlignVCenter);
  pen.text(kLeft, 24, 90, 7, QStringLiteral("收据号：") + pay.receipt, 11);
  pen.text(kLeft + 84, 24, 90, 7,
           QStringLiteral("日期：%1 %2").arg(pay.day.toString(u"yyyy-MM-dd"), pay.time.left(5)), 11, false,
           Qt::AlignRight | Qt::AlignVCenter);

  // The table: four rows of label and value pairs, the capitals across.
  const double top = 32, row = 11, labelW = 30, half = kWidth / 2;
  // Printed without a sign; the labels chosen by refund() tell which way the money went.
  const Money::Fen magnitude = pay.amount < 0 ? -pay.amount : pay.amount;
  struct Cell {
    int row, col; // col 0: left pair, 1: right pair, 2: across the table
    QString label, value;
  };
  // Rows 3 and 4 use col 2 and span the table; row 3, the capitals, is drawn larger and bold by
  // the loop below.
  const Cell cells[] = {
      {0, 0, QStringLiteral("学员编号"), pay.student},
      {0, 1, QStringLiteral("姓    名"), pay.name},
      {1, 0, QStringLiteral("班    次"), pay.className},
      {1, 1, QStringLiteral("项    目"), pay.item},
      {2, 0, refund ? QStringLiteral("退款方式") : QStringLiteral("收款方式"), pay.method},
      {2, 1, refund ? QStringLiteral("退款金额") : QStringLiteral("金额（小写）"), Money::figure(magnitude)},
      {3, 2, refund ? QStringLiteral("退款（大写）") : QStringLiteral("人民币（大写）"),
       AmountInCapitals(Money::yuan(magnitude))},
      {4, 2, refund ? QStringLiteral("退款原因") : QStringLiteral("备    注"), pay.note},
  };
  const int rows = 5;
  // Six rules bound five 11 mm rows, so the table runs from 32 to 87 mm below the half's top; the
  // outer rules are thicker.
  for (int r = 0; r <= rows; ++r)
    pen.line(kLeft, top + r * row, kLeft + kWidth, top + r * row, r == 0 || r == rows ? 0.5 : 0.3);
  pen.line(kLeft, top, kLeft, top + rows * row, 0.5);
  pen.line(kLeft + kWidth, top, kLeft + kWidth, top + rows * row, 0.5);
  pen.line(kLeft + labelW, top, kLeft + labelW, top + rows * row);
  // These dividers stop after three rows because rows 3 and 4 are single cells across the table.
  pen.line(kLeft + half, top, kLeft + half, top + 3 * row);
  pen.line(kLeft + half + labelW, top, kLeft + half + labelW, top + 3 * row);
  for (const Cell &c : cells) {
    const double x = kLeft + (c.col == 1 ? half : 0);
    // Example: a col 0 or 1 value box is 87 − 30 = 57 mm wide, a col 2 one is 174 − 30 = 144 mm,
    // and each is inset 2 mm per side.
    const double valueW = c.col == 2 ? kWidth - labelW : half - labelW;
    const double y = top + c.row * row;
    pen.text(x + 1.5, y, labelW - 3, row, c.label, 10.5, false, Qt::AlignHCenter | Qt::AlignVCenter);
    pen.text(x + labelW + 2, y, valueW - 4, row, c.value, c.row == 3 ? 12.5 : 11, c.row == 3);
  }
  // y walks down from 92 mm, adding each footer line's height, so the voided note lands under
  // whatever lines were drawn.
  double y = top + rows * row + 5;
  if (refund) {
    // Money paid out: who handed it over, and the signature of who took it.
    pen.text(kLeft, y, 60, 8, QStringLiteral("经手人：") + pay.person, 11);
    pen.text(kLeft + 70, y, 32, 8, QStringLiteral("领款人签字："), 11);
    pen.line(kLeft + 100, y + 6.5, kLeft + kWidth, y + 6.5);
    y += 9;
    pen.fitted(kLeft, y, kWidth, 8, QStringLiteral("退款单位（盖章）：") + school.name);
    y += 9;
    pen.text(kLeft, y, kWidth, 6, QStringLiteral("此收据为退款凭证，领款人签字后有效，涂改无效。"), 9);
  } else {
    pen.text(kLeft, y, 60, 8, QStringLiteral("经手人：") + pay.person, 11);
    pen.fitted(kLeft + 70, y, 104, 8, QStringLiteral("收款单位（盖章）：") + school.name);
    y += 9;
    pen.text(kLeft, y, kWidth, 6, QStringLiteral("此收据只用做缴费证明和报销凭证，涂改无效。"), 9);
  }
  y += 6;
  if (!school.contactLine().isEmpty()) {
    pen.text(kLeft, y, kWidth, 6, school.contactLine(), 9);
    y += 6;
  }
  if (pay.voided) {
    // A voided payment's receipt says so across the whole copy.
    pen.p.save();
    pen.p.setPen(QPen(QColor(200, 0, 0), pen.u(0.8)));
    pen.text(kLeft, top - 2, kWidth, rows * row + 4, QStringLiteral("作  废"), 48, true, Qt::AlignCenter);
    pen.p.restore();
    pen.text(kLeft, y, kWidth, 6, QStringLiteral("已于 %1 作废：%2").arg(pay.voidTime, pay.voidReason), 9);
  }
}
} // namespace

void render(QPainter &painter, const Payments::Payment &p, const SchoolInfo &school) {
  painter.save();
  // The horizontal DPI scales both axes.
  const double dpmm = painter.device()->logicalDpiX() / 25.4;
  painter.fillRect(QRectF(0, 0, 210 * dpmm, 297 * dpmm), Qt::white);
  painter.setPen(Qt::black);
  for (int i = 0; i < 2; ++i) {
    // Each copy gets a top of 0 or 148.5 mm, so the same layout falls in the upper half, then the
    // lower.
    Pen pen{painter, dpmm, i * kHalf};
    painter.setPen(Qt::black);
    copy(pen, p, school, QString::fromUtf16(kCopies[i]));
  }
  // Where the sheet is cut.
  QPen dashed(Qt::gray, 0.3 * dpmm, Qt::DashLine);
  painter.setPen(dashed);
  painter.drawLine(QPointF(8 * dpmm, kHalf * dpmm), QPointF(202 * dpmm, kHalf * dpmm));
  painter.restore();
}

void writePdf(const QString &path, const Payments::Payment &p, const SchoolInfo &school) {
  QPdfWriter w(path);
  // With zero margins the painter's origin is the paper's corner, which render's full-page
  // coordinates need.
  w.setResolution(1200);
  w.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  w.setTitle(QStringLiteral("收据 ") + p.receipt);
  w.setCreator(QStringLiteral("CorvaneTessaly"));
  QPainter painter(&w);
  render(painter, p, school);
}

} // namespace Receipt
