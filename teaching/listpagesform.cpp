/*
 * A tabbed report window in which each page pairs a list grid with the sheet last shown in it.
 * Pages are built with addClassPage or addStudentPage and registered with addList in tab order;
 * finishPages must come last so the summary label and tab switching exist. setSheet fills a page,
 * and the current tab picks the sheet whose summary, report, rows and file name the window gives
 * out.
 */
#include "listpagesform.h"

#include "platform/combobox.h"
#include "platform/guard.h"
#include "reports/exportmenu.h"
#include "teaching/classchoice.h"

#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>

ListPagesForm::ListPagesForm(const QString &name, const QString &caption, QWidget *parent)
    : ReportForm(name, caption, QSize(760, 500), parent) {
  PageControl1 = addPages();
}

QTableWidget *ListPagesForm::addClassPage(ComboBox *&combo, const std::function<void()> &load) {
  QWidget *page = addPage(PageControl1, QStringLiteral("班级(&1)"));
  combo = new ComboBox(page);
  combo->setObjectName(QStringLiteral("class_combo"));
  combo->setGeometry(62, 8, 220, 24);
  addCaption(page, QStringLiteral("班次(&B)"), combo, 8, 52);
  QTableWidget *grid = addPageList(page, "class_grid");
  connect(combo, &QComboBox::currentIndexChanged, this, [this, load] { guarded(this, load); });
  return grid;
}

QTableWidget *ListPagesForm::addStudentPage(QLineEdit *&number, const QString &caption, const std::function<void()> &load,
                                            const std::function<void(QWidget *page)> &beside) {
  QWidget *page = addPage(PageControl1, QStringLiteral("学员(&2)"));
  number = new QLineEdit(page);
  number->setObjectName(QStringLiteral("number_edit"));
  number->setGeometry(62, 8, 160, 24);
  number->setPlaceholderText(QStringLiteral("输入编号后按回车"));
  addCaption(page, caption, number, 8, 52);
  if (beside)
    beside(page);
  QTableWidget *grid = addPageList(page, "student_grid");
  connect(number, &QLineEdit::returnPressed, this, [this, load] { guarded(this, load); });
  return grid;
}

void ListPagesForm::addList(QTableWidget *grid, const QString &title) {
  // The index is the count of grids already registered, so it matches a tab only when addList runs
  // once per page in page order; the export reads m_sheets at that index when invoked, so it gets
  // whatever setSheet stored last.
  const int page = int(m_grids.size());
  m_grids << grid;
  m_sheets.append(Teaching::ListSheet{});
  ExportMenu::attach(grid, title, [this, page] { return m_sheets[page].rows(); });
}

void ListPagesForm::finishPages() {
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { showSummary(); });
  summary_label = addSummary();
  placeButtons(466);
}

void ListPagesForm::setSheet(int page, Teaching::ListSheet sheet) {
  m_sheets[page] = std::move(sheet);
  fill(m_grids[page], m_sheets[page].report);
  showSummary();
}

void ListPagesForm::showOnClass(QComboBox *combo, const QString &className, const std::function<void()> &refresh) {
  // Set for the length of showModal so the show event it raises is not taken by openedByMenu as a
  // menu opening.
  m_openedOn = true;
  Teaching::startOn(combo, refresh, className);
  PageControl1->setCurrentIndex(0);
  showModal();
  m_openedOn = false;
}

bool ListPagesForm::openedByMenu(QShowEvent *e, QComboBox *combo, const std::function<void()> &refresh) {
  // Spontaneous show events come from the window system, not the program, so they never restart
  // the class choice.
  if (e->spontaneous() || m_openedOn)
    return false;
  guarded(this, [combo, refresh] { Teaching::startOn(combo, refresh); });
  return true;
}

void ListPagesForm::showSummary() {
  // The label stays null until finishPages, so tab changes or setSheet before then show nothing.
  if (summary_label)
    summary_label->setText(m_sheets[PageControl1->currentIndex()].summary);
}
TableReport ListPagesForm::current() const { return m_sheets[PageControl1->currentIndex()].report; }
std::unique_ptr<Export::RowSource> ListPagesForm::currentRows() const { return m_sheets[PageControl1->currentIndex()].rows(); }
QString ListPagesForm::fileName() const { return m_sheets[PageControl1->currentIndex()].file; }
