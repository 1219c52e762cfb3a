/*
 * Builds a grid window over one data source with the given columns and a hint line under it.
 * setRole decides from the operator's rights whether the grid takes typing and what the hint says.
 * The constructor calls setRole once, so a later change of operator needs another call.
 */
#include "jiaoxueliebiao.h"

#include "data/datamodule.h"
#include "data/operators.h"
#include "platform/fonts.h"

#include <QHeaderView>
#include <QVBoxLayout>

Tjiaoxueliebiao_form::Tjiaoxueliebiao_form(const QString &name, const QString &caption, DataSource *source,
                                           const QList<GridColumn> &columns, QWidget *parent)
    : FormBase(name, caption, QSize(420, 360), parent) {
  setFont(Fonts::sans(9));
  setResizable(QSize(300, 220));
  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(2);
  DBGrid1 = new DBGrid(this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->setRowKeys(true);
  DBGrid1->setDropUnchangedOnLeave(true);
  DBGrid1->setDataSource(source);
  DBGrid1->setColumns(columns);
  DBGrid1->horizontalHeader()->setStretchLastSection(true);
  DBGrid1->setAccessibleName(caption);
  lay->addWidget(DBGrid1, 1);
  hint_label = new QLabel(this);
  hint_label->setObjectName(QStringLiteral("hint_label"));
  hint_label->setContentsMargins(6, 2, 6, 4);
  lay->addWidget(hint_label);
  setRole();
}

// The tooltip is set to an empty string when editing is allowed, so an earlier refusal does not
// linger after the rights change.
void Tjiaoxueliebiao_form::setRole() {
  using Operators::Action;
  const bool may = Operators::allowed(Action::ArrangeLessons);
  DBGrid1->setReadOnly(!may);
  DBGrid1->setToolTip(may ? QString() : Operators::refusal(Action::ArrangeLessons));
  hint_label->setText(may ? QStringLiteral("Insert 或在最后一行按↓ 增加，Ctrl+Delete 删除")
                          : Operators::refusal(Action::ArrangeLessons));
}
