#pragma once
// 成绩单: a class's results (its examined subjects across, each student's
// counted result, 平均分 and 及格率 under each subject) and one student's
// results in every class, printed under the school's name and exported
// like every list.
#include "reports/reportforms.h"
#include "teaching/listsheet.h"

class QComboBox;
class QLineEdit;

class Tchengjidan_form : public ReportForm {
  Q_OBJECT
public:
  explicit Tchengjidan_form(QWidget *parent = nullptr);

  QTabWidget *PageControl1;
  QComboBox *class_combo;
  QTableWidget *class_grid;
  QLineEdit *number_edit;
  QTableWidget *student_grid;
  QLabel *summary_label;

  enum Page { ClassPage, StudentPage };
  void showClass(const QString &className);
  void refresh();
  void loadClass();
  // The student typed in 编号; a number nobody has is refused, kept typed.
  void loadStudent();
  const Teaching::ListSheet &sheet(int page) const { return m_sheets[page]; }

protected:
  void showEvent(QShowEvent *e) override;
  TableReport current() const override;
  std::unique_ptr<Export::RowSource> currentRows() const override;
  QString fileName() const override;

private:
  void setSheet(int page, Teaching::ListSheet sheet);
  void showSummary();
  Teaching::ListSheet m_sheets[2];
  bool m_openedOn = false;
};
