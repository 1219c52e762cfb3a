/*
 * Windows for the expense report and the class statistics, built on ReportForm, which holds the
 * print, PDF, Excel, CSV and close buttons and the layout helpers both windows share. Each
 * subclass lays out its widgets with those helpers and keeps its last computed Result. It fills
 * its grids from TableReports made from that Result, and answers current, currentRows and fileName
 * from the same Result, so the screen and the export agree. In the expense window any change of
 * the date range recomputes at once; the class window computes only when refresh() runs.
 */
#include "reportforms.h"

#include "data/datamodule.h"
#include "data/schoolinfo.h"
#include "exportmenu.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "printing/preview.h"
#include "printing/tablereport.h"

#include "platform/datebox.h"
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>

// Each points at the first live window of its kind: a later window does not replace it, and a
// destructor clears the pointer only if it holds that window.
Tzhichumingxi_form *zhichumingxi_form = nullptr;
Tbancitongji_form *bancitongji_form = nullptr;

// ------------------------------------------------------------ ReportForm

ReportForm::ReportForm(const QString &name, const QString &caption, QSize client, QWidget *parent)
    : FormBase(name, caption, client, parent) {
  auto button = [this](const char *objectName, const QString &text) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setAutoDefault(false);
    return b;
  };
  preview_button = button("preview_button", QStringLiteral("打印预览(&P)"));
  pdf_button = button("pdf_button", QStringLiteral("保存PDF(&S)")); // Alt+P is 打印预览, Alt+F the 从 date
  xlsx_button = button("xlsx_button", QStringLiteral("导出Excel(&E)"));
  csv_button = button("csv_button", QStringLiteral("导出CSV(&V)"));
  close_button = button("close_button", QStringLiteral("关闭(&C)"));
  connect(preview_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { previewClick(); }); });
  connect(pdf_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { pdfClick(); }); });
  // The export buttons differ only in format; each asks currentRows() at click time, so the tab in
  // view decides what goes out.
  connect(xlsx_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { exportClick(true); }); });
  connect(csv_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { exportClick(false); }); });
  connect(close_button, &QPushButton::clicked, this, &QWidget::close);
}

void ReportForm::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  // Only a show that the program asks for runs opened(); a spontaneous one from the window system,
  // such as restoring a minimized window, does not.
  if (!e->spontaneous())
    guarded(this, [this] { opened(); });
}

void ReportForm::placeButtons(int y) {
  // Four buttons 92 wide, 98 apart from x 8 (8, 106, 204, 302); close sits 8 px in from the right
  // edge, so this must be called once the window has its width.
  int x = 8;
  for (QPushButton *b : {preview_button, pdf_button, xlsx_button, csv_button}) {
    b->setGeometry(x, y, 92, 26);
    x += 98;
  }
  close_button->setGeometry(width() - 88, y, 80, 26);
}

void ReportForm::fill(QTableWidget *table, const TableReport &r) {
  // clear() drops the old items and header labels, so a refill keeps no cells from a longer
  // earlier report.
  table->clear();
  QStringList titles;
  for (const TableReport::Column &c : r.columns)
    titles << c.title;
  table->setColumnCount(int(titles.size()));
  table->setHorizontalHeaderLabels(titles);
  // The totals become one extra last row, which is always bold.
  const int rows = int(r.rows.size()) + (r.totals.isEmpty() ? 0 : 1);
  table->setRowCount(rows);
  for (int i = 0; i < rows; ++i) {
    const QStringList &cells = i < r.rows.size() ? r.rows[i] : r.totals;
    const bool bold = i >= r.rows.size() || r.bold.contains(i);
    // A row that counts for nothing (a voided payment) is grey, its figures
    // struck through, so nobody adds them.
    const bool struck = i < r.rows.size() && r.struck.contains(i);
    // Cells beyond the declared columns are dropped, and a short row leaves its trailing cells
    // empty.
    for (int c = 0; c < cells.size() && c < r.columns.size(); ++c) {
      auto *item = new QTableWidgetItem(cells[c]);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (r.columns[c].right)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Only figures (right-aligned columns) are struck through, so dates and names stay readable;
      // the grey and the tooltip go on every cell of the row.
      if (bold || (struck && r.columns[c].right)) {
        QFont f = item->font();
        f.setBold(bold);
        f.setStrikeOut(struck && r.columns[c].right);
        item->setFont(f);
      }
      if (struck) {
        item->setForeground(QColor(128, 128, 128));
        item->setToolTip(QStringLiteral("已作废，不计入合计"));
      }
      table->setItem(i, c, item);
    }
  }
  table->resizeColumnsToContents();
}

QList<TableReport> ReportForm::document() const {
  QList<TableReport> doc = printed();
  // The school's name goes on the first table only, and only with a live connection; otherwise the
  // document prints without it.
  if (!doc.isEmpty() && DM && DM->queryConnection.connected())
    doc.first().school = SchoolInfo::read(DM->queryConnection).name;
  return doc;
}

void ReportForm::previewClick() { Preview::showTables(this, document(), fileName()); }

void ReportForm::pdfClick() { Preview::saveTablesPdf(this, document(), fileName()); }

void ReportForm::exportClick(bool xlsx) {
  // The rows are built only when the menu asks for them, from whatever tab is current then.
  ExportMenu::run(this, fileName(), xlsx ? ExportMenu::Format::Xlsx : ExportMenu::Format::CsvUtf8,
                  [this] { return currentRows(); });
}

QTableWidget *ReportForm::grid(QWidget *parent, const char *name) {
  auto *t = new QTableWidget(parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->verticalHeader()->hide();
  t->setTabKeyNavigation(false); // read only: the arrows move in it, Tab goes on
  t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  t->horizontalHeader()->setStretchLastSection(true);
  return t;
}

QTabWidget *ReportForm::addPages() {
  auto *pages = new QTabWidget(this);
  pages->setObjectName(QStringLiteral("PageControl1"));
  pages->setGeometry(8, 8, 744, 424);
  return pages;
}

QWidget *ReportForm::addPage(QTabWidget *pages, const QString &title) {
  // Created without a parent; addTab makes the tab widget its owner.
  auto *w = new QWidget;
  pages->addTab(w, title);
  return w;
}

void ReportForm::addCaption(QWidget *page, const QString &text, QWidget *buddy, int x, int width) {
  auto *l = new QLabel(text, page);
  l->setGeometry(x, 10, width, 20);
  // The buddy takes the focus when the label's & shortcut is pressed.
  l->setBuddy(buddy);
}

QTableWidget *ReportForm::addPageList(QWidget *page, const char *name) {
  QTableWidget *t = grid(page, name);
  t->setGeometry(4, 40, 730, 352);
  t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 8); // a class of forty in view
  return t;
}

QLabel *ReportForm::addSummary() {
  auto *l = new QLabel(this);
  l->setObjectName(QStringLiteral("summary_label"));
  l->setGeometry(8, 436, 744, 20);
  return l;
}

void ReportForm::addDateRange(QDateEdit *&from, QDateEdit *&to, std::function<void()> changed) {
  // One callback per window: a second call would replace it. This must run before setDates or
  // addRangeButton, which use m_from, m_to and m_rangeChanged.
  m_rangeChanged = std::move(changed);
  auto field = [this](const char *name, const QString &caption, int x) {
    auto *label = new QLabel(caption, this);
    label->setGeometry(x, 10, 34, 20);
    auto *e = new DateBox(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x + 36, 8, 110, 24);
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    e->setCalendarPopup(true);
    label->setBuddy(e);
    // Any change to either date, typed or picked from the calendar, runs the callback at once.
    connect(e, &QDateEdit::dateChanged, this, [this] { guarded(this, [this] { m_rangeChanged(); }); });
    return e;
  };
  // The caller's pointers and the base class's m_from and m_to point at the same boxes.
  m_from = from = field("from_edit", QStringLiteral("从(&F)"), 8);
  m_to = to = field("to_edit", QStringLiteral("到(&D)"), 160);
}

QPushButton *ReportForm::addRangeButton(const char *name, const QString &text,
                                        std::function<QPair<QDate, QDate>(const QDate &)> range) {
  // Buttons line up to the right of the dates, 62 wide with 4 between them, in the order they are
  // added.
  QPushButton *b = pushButton(this, name, text, {m_nextRangeButton, 7, 62, 26});
  m_nextRangeButton += 66;
  // The range is worked out from Clock::today() at each click, not when the window was built.
  connect(b, &QPushButton::clicked, this, [this, range] { setDates(range(Clock::today())); });
  return b;
}

void ReportForm::setDates(const QPair<QDate, QDate> &range) {
  // Signals are held while both dates change, so the callback runs once with the new pair.
  // Otherwise it would run twice, the first time with one end from the old range and one from the
  // new.
  const bool blocked = m_from->blockSignals(true);
  m_to->blockSignals(true);
  m_from->setDate(range.first);
  m_to->setDate(range.second);
  // Both boxes get back the blocking state that m_from had before.
  m_from->blockSignals(blocked);
  m_to->blockSignals(blocked);
  // Runs even when neither date changed, so pressing a range button always recomputes.
  guarded(this, [this] { m_rangeChanged(); });
}

// ---------------------------------------------------- Tzhichumingxi_form

Tzhichumingxi_form::Tzhichumingxi_form(QWidget *parent)
    : ReportForm(QStringLiteral("zhichumingxi_form"), QStringLiteral("支出明细"), QSize(560, 420), parent) {
  if (!zhichumingxi_form)
    zhichumingxi_form = this;
  // The date range comes first: the range buttons and the setRange call at the end rely on it.
  addDateRange(from_edit, to_edit, [this] { refresh(); });
  thismonth_button = addRangeButton("thismonth_button", QStringLiteral("本月"), &ExpenseReport::thisMonth);
  lastmonth_button = addRangeButton("lastmonth_button", QStringLiteral("上月"), &ExpenseReport::lastMonth);
  thisyear_button = addRangeButton("thisyear_button", QStringLiteral("今年"), &ExpenseReport::thisYear);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(8, 40, 544, 310);
  detail_grid = grid(PageControl1, "detail_grid");
  summary_grid = grid(PageControl1, "summary_grid");
  PageControl1->addTab(detail_grid, QStringLiteral("明细"));
  PageControl1->addTab(summary_grid, QStringLiteral("按月份和项目汇总"));
  // The context menus read m_result when used, so they export what was last computed.
  ExportMenu::attach(detail_grid, QStringLiteral("支出明细"), [this] { return ExpenseReport::detailRows(m_result); });
  ExportMenu::attach(summary_grid, QStringLiteral("支出汇总"), [this] { return ExpenseReport::summaryRows(m_result); });

  total_label = new QLabel(this);
  total_label->setObjectName(QStringLiteral("total_label"));
  total_label->setGeometry(8, 354, 544, 20);
  placeButtons(386);
  // Sets this month and, through setDates, computes once while the window is still being built.
  setRange(ExpenseReport::thisMonth(Clock::today()));
}

Tzhichumingxi_form::~Tzhichumingxi_form() {
  if (zhichumingxi_form == this)
    zhichumingxi_form = nullptr;
}

void Tzhichumingxi_form::setRange(const QPair<QDate, QDate> &range) { setDates(range); }

void Tzhichumingxi_form::refresh() {
  // Without a connection the grids and the label keep what they had.
  if (!DM || !DM->queryConnection.connected())
    return;
  // The dates are read back from the boxes, so the Result matches what they show.
  m_result = ExpenseReport::compute(DM->queryConnection, from_edit->date(), to_edit->date());
  fill(detail_grid, ExpenseReport::detail(m_result));
  fill(summary_grid, ExpenseReport::summary(m_result));
  total_label->setText(QStringLiteral("%1 至 %2：共%3笔，合计 %4")
                           .arg(m_result.from.toString(u"yyyy-MM-dd"), m_result.to.toString(u"yyyy-MM-dd"))
                           .arg(m_result.lines.size())
                           .arg(moneyText(m_result.total)));
}

TableReport Tzhichumingxi_form::current() const {
  // The tab in view decides what is printed; currentRows and fileName make the same choice, so
  // print, export and file name agree.
  return PageControl1->currentWidget() == summary_grid ? ExpenseReport::summary(m_result) : ExpenseReport::detail(m_result);
}

std::unique_ptr<Export::RowSource> Tzhichumingxi_form::currentRows() const {
  return PageControl1->currentWidget() == summary_grid ? ExpenseReport::summaryRows(m_result)
                                                        : ExpenseReport::detailRows(m_result);
}

QString Tzhichumingxi_form::fileName() const {
  // Named from the computed range: 支出明细 or 支出汇总, then the from and to days as yyyyMMdd joined by a
  // hyphen.
  return (PageControl1->currentWidget() == summary_grid ? QStringLiteral("支出汇总") : QStringLiteral("支出明细")) +
         m_result.from.toString(u"yyyyMMdd") + u'-' + m_result.to.toString(u"yyyyMMdd");
}

// ----------------------------------------------------- Tbancitongji_form

Tbancitongji_form::Tbancitongji_form(QWidget *parent)
    : ReportForm(QStringLiteral("bancitongji_form"), QStringLiteral("班次统计"), QSize(640, 420), parent) {
  if (!bancitongji_form)
    bancitongji_form = this;
  // The constructor computes nothing; the statistics appear only once refresh() runs.
  stats_grid = grid(this, "stats_grid");
  stats_grid->setGeometry(8, 8, 624, 342);
  ExportMenu::attach(stats_grid, QStringLiteral("班次统计"), [this] { return ClassStats::rows(m_result); });
  total_label = new QLabel(this);
  total_label->setObjectName(QStringLiteral("total_label"));
  total_label->setGeometry(8, 354, 624, 20);
  placeButtons(386);
}

Tbancitongji_form::~Tbancitongji_form() {
  if (bancitongji_form == this)
    bancitongji_form = nullptr;
}

void Tbancitongji_form::refresh() {
  if (!DM || !DM->queryConnection.connected())
    return;
  m_result = ClassStats::compute(DM->queryConnection);
  fill(stats_grid, ClassStats::report(m_result));
  // The label's 应收合计 is the totals row's due(), that is, tuition plus materials over all classes.
  total_label->setText(QStringLiteral("共%1个班次，%2名学员，应收合计 %3；实收 = 应收合计 − 欠费 + 多缴 + 其他")
                           .arg(m_result.rows.size())
                           .arg(m_result.totals.enrolled)
                           .arg(moneyText(m_result.totals.due())));
}

TableReport Tbancitongji_form::current() const { return ClassStats::report(m_result); }
std::unique_ptr<Export::RowSource> Tbancitongji_form::currentRows() const { return ClassStats::rows(m_result); }
// Named by today's day rather than by when the figures were computed.
QString Tbancitongji_form::fileName() const { return QStringLiteral("班次统计") + Clock::today().toString(u"yyyyMMdd"); }
