#pragma once
// A date field that takes a date as it is typed: 2020-01-01, 20200101,
// 2020/1/1, 2020.1.1 or 2020年1月1日, taken when Enter is pressed or the field
// is left (a text that is no date gives the date back as it was). Qt's date
// edit spends typing, clicks and Tab on its year, month and day parts: a
// click landed on the day and "2020" typed there gave 2026-12-20. Here the
// first click into the field selects it whole, so what is typed replaces
// it, and the cursor then moves as in any line; the arrows Up and Down step
// a day; Tab leaves, as it leaves every other field.
#include <QDateEdit>

class DateBox : public QDateEdit {
public:
  explicit DateBox(QWidget *parent = nullptr);

  // The date a typed text stands for; invalid when it stands for none.
  static QDate parse(const QString &text);

  QValidator::State validate(QString &input, int &pos) const override;
  void fixup(QString &input) const override;
  void stepBy(int steps) override;

protected:
  QDateTime dateTimeFromText(const QString &text) const override;
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
  void focusInEvent(QFocusEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *e) override;

private:
  bool m_freshFocus = false;
};
