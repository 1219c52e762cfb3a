/*
 * Edits the school's texts and the certificate number prefix. Each time the program shows the
 * window, load fills the boxes from SchoolInfo::read and Teaching::certificatePrefix. Every
 * keystroke in any box rebuilds the sample of what a receipt will print. saveClick writes the
 * texts and the prefix in one transaction and then closes the window. The save button and Enter in
 * any box both lead to saveClick.
 */
#include "schoolinfoform.h"

#include "data/datamodule.h"
#include "platform/guard.h"
#include "teaching/certificates.h"

#include <QRegularExpressionValidator>

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

Txuexiaoxinxi_form::Txuexiaoxinxi_form(QWidget *parent)
    : FormBase(QStringLiteral("xuexiaoxinxi_form"), QStringLiteral("学校信息"), QSize(460, 284), parent) {
  auto *form = new QFormLayout;
  // Adds one labelled row to the form with the given length limit and hint. Every change in the
  // box refreshes the sample.
  auto line = [this, form](const char *name, const QString &caption, int max, const QString &hint) {
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(max);
    e->setPlaceholderText(hint);
    auto *label = new QLabel(caption, this);
    label->setBuddy(e);
    form->addRow(label, e);
    connect(e, &QLineEdit::textChanged, this, [this] { showSample(); });
    return e;
  };
  name_edit = line("name_edit", QStringLiteral("学校名称(&M)"), SchoolInfo::kNameMax, QStringLiteral("收据的收款单位、报表的标题"));
  address_edit = line("address_edit", QStringLiteral("地址(&A)"), SchoolInfo::kAddressMax, QString());
  phone_edit = line("phone_edit", QStringLiteral("电话(&T)"), SchoolInfo::kPhoneMax, QString());
  title_edit = line("title_edit", QStringLiteral("收据抬头(&R)"), SchoolInfo::kReceiptTitleMax,
                    QStringLiteral("空着就用学校名称"));
  // The limit of 8 matches the validator below, which also allows an empty prefix.
  prefix_edit = line("prefix_edit", QStringLiteral("证书编号前缀(&Z)"), 8, QStringLiteral("字母或数字，如 TS"));
  // Letters and digits only: the number is read aloud and typed in to check it.
  prefix_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9]{0,8}")), prefix_edit));
  sample_label = new QLabel(this);
  sample_label->setObjectName(QStringLiteral("sample_label"));
  sample_label->setWordWrap(true);
  // Plain text format shows anything typed literally, even if it looks like markup.
  sample_label->setTextFormat(Qt::PlainText);
  form->addRow(sample_label);

  form->setContentsMargins(12, 12, 12, 0);
  // The form layout lives in a child widget of fixed size, so the buttons can be placed absolutely
  // below it.
  auto *fields = new QWidget(this);
  fields->setLayout(form);
  fields->setGeometry(0, 0, 460, 236);

  save_button = pushButton(this, "save_button", QStringLiteral("保存(&S)"), {268, 246, 88, 28});
  cancel_button = pushButton(this, "cancel_button", QStringLiteral("取消(&C)"), {362, 246, 88, 28});
  save_button->setDefault(true);
  onClick(save_button, this, [this] { saveClick(); });
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
  // Enter in a box saves, as the default button would.
  for (QLineEdit *e : {name_edit, address_edit, phone_edit, title_edit, prefix_edit})
    connect(e, &QLineEdit::returnPressed, this, [this] { guarded(this, [this] { saveClick(); }); });
  // Tab moves through the boxes in screen order and then the two buttons, wrapping around.
  setTabCycle({name_edit, address_edit, phone_edit, title_edit, prefix_edit, save_button, cancel_button});
}

// The prefix is not part of SchoolInfo. saveClick stores it separately.
SchoolInfo Txuexiaoxinxi_form::typed() const {
  SchoolInfo s;
  s.name = name_edit->text();
  s.address = address_edit->text();
  s.phone = phone_edit->text();
  s.receiptTitle = title_edit->text();
  return s;
}

// Both printed lines are simplified, so line breaks and runs of spaces show as they would print. A
// heading that is empty after that is marked 无抬头.
void Txuexiaoxinxi_form::showSample() {
  const SchoolInfo s = typed();
  sample_label->setText(s.isEmpty() ? QStringLiteral("都空着时，收据和报表不印学校的名字。")
                                    : QStringLiteral("收据上印：%1\n%2")
                                          .arg(s.receiptHeading().simplified().isEmpty() ? QStringLiteral("（无抬头）")
                                                                                          : s.receiptHeading().simplified(),
                                               s.contactLine().simplified()));
}

// This replaces anything typed since the last save. showSample is called explicitly because
// setText emits no change signal when the text is already the same.
void Txuexiaoxinxi_form::load() {
  const SchoolInfo s = SchoolInfo::read(DM->ADOConnection1);
  name_edit->setText(s.name);
  address_edit->setText(s.address);
  phone_edit->setText(s.phone);
  title_edit->setText(s.receiptTitle);
  prefix_edit->setText(Teaching::certificatePrefix(DM->ADOConnection1));
  showSample();
}

void Txuexiaoxinxi_form::saveClick() {
  // Both or neither: a refused prefix leaves the school's texts as they were.
  Connection &c = DM->ADOConnection1;
  // accept runs only after the commit, so a refusal from either write keeps the window open with
  // its boxes.
  Transaction tx(c);
  typed().write(c);
  Teaching::setCertificatePrefix(c, prefix_edit->text());
  tx.commit();
  accept();
}

// Only a show by the program reloads the boxes and puts the selected name first. Restoring the
// window from minimized keeps what was typed.
void Txuexiaoxinxi_form::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  if (e->spontaneous())
    return;
  guarded(this, [this] { load(); });
  name_edit->setFocus(Qt::OtherFocusReason);
  name_edit->selectAll();
}
