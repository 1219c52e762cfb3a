#pragma once
// The payment reports of the menu "报表统计": 收款日报 (a day's or a range's
// payments, by 收款方式 and 经手人, and what the till should hold) and 欠费名单
// (who still owes, the whole school or one class). Shown, printed, saved as
// PDF and exported as the other reports are.
#include "paymentreports.h"
#include "reportforms.h"

class QComboBox;

class Tshoukuanribao_form : public ReportForm {
  Q_OBJECT
public:
  explicit Tshoukuanribao_form(QWidget *parent = nullptr);
  ~Tshoukuanribao_form() override;

  QDateEdit *from_edit, *to_edit;
  QPushButton *today_button, *yesterday_button, *thismonth_button;
  QTabWidget *PageControl1;
  QTableWidget *detail_grid, *summary_grid;
  QLabel *total_label;

  void refresh();
  void setRange(const QDate &from, const QDate &to);
  const DailyReport::Result &result() const { return m_result; }

protected:
  void opened() override { refresh(); }
  TableReport current() const override;
  // Both parts, whichever is shown: the sums, then every payment, and the
  // lines where the one who took the money and the one who checked it sign.
  QList<TableReport> printed() const override;
  std::unique_ptr<Export::RowSource> currentRows() const override;
  QString fileName() const override;

private:
  Listing currentListing() const;
  DailyReport::Result m_result;
};

class Tqianfeimingdan_form : public ReportForm {
  Q_OBJECT
public:
  explicit Tqianfeimingdan_form(QWidget *parent = nullptr);
  ~Tqianfeimingdan_form() override;

  QComboBox *class_box; // 全校, then each class
  QTableWidget *arrears_grid;
  QLabel *total_label;

  // Reads the class list and the arrears again.
  void refresh();
  const Arrears::Result &result() const { return m_result; }

protected:
  void opened() override;
  TableReport current() const override;
  std::unique_ptr<Export::RowSource> currentRows() const override;
  QString fileName() const override;

private:
  void fillClasses();
  Arrears::Result m_result;
};

extern Tshoukuanribao_form *shoukuanribao_form;
extern Tqianfeimingdan_form *qianfeimingdan_form;
