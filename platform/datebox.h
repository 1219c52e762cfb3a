#pragma once
// A date field that Tab leaves, as every other field: Qt's date edit spends
// Tab on its year, month and day (the arrow keys and typing reach them too),
// which keeps a person pressing Tab inside it.
#include <QDateEdit>

class DateBox : public QDateEdit {
public:
  using QDateEdit::QDateEdit;

protected:
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};
