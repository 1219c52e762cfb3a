/*
 * Builds the two payment report windows, 收款日报 over a date range and 欠费名单 for the whole school or
 * one class. Each form keeps its last computed result in m_result; refresh recomputes it from DM's
 * query connection and refills the grids and the total label, and exports, prints and file names
 * read that stored result rather than the widgets. The first instance of each form claims the
 * matching global pointer, and only that instance clears it when destroyed. 欠费名单 refills its class
 * list on opening before it computes, so the class chosen before can be restored.
 */
#include "paymentforms.h"

#include "data/datamodule.h"
#include "exportmenu.h"
#include "platform/clock.h"
#include "platform/guard.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

Tshoukuanribao_form *shoukuanribao_form = nullptr;
Tqianfeimingdan_form *qianfeimingdan_form = nullptr;


// ------------------------------------------------------ 收款日报

Tshoukuanribao_form::Tshoukuanribao_form(QWidget *parent)
    : ReportForm(QStringLiteral("shoukuanribao_form"), QStringLiteral("收款日报"), QSize(680, 440), parent) {
  // A later instance leaves the global naming the first one.
  if (!shoukuanribao_form)
    shoukuanribao_form = this;
  addDateRange(from_edit, to_edit, [this] { refresh(); });
  // day(back) makes a range function giving the day back days before today as both ends, so day(0)
  // is today alone and day(1) is yesterday alone.
  const auto day = [](int back) {
    return [back](const QDate &today) { return QPair<QDate, QDate>{today.addDays(-back), today.addDays(-back)}; };
  };
  today_button = addRangeButton("today_button", QStringLiteral("今天"), day(0));
  yesterday_button = addRangeButton("yesterday_button", QStringLiteral("昨天"), day(1));
  // 本月 takes its range from the expense report's month function.
  thismonth_button = addRangeButton("thismonth_button", QStringLiteral("本月"), &ExpenseReport::thisMonth);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(8, 40, 664, 330);
  detail_grid = grid(PageControl1, "detail_grid");
  summary_grid = grid(PageControl1, "summary_grid");
  PageControl1->addTab(detail_grid, QStringLiteral("明细"));
  PageControl1->addTab(summary_grid, QStringLiteral("按收款方式、经手人和项目汇总"));
  // Each export menu rebuilds its listing from m_result when used, so it gives what was last
  // computed, not what the date boxes now hold.
  ExportMenu::attach(detail_grid, QStringLiteral("收款日报"), [this] { return DailyReport::detail(m_result).exportRows(); });
  ExportMenu::attach(summary_grid, QStringLiteral("收款汇总"), [this] { return DailyReport::summary(m_result).exportRows(); });
  total_label = new QLabel(this);
  total_label->setObjectName(QStringLiteral("total_label"));
  total_label->setGeometry(8, 374, 664, 20);
  placeButtons(406);
  // Opens on today alone.
  setRange(Clock::today(), Clock::today());
}

Tshoukuanribao_form::~Tshoukuanribao_form() {
  if (shoukuanribao_form == this)
    shoukuanribao_form = nullptr;
}

void Tshoukuanribao_form::setRange(const QDate &from, const QDate &to) { setDates({from, to}); }

void Tshoukuanribao_form::refresh() {
  // With no connected query connection nothing changes: the previous result, grids and label stay
  // as they were.
  if (!DM || !DM->queryConnection.connected())
    return;
  m_result = DailyReport::compute(DM->queryConnection, from_edit->date(), to_edit->date());
  fill(detail_grid, DailyReport::detail(m_result).table());
  fill(summary_grid, DailyReport::summary(m_result).table());
  // Voided lines are left out of the count. Refunds are summed as negative fen, so the figure is
  // negated for display: refunds of -50 and -30 give refunded -80, shown as 80.
  total_label->setText(QStringLiteral("共%1笔，收款 %2，退款 %3，实收 %4；钱箱应有现金 %5")
                           .arg(m_result.lines.size() - m_result.voided)
                           .arg(Money::figure(m_result.received), Money::figure(-m_result.refunded),
                                Money::figure(m_result.total), Money::figure(m_result.cash())));
}

Listing Tshoukuanribao_form::currentListing() const {
  // The summary tab gives the summary listing; any other page gives the detail.
  return PageControl1->currentWidget() == summary_grid ? DailyReport::summary(m_result) : DailyReport::detail(m_result);
}
TableReport Tshoukuanribao_form::current() const { return currentListing().table(); }
QList<TableReport> Tshoukuanribao_form::printed() const {
  // Both listings are printed whatever tab is showing, sums first, and only the payments page
  // carries signature lines.
  TableReport sums = DailyReport::summary(m_result).table(), payments = DailyReport::detail(m_result).table();
  sums.title = QStringLiteral("收款日报");
  payments.title = QStringLiteral("收款明细");
  payments.signatures = {QStringLiteral("收款人"), QStringLiteral("审核人")};
  return {sums, payments};
}
std::unique_ptr<Export::RowSource> Tshoukuanribao_form::currentRows() const { return currentListing().exportRows(); }
QString Tshoukuanribao_form::fileName() const {
  // Uses the result's dates, not the date boxes: one day gives 收款日报 or 收款汇总 followed by yyyyMMdd,
  // a range gives yyyyMMdd-yyyyMMdd.
  const QString range = m_result.from == m_result.to
                            ? m_result.from.toString(u"yyyyMMdd")
                            : m_result.from.toString(u"yyyyMMdd") + u'-' + m_result.to.toString(u"yyyyMMdd");
  return (PageControl1->currentWidget() == summary_grid ? QStringLiteral("收款汇总") : QStringLiteral("收款日报")) + range;
}

// ------------------------------------------------------ 欠费名单

Tqianfeimingdan_form::Tqianfeimingdan_form(QWidget *parent)
    : ReportForm(QStringLiteral("qianfeimingdan_form"), QStringLiteral("欠费名单"), QSize(640, 420), parent) {
  if (!qianfeimingdan_form)
    qianfeimingdan_form = this;
  auto *label = new QLabel(QStringLiteral("班次(&B)"), this);
  label->setGeometry(8, 10, 50, 20);
  class_box = new QComboBox(this);
  class_box->setObjectName(QStringLiteral("class_box"));
  class_box->setGeometry(60, 8, 220, 24);
  label->setBuddy(class_box);
  class_box->setAccessibleName(QStringLiteral("班次"));
  // Any change of the chosen class recomputes the list at once, through guarded.
  connect(class_box, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { refresh(); }); });
  arrears_grid = grid(this, "arrears_grid");
  arrears_grid->setGeometry(8, 40, 624, 310);
  ExportMenu::attach(arrears_grid, QStringLiteral("欠费名单"), [this] { return Arrears::listing(m_result).exportRows(); });
  total_label = new QLabel(this);
  total_label->setObjectName(QStringLiteral("total_label"));
  total_label->setGeometry(8, 354, 624, 20);
  placeButtons(386);
}

Tqianfeimingdan_form::~Tqianfeimingdan_form() {
  if (qianfeimingdan_form == this)
    qianfeimingdan_form = nullptr;
}

void Tqianfeimingdan_form::fillClasses() {
  // The choice is remembered by name; index 0 (全校) counts as no class.
  const QString was = class_box->currentIndex() > 0 ? class_box->currentText() : QString();
  // Blocking signals keeps clear, addItem and setCurrentIndex from firing currentIndexChanged and
  // refreshing halfway through the refill; the earlier blocked state is put back afterwards.
  const bool blocked = class_box->blockSignals(true);
  class_box->clear();
  class_box->addItem(QStringLiteral("全校"));
  Statement s(DM->queryConnection, QStringLiteral("SELECT 班次名称 FROM %1 ORDER BY %2")
                                       .arg(DM->queryConnection.baseTable(QStringLiteral("开班计划")),
                                            DM->queryConnection.keyColumn()));
  // Several plans may share a class name; empty names and repeats are dropped, so each name
  // appears once, where its first plan comes in key order.
  QStringList seen;
  while (s.step()) {
    const QString name = s.column(0).toString();
    if (!name.isEmpty() && !seen.contains(name)) {
      seen << name;
      class_box->addItem(name);
    }
  }
  // findText gives -1 when the remembered class has gone, and max(0, …) then falls back to 全校.
  class_box->setCurrentIndex(std::max(0, class_box->findText(was)));
  class_box->blockSignals(blocked);
}

// Recomputes only the arrears; the class list is refilled by opened, not here.
void Tqianfeimingdan_form::refresh() {
  if (!DM || !DM->queryConnection.connected())
    return;
  // 全校 passes an empty name, which Arrears::compute takes as the whole school.
  const QString cls = class_box->currentIndex() > 0 ? class_box->currentText() : QString();
  m_result = Arrears::compute(DM->queryConnection, cls);
  fill(arrears_grid, Arrears::listing(m_result).table());
  total_label->setText(QStringLiteral("%1名学员欠费，合计 %2").arg(m_result.rows.size()).arg(Money::figure(m_result.owed)));
}

// The class list comes first so that refresh reads the restored choice.
void Tqianfeimingdan_form::opened() {
  fillClasses();
  refresh();
}

TableReport Tqianfeimingdan_form::current() const { return Arrears::listing(m_result).table(); }
std::unique_ptr<Export::RowSource> Tqianfeimingdan_form::currentRows() const { return Arrears::listing(m_result).exportRows(); }
// 欠费名单, then -class when one class was computed, then today's date as yyyyMMdd; the class comes
// from the result, not the box.
QString Tqianfeimingdan_form::fileName() const {
  return QStringLiteral("欠费名单") + (m_result.className.isEmpty() ? QString() : u'-' + m_result.className) +
         Clock::today().toString(u"yyyyMMdd");
}
