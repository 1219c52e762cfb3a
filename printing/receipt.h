#pragma once
// The receipt of one payment: an A4 sheet cut in two, the upper half the
// 存根 the school keeps and the lower half the 学员联 the student takes, each
// with the amount in figures and in capitals. Drawn by a pure function of
// the payment, so that the preview, a printer and a PDF get the same page.
// A refund's receipt speaks of the money paid out and who took it.
#include "data/payments.h"
#include "data/schoolinfo.h"

class QPainter;

namespace Receipt {
// The title of the receipt: "收款收据", or "退款收据" for a refund.
QString title(const Payments::Payment &p);
// The two copies' names, in the order they stand on the page.
inline const char16_t *const kCopies[] = {u"第一联 存根", u"第二联 学员联"};
// Draws the page on a painter whose device is an A4 page, full page; the
// school heads each copy and is the one that receives (or pays back).
void render(QPainter &painter, const Payments::Payment &p, const SchoolInfo &school = {});
void writePdf(const QString &path, const Payments::Payment &p, const SchoolInfo &school = {});
} // namespace Receipt
