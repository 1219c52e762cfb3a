/*
 * Builds the 查询条件 box of the student query: a field, an operator and a value across one row, the
 * buttons under them, and the list of condition lines added so far. 增加 turns the current choices
 * into a line through Conditions::line and appends it, 删除 removes the selected line, and 查询 only
 * emits runRequested. The owner then calls run with a query and a select list; statementFor joins
 * the list's lines into one statement, or uses the single condition still in the boxes when the
 * list is empty.
 */
#include "conditiongroup.h"

#include "conditions.h"
#include "querygrammar.h"
#include "data/schema.h"
#include "data/dataset.h"
#include "platform/clock.h"
#include "platform/combobox.h"
#include "platform/guard.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

// Grid rows: 0 holds the four captions, 1 the four inputs, 2 the 条件列表 caption in column 0 and the
// buttons over columns 1 to 4, and 3 the list across all five columns. Column 4 stretches, so
// extra width goes to the right of the inputs.
ConditionGroup::ConditionGroup(const Sizes &sz, QWidget *parent) : QGroupBox(QStringLiteral("查询条件"), parent) {
  auto *grid = new QGridLayout(this);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(1);

  zhiduan_cb = new ComboBox(this);
  zhiduan_cb->setObjectName(QStringLiteral("zhiduan_cb"));
  zhiduan_cb->setEditable(true);
  zhiduan_cb->setInsertPolicy(QComboBox::NoInsert);
  zhiduan_cb->addItems(Conditions::captions());
  zhiduan_cb->setEditText(QStringLiteral("编号"));
  zhiduan_cb->setFixedWidth(sz.field);
  caozuofu_cb = new ComboBox(this);
  caozuofu_cb->setObjectName(QStringLiteral("caozuofu_cb"));
  caozuofu_cb->setEditable(true);
  caozuofu_cb->setInsertPolicy(QComboBox::NoInsert);
  caozuofu_cb->addItems(Conditions::operators());
  caozuofu_cb->setCurrentIndex(0);
  caozuofu_cb->setFixedWidth(sz.op);
  zhi_edit = new QLineEdit(this);
  zhi_edit->setObjectName(QStringLiteral("zhi_edit"));
  zhi_edit->setFixedWidth(sz.value);
  guanxi_gr = new QWidget(this);
  guanxi_gr->setObjectName(QStringLiteral("guanxi_gr"));
  guanxi_gr->setFixedWidth(sz.relation);
  auto *rel = new QHBoxLayout(guanxi_gr);
  rel->setContentsMargins(0, 0, 0, 0);
  relationAnd = new QRadioButton(QStringLiteral("并且"), guanxi_gr);
  relationOr = new QRadioButton(QStringLiteral("或者"), guanxi_gr);
  relationAnd->setChecked(true);
  rel->addWidget(relationAnd);
  rel->addWidget(relationOr);

  // Each caption is set as its widget's buddy and also becomes that widget's accessible name.
  auto label = [this](const QString &t, QWidget *buddy) {
    auto *l = new QLabel(t, this);
    l->setBuddy(buddy);
    buddy->setAccessibleName(t);
    return l;
  };
  grid->addWidget(label(QStringLiteral("查询字段"), zhiduan_cb), 0, 0);
  grid->addWidget(label(QStringLiteral("操作符"), caozuofu_cb), 0, 1);
  grid->addWidget(label(QStringLiteral("值"), zhi_edit), 0, 2);
  grid->addWidget(label(QStringLiteral("关    系"), guanxi_gr), 0, 3);
  grid->addWidget(zhiduan_cb, 1, 0);
  grid->addWidget(caozuofu_cb, 1, 1);
  grid->addWidget(zhi_edit, 1, 2);
  grid->addWidget(guanxi_gr, 1, 3);

  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  auto button = [&](const char *name, const QString &text, int width) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedWidth(width);
    // With auto-default off, taking focus does not make 增加 or 删除 the button that Enter presses.
    b->setAutoDefault(false);
    b->setFixedHeight(22);
    buttons->addWidget(b);
    return b;
  };
  if (sz.addField > 0)
    Button2 = button("Button2", QStringLiteral("增加字段"), sz.addField);
  BitBtn1 = button("BitBtn1", QStringLiteral("增加"), sz.add);
  BitBtn2 = button("BitBtn2", QStringLiteral("删除"), sz.remove);
  BitBtn3 = button("BitBtn3", QStringLiteral("查询"), sz.run);
  BitBtn3->setDefault(true); // Enter in the boxes runs the query
  // The stretch goes in front of the buttons, which pushes them to the right end of their span.
  buttons->insertStretch(0, 1);
  grid->addLayout(buttons, 2, 1, 1, 4);

  tiaojian_listbox = new QListWidget(this);
  tiaojian_listbox->setObjectName(QStringLiteral("tiaojian_listbox"));
  tiaojian_listbox->setFixedSize(sz.list);
  grid->addWidget(label(QStringLiteral("条件列表"), tiaojian_listbox), 2, 0, Qt::AlignBottom);
  grid->addWidget(tiaojian_listbox, 3, 0, 1, 5, Qt::AlignLeft | Qt::AlignTop);
  grid->setColumnStretch(4, 1);

  connect(zhiduan_cb, &QComboBox::currentTextChanged, this, &ConditionGroup::zhiduan_cbChange);
  // Adding a line can throw EUserError from Conditions::line when a 出生年月 value is not a date, and
  // this is the only click that goes through guarded.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded(this, [this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, &ConditionGroup::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &ConditionGroup::runRequested);
}

// Runs on every text change of the editable field box, whether typed or chosen, and empties the
// value. For 出生年月 it fills in today in yyyy-MM-dd, the form that dateValue reads.
void ConditionGroup::zhiduan_cbChange() {
  zhi_edit->clear();
  if (zhiduan_cb->currentText() == QStringLiteral("出生年月"))
    zhi_edit->setText(Clock::today().toString(u"yyyy-MM-dd"));
}

void ConditionGroup::BitBtn1Click() {
  // An empty list means the new line is the first one, so it gets no and/or connector.
  const bool first = tiaojian_listbox->count() == 0;
  tiaojian_listbox->addItem(Conditions::line(first,
                                             relationOr->isChecked() ? Conditions::Relation::Or
                                                                     : Conditions::Relation::And,
                                             zhiduan_cb->currentText(), caozuofu_cb->currentText(), zhi_edit->text()));
}

void ConditionGroup::BitBtn2Click() {
  const int row = tiaojian_listbox->currentRow();
  // A current row that is not selected is left alone. takeItem hands back the item unowned, so it
  // is deleted here.
  if (row >= 0 && tiaojian_listbox->item(row)->isSelected())
    delete tiaojian_listbox->takeItem(row);
}

QStringList ConditionGroup::lines() const {
  QStringList l;
  for (int i = 0; i < tiaojian_listbox->count(); ++i)
    l << tiaojian_listbox->item(i)->text();
  return l;
}

QString ConditionGroup::statementFor(const QString &selectList) const {
  // The fallback is built whether or not the list has lines, so an unreadable 出生年月 value in the
  // box throws here either way. Example: with an empty list, 姓名 = 张 and the select list "select
  // 编号,姓名", the result is "select 编号,姓名 from 学员基本信息 where 姓名='张'".
  const QString fallback =
      zhi_edit->text().isEmpty()
          ? QString()
          : Conditions::line(true, Conditions::Relation::And, zhiduan_cb->currentText(), caozuofu_cb->currentText(),
                             zhi_edit->text());
  return Conditions::statement(selectList, lines(), fallback);
}

void ConditionGroup::run(QueryDataSet &query, const QString &selectList) const {
  const QString sql = statementFor(selectList);
  query.close();
  // What was typed is checked before any engine sees it: on a server a
  // condition is the server's own language, able to lock, write and end
  // other desks' sessions. Refused, it leaves the result closed, as a
  // statement the engine refuses does.
  QueryGrammar::check(sql, Schema::studentColumns());
  query.clearSql();
  query.addSql(sql);
  query.execSql();
  query.open();
}
