/*
 * Builds the class plan window: a toolbar navigator for editing, a tree and bound fields over the
 * data module's class plan source, and a bottom strip with a move navigator, the class count and a
 * clock. The global kaibanjihua_form points to the first instance made and is cleared when that
 * instance goes away. The 课程安排 and 结业要求 buttons post any pending edit, then call the openLessons
 * or openRules callback set by the window's owner; they do nothing when it is unset. After each
 * post of a class plan, a visible window warns of lessons left outside the new dates.
 */
#include "kaibanjihua.h"

#include "data/datamodule.h"
#include "controls/dbcontrols.h"
#include "controls/dbnavigator.h"
#include "controls/dbtree.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "teaching/lessons.h"

#include <QFrame>
#include <QShowEvent>
#include <QToolBar>
#include <QToolButton>

Tkaibanjihua_form *kaibanjihua_form = nullptr;

namespace {
// Places a label at a fixed point, sized to its text, and gives its buddy the same text as
// accessible name, so the field is announced by its caption.
QLabel *caption(QWidget *parent, const char *name, const QString &text, int x, int y, QWidget *buddy) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->move(x, y);
  l->adjustSize();
  l->setBuddy(buddy);
  buddy->setAccessibleName(text);
  return l;
}

// Creates a widget of type W bound to one field of the class plan source; W must offer bind(), as
// the data-aware controls used here do.
template <class W> W *bound(QWidget *parent, const char *name, const QString &field, QRect geometry) {
  auto *w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->bind(DM->kaibanjihua_ds, field);
  w->setGeometry(geometry);
  return w;
}
} // namespace

Tkaibanjihua_form::Tkaibanjihua_form(QWidget *parent)
    : FormBase(QStringLiteral("kaibanjihua_form"), QStringLiteral("开班计划"), QSize(508, 289), parent) {
  // Only the first instance becomes the global one; a second window leaves the global pointer as
  // it was.
  if (!kaibanjihua_form)
    kaibanjihua_form = this;

  ToolBar1 = toolStrip(38);
  dbn1 = new DBNavigator(QStringLiteral("dbn1"), DBNavigator::editButtons(40));
  dbn1->setButtonHeight(30);
  dbn1->setDataSource(DM->kaibanjihua_ds);
  ToolBar1->addWidget(dbn1);
  SpeedButton5 = flatButton("SpeedButton5", QStringLiteral("课程安排"), 64, 30);
  ToolBar1->addWidget(SpeedButton5);
  onClick(SpeedButton5, this, [this] { SpeedButton5Click(); });
  SpeedButton6 = flatButton("SpeedButton6", QStringLiteral("结业要求"), 64, 30);
  ToolBar1->addWidget(SpeedButton6);
  onClick(SpeedButton6, this, [this] {
    // A pending edit is posted before the rules window opens, as 课程安排 does.
    DM->kaibanjihua_table->checkBrowseMode();
    if (openRules)
      openRules();
  });
  SpeedButton4 = flatButton("SpeedButton4", QStringLiteral("退出"), 46, 30);
  ToolBar1->addWidget(SpeedButton4);
  connect(SpeedButton4, &QToolButton::clicked, this, &Tkaibanjihua_form::SpeedButton4Click);

  fcDBTreeView1 = new DBTreeView(this);
  fcDBTreeView1->setObjectName(QStringLiteral("fcDBTreeView1"));
  // The tree fills the height between the 38-pixel toolbar and the 25-pixel bottom strip: 289 − 38
  // − 25 = 226.
  fcDBTreeView1->setGeometry(0, 38, 161, 289 - 38 - 25);
  fcDBTreeView1->setDataSource(DM->kaibanjihua_ds);
  fcDBTreeView1->setAccessibleName(QStringLiteral("班次"));

  DBEdit1 = bound<DBEdit>(this, "DBEdit1", QStringLiteral("班次名称"), {232, 48, 265, 21});
  DBDateTimePicker1 = bound<DBDateTimePicker>(this, "DBDateTimePicker1", QStringLiteral("开始时间"), {232, 80, 105, 21});
  DBDateTimePicker2 = bound<DBDateTimePicker>(this, "DBDateTimePicker2", QStringLiteral("结束日期"), {392, 80, 105, 21});
  sncDBCurrencyEdit1 = bound<DBCurrencyEdit>(this, "sncDBCurrencyEdit1", QStringLiteral("培训费"), {232, 112, 105, 21});
  sncDBCurrencyEdit2 = bound<DBCurrencyEdit>(this, "sncDBCurrencyEdit2", QStringLiteral("资料费"), {392, 112, 105, 21});
  DBEdit2 = bound<DBEdit>(this, "DBEdit2", QStringLiteral("总人数"), {232, 148, 105, 21});
  Label1 = caption(this, "Label1", QStringLiteral("班次名称"), 176, 53, DBEdit1);
  Label2 = caption(this, "Label2", QStringLiteral("开课时间"), 176, 86, DBDateTimePicker1);
  Label3 = caption(this, "Label3", QStringLiteral("结束时间"), 341, 84, DBDateTimePicker2);
  Label4 = caption(this, "Label4", QStringLiteral("培 训 费"), 176, 118, sncDBCurrencyEdit1);
  Label5 = caption(this, "Label5", QStringLiteral("资 料 费"), 342, 118, sncDBCurrencyEdit2);
  Label6 = caption(this, "Label6", QStringLiteral("总招人数"), 176, 151, DBEdit2);

  // After 增加 or 修改 the typing starts at the class's name.
  dbn1->setAfterEdit([this] {
    DBEdit1->setFocus(Qt::OtherFocusReason);
    DBEdit1->selectAll();
  });
  setTabCycle({DBEdit1, DBEdit2, DBDateTimePicker1->lineEdit(), DBDateTimePicker2->lineEdit(), fcDBTreeView1,
               sncDBCurrencyEdit1, sncDBCurrencyEdit2});

  QFrame *panel = bottomStrip(25);
  Panel1 = panel;
  wwDBNavigator1 = new DBNavigator(QStringLiteral("wwDBNavigator1"), DBNavigator::moveButtons({43, 42, 42, 42}), panel);
  wwDBNavigator1->setButtonHeight(21);
  wwDBNavigator1->setGeometry(2, 2, 169, 21);
  wwDBNavigator1->setDataSource(DM->kaibanjihua_ds);
  Label7 = new QLabel(panel);
  Label7->setObjectName(QStringLiteral("Label7"));
  Label7->setStyleSheet(QStringLiteral("color: green"));
  Label7->setGeometry(240, 6, 140, 14);
  time_label = new QLabel(panel);
  time_label->setObjectName(QStringLiteral("time_label"));
  time_label->setGeometry(385, 5, 120, 14);
  Timer1 = startClock(time_label);

  // After every post of a class plan the data module announces the count.
  connect(DM, &TDM::classCountChanged, Label7, &QLabel::setText);
  // Dates changed so that lessons fall outside them: the lessons stay until
  // staff move or cancel them in 课程安排, and are told now.
  connect(DM, &TDM::classPlanPosted, this, [this](const QString &name) {
    // Hidden windows stay silent; the check runs through guarded(), like the show handler below.
    if (isVisible())
      guarded(this, [&] { tellLessonsOutside(name); });
  });
}

void Tkaibanjihua_form::tellLessonsOutside(const QString &name) {
  // An empty class name asks nothing of the lesson store.
  if (name.isEmpty())
    return;
  const QList<Teaching::Lesson> outside = Teaching::outsideDates(DM->ADOConnection1, name);
  if (outside.isEmpty())
    return;
  // Only the first five lessons are listed by their time; the count still covers all of them, and
  // 等 is added when more than five are left out.
  QStringList when;
  for (const Teaching::Lesson &l : outside.mid(0, 5))
    when << l.when();
  Dialogs::information(this, QStringLiteral("开班计划"),
                       QStringLiteral("班次“%1”有 %2 节课不在新的日期内：%3%4。这些课仍然保留，请在“课程安排”中改期或停课。")
                           .arg(name)
                           .arg(outside.size())
                           .arg(when.join(u"、"))
                           .arg(outside.size() > 5 ? QStringLiteral(" 等") : QString()));
}

Tkaibanjihua_form::~Tkaibanjihua_form() {
  // The pointer is cleared only when it still points here, so destroying a second window leaves
  // the first one reachable.
  if (kaibanjihua_form == this)
    kaibanjihua_form = nullptr;
}

// The count is read on each show; after that the label follows classCountChanged.
void Tkaibanjihua_form::FormShow() { Label7->setText(DM->classCountText()); }

void Tkaibanjihua_form::SpeedButton4Click() { close(); }

void Tkaibanjihua_form::SpeedButton5Click() {
  // The class being typed is saved first: its lessons need it stored.
  DM->kaibanjihua_table->checkBrowseMode();
  if (openLessons)
    openLessons();
}

void Tkaibanjihua_form::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  // Spontaneous shows come from the window system, such as a restore from minimised, and do not
  // reread the count; only shows the program requests do.
  if (!e->spontaneous())
    guarded(this, [this] { FormShow(); });
}
