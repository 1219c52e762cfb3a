/*
 * Shows a student's account on the 缴费 page: what is due and owed above a grid of every payment,
 * with fields and buttons to take a payment or a refund, void the selected payment, or print its
 * receipt. setStudent and setRole both end in refresh, which rebuilds the labels, the grid, the
 * enabled states and the offered amount from m_account. Every write ends in afterWrite, which
 * reads the account again and reselects the receipt just written. m_ready must be true for any
 * write, and the file-wide g_lastPerson carries the last 经手人 into the next page that is built.
 */
#include "paymentpage.h"

#include "data/datamodule.h"
#include "data/operators.h"
#include "platform/dialogs.h"
#include "platform/formbase.h"
#include "platform/guard.h"
#include "printing/preview.h"
#include "printing/receipt.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>

namespace ReceiptPreview {
void show(QWidget *owner, const Payments::Payment &p) {
  // The school is read once per preview and captured by value in both lambdas, so printing and
  // saving a PDF use the same details.
  const SchoolInfo school = SchoolInfo::read(DM->queryConnection); // who receives the money
  Preview::show(
      owner, QStringLiteral("收据 ") + p.receipt,
      [p, school](QPrinter *printer) {
        QPainter painter(printer);
        Receipt::render(painter, p, school);
      },
      [p, school](QWidget *dialog) {
        const QString path = Dialogs::saveFileName(
            dialog, {QStringLiteral("保存为PDF"), QDir::home().filePath(QStringLiteral("收据%1.pdf").arg(p.receipt)),
                     QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"), true});
        // When no path comes back, nothing is written.
        if (!path.isEmpty())
          Receipt::writePdf(path, p, school);
      });
}
} // namespace ReceiptPreview

namespace {
// Who took the last payment: the next one is most likely taken by the same.
QString g_lastPerson;

// Makes the label the field's buddy, so that its & shortcut moves focus to the field. It also
// names the field for accessibility from the caption with spaces and the & removed, so "金额(&J)"
// gives "金额(J)".
QLabel *caption(QWidget *page, const QString &text, QWidget *buddy) {
  auto *l = new QLabel(text, page);
  l->setBuddy(buddy);
  buddy->setAccessibleName(text.simplified().remove(u' ').remove(u'&'));
  return l;
}
} // namespace

// The page is laid out to grow with its window: the history takes what
// room there is, each row as high as its note needs.
PaymentPage::PaymentPage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("jiaofei_sheet"));
  due_label = new QLabel(this);
  due_label->setObjectName(QStringLiteral("due_label"));
  due_label->setWordWrap(true);
  owed_label = new QLabel(this);
  owed_label->setObjectName(QStringLiteral("owed_label"));
  owed_label->setWordWrap(true);

  payments_grid = new QTableWidget(this);
  payments_grid->setObjectName(QStringLiteral("payments_grid"));
  payments_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  payments_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  payments_grid->setSelectionMode(QAbstractItemView::SingleSelection);
  payments_grid->setTabKeyNavigation(false); // read only: arrows move in it, Tab goes on
  payments_grid->verticalHeader()->hide();
  payments_grid->horizontalHeader()->setStretchLastSection(true);
  payments_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  payments_grid->setWordWrap(true);
  payments_grid->setColumnCount(7);
  payments_grid->setHorizontalHeaderLabels({QStringLiteral("收据号"), QStringLiteral("日期"), QStringLiteral("项目"),
                                            QStringLiteral("金额"), QStringLiteral("方式"), QStringLiteral("经手人"),
                                            QStringLiteral("备注")});
  payments_grid->setAccessibleName(QStringLiteral("缴费记录"));
  // A void's reason or a refund's note wraps in its row, read whole.
  connect(payments_grid->horizontalHeader(), &QHeaderView::sectionResized, payments_grid,
          [this] { payments_grid->resizeRowsToContents(); });
  // A change of selection re-evaluates only void and print. Void needs a ready student, the
  // refund-or-void right and a selected payment that is not voided; print needs only a selected
  // payment.
  connect(payments_grid, &QTableWidget::itemSelectionChanged, this, [this] {
    const auto p = selected();
    void_button->setEnabled(m_ready && Operators::allowed(Operators::Action::RefundOrVoid) && p && !p->voided);
    print_button->setEnabled(p.has_value());
  });

  item_box = new QComboBox(this);
  item_box->setObjectName(QStringLiteral("item_box"));
  // refresh picks the item by index 0 or 1, so the order of this list decides which fee it offers
  // first.
  item_box->addItems(Payments::items());
  amount_edit = new QLineEdit(this);
  amount_edit->setObjectName(QStringLiteral("amount_edit"));
  amount_edit->setAlignment(Qt::AlignRight);
  amount_edit->setMaxLength(20);
  method_box = new QComboBox(this);
  method_box->setObjectName(QStringLiteral("method_box"));
  method_box->addItems(Payments::methods());
  // Starts with the 经手人 of the last payment written through any page, because g_lastPerson is
  // shared across the whole file.
  person_edit = new QLineEdit(g_lastPerson, this);
  person_edit->setObjectName(QStringLiteral("person_edit"));
  person_edit->setMaxLength(20);
  note_edit = new QLineEdit(this);
  note_edit->setObjectName(QStringLiteral("note_edit"));
  note_edit->setMaxLength(100);
  note_edit->setPlaceholderText(QStringLiteral("退款时写明原因"));
  auto *fields = new QGridLayout;
  fields->addWidget(caption(this, QStringLiteral("项目(&X)"), item_box), 0, 0);
  fields->addWidget(item_box, 0, 1);
  fields->addWidget(caption(this, QStringLiteral("金额(&J)"), amount_edit), 0, 2);
  fields->addWidget(amount_edit, 0, 3);
  fields->addWidget(caption(this, QStringLiteral("方式(&F)"), method_box), 0, 4);
  fields->addWidget(method_box, 0, 5);
  fields->addWidget(caption(this, QStringLiteral("经手人(&H)"), person_edit), 1, 0);
  fields->addWidget(person_edit, 1, 1);
  fields->addWidget(caption(this, QStringLiteral("备注(&B)"), note_edit), 1, 2);
  fields->addWidget(note_edit, 1, 3, 1, 3);
  // Only the field columns stretch; the caption columns keep the width they need.
  for (int column : {1, 3, 5})
    fields->setColumnStretch(column, 1);

  // Each tooltip is also kept in the plainTip property, so setRole can put it back after it has
  // shown a refusal instead.
  auto button = [this](const char *name, const QString &text, const QString &tip) {
    QPushButton *b = FormBase::pushButton(this, name, text, {});
    b->setMinimumHeight(26);
    b->setToolTip(tip);
    b->setProperty("plainTip", tip);
    return b;
  };
  pay_button = button("pay_button", QStringLiteral("收款(&S)"), QStringLiteral("按上面填的项目和金额收款，给出收据号"));
  refund_button = button("refund_button", QStringLiteral("退款(&T)"),
                         QStringLiteral("按上面填的项目和金额退款，原因写在备注里；不能多于该项目的实缴"));
  void_button = button("void_button", QStringLiteral("作废(&V)"),
                       QStringLiteral("作废列表中选中的一笔：它留在列表里，不再计入任何金额"));
  print_button = button("print_button", QStringLiteral("打印收据(&P)"), QStringLiteral("打印列表中选中的一笔的收据"));
  auto *buttons = new QHBoxLayout;
  for (QPushButton *b : {pay_button, refund_button, void_button, print_button})
    buttons->addWidget(b);

  auto *page = new QVBoxLayout(this);
  page->setContentsMargins(4, 2, 4, 4);
  page->addWidget(due_label);
  page->addWidget(owed_label);
  page->addWidget(payments_grid, 1);
  page->addLayout(fields);
  page->addLayout(buttons);

  FormBase::onClick(pay_button, this, [this] { payClick(); });
  FormBase::onClick(refund_button, this, [this] { refundClick(); });
  FormBase::onClick(void_button, this, [this] { voidClick(); });
  FormBase::onClick(print_button, this, [this] { printClick(); });
  // Choosing another item offers the amount still owed on it.
  connect(item_box, &QComboBox::currentIndexChanged, this, &PaymentPage::offerAmount);
  // Pressing Enter in the amount box takes the payment straight away.
  connect(amount_edit, &QLineEdit::returnPressed, this, [this] { guarded(this, [this] { payClick(); }); });
}

// A non-empty reason is shown in place of the account, and no account is read.
void PaymentPage::setStudent(const QString &number, const QString &why) {
  m_student = number;
  m_why = why;
  refresh();
}

void PaymentPage::refresh() {
  // m_ready and m_account are reset first, so that whichever branch follows, nothing from the
  // previous student's account is left behind.
  m_ready = false;
  m_account = {};
  QString why = m_why;
  // There are three cases. With no student and no reason, the page prompts for a search. A given
  // reason is shown as it is. Otherwise the account is read, but only when DM exists.
  if (why.isEmpty() && m_student.isEmpty())
    why = QStringLiteral("请先找到学员：输入编号、姓名或拼音首字母、电话或身份证号。");
  else if (why.isEmpty() && DM)
    m_account = Payments::account(DM->ADOConnection1, m_student);
  // The page is ready only when there is no reason to show and the account was found.
  m_ready = why.isEmpty() && m_account.found;
  if (why.isEmpty() && !m_account.found)
    why = QStringLiteral("这位学员还没有保存。");

  const Payments::Account &a = m_account;
  // Three displays follow: a reason alone; an account whose class is not in the plan, with only
  // what was paid; or the full due, paid and owed lines.
  if (!m_ready) {
    due_label->setText(why);
    owed_label->clear();
  } else if (!a.classFound) {
    due_label->setText(QStringLiteral("%1（%2）：班次“%3”不在开班计划中，没有应缴的费用。")
                           .arg(a.name, a.student, a.className));
    owed_label->setText(QStringLiteral("已缴 %1").arg(Money::text(a.paidTotal())));
  } else {
    // 自备 only for a student who brings the materials; a class that asks
    // no materials fee says so.
    const QString materials = a.classMaterials == 0 ? QStringLiteral("本班无资料费")
                              : a.ownMaterials      ? QStringLiteral("资料费 自备")
                                                    : QStringLiteral("资料费 %1").arg(Money::text(a.materialsDue));
    due_label->setText(QStringLiteral("%1（%2）应缴 %3：培训费 %4，%5")
                           .arg(a.name, a.student, Money::text(a.due()), Money::text(a.tuitionDue), materials));
    // Each fee against what was paid on it; 其他 is money received, shown
    // apart, and owes nothing.
    const Payments::Dues d = a.dues();
    // owed and over are tested separately, so both parts can appear, and 已缴清 is added only when
    // both are zero.
    QStringList parts{QStringLiteral("已缴 %1").arg(Money::text(d.feesPaid()))};
    if (d.otherPaid != 0)
      parts << QStringLiteral("其他 %1").arg(Money::text(d.otherPaid));
    if (d.owed() > 0)
      parts << QStringLiteral("<b style='color:#c00000'>欠费 %1</b>").arg(Money::text(d.owed()));
    if (d.over() > 0)
      parts << QStringLiteral("多缴 %1").arg(Money::text(d.over()));
    if (d.owed() == 0 && d.over() == 0)
      parts << QStringLiteral("已缴清");
    owed_label->setText(parts.join(u"，"));
  }

  // Grid row r is always m_account.payments[r]; selected() and afterWrite both rely on this.
  payments_grid->setRowCount(int(a.payments.size()));
  for (int r = 0; r < a.payments.size(); ++r) {
    const Payments::Payment &p = a.payments[r];
    QString note = p.note;
    // A void's reason comes before the note. For example, reason 重复 with note 现金 gives "【已作废：重复】
    // 现金".
    if (p.voided)
      note = QStringLiteral("【已作废：%1】").arg(p.voidReason) + (note.isEmpty() ? QString() : u' ' + note);
    else if (p.refund())
      note = QStringLiteral("退款：") + note;
    const QStringList cells{p.receipt, p.day.toString(u"yyyy-MM-dd"), p.item, Money::text(p.amount), p.method, p.person, note};
    for (int c = 0; c < cells.size(); ++c) {
      auto *item = new QTableWidgetItem(cells[c]);
      if (c == 3)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (p.voided) {
        item->setForeground(Qt::gray);
        QFont f = item->font();
        // A voided row is gray, and only its amount is struck through, since it no longer counts.
        f.setStrikeOut(c == 3);
        item->setFont(f);
      } else if (p.refund()) {
        item->setForeground(QColor(0xc0, 0, 0));
      }
      payments_grid->setItem(r, c, item);
    }
  }
  // Every column as wide as it needs but the note, which takes the rest.
  for (int c = 0; c + 1 < payments_grid->columnCount(); ++c)
    payments_grid->resizeColumnToContents(c);
  // Rows are sized after the columns, so each note wraps to the width its column ended up with.
  payments_grid->resizeRowsToContents();
  // Selects the last row, so that void and print act on it until another row is chosen.
  if (!a.payments.isEmpty())
    payments_grid->selectRow(int(a.payments.size()) - 1);
  // The entry fields and pay follow m_ready alone; refund and void also need the operator's right.
  for (QWidget *w : std::initializer_list<QWidget *>{pay_button, item_box, amount_edit, method_box, person_edit, note_edit})
    w->setEnabled(m_ready);
  const bool mayUndo = Operators::allowed(Operators::Action::RefundOrVoid);
  refund_button->setEnabled(m_ready && mayUndo);
  const auto p = selected();
  void_button->setEnabled(m_ready && mayUndo && p && !p->voided);
  print_button->setEnabled(p.has_value());
  // The item still owed comes first.
  if (m_ready) {
    // The index stays 0 unless the training fee is settled and the materials fee is still owed.
    // For example, tuition owed 0 and materials owed 300 gives index 1.
    int item = 0;
    if (a.owedOn(QStringLiteral("培训费")) <= 0 && a.owedOn(QStringLiteral("资料费")) > 0)
      item = 1;
    // Signals are blocked so that setting the index does not call offerAmount by itself.
    // offerAmount is called once just below, even when the index did not change.
    const bool blocked = item_box->blockSignals(true);
    item_box->setCurrentIndex(item);
    item_box->blockSignals(blocked);
    offerAmount();
  } else {
    amount_edit->clear();
  }
}

// With an operator logged in, 经手人 is that operator's acting name and cannot be edited; otherwise
// it is free text. Refund and void show the refusal as their tooltip when not allowed, and their
// plain tip when allowed. refresh then sets the enabled states again.
void PaymentPage::setRole() {
  const auto &who = Operators::current();
  if (who) {
    person_edit->setText(Operators::actingName());
    person_edit->setReadOnly(true);
  } else {
    person_edit->setReadOnly(false);
  }
  const QString tip = Operators::allowed(Operators::Action::RefundOrVoid)
                          ? QString()
                          : Operators::refusal(Operators::Action::RefundOrVoid);
  for (QPushButton *b : {refund_button, void_button})
    b->setToolTip(tip.isEmpty() ? b->property("plainTip").toString() : tip);
  refresh();
}

void PaymentPage::offerAmount() {
  const Money::Fen owed = m_account.owedOn(item_box->currentText());
  // When nothing is owed, or the item is overpaid, the box is left empty.
  amount_edit->setText(owed > 0 ? Money::plain(owed) : QString());
  amount_edit->selectAll(); // what is typed replaces the offer
}

std::optional<Payments::Payment> PaymentPage::selected() const {
  const int row = payments_grid->currentRow();
  // currentRow can point at a row while nothing is selected, so a selection is required as well as
  // a row inside the account.
  if (row < 0 || row >= m_account.payments.size() || payments_grid->selectedItems().isEmpty())
    return std::nullopt;
  return m_account.payments[row];
}

// Fills e only when the input is valid. On false it has already warned and put focus on the field
// to correct, and e is left as it was.
bool PaymentPage::entry(Payments::Entry &e, bool refund) {
  const auto amount = Money::parse(amount_edit->text());
  // The amount typed is always positive; the refund flag carries the direction.
  if (!amount || *amount <= 0) {
    Dialogs::warning(this,
                     QStringLiteral("金额“%1”写得不对：请写大于零的数目，最多两位小数，如 1200 或 350.50。").arg(amount_edit->text()),
                     Dialogs::Ok);
    amount_edit->setFocus();
    amount_edit->selectAll();
    return false;
  }
  if (refund && note_edit->text().trimmed().isEmpty()) {
    Dialogs::warning(this, QStringLiteral("退款必须写明原因：请写在备注里。"), Dialogs::Ok);
    note_edit->setFocus();
    return false;
  }
  // Aggregate initialisation is positional, so this order must follow the members of
  // Payments::Entry.
  e = {m_account.student, item_box->currentText(), method_box->currentText(), person_edit->text(), note_edit->text(),
       *amount, refund};
  return true;
}

void PaymentPage::afterWrite(const QString &receipt) {
  // The name is remembered only when no operator is logged in; otherwise setRole fills it in
  // anyway.
  if (!Operators::current())
    g_lastPerson = person_edit->text().trimmed();
  note_edit->clear();
  refresh();
  // Reselecting the written receipt replaces refresh's choice of the last row.
  for (int r = 0; r < m_account.payments.size(); ++r)
    if (m_account.payments[r].receipt == receipt)
      payments_grid->selectRow(r);
}

void PaymentPage::payClick() {
  if (!m_ready)
    return;
  // The row being edited is saved first: the receipt shows the student as stored.
  DM->stuinf_table->checkBrowseMode();
  Payments::Entry e;
  if (!entry(e, false))
    return;
  // More than is owed on a fee is most often a key pressed once too often.
  const Money::Fen owed = m_account.owedOn(e.item);
  // 其他 owes nothing, so it is never questioned. For a fee, overpaying asks first, and an owed
  // amount already below zero shows as 0: owed −100 shows 0.
  if (e.item != u"其他" && e.amount > owed &&
      Dialogs::message(this, {Dialogs::Icon::Question, QStringLiteral("CorvaneTessaly"),
                              QStringLiteral("收%1 %2，比这一项还欠的 %3 多。\n确实要这样收款吗？")
                                  .arg(e.item, Money::text(e.amount), Money::text(std::max<Money::Fen>(owed, 0))),
                              Dialogs::Yes | Dialogs::No}) != Dialogs::Yes)
    return;
  // afterWrite looks for the receipt of the returned payment in the list it reads again.
  const Payments::Payment p = Payments::record(DM->ADOConnection1, e);
  afterWrite(p.receipt);
  // Printing is offered only after the refresh, so the new payment is already in the grid when the
  // preview opens.
  if (Dialogs::message(this, {Dialogs::Icon::Question, QStringLiteral("CorvaneTessaly"),
                              QStringLiteral("已收款 %1（%2），收据号 %3。\n现在打印收据吗？")
                                  .arg(Money::text(p.amount), p.item, p.receipt),
                              Dialogs::Yes | Dialogs::No}) == Dialogs::Yes)
    ReceiptPreview::show(this, p);
}

void PaymentPage::refundClick() {
  if (!m_ready)
    return;
  DM->stuinf_table->checkBrowseMode();
  Payments::Entry e;
  if (!entry(e, true))
    return;
  // The confirmation shows the trimmed reason; entry has already made sure it is not blank.
  if (Dialogs::message(this, {Dialogs::Icon::Question, QStringLiteral("CorvaneTessaly"),
                              QStringLiteral("确实要给学员“%1”退%2 %3 吗？\n原因：%4")
                                  .arg(m_account.name, e.item, Money::text(e.amount), e.note.trimmed()),
                              Dialogs::Yes | Dialogs::No}) != Dialogs::Yes)
    return;
  const Payments::Payment p = Payments::record(DM->ADOConnection1, e);
  afterWrite(p.receipt);
  // The message shows the stored amount with its sign reversed.
  if (Dialogs::message(this, {Dialogs::Icon::Question, QStringLiteral("CorvaneTessaly"),
                              QStringLiteral("已退款 %1，收据号 %2。\n现在打印退款收据吗？")
                                  .arg(Money::text(-p.amount), p.receipt),
                              Dialogs::Yes | Dialogs::No}) == Dialogs::Yes)
    ReceiptPreview::show(this, p);
}

void PaymentPage::voidClick() {
  const auto p = selected();
  // Checks again what the enabled state already requires, because voidClick is public and can be
  // called directly.
  if (!m_ready || !p || p->voided)
    return;
  const auto reason = Dialogs::askText(
      this, {QStringLiteral("作废收据 %1").arg(p->receipt),
             QStringLiteral("作废 %1 的%2 %3。作废后它留在列表里，不再计入任何金额。\n作废原因：")
                 .arg(p->day.toString(u"yyyy-MM-dd"), p->item, Money::text(p->amount))});
  // With no value the method returns quietly; a blank reason is refused with a message.
  if (!reason)
    return;
  if (reason->trimmed().isEmpty()) {
    Dialogs::warning(this, QStringLiteral("作废必须写明原因，这一笔没有作废。"), Dialogs::Ok);
    return;
  }
  // The 经手人 of the void is person_edit's text, which is the operator's name whenever setRole has
  // fixed it.
  Payments::voidPayment(DM->ADOConnection1, p->receipt, *reason, person_edit->text());
  // Reselects the voided row, which now shows gray.
  afterWrite(p->receipt);
}

void PaymentPage::printClick() {
  const auto p = selected();
  if (!p)
    return;
  // As stored now: another desk may have voided it meanwhile.
  ReceiptPreview::show(this, Payments::find(DM->ADOConnection1, p->receipt).value_or(*p));
}
