/*
 * Builds the student query window. It has a toolbar with a navigator and an exit button, a
 * condition group whose run request fills the result grid from the data module's query, and a
 * bottom strip with the result count and a running clock. The global chaxun_form points at the
 * first window built and is reset when that window is destroyed.
 */
#include "jiaofeipeixun.h"

#include "conditiongroup.h"
#include "conditions.h"
#include "data/datamodule.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "platform/guard.h"

#include <QFrame>
#include <QHeaderView>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

Tchaxun_form *chaxun_form = nullptr;

Tchaxun_form::Tchaxun_form(QWidget *parent)
    : FormBase(QStringLiteral("chaxun_form"), QStringLiteral("查询学员"), QSize(583, 370), parent) {
  // Only the first window built registers itself; a later one leaves the global pointing at the
  // earlier window.
  if (!chaxun_form)
    chaxun_form = this;
  ToolBar1 = toolStrip(33);
  ToolBar1->addSeparator();
  // Bound to the result, so that it moves through the found students.
  wwDBNavigator2 = new DBNavigator(QStringLiteral("wwDBNavigator1"), DBNavigator::moveButtons({48, 48, 48, 48}));
  wwDBNavigator2->setObjectName(QStringLiteral("wwDBNavigator2"));
  wwDBNavigator2->setButtonHeight(29);
  wwDBNavigator2->setDataSource(DM->jiaofeistuinf_ds);
  ToolBar1->addWidget(wwDBNavigator2);
  SpeedButton5 = flatButton("SpeedButton5", QStringLiteral("退出"), 0, 29);
  ToolBar1->addWidget(SpeedButton5);
  connect(SpeedButton5, &QToolButton::clicked, this, &Tchaxun_form::SpeedButton5Click);

  find_sheet = new QWidget(this);
  find_sheet->setObjectName(QStringLiteral("find_sheet"));
  find_sheet->setGeometry(0, 34, 583, 160);
  GroupBox1 = new ConditionGroup({113, 115, 150, 121, 0, 76, 72, 77, QSize(513, 73)}, find_sheet);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(2, 0, 579, 160);
  connect(GroupBox1, &ConditionGroup::runRequested, this, [this] { guarded(this, [this] { BitBtn3Click(); }); });

  DBGrid1 = new DBGrid(this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->setGeometry(0, 196, 583, 148);
  DBGrid1->setResultGrid(DM->jiaofeistuinf_ds);
  DBGrid1->setAccessibleName(QStringLiteral("查询结果"));

  QFrame *panel = bottomStrip(24);
  Panel1 = panel;
  count_label = new QLabel(panel);
  count_label->setObjectName(QStringLiteral("count_label"));
  count_label->setGeometry(6, 4, 228, 16);
  Label13 = new QLabel(QStringLiteral("CorvaneTessaly"), panel);
  Label13->setObjectName(QStringLiteral("Label13"));
  Label13->setGeometry(240, 4, 120, 16);
  time_label = new QLabel(panel);
  time_label->setObjectName(QStringLiteral("time_label"));
  time_label->setGeometry(440, 4, 140, 16);
  Timer1 = startClock(time_label);
}

// The global is cleared only when it points at this window, so destroying a second window leaves
// the first one's pointer in place.
Tchaxun_form::~Tchaxun_form() {
  if (chaxun_form == this)
    chaxun_form = nullptr;
}

void Tchaxun_form::BitBtn3Click() {
  // The count is cleared before the query runs, so a query that fails part way leaves no count
  // from the previous run on screen.
  count_label->clear();
  // The statement starts with "select *", so every column comes back; the condition group supplies
  // the rest of it.
  GroupBox1->run(*DM->jiaofeistuinf_query, QStringLiteral("select *"));
  count_label->setText(Conditions::resultText(DM->jiaofeistuinf_query->recordCount()));
}

void Tchaxun_form::SpeedButton5Click() { close(); }
