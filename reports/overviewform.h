#pragma once
// 经营概况: the school's year at a glance, in four charts drawn by Qt Charts,
// each with a table of the same figures beside it: enrolments per month
// beside last year's (with each month's 出勤率), fees due, money received, expenses and the balance per
// month, how full each class running on a chosen day is, and the year's
// expenses by item. Each chart shows
// its figures on hover, prints on A4 landscape through the shared preview,
// saves as PDF and PNG, and exports its table as every list does.
#include "overview.h"
#include "platform/formbase.h"

#include <memory>

class QChart;
class QChartView;
class QDateEdit;
class QPainter;
class QPagedPaintDevice;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
namespace Export {
class RowSource;
}

class Tjingyinggaikuang_form : public FormBase {
  Q_OBJECT
public:
  explicit Tjingyinggaikuang_form(QWidget *parent = nullptr);
  ~Tjingyinggaikuang_form() override;

  QSpinBox *year_edit;
  // The day the running classes are looked at, within the year shown.
  QDateEdit *day_edit;
  QTabWidget *PageControl1;
  // One chart and one table a page: 招生, 收支, 班级, 支出项目.
  QChartView *charts[4];
  QTableWidget *tables[4];
  QPushButton *preview_button, *pdf_button, *png_button, *xlsx_button, *csv_button, *close_button;

  // Reads the year again and draws it.
  void refresh();
  const Overview::Year &year() const { return m_year; }
  QChart *chart(int page) const;

  void previewClick();
  void pdfClick();
  void pngClick();
  void exportClick(bool xlsx);

  // The pages as printed: one chart and its table on each A4 landscape page.
  void render(QPainter &p, QPagedPaintDevice &device) const;

protected:
  void showEvent(QShowEvent *e) override;

private:
  // The day box within the year shown, on the year's own day.
  void setDayRange();
  void draw();
  QString pageTitle(int page) const;
  std::unique_ptr<Export::RowSource> rows(int page) const;
  Overview::Year m_year;
};

extern Tjingyinggaikuang_form *jingyinggaikuang_form;
