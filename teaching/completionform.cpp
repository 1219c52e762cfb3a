/*
 * Two dialogs over completion rules and certificates. Tjieyeguize_form edits one class's rules or,
 * given an empty class name, the school's default rules and the certificate paper; load fills the
 * fields and saveClick writes them in one transaction. Tjieyeshenhe_form lists a class's verdicts
 * beside each student's non-voided certificate, keeps them in m_verdicts and m_held, and builds
 * the exportable sheet in m_sheet. load rebuilds all three from the database, and issuing,
 * reprinting and a saved rules change each end by calling load again, so the grid, the summary and
 * the buttons follow the register.
 */
#include "completionform.h"

#include "data/connection.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "platform/clock.h"
#include "platform/combobox.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "teaching/classchoice.h"
#include "teaching/certificateprint.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <cmath>

using Col = Teaching::ListSheet::Col;
using Teaching::CompletionRules;

namespace {
// Rule phrases are joined with a full-width semicolon, and an attendance of 0 reads as not
// checked; for example {80, true, false} gives 出勤率不低于 80%；考试科目全部及格, with the fee phrase left out.
QString rulesText(const CompletionRules &r) {
  QStringList parts;
  parts << (r.attendance > 0 ? QStringLiteral("出勤率不低于 %1%").arg(r.attendance) : QStringLiteral("不看出勤率"));
  parts << (r.passAll ? QStringLiteral("考试科目全部及格") : QStringLiteral("不看成绩"));
  if (r.paidUp)
    parts << QStringLiteral("培训费、资料费结清");
  return parts.join(u'；');
}
} // namespace

// --- 结业要求 ---------------------------------------------------------------

Tjieyeguize_form::Tjieyeguize_form(const QString &className, QWidget *parent)
    : FormBase(QStringLiteral("jieyeguize_form"), className.isEmpty() ? QStringLiteral("结业与证书") : QStringLiteral("结业要求"),
               QSize(400, className.isEmpty() ? 300 : 230), parent),
      m_class(className) {
  // The layout depends on the class name: with none the dialog edits the school's defaults, hides
  // default_check and adds the paper rows, so the window is 300 high with its buttons at 262
  // instead of 230 and 192.
  heading_label = new QLabel(this);
  heading_label->setObjectName(QStringLiteral("heading_label"));
  heading_label->setGeometry(12, 8, 376, 40);
  heading_label->setWordWrap(true);
  heading_label->setText(className.isEmpty() ? QStringLiteral("学校的默认要求：没有自己要求的班次都按这里审核。")
                                             : QStringLiteral("班次：%1").arg(className));
  default_check = new QCheckBox(QStringLiteral("按学校的默认要求(&M)"), this);
  default_check->setObjectName(QStringLiteral("default_check"));
  // Following the defaults only has meaning for a class, so the box is hidden for the school's own
  // rules, and showDefault ignores it there.
  default_check->setVisible(!className.isEmpty());
  attendance_spin = new QSpinBox(this);
  attendance_spin->setObjectName(QStringLiteral("attendance_spin"));
  attendance_spin->setRange(0, 100);
  attendance_spin->setSuffix(QStringLiteral(" %"));
  // At 0 the spin shows 不要求, which matches rulesText, where an attendance of 0 means attendance is
  // not checked.
  attendance_spin->setSpecialValueText(QStringLiteral("不要求"));
  pass_check = new QCheckBox(QStringLiteral("考试科目全部及格（第一次或补考）(&J)"), this);
  pass_check->setObjectName(QStringLiteral("pass_check"));
  paid_check = new QCheckBox(QStringLiteral("培训费、资料费已结清(&Q)"), this);
  paid_check->setObjectName(QStringLiteral("paid_check"));
  auto *form = new QFormLayout;
  form->addRow(default_check);
  auto *caption = new QLabel(QStringLiteral("出勤率至少(&A)"), this);
  caption->setBuddy(attendance_spin);
  form->addRow(caption, attendance_spin);
  form->addRow(pass_check);
  form->addRow(paid_check);
  // bottom is the y of the buttons; the fields widget starts at 48 and is bottom - 56 high, so it
  // ends 8 pixels above them.
  const int bottom = className.isEmpty() ? 262 : 192;
  QList<QWidget *> tab{default_check, attendance_spin, pass_check, paid_check};
  if (className.isEmpty()) {
    paper_combo = new ComboBox(this);
    paper_combo->setObjectName(QStringLiteral("paper_combo"));
    paper_combo->addItems({QStringLiteral("A4 横向（297 × 210 毫米）"), QStringLiteral("A4 纵向（210 × 297 毫米）"),
                           QStringLiteral("自定大小")});
    auto *paperCaption = new QLabel(QStringLiteral("证书纸张(&Z)"), this);
    paperCaption->setBuddy(paper_combo);
    form->addRow(paperCaption, paper_combo);
    auto size = [this](const char *name) {
      auto *s = new QSpinBox(this);
      s->setObjectName(QString::fromLatin1(name));
      // The size spins take their range from the printing limits, so a custom size cannot be
      // entered outside them.
      s->setRange(int(Teaching::kPaperMinMm), int(Teaching::kPaperMaxMm));
      s->setSuffix(QStringLiteral(" 毫米"));
      return s;
    };
    width_spin = size("width_spin");
    height_spin = size("height_spin");
    auto *sizes = new QHBoxLayout;
    auto *widthCaption = new QLabel(QStringLiteral("宽(&W)"), this);
    widthCaption->setBuddy(width_spin);
    auto *heightCaption = new QLabel(QStringLiteral("高(&H)"), this);
    heightCaption->setBuddy(height_spin);
    sizes->addWidget(widthCaption);
    sizes->addWidget(width_spin);
    sizes->addWidget(heightCaption);
    sizes->addWidget(height_spin);
    form->addRow(QString(), sizes);
    // Choosing an A4 entry overwrites both sizes, while 自定大小 only unlocks them and keeps what is
    // shown.
    connect(paper_combo, &QComboBox::currentIndexChanged, this, [this] { showPaper(); });
    tab << paper_combo << width_spin << height_spin;
  }
  auto *fields = new QWidget(this);
  fields->setLayout(form);
  fields->setGeometry(4, 48, 392, bottom - 56);
  save_button = pushButton(this, "save_button", QStringLiteral("保存(&S)"), {208, bottom, 88, 28});
  cancel_button = pushButton(this, "cancel_button", QStringLiteral("取消(&C)"), {302, bottom, 88, 28});
  save_button->setDefault(true);
  onClick(save_button, this, [this] { saveClick(); });
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
  connect(default_check, &QCheckBox::toggled, this, [this] { guarded(this, [this] { showDefault(); }); });
  setTabCycle(tab << save_button << cancel_button);
  // Saving defaults needs the Settings right and saving a class's rules needs IssueCertificates;
  // without the right, Save is disabled and its tooltip gives the refusal text.
  const bool may = Operators::allowed(className.isEmpty() ? Operators::Action::Settings : Operators::Action::IssueCertificates);
  save_button->setEnabled(may);
  save_button->setToolTip(may ? QString()
                              : Operators::refusal(className.isEmpty() ? Operators::Action::Settings
                                                                       : Operators::Action::IssueCertificates));
}

// Call this before the dialog is shown. It sets the check without firing toggled, fills the fields
// from the class's effective rules (or from the defaults), then lets showDefault grey and
// overwrite them when the class follows the defaults.
void Tjieyeguize_form::load() {
  Connection &c = DM->ADOConnection1;
  const bool own = !m_class.isEmpty() && Teaching::hasOwnCompletionRules(c, m_class);
  {
    // The toggle handler must not run before the fields hold values, because showDefault is called
    // explicitly further down.
    QSignalBlocker b(default_check);
    default_check->setChecked(!own);
  }
  const CompletionRules r = m_class.isEmpty() ? Teaching::defaultCompletionRules(c) : Teaching::completionRules(c, m_class);
  attendance_spin->setValue(r.attendance);
  pass_check->setChecked(r.passAll);
  paid_check->setChecked(r.paidUp);
  showDefault();
  if (paper_combo) {
    const Teaching::CertificatePaper paper = Teaching::certificatePaper(c);
    width_spin->setValue(int(std::lround(paper.widthMm)));
    height_spin->setValue(int(std::lround(paper.heightMm)));
    // Maps the stored size back to a combo entry after rounding to whole millimetres: 297×210
    // gives 0, 210×297 gives 1 and anything else gives 2, so 250×180 selects 自定大小 and leaves the
    // spins editable.
    const int kind = width_spin->value() == 297 && height_spin->value() == 210   ? 0
                     : width_spin->value() == 210 && height_spin->value() == 297 ? 1
                                                                                 : 2;
    // An index that does not change emits no currentIndexChanged, so showPaper is also called
    // directly below to set the enabled state.
    paper_combo->setCurrentIndex(kind);
    showPaper();
  }
}

void Tjieyeguize_form::showPaper() {
  const int kind = paper_combo->currentIndex();
  // Indexes 0 and 1 force the A4 sizes; only index 2 keeps the typed sizes and enables the spins.
  if (kind == 0 || kind == 1) {
    width_spin->setValue(kind == 0 ? 297 : 210);
    height_spin->setValue(kind == 0 ? 210 : 297);
  }
  width_spin->setEnabled(kind == 2);
  height_spin->setEnabled(kind == 2);
}

void Tjieyeguize_form::showDefault() {
  // For the school's defaults (m_class empty) the fields are never locked.
  const bool followsDefault = !m_class.isEmpty() && default_check->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{attendance_spin, pass_check, paid_check})
    w->setEnabled(!followsDefault);
  // Unticking the box later leaves these default values in the now enabled fields, as the starting
  // point for the class's own rules.
  if (followsDefault) {
    // What the class will follow is shown, not kept.
    const CompletionRules d = Teaching::defaultCompletionRules(DM->ADOConnection1);
    attendance_spin->setValue(d.attendance);
    pass_check->setChecked(d.passAll);
    paid_check->setChecked(d.paidUp);
  }
}

// The fields are read in CompletionRules order: attendance, passAll, paidUp.
CompletionRules Tjieyeguize_form::typed() const {
  return CompletionRules{attendance_spin->value(), pass_check->isChecked(), paid_check->isChecked()};
}

void Tjieyeguize_form::saveClick() {
  Connection &c = DM->ADOConnection1;
  Transaction tx(c); // the rules and the paper both, or neither
  // A class that follows the defaults goes through useDefaultCompletionRules, and the greyed
  // values shown in the fields are not stored.
  if (m_class.isEmpty()) {
    Teaching::setDefaultCompletionRules(c, typed());
    Teaching::setCertificatePaper(c, Teaching::CertificatePaper{double(width_spin->value()), double(height_spin->value())});
  } else if (default_check->isChecked())
    Teaching::useDefaultCompletionRules(c, m_class);
  else
    Teaching::setCompletionRules(c, m_class, typed());
  tx.commit();
  // accept is reached only after commit; a throw from any setter skips both, so the dialog stays
  // open with what was typed.
  accept();
}

// --- 结业审核 ---------------------------------------------------------------

Tjieyeshenhe_form::Tjieyeshenhe_form(QWidget *parent)
    : ReportForm(QStringLiteral("jieyeshenhe_form"), QStringLiteral("结业审核"), QSize(760, 520), parent) {
  // Builds the class box, the rules line, the five-column verdict grid, the summary and the three
  // action buttons; all data arrives later through load.
  class_combo = new ComboBox(this);
  class_combo->setObjectName(QStringLiteral("class_combo"));
  class_combo->setGeometry(62, 8, 220, 24);
  auto *caption = new QLabel(QStringLiteral("班次(&B)"), this);
  caption->setGeometry(8, 10, 52, 20);
  caption->setBuddy(class_combo);
  rules_button = pushButton(this, "rules_button", QStringLiteral("结业要求(&G)…"), {290, 6, 100, 28});
  rules_label = new QLabel(this);
  rules_label->setObjectName(QStringLiteral("rules_label"));
  rules_label->setGeometry(398, 4, 354, 32);
  rules_label->setWordWrap(true);

  verdict_grid = grid(this, "verdict_grid");
  verdict_grid->setGeometry(8, 40, 744, 352);
  // Each row is the font height plus 8 pixels, so the check boxes and text fit the font in use.
  verdict_grid->verticalHeader()->setDefaultSectionSize(verdict_grid->fontMetrics().height() + 8);
  verdict_grid->setColumnCount(5);
  verdict_grid->setHorizontalHeaderLabels({QStringLiteral("发证"), QStringLiteral("编号"), QStringLiteral("姓名"),
                                           QStringLiteral("审核结果"), QStringLiteral("证书")});
  // The last column, Held, gets no fixed width and stretches to fill the grid.
  for (const auto &[column, width] : {std::pair{Chosen, 44}, {Number, 110}, {Name, 80}, {Verdict, 330}})
    verdict_grid->setColumnWidth(column, width);
  verdict_grid->horizontalHeader()->setStretchLastSection(true);
  verdict_grid->setToolTip(QStringLiteral("空格键勾选或取消发证"));

  summary_label = new QLabel(this);
  summary_label->setObjectName(QStringLiteral("summary_label"));
  summary_label->setGeometry(8, 398, 744, 22);
  select_button = pushButton(this, "select_button", QStringLiteral("全选可结业(&A)"), {8, 426, 110, 28});
  issue_button = pushButton(this, "issue_button", QStringLiteral("发证并打印(&F)"), {124, 426, 120, 28});
  reprint_button = pushButton(this, "reprint_button", QStringLiteral("补发(&R)"), {250, 426, 80, 28});
  onClick(select_button, this, [this] { selectAll(); });
  onClick(issue_button, this, [this] { issueClick(); });
  onClick(reprint_button, this, [this] { reprintClick(); });
  onClick(rules_button, this, [this] { rulesClick(); });
  connect(class_combo, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { load(); }); });
  // Only tick changes recount; load blocks signals while it fills the grid and sets the summary
  // itself.
  connect(verdict_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *i) {
    if (i->column() == Chosen)
      summary_label->setText(m_sheet.summary + QStringLiteral("；已勾选 %1 名").arg(chosen().size()));
  });
  // Moving the current row re-decides Reprint, which needs the row's student to hold a
  // certificate.
  connect(verdict_grid, &QTableWidget::currentCellChanged, this, [this] { setRole(); });
  placeButtons(484);
  setTabCycle({class_combo, rules_button, verdict_grid, select_button, issue_button, reprint_button});
}

void Tjieyeshenhe_form::showClass(const QString &className) {
  // The flag is set only while showModal runs, so opened() does not refresh a second time and
  // replace the class given here with the one current in 开班计划.
  m_openedOn = true;
  Teaching::startOn(class_combo, [this] { refresh(); }, className);
  verdict_grid->setFocus();
  showModal();
  m_openedOn = false;
}

void Tjieyeshenhe_form::opened() {
  if (!m_openedOn) // opened on a class: that class, read already
    Teaching::startOn(class_combo, [this] { refresh(); });
}

// setClasses fills the box without signals, so load is called explicitly for the class that ends
// up chosen.
void Tjieyeshenhe_form::refresh() {
  Teaching::setClasses(class_combo, Teaching::classNames(DM->ADOConnection1));
  load();
}

// Rebuilds everything for the chosen class. Ticks are read before the grid is replaced, so a
// student who is still choosable after the reload stays ticked by number.
void Tjieyeshenhe_form::load() {
  Connection &c = DM->ADOConnection1;
  const QString klass = class_combo->currentText();
  const QStringList ticked = chosen();
  m_verdicts = klass.isEmpty() ? QList<Teaching::Verdict>() : Teaching::completion(c, klass);
  // Only non-voided certificates count as held, so a student whose certificate was voided can be
  // chosen again.
  m_held.clear();
  if (!klass.isEmpty())
    for (const Teaching::Certificate &cert : Teaching::certificatesOfClass(c, klass))
      if (!cert.voided)
        m_held.insert(cert.student, cert);
  if (!klass.isEmpty()) {
    const CompletionRules r = Teaching::completionRules(c, klass);
    rules_label->setText((Teaching::hasOwnCompletionRules(c, klass) ? QStringLiteral("本班要求：")
                                                                      : QStringLiteral("学校默认要求：")) +
                         rulesText(r));
  } else
    rules_label->clear();

  // The sheet mirrors the grid without the tick column, and its subtitle is the rules line just
  // set.
  Teaching::ListSheet s(QStringLiteral("结业审核：%1").arg(klass), rules_label->text(),
                        {{QStringLiteral("编号"), 26, Export::Kind::CodeText},
                         {QStringLiteral("姓名"), 18},
                         {QStringLiteral("审核结果"), 80},
                         {QStringLiteral("证书"), 40}});
  int completes = 0;
  {
    const QSignalBlocker quiet(verdict_grid);
    // With signals blocked, itemChanged does not recount ticks for every new item.
    verdict_grid->setRowCount(int(m_verdicts.size()));
    for (int r = 0; r < m_verdicts.size(); ++r) {
      const Teaching::Verdict &v = m_verdicts[r];
      const auto held = m_held.constFind(v.number);
      // The certificate cell shows the number and the state, as in TS2026-000123 有效（补发 2 次）, and
      // stays empty for a student who holds none.
      const QString cert = held == m_held.constEnd() ? QString() : held->number + u' ' + held->state();
      auto *tick = new QTableWidgetItem;
      // Only a student who may complete and holds none can be chosen.
      const bool choosable = v.completes() && held == m_held.constEnd();
      // Without ItemIsUserCheckable the cell shows no box, and chosen and selectAll skip it.
      tick->setFlags(choosable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                               : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (choosable)
        tick->setCheckState(ticked.contains(v.number) ? Qt::Checked : Qt::Unchecked);
      verdict_grid->setItem(r, Chosen, tick);
      const QStringList cells{v.number, v.name, v.text(), cert};
      for (int k = 0; k < cells.size(); ++k) {
        auto *i = new QTableWidgetItem(cells[k]);
        i->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // The verdict text (k == 2) is red for a student who does not complete, and its tooltip
        // carries the full text in case the column cuts it.
        if (k == 2 && !v.completes())
          i->setForeground(QColor(176, 0, 0));
        i->setToolTip(k == 2 ? cells[k] : QString());
        // Number + k puts cells 0 to 3 in the columns Number, Name, Verdict and Held.
        verdict_grid->setItem(r, Number + k, i);
      }
      s.addRow({v.number, v.name, v.text(), cert});
      // A bool adds as 0 or 1.
      completes += v.completes();
    }
  }
  // For example 30 students, 27 of them completing and 5 holding certificates read 30名学员：可结业
  // 27，未达要求 3；已发证 5.
  s.summary = klass.isEmpty() ? QStringLiteral("没有班次：请先在开班计划中建立班次。")
                              : QStringLiteral("%1名学员：可结业 %2，未达要求 %3；已发证 %4")
                                    .arg(m_verdicts.size())
                                    .arg(completes)
                                    .arg(m_verdicts.size() - completes)
                                    .arg(m_held.size());
  s.file = QStringLiteral("结业审核") + klass;
  m_sheet = std::move(s);
  summary_label->setText(m_sheet.summary + QStringLiteral("；已勾选 %1 名").arg(chosen().size()));
  // The first row becomes current only when no row is current, so an existing current row is kept.
  if (verdict_grid->rowCount() > 0 && verdict_grid->currentRow() < 0)
    verdict_grid->setCurrentCell(0, Chosen);
  setRole();
}

// The IssueCertificates right gates the actions, and the data gates them further: select and issue
// need rows, reprint needs the current student to hold a certificate, and rules needs a class.
// Without the right, the refusal text becomes the tooltip.
void Tjieyeshenhe_form::setRole() {
  using Operators::Action;
  const bool may = Operators::allowed(Action::IssueCertificates);
  const QString why = may ? QString() : Operators::refusal(Action::IssueCertificates);
  const int row = verdict_grid->currentRow();
  const bool holds = row >= 0 && row < m_verdicts.size() && m_held.contains(m_verdicts[row].number);
  select_button->setEnabled(may && !m_verdicts.isEmpty());
  issue_button->setEnabled(may && !m_verdicts.isEmpty());
  reprint_button->setEnabled(may && holds);
  rules_button->setEnabled(!class_combo->currentText().isEmpty());
  for (QPushButton *b : {select_button, issue_button, reprint_button})
    b->setToolTip(why);
}

// Row r stands for m_verdicts[r], so the loop stops at whichever of the grid and the list is
// shorter.
QStringList Tjieyeshenhe_form::chosen() const {
  QStringList out;
  for (int r = 0; r < verdict_grid->rowCount() && r < m_verdicts.size(); ++r) {
    const QTableWidgetItem *i = verdict_grid->item(r, Chosen);
    if (i && (i->flags() & Qt::ItemIsUserCheckable) && i->checkState() == Qt::Checked)
      out << m_verdicts[r].number;
  }
  return out;
}

// Each tick fires itemChanged, so the summary count follows as rows are ticked.
void Tjieyeshenhe_form::selectAll() {
  for (int r = 0; r < verdict_grid->rowCount(); ++r) {
    QTableWidgetItem *i = verdict_grid->item(r, Chosen);
    if (i && (i->flags() & Qt::ItemIsUserCheckable))
      i->setCheckState(Qt::Checked);
  }
  verdict_grid->setFocus();
}

// issue works all or none, so a refusal throws before the ticks are cleared, and the screen stays
// as it was.
void Tjieyeshenhe_form::issueClick() {
  const QStringList numbers = chosen();
  if (numbers.isEmpty())
    throw EUserError(QStringLiteral("请先勾选要发证书的学员（空格键勾选，或按“全选可结业”）。"));
  const QDate today = Clock::today();
  if (!confirm(QStringLiteral("给 %1 名学员发结业证书，发证日期 %2？\n证书编号由登记簿依次给出，发出后不能收回，只能作废。")
                   .arg(numbers.size())
                   .arg(today.toString(u"yyyy-MM-dd"))))
    return;
  const QList<Teaching::Certificate> given = Teaching::issue(DM->ADOConnection1, class_combo->currentText(), numbers, today);
  {
    // Ticks are cleared before load, which reads chosen() first, so the reload starts with nothing
    // ticked.
    const QSignalBlocker quiet(verdict_grid);
    for (int r = 0; r < verdict_grid->rowCount(); ++r)
      if (QTableWidgetItem *i = verdict_grid->item(r, Chosen); i && (i->flags() & Qt::ItemIsUserCheckable))
        i->setCheckState(Qt::Unchecked);
  }
  load();
  // printCertificates may be unset; the certificates are issued either way and are only printed
  // when it is set.
  if (printCertificates)
    printCertificates(given);
}

bool Tjieyeshenhe_form::confirm(const QString &text) {
  // Only Ok counts as yes; Cancel or closing the box gives false.
  return Dialogs::message(this, Dialogs::Request{Dialogs::Icon::Question, windowTitle(), text, Dialogs::Ok | Dialogs::Cancel}) ==
         Dialogs::Ok;
}

// Acts on the current row, which must hold a non-voided certificate. After the reprint, load
// rebuilds the grid and the same row is made current again.
void Tjieyeshenhe_form::reprintClick() {
  const int row = verdict_grid->currentRow();
  if (row < 0 || row >= m_verdicts.size() || !m_held.contains(m_verdicts[row].number))
    throw EUserError(QStringLiteral("请先选中一名已发证书的学员。"));
  const Teaching::Certificate held = m_held.value(m_verdicts[row].number);
  if (!confirm(QStringLiteral("补发 %1 的证书 %2？证书号不变，证书上印“补发”。").arg(held.name, held.number)))
    return;
  // again is the certificate as the register returns it after the reprint, so the print carries
  // the new 补发 count.
  const Teaching::Certificate again = Teaching::reprint(DM->ADOConnection1, held.number);
  load();
  verdict_grid->setCurrentCell(row, Chosen);
  if (printCertificates)
    printCertificates({again});
}

// The grid reloads only when the rules are saved, since the verdicts depend on them.
void Tjieyeshenhe_form::rulesClick() {
  Tjieyeguize_form rules(class_combo->currentText(), this);
  rules.load();
  if (Dialogs::execModal(&rules) == QDialog::Accepted)
    load();
}

// These hooks hand ReportForm the sheet built by the last load.
TableReport Tjieyeshenhe_form::current() const { return m_sheet.report; }
std::unique_ptr<Export::RowSource> Tjieyeshenhe_form::currentRows() const { return m_sheet.rows(); }
QString Tjieyeshenhe_form::fileName() const { return m_sheet.file; }
