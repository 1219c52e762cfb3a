/*
 * Runs the 证书查询 window's two pages: a search by the typed text, and a year's certificate register.
 * sheetOf builds each page's ListSheet, which is stored in m_sheets under its Page index and
 * drives the summary, printing, export and file name of whichever tab is current. m_found holds
 * the search results in grid row order, so the grid's current row indexes the certificate that 补发
 * and 作废 act on. setRole enables those two buttons only for an operator allowed IssueCertificates
 * and a chosen certificate that is not voided. After a reprint or a void, findAgain runs the saved
 * m_query again and reloads the register, so both pages show the change.
 */
#include "certificateform.h"

#include "data/connection.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/usererror.h"
#include "reports/exportmenu.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

Tzhengshuchaxun_form *zhengshuchaxun_form = nullptr;

using Teaching::Certificate;

namespace {
// Every certificate read and write goes through ADOConnection1.
Connection &db() { return DM->ADOConnection1; }

// An invalid date, such as a class missing from m_periods, prints as blank.
QString isoDay(const QDate &d) { return d.isValid() ? d.toString(u"yyyy-MM-dd") : QString(); }

// 有效, 有效（补发 2 次）, or 作废 with its reason.
QString stateText(const Certificate &c) {
  // The reason is added in brackets only when the certificate is voided and a reason was recorded.
  return c.voided && !c.voidReason.isEmpty() ? QStringLiteral("%1（%2）").arg(c.state(), c.voidReason) : c.state();
}

using Col = Teaching::ListSheet::Col;
// The list is built once and shared by both pages, so they print and export the same columns.
const QList<Col> &columns() {
  static const QList<Col> cols{{QStringLiteral("证书号"), 30, Export::Kind::CodeText},
                               {QStringLiteral("姓名"), 16, Export::Kind::Text},
                               {QStringLiteral("性别"), 9, Export::Kind::Text},
                               {QStringLiteral("身份证号"), 38, Export::Kind::CodeText},
                               {QStringLiteral("班次"), 34, Export::Kind::Text},
                               {QStringLiteral("开班日期"), 21, Export::Kind::Date},
                               {QStringLiteral("结业日期"), 21, Export::Kind::Date},
                               {QStringLiteral("发证日期"), 21, Export::Kind::Date},
                               {QStringLiteral("发证人"), 16, Export::Kind::Text},
                               {QStringLiteral("状态"), 36, Export::Kind::Text}};
  return cols;
}
} // namespace

Tzhengshuchaxun_form::Tzhengshuchaxun_form(QWidget *parent)
    : ReportForm(QStringLiteral("zhengshuchaxun_form"), QStringLiteral("证书查询"), QSize(760, 500), parent) {
  if (!zhengshuchaxun_form)
    zhengshuchaxun_form = this;
  PageControl1 = addPages();

  QWidget *findPage = addPage(PageControl1, QStringLiteral("查询(&1)"));
  find_edit = new QLineEdit(findPage);
  find_edit->setObjectName(QStringLiteral("find_edit"));
  find_edit->setGeometry(62, 8, 260, 24);
  find_edit->setPlaceholderText(QStringLiteral("证书编号、身份证号或姓名，按回车"));
  addCaption(findPage, QStringLiteral("查找(&F)"), find_edit, 8, 52);
  find_button = pushButton(findPage, "find_button", QStringLiteral("查找(&K)"), {328, 7, 72, 26});
  reprint_button = pushButton(findPage, "reprint_button", QStringLiteral("补发(&R)"), {574, 7, 76, 26});
  void_button = pushButton(findPage, "void_button", QStringLiteral("作废(&Z)"), {656, 7, 76, 26});
  result_grid = addPageList(findPage, "result_grid");
  connect(find_edit, &QLineEdit::returnPressed, this, [this] { guarded(this, [this] { findClick(); }); });
  onClick(find_button, this, [this] { findClick(); });
  onClick(reprint_button, this, [this] { reprintClick(); });
  onClick(void_button, this, [this] { voidClick(); });
  // Each change of row works out the buttons again for the certificate now chosen.
  connect(result_grid, &QTableWidget::currentCellChanged, this, [this] { setRole(); });

  QWidget *registerPage = addPage(PageControl1, QStringLiteral("年度登记簿(&2)"));
  year_spin = new QSpinBox(registerPage);
  year_spin->setObjectName(QStringLiteral("year_spin"));
  year_spin->setRange(1990, 2200);
  year_spin->setValue(Clock::today().year());
  year_spin->setSuffix(QStringLiteral(" 年"));
  year_spin->setGeometry(62, 8, 100, 24);
  addCaption(registerPage, QStringLiteral("年份(&Y)"), year_spin, 8, 52);
  register_grid = addPageList(registerPage, "register_grid");
  connect(year_spin, &QSpinBox::valueChanged, this, [this] { guarded(this, [this] { loadYear(); }); });

  ExportMenu::attach(result_grid, QStringLiteral("证书查询"), [this] { return currentRows(); });
  ExportMenu::attach(register_grid, QStringLiteral("证书登记簿"), [this] { return currentRows(); });
  // The register read again as its page is chosen: another desk may have
  // issued or voided since.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == RegisterPage)
      guarded(this, [this] { loadYear(); });
    showSummary();
  });

  summary_label = addSummary();
  placeButtons(466);
  setTabCycle({find_edit, find_button, reprint_button, void_button, result_grid});
  // The find page starts with an empty sheet and a prompt, so the summary and export have
  // something to show before the first search.
  m_sheets[FindPage] = sheetOf(QStringLiteral("证书查询"), {}, {});
  m_sheets[FindPage].summary = QStringLiteral("输入证书编号或身份证号（完整的）或姓名，按回车查找。");
  setRole();
}

Tzhengshuchaxun_form::~Tzhengshuchaxun_form() {
  if (zhengshuchaxun_form == this)
    zhengshuchaxun_form = nullptr;
}

// Class periods are read again on each opening. Earlier results are redrawn with these periods but
// are not searched again.
void Tzhengshuchaxun_form::opened() {
  find_edit->setFocus();
  find_edit->selectAll();
  m_periods = Teaching::classPeriods(db());
  if (!m_query.isEmpty())
    showFound();
  loadYear();
  setRole();
}

Tzhengshuchaxun_form::Sheet Tzhengshuchaxun_form::sheetOf(const QString &title, const QString &subtitle,
                                                          const QList<Certificate> &list) const {
  Sheet s(title, subtitle, columns());
  s.report.landscape = true;
  for (const Certificate &c : list) {
    // value() returns an empty ClassPeriod for an unknown class, so its start and end dates print
    // blank.
    const Teaching::ClassPeriod p = m_periods.value(c.className);
    // The row size is taken before addRow, so the index is that of the row about to be added; a
    // voided third certificate marks row 2.
    if (c.voided)
      s.report.struck << int(s.report.rows.size());
    s.addRow({c.number, c.name, c.sex, c.idNumber, c.className, isoDay(p.from), isoDay(p.to), isoDay(c.issued), c.issuedBy,
              stateText(c)});
  }
  return s;
}

void Tzhengshuchaxun_form::findClick() {
  const QString text = find_edit->text().trimmed();
  if (text.isEmpty())
    throw EUserError(QStringLiteral("请输入证书编号、身份证号或姓名。"));
  // m_query changes only after the search succeeds, so a failed search leaves findAgain with the
  // previous query.
  m_found = Teaching::findCertificates(db(), text);
  m_query = text;
  m_periods = Teaching::classPeriods(db());
  showFound();
  PageControl1->setCurrentIndex(FindPage);
}

void Tzhengshuchaxun_form::showFound() {
  Sheet s = sheetOf(QStringLiteral("证书查询：%1").arg(m_query), {}, m_found);
  int voided = 0;
  for (const Certificate &c : m_found)
    voided += c.voided;
  s.summary = m_found.isEmpty() ? QStringLiteral("没有找到“%1”的证书。证书编号和身份证号要输入完整。").arg(m_query)
                                : QStringLiteral("找到 %1 张证书%2。")
                                      .arg(m_found.size())
                                      .arg(voided ? QStringLiteral("，其中 %1 张已作废").arg(voided) : QString());
  s.file = QStringLiteral("证书查询") + m_query;
  m_sheets[FindPage] = std::move(s);
  {
    // Signals are blocked while the grid is filled, so setRole runs once at the end rather than
    // for every row along the way.
    const QSignalBlocker quiet(result_grid);
    fill(result_grid, m_sheets[FindPage].report);
    if (!m_found.isEmpty())
      result_grid->setCurrentCell(0, 0);
  }
  showSummary();
  setRole();
}

void Tzhengshuchaxun_form::loadYear() {
  if (!DM || !db().connected())
    return;
  const int year = year_spin->value();
  // Periods are read here only if no search or opening has loaded them yet.
  if (m_periods.isEmpty())
    m_periods = Teaching::classPeriods(db());
  const QList<Certificate> list = Teaching::certificatesOf(db(), year);
  Sheet s = sheetOf(QStringLiteral("%1 年结业证书登记簿").arg(year), {}, list);
  int voided = 0;
  for (const Certificate &c : list)
    voided += c.voided;
  s.summary = list.isEmpty() ? QStringLiteral("%1 年没有发过证书。").arg(year)
                             : QStringLiteral("%1 年共发证书 %2 张，其中作废 %3 张。").arg(year).arg(list.size()).arg(voided);
  // The printed register shows its totals under the title.
  s.report.subtitle = s.summary;
  s.file = QStringLiteral("证书登记簿%1").arg(year);
  m_sheets[RegisterPage] = std::move(s);
  fill(register_grid, m_sheets[RegisterPage].report);
  showSummary();
}

void Tzhengshuchaxun_form::setRole() {
  using A = Operators::Action;
  const bool may = Operators::allowed(A::IssueCertificates);
  const int row = result_grid->currentRow();
  // The current row is -1 when the grid is empty, and setRole checks it against m_found before
  // reading a row.
  const bool chosen = row >= 0 && row < m_found.size();
  const bool valid = chosen && !m_found[row].voided;
  for (QPushButton *b : {reprint_button, void_button}) {
    b->setEnabled(may && valid);
    // The tooltip gives the refusal reason when the operator may not act, and "已作废" when the
    // chosen certificate is voided; otherwise it is empty.
    b->setToolTip(!may ? Operators::refusal(A::IssueCertificates)
                       : chosen && !valid ? QStringLiteral("这张证书已作废") : QString());
  }
}

// The tab index is used directly as the m_sheets index, which depends on the tabs being added in
// Page order.
void Tzhengshuchaxun_form::showSummary() { summary_label->setText(m_sheets[PageControl1->currentIndex()].summary); }

Certificate Tzhengshuchaxun_form::chosen() const {
  const int row = result_grid->currentRow();
  if (row < 0 || row >= m_found.size())
    throw EUserError(QStringLiteral("请先查找并选中一张证书。"));
  return m_found[row];
}

void Tzhengshuchaxun_form::reprintClick() {
  // The register says who may; asked before anything is written.
  if (!Operators::allowed(Operators::Action::IssueCertificates))
    throw EUserError(Operators::refusal(Operators::Action::IssueCertificates));
  // chosen() and the confirmation both come before anything is written, so a missing row or a "No"
  // leaves the register unchanged.
  const Certificate was = chosen();
  if (Dialogs::message(this, {Dialogs::Icon::Question, QStringLiteral("补发证书"),
                              QStringLiteral("补发 %1 的证书 %2？\n补发的证书编号不变，印有“补发”字样。").arg(was.name, was.number),
                              Dialogs::Yes | Dialogs::No}) != Dialogs::Yes)
    return;
  const Certificate now = Teaching::reprint(db(), was.number);
  // The reprint has already been written by now, so a failing refresh is reported while the
  // preview of the reprinted certificate still runs.
  guarded(this, [this, &now] { findAgain(now.number); });
  Teaching::previewCertificates(this, db(), {now});
}

void Tzhengshuchaxun_form::voidClick() {
  if (!Operators::allowed(Operators::Action::IssueCertificates))
    throw EUserError(Operators::refusal(Operators::Action::IssueCertificates));
  const Certificate was = chosen();
  const std::optional<QString> reason =
      Dialogs::askText(this, {QStringLiteral("作废证书"), QStringLiteral("作废 %1 的证书 %2 的原因：").arg(was.name, was.number)});
  // Cancelling the question gives no value and writes nothing.
  if (!reason)
    return;
  Teaching::voidCertificate(db(), was.number, *reason);
  findAgain(was.number);
}

void Tzhengshuchaxun_form::findAgain(const QString &number) {
  m_found = Teaching::findCertificates(db(), m_query);
  showFound();
  // showFound selects row 0; this moves the selection to the changed certificate if the search
  // still finds it. Signals are not blocked here, so setRole runs again for that row.
  for (int r = 0; r < m_found.size(); ++r)
    if (m_found[r].number == number)
      result_grid->setCurrentCell(r, 0);
  loadYear();
}

TableReport Tzhengshuchaxun_form::current() const { return m_sheets[PageControl1->currentIndex()].report; }

std::unique_ptr<Export::RowSource> Tzhengshuchaxun_form::currentRows() const {
  const Sheet &s = m_sheets[PageControl1->currentIndex()];
  // An empty page is refused with a message, so no file is written.
  if (s.values.isEmpty())
    throw EUserError(QStringLiteral("这个列表现在没有内容可以导出。"));
  return s.rows();
}

QString Tzhengshuchaxun_form::fileName() const { return m_sheets[PageControl1->currentIndex()].file; }
