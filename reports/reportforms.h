#pragma once
// The windows of the menu "报表统计": the expenses report (支出明细) and the
// class statistics (班次统计). Each shows its rows, previews and prints them
// on A4 through the same preview as the student sheet, saves a PDF, and
// exports to Excel and CSV.
#include "platform/formbase.h"
#include "reportdata.h"

class QDateEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

// What both windows share: the buttons along the bottom and what they do.
class ReportForm : public FormBase {
  Q_OBJECT
public:
  ReportForm(const QString &name, const QString &caption, QSize client, QWidget *parent);

  QPushButton *preview_button, *pdf_button, *xlsx_button, *csv_button, *close_button;

  void previewClick();
  void pdfClick();
  void exportClick(bool xlsx);

  // Sets the date range at once (one reading, not one per field).
  void setDates(const QPair<QDate, QDate> &range);

  // A read-only list of rows: arrows move in it, Tab goes on.
  static QTableWidget *grid(QWidget *parent, const char *name);
  // Shows a table's rows in a list, as printed.
  static void fill(QTableWidget *table, const TableReport &r);

protected:
  // 从 (Alt+F) and 到 (Alt+D) across the top; `changed` reads the window again
  // as either changes.
  void addDateRange(QDateEdit *&from, QDateEdit *&to, std::function<void()> changed);
  // A button beside them that sets a range computed from today ("本月").
  QPushButton *addRangeButton(const char *name, const QString &text, std::function<QPair<QDate, QDate>(const QDate &)> range);
  // The pages to print and the rows to export, as the window shows them now.
  virtual TableReport current() const = 0;
  // What 打印预览 and 保存PDF print: the table shown, unless a window
  // prints more (its summary and its detail).
  virtual QList<TableReport> printed() const { return {current()}; }
  // What is printed, under the school's name.
  QList<TableReport> document() const;
  virtual std::unique_ptr<Export::RowSource> currentRows() const = 0;
  virtual QString fileName() const = 0;
  // What the window reads again each time it is opened (not when the desktop
  // merely shows it again); an error is shown and the window stays usable.
  virtual void opened() {}
  void showEvent(QShowEvent *e) override;
  void placeButtons(int y);

  // A window of pages of lists (760 × 500): the pages across the window,
  // each with its choices along its top (a caption before each) and its list
  // under them, the summary line under the pages.
  QTabWidget *addPages();
  static QWidget *addPage(QTabWidget *pages, const QString &title);
  static void addCaption(QWidget *page, const QString &text, QWidget *buddy, int x, int width);
  static QTableWidget *addPageList(QWidget *page, const char *name);
  QLabel *addSummary();

private:
  QDateEdit *m_from = nullptr, *m_to = nullptr;
  std::function<void()> m_rangeChanged;
  int m_nextRangeButton = 318;
};

class Tzhichumingxi_form : public ReportForm {
  Q_OBJECT
public:
  explicit Tzhichumingxi_form(QWidget *parent = nullptr);
  ~Tzhichumingxi_form() override;

  QDateEdit *from_edit, *to_edit;
  QPushButton *thismonth_button, *lastmonth_button, *thisyear_button;
  QTabWidget *PageControl1;
  QTableWidget *detail_grid, *summary_grid;
  QLabel *total_label;

  // Reads the expenses of the range again and shows them.
  void refresh();
  void setRange(const QPair<QDate, QDate> &range);
  const ExpenseReport::Result &result() const { return m_result; }

protected:
  void opened() override { refresh(); } // the ledger may have changed since
  TableReport current() const override;
  std::unique_ptr<Export::RowSource> currentRows() const override;
  QString fileName() const override;

private:
  ExpenseReport::Result m_result;
};

class Tbancitongji_form : public ReportForm {
  Q_OBJECT
public:
  explicit Tbancitongji_form(QWidget *parent = nullptr);
  ~Tbancitongji_form() override;

  QTableWidget *stats_grid;
  QLabel *total_label;

  void refresh();
  const ClassStats::Result &result() const { return m_result; }

protected:
  void opened() override { refresh(); }
  TableReport current() const override;
  std::unique_ptr<Export::RowSource> currentRows() const override;
  QString fileName() const override;

private:
  ClassStats::Result m_result;
};

extern Tzhichumingxi_form *zhichumingxi_form;
extern Tbancitongji_form *bancitongji_form;
