#pragma once
// The school's own name, address, telephone and the heading of its
// receipts, kept in the database (系统参数) so that every desk of a server
// prints the same; a restore brings them back with the school's data. No
// widgets: the receipt, the student sheet, the reports' printouts and the
// login read them here.
#include <QString>

class Connection;

struct SchoolInfo {
  QString name, address, phone;
  QString receiptTitle; // 收据抬头: what heads a receipt; the name when empty

  // The rows of 系统参数 that hold them.
  static constexpr const char16_t *kName = u"学校名称";
  static constexpr const char16_t *kAddress = u"学校地址";
  static constexpr const char16_t *kPhone = u"学校电话";
  static constexpr const char16_t *kReceiptTitle = u"收据抬头";
  // The longest text each may hold (a receipt's heading line has room for
  // no more).
  static constexpr int kNameMax = 40, kAddressMax = 60, kPhoneMax = 30, kReceiptTitleMax = 40;

  bool isEmpty() const { return name.isEmpty() && address.isEmpty() && phone.isEmpty() && receiptTitle.isEmpty(); }
  // The receipt's heading: 收据抬头, else the name.
  QString receiptHeading() const { return receiptTitle.isEmpty() ? name : receiptTitle; }
  // "地址：… 电话：…", what is set of the two.
  QString contactLine() const;

  // As stored; empty texts for what was never set. Throws EDatabaseError.
  static SchoolInfo read(Connection &c);
  // Stores the four (trimmed, each on one line) in one transaction and
  // records the change. Refuses with EUserError, nothing written, a text
  // longer than its limit, or an operator who may not change settings (on a
  // server the server refuses too).
  void write(Connection &c) const;
};
