#pragma once
// 收款: the window where the front desk takes money, its most frequent
// task. The find box on the left finds the student in any class; the
// student's fees, payments and the entry of a payment, refund or void on
// the right (the 缴费 page). Sized for its content and resizable.
#include "platform/formbase.h"

class PaymentPage;
class QPushButton;
class QSplitter;
class StudentFinder;

class Tshoukuan_form : public FormBase {
  Q_OBJECT
public:
  explicit Tshoukuan_form(QWidget *parent = nullptr);
  ~Tshoukuan_form() override;

  QSplitter *Splitter1;
  StudentFinder *finder;
  PaymentPage *page;
  QPushButton *close_button;

  // Shows the window modally for the student of `number` (the amount box
  // ready to type in), or, with no number, for finding one (the find box
  // ready); `why` says why there is none (a new student not saved yet).
  void showFor(const QString &number, const QString &why = {});

protected:
  void showEvent(QShowEvent *e) override;
};

extern Tshoukuan_form *shoukuan_form;
