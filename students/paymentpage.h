#pragma once
// The 缴费 page of the student records window: what the current student
// should pay, has paid and still owes, every payment with its receipt
// number, and taking a payment, a refund or a void, and printing a receipt.
#include "data/payments.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class PaymentPage : public QWidget {
  Q_OBJECT
public:
  explicit PaymentPage(QWidget *parent = nullptr);

  QLabel *due_label, *owed_label;
  QTableWidget *payments_grid;
  QComboBox *item_box, *method_box;
  QLineEdit *amount_edit, *person_edit, *note_edit;
  QPushButton *pay_button, *refund_button, *void_button, *print_button;

  // The student whose account the page shows, by 编号; or none, and why
  // (a new student not saved yet).
  void setStudent(const QString &number, const QString &why = {});
  const QString &student() const { return m_student; }
  // Reads the student's account again.
  void refresh();
  const Payments::Account &account() const { return m_account; }
  // The payment of the grid's current row; nullopt when none.
  std::optional<Payments::Payment> selected() const;

  void payClick();
  void refundClick();
  void voidClick();
  void printClick();
  // The amount still owed on the chosen item, offered in the amount box.
  void offerAmount();
  // As the operator logged in may use it: refunds and voids, and 经手人 (the
  // operator's name, fixed, while operators are on).
  void setRole();

private:
  bool entry(Payments::Entry &e, bool refund);
  void afterWrite(const QString &receipt);
  Payments::Account m_account;
  QString m_student, m_why;
  bool m_ready = false; // a stored student is current
};

namespace ReceiptPreview {
// The print preview of a payment's receipt, with 保存PDF.
void show(QWidget *owner, const Payments::Payment &p);
} // namespace ReceiptPreview
