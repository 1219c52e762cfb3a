#pragma once
// A window of pages of lists (出勤统计, 成绩单): a class chosen above its
// list, one student's typed 编号 above theirs, and any other page; each
// page's list printed, saved and exported from what it shows, the line
// under the pages telling about the one in front.
#include "platform/combobox.h"
#include "reports/reportforms.h"
#include "teaching/listsheet.h"

#include <functional>

class QLineEdit;

class ListPagesForm : public ReportForm {
  Q_OBJECT
public:
  QTabWidget *PageControl1;
  QLabel *summary_label = nullptr;

  const Teaching::ListSheet &sheet(int page) const { return m_sheets[page]; }

protected:
  ListPagesForm(const QString &name, const QString &caption, QWidget *parent);

  // The class page (first): its class choice, `load` on every change.
  QTableWidget *addClassPage(ComboBox *&combo, const std::function<void()> &load);
  // A student's page: 编号 typed, Return shows (`load`), the list below;
  // `beside` adds what stands next to 编号 (before the list, in Tab order).
  QTableWidget *addStudentPage(QLineEdit *&number, const QString &caption, const std::function<void()> &load,
                               const std::function<void(QWidget *page)> &beside = {});
  // A page's list, in the order of the pages, exported under `title`.
  void addList(QTableWidget *grid, const QString &title);
  // After the pages: the summary line and the buttons.
  void finishPages();

  void setSheet(int page, Teaching::ListSheet sheet);
  // Opens modally on the class page, on `className`.
  void showOnClass(QComboBox *combo, const QString &className, const std::function<void()> &refresh);
  // Shown by the menu (not by showOnClass or a window's own opening):
  // starts on the current class plan.
  bool openedByMenu(QShowEvent *e, QComboBox *combo, const std::function<void()> &refresh);
  void setOpenedOn(bool on) { m_openedOn = on; }

  TableReport current() const override;
  std::unique_ptr<Export::RowSource> currentRows() const override;
  QString fileName() const override;

private:
  void showSummary();
  QList<QTableWidget *> m_grids;
  QList<Teaching::ListSheet> m_sheets;
  bool m_openedOn = false;
};
