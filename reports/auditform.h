#pragma once
// 操作日志: the record of who changed what, filtered by dates, operator,
// table and a row's key (a student's 编号 shows that student's history,
// payments included); printed and exported like every list. Read only.
#include "data/audit.h"
#include "paymentreports.h"
#include "reportforms.h"

class QComboBox;
class QLineEdit;

class Tczrz_form : public ReportForm {
  Q_OBJECT
public:
  explicit Tczrz_form(QWidget *parent = nullptr);

  QDateEdit *from_edit, *to_edit;
  QComboBox *who_box, *table_box;
  QLineEdit *key_edit;
  QPushButton *find_button;
  QTableWidget *log_grid;
  QLabel *total_label;

  void refresh();
  Audit::Filter filter() const;
  const QList<Audit::Entry> &entries() const { return m_entries; }
  // The entry of the grid's current row in a window of its own: every field
  // before and after (double-click or Enter on the row).
  void showDetail();
  // What the row of `e` says of the change, one field a line.
  QStringList lines(const Audit::Entry &e) const;

protected:
  void opened() override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  TableReport current() const override;
  std::unique_ptr<Export::RowSource> currentRows() const override;
  QString fileName() const override;

private:
  Listing listing() const;
  // Each table's columns in their order, for the fields of its entries.
  QStringList columnsOf(const QString &table) const;
  QList<Audit::Entry> m_entries;
  mutable QHash<QString, QStringList> m_columns;
};
