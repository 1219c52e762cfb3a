// The receipt as printed: written as a PDF and read back by poppler.
#include "pdftext.h"
#include "printing/receipt.h"
#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

Payments::Payment payment(Money::Fen amount) {
  Payments::Payment p;
  p.receipt = u"202612130007"_qs;
  p.student = u"20261201001"_qs;
  p.name = u"张三"_qs;
  p.className = u"电脑一期"_qs;
  p.item = u"培训费"_qs;
  p.method = u"现金"_qs;
  p.person = u"小王"_qs;
  p.day = QDate(2026, 12, 13);
  p.time = u"09:30:00"_qs;
  p.amount = amount;
  if (amount < 0)
    p.note = u"退学"_qs;
  return p;
}

// A payment's receipt speaks of money received, a refund's of money paid
// out: its 退款方式, the line where whoever takes it signs, and the school
// that pays it back. Both in figures grouped by three and in capitals.
TEST(Receipt, ARefundSpeaksOfMoneyPaidOut) {
  QTemporaryDir dir;
  const SchoolInfo school{u"阳光职业培训学校"_qs, {}, {}, {}};
  const QString received = dir.filePath(u"in.pdf"_qs), refunded = dir.filePath(u"out.pdf"_qs);
  Receipt::writePdf(received, payment(1234500), school);
  Receipt::writePdf(refunded, payment(-30000), school);
  const QString in = PdfText::joined(received), out = PdfText::joined(refunded);
  for (const char16_t *t : {u"收款收据", u"收款方式", u"收款单位（盖章）：阳光职业培训学校", u"￥12,345.00", u"壹万贰仟叁佰肆拾伍圆整"})
    EXPECT_TRUE(in.contains(QString::fromUtf16(t))) << QString::fromUtf16(t).toStdString();
  for (const char16_t *t : {u"退款收据", u"退款方式", u"退款金额", u"退款原因", u"领款人签字：", u"退款单位（盖章）：阳光职业培训学校",
                            u"退款凭证", u"￥300.00", u"叁佰圆整"})
    EXPECT_TRUE(out.contains(QString::fromUtf16(t))) << QString::fromUtf16(t).toStdString();
  for (const char16_t *t : {u"收款方式", u"收款单位", u"收款收据", u"缴费证明"})
    EXPECT_FALSE(out.contains(QString::fromUtf16(t))) << QString::fromUtf16(t).toStdString();
  // Both copies of the sheet carry it.
  EXPECT_EQ(out.count(u"领款人签字："_qs), 2);
}

} // namespace
