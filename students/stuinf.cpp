/*
 * The student-information window. Its tool bar switches a stacked area between an edit page, a
 * browse grid and a query page. Its class tree picks a class in the plan data set, and the student
 * data set shows that class's rows. Those data sets on DM also drive the photo panel, the bottom
 * strip's class and places labels, and the checks on the edit page. The checks compare the
 * identity number with the birth date and look up possible duplicates after a pause in typing;
 * they keep the found birth date and duplicate key for their buttons. The query page builds its
 * select list from the chosen display fields and runs the typed conditions. Showing the window
 * refreshes rights, hints and the class summary; hiding it undoes the query page's disabling of
 * the navigators.
 */
#include "stuinf.h"

#include "teaching/lessons.h"

#include "data/operators.h"

#include "classes/xuexiaoliebiao.h"
#include "conditiongroup.h"
#include "conditions.h"
#include "data/datamodule.h"
#include "data/fieldvalue.h"
#include "data/statustext.h"
#include "duplicates.h"
#include "fieldchooser.h"
#include "idnumber.h"
#include "shoukuan.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "controls/dbtree.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "photos/photopanel.h"
#include "printing/printshouj.h"

#include <QApplication>
#include <QFrame>
#include <QTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>

// Set by the first window constructed and cleared by the destructor only when it is that window,
// so a second instance never takes the pointer from the first.
Tstuinf_form *stuinf_form = nullptr;

namespace {
// The tree fills the height between tool bar and strip: 370 - 32 - 23 = 315 pixels.
const int kTreeWidth = 163, kToolBarHeight = 32, kStripHeight = 23;

// The label sits 3 pixels lower than the field to line up with a 21-pixel field. Its buddy gets
// the label's mnemonic focus. The accessible name drops the padding spaces, so "编    号" becomes
// "编号".
void caption(QWidget *page, const QString &text, int x, int y, QWidget *buddy) {
  auto *l = new QLabel(text, page);
  l->move(x, y + 3);
  l->adjustSize();
  l->setBuddy(buddy);
  buddy->setAccessibleName(text.simplified().remove(u' '));
}

// W must provide bind(DataSource *, QString); every field made here is bound to the student data
// source.
template <class W> W *bound(QWidget *page, const char *name, const char16_t *field, QRect g) {
  auto *w = new W(page);
  w->setObjectName(QString::fromLatin1(name));
  w->bind(DM->stuinf_ds, QString::fromUtf16(field));
  w->setGeometry(g);
  return w;
}
} // namespace

Tstuinf_form::Tstuinf_form(QWidget *parent)
    : FormBase(QStringLiteral("stuinf_form"), QStringLiteral("学员信息"), QSize(716, 370), parent) {
  // A second instance leaves the global pointing at the first.
  if (!stuinf_form)
    stuinf_form = this;

  // Tool bar.
  ToolBar1 = toolStrip(kToolBarHeight);
  dbn1 = new DBNavigator(QStringLiteral("dbn1"), DBNavigator::editButtons(40));
  dbn1->setButtonHeight(28);
  dbn1->setDataSource(DM->stuinf_ds);
  ToolBar1->addWidget(dbn1);
  SpeedButton3 = flatButton("SpeedButton3", QStringLiteral("编辑"), 0, 30);
  SpeedButton1 = flatButton("SpeedButton1", QStringLiteral("浏览"), 0, 30);
  SpeedButton2 = flatButton("SpeedButton2", QStringLiteral("查询"), 0, 30);
  SpeedButton7 = flatButton("SpeedButton7", QStringLiteral("缴费"), 0, 30);
  SpeedButton7->setToolTip(QStringLiteral("在收款窗口打开这位学员：应缴、已缴和欠费，收款、退款和收据 (Ctrl+J)"));
  SpeedButton5 = flatButton("SpeedButton5", QStringLiteral("打印收据"), 0, 30);
  SpeedButton8 = flatButton("SpeedButton8", QStringLiteral("导入…"), 0, 30);
  SpeedButton8->setToolTip(importTip());
  SpeedButton8->setAccessibleName(QStringLiteral("从表格导入学员…"));
  SpeedButton4 = flatButton("SpeedButton4", QStringLiteral("退出"), 0, 30);
  ToolBar1->addWidget(SpeedButton3);
  ToolBar1->addSeparator();
  ToolBar1->addWidget(SpeedButton1);
  ToolBar1->addWidget(SpeedButton2);
  ToolBar1->addWidget(SpeedButton7);
  ToolBar1->addWidget(SpeedButton5);
  ToolBar1->addWidget(SpeedButton8);
  ToolBar1->addSeparator();
  ToolBar1->addWidget(SpeedButton4);
  connect(SpeedButton3, &QToolButton::clicked, this, &Tstuinf_form::SpeedButton3Click);
  connect(SpeedButton1, &QToolButton::clicked, this, &Tstuinf_form::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &Tstuinf_form::SpeedButton2Click);
  // The button and Ctrl+J share one handler, each call run under guarded.
  connect(SpeedButton7, &QToolButton::clicked, this, [this] { guarded(this, [this] { SpeedButton7Click(); }); });
  auto *payKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), this);
  connect(payKey, &QShortcut::activated, this, [this] { guarded(this, [this] { SpeedButton7Click(); }); });
  connect(SpeedButton5, &QToolButton::clicked, this, [this] { guarded(this, [this] { SpeedButton5Click(); }); });
  connect(SpeedButton8, &QToolButton::clicked, this, [this] { guarded(this, [this] { SpeedButton8Click(); }); });
  connect(SpeedButton4, &QToolButton::clicked, this, &Tstuinf_form::SpeedButton4Click);

  // Class tree.
  fcDBTreeView1 = new DBMasterDetailTree(DM->kaibanjihua_ds, DM->stuinf_ds, this);
  fcDBTreeView1->setObjectName(QStringLiteral("fcDBTreeView1"));
  // Height 315, starting just below the tool bar.
  fcDBTreeView1->setGeometry(0, kToolBarHeight, kTreeWidth, 370 - kToolBarHeight - kStripHeight);
  fcDBTreeView1->setAccessibleName(QStringLiteral("班次和学员"));
  connect(fcDBTreeView1, &DBMasterDetailTree::nodeChanged, this,
          [this] { guarded(this, [this] { fcDBTreeView1Change(); }); });

  // Pages.
  PageControl1 = new QStackedWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // The pages sit 4 pixels right of the tree and 4 below the tool bar; all three pages are built
  // 424 by 304 to match.
  PageControl1->setGeometry(kTreeWidth + 4, kToolBarHeight + 4, 424, 304);
  edit_sheet = buildEditPage();
  liulan_sheet = buildBrowsePage();
  find_sheet = buildQueryPage();
  PageControl1->addWidget(edit_sheet);
  PageControl1->addWidget(liulan_sheet);
  PageControl1->addWidget(find_sheet);
  // Set directly rather than through showPage, because the window is not visible yet and showEvent
  // does the page's reload.
  PageControl1->setCurrentWidget(edit_sheet);

  // The photo of the student the window stands on, whichever page is shown.
  photo_panel = new PhotoPanel([]() -> Connection & { return DM->ADOConnection1; },
                               [] {
                                 // While a new row is being inserted the subject carries only a
                                 // reason; with a current stored row it carries number and name;
                                 // with no open table or no rows it stays empty.
                                 PhotoPanel::Subject s;
                                 TableDataSet &t = *DM->stuinf_table;
                                 if (t.state() == DataSetState::Insert)
                                   s.why = QStringLiteral("新学员保存以后才能加照片。");
                                 else if (t.active() && !t.isEmpty()) {
                                   s.number = t.asString(QStringLiteral("编号"));
                                   s.name = t.asString(QStringLiteral("姓名"));
                                 }
                                 return s;
                               },
                               this);
  // The photo goes right of the pages: 163 + 4 + 424 + 6 = 597.
  photo_panel->move(kTreeWidth + 4 + 424 + 6, kToolBarHeight + 6);
  // Any change of data, state or rows in the student source asks the panel to refresh soon.
  for (auto signal : {&DataSource::dataChanged, &DataSource::stateChanged, &DataSource::rowsChanged})
    connect(DM->stuinf_ds, signal, photo_panel, &PhotoPanel::refreshSoon);

  // Bottom strip.
  QFrame *panel = bottomStrip(kStripHeight);
  Panel1 = panel;
  dbn2edit = new DBNavigator(QStringLiteral("dbn2edit"), DBNavigator::moveButtons({44, 44, 44, 44}), panel);
  dbn2edit->setButtonHeight(19);
  dbn2edit->setGeometry(2, 2, 176, 19);
  // Holding a move button repeats the move.
  dbn2edit->setRepeating(true);
  dbn2edit->setDataSource(DM->stuinf_ds);
  banji_label = new QLabel(panel);
  banji_label->setObjectName(QStringLiteral("banji_label"));
  banji_label->setStyleSheet(QStringLiteral("color: maroon"));
  banji_label->setGeometry(186, 4, 176, 15);
  // A full class, or a student enrolled beyond its places: said, never refused.
  full_label = new QLabel(panel);
  full_label->setObjectName(QStringLiteral("full_label"));
  full_label->setStyleSheet(QStringLiteral("color: red"));
  full_label->setGeometry(364, 4, 96, 15);
  // The places label is recomputed whenever either the student source or the class plan source
  // changes data, state or rows.
  for (DataSource *src : {DM->stuinf_ds, DM->kaibanjihua_ds}) {
    connect(src, &DataSource::stateChanged, this, &Tstuinf_form::updateFullClass);
    connect(src, &DataSource::rowsChanged, this, &Tstuinf_form::updateFullClass);
    connect(src, &DataSource::dataChanged, this, &Tstuinf_form::updateFullClass);
  }
  time_label = new QLabel(panel);
  time_label->setObjectName(QStringLiteral("time_label"));
  time_label->setGeometry(462, 4, 130, 15);
  Timer1 = startClock(time_label);

  // Only done when the school-list window already exists at construction.
  if (xuexiao_form)
    xuexiao_form->setSchoolBox(DBComboBox3);
  // After 增加 or 修改 the typing starts at the name (编号 is the program's):
  // in the browse grid when it is shown, else on the edit page.
  dbn1->setAfterEdit([this] {
    // Runs after 增加 or 修改; on the browse page focus goes to the grid's 姓名 column and the page is
    // left as it is.
    if (PageControl1->currentWidget() == liulan_sheet) {
      wwDBGrid1->focusField(QStringLiteral("姓名"));
      return;
    }
    showPage(edit_sheet);
    DBEdit2->setFocus(Qt::OtherFocusReason);
    DBEdit2->selectAll();
  });
  // The window opens with the class tree focused.
  fcDBTreeView1->setFocus();
}

Tstuinf_form::~Tstuinf_form() {
  if (stuinf_form == this)
    stuinf_form = nullptr;
}

QWidget *Tstuinf_form::buildEditPage() {
  auto *page = new QWidget(PageControl1); // made inside the window, so its captions measure in its font
  page->setObjectName(QStringLiteral("edit_sheet"));
  // Labels sit at x 8 and 214 and fields at 66 and 272. Rows are 32 pixels apart from y 10, so row
  // 6 is at 202.
  const int lx = 8, cx = 66, rx = 214, rcx = 272, w = 128, h = 21;
  auto row = [](int i) { return 10 + i * 32; };
  DBEdit1 = bound<DBEdit>(page, "DBEdit1", u"编号", {cx, row(0), w, h});
  // 编号 is shown but never typed into.
  DBEdit1->setReadOnly(true);
  DBEdit1->setStyleSheet(QStringLiteral("background: silver; color: red"));
  DBEdit2 = bound<DBEdit>(page, "DBEdit2", u"姓名", {rcx, row(0), w, h});
  DBComboBox1 = bound<DBComboBox>(page, "DBComboBox1", u"性别", {cx, row(1), w, h});
  DBComboBox1->setItems({QStringLiteral("男"), QStringLiteral("女")});
  DBDateTimePicker1 = bound<DBDateTimePicker>(page, "DBDateTimePicker1", u"出生年月", {rcx, row(1), w, h});
  DBComboBox2 = bound<DBComboBox>(page, "DBComboBox2", u"教育程度", {cx, row(2), w, h});
  // The trailing empty item lets the field be left blank.
  DBComboBox2->setItems(QString::fromUtf16(u"学前班 小学 初中 高中 大学 硕士 博士 中专 大专").split(u' ') << QString());
  // Narrowed by 22 pixels so the + button fits at 272 + 128 - 20 = 380.
  DBComboBox3 = bound<DBComboBox>(page, "DBComboBox3", u"毕业院校", {rcx, row(2), w - 22, h});
  SpeedButton6 = new QToolButton(page);
  SpeedButton6->setObjectName(QStringLiteral("SpeedButton6"));
  SpeedButton6->setText(QStringLiteral("+"));
  QFont bold = SpeedButton6->font();
  bold.setBold(true);
  SpeedButton6->setFont(bold);
  SpeedButton6->setAutoRaise(true);
  SpeedButton6->setGeometry(rcx + w - 20, row(2), 20, h);
  SpeedButton6->setAccessibleName(QStringLiteral("学校列表"));
  connect(SpeedButton6, &QToolButton::clicked, this, [this] { guarded(this, [this] { SpeedButton6Click(); }); });
  DBEdit3 = bound<DBEdit>(page, "DBEdit3", u"身份证号", {cx, row(3), w, h});
  DBEdit4 = bound<DBEdit>(page, "DBEdit4", u"电话", {rcx, row(3), w, h});
  DBEdit7 = bound<DBEdit>(page, "DBEdit7", u"手机", {cx, row(4), w, h});
  DBEdit6 = bound<DBEdit>(page, "DBEdit6", u"邮编", {rcx, row(4), w, h});
  DBEdit5 = bound<DBEdit>(page, "DBEdit5", u"住址", {cx, row(5), w, h});
  DBComboBox4 = bound<DBComboBox>(page, "DBComboBox4", u"培训科目", {rcx, row(5), w, h});
  DBEdit8 = bound<DBEdit>(page, "DBEdit8", u"备注", {cx, row(6), w, h});
  DBCheckBox1 = new DBCheckBox(QStringLiteral("自购培训资料"), page);
  DBCheckBox1->setObjectName(QStringLiteral("DBCheckBox1"));
  DBCheckBox1->bind(DM->stuinf_ds, QStringLiteral("是否自备资料"));
  DBCheckBox1->setGeometry(rx, row(6), 180, h);

  caption(page, QStringLiteral("编    号"), lx, row(0), DBEdit1);
  caption(page, QStringLiteral("姓    名"), rx, row(0), DBEdit2);
  caption(page, QStringLiteral("性    别"), lx, row(1), DBComboBox1);
  caption(page, QStringLiteral("出生年月"), rx, row(1), DBDateTimePicker1);
  caption(page, QStringLiteral("教育程度"), lx, row(2), DBComboBox2);
  caption(page, QStringLiteral("毕业院校"), rx, row(2), DBComboBox3);
  caption(page, QStringLiteral("身份证号"), lx, row(3), DBEdit3);
  caption(page, QStringLiteral("联系电话"), rx, row(3), DBEdit4);
  caption(page, QStringLiteral("手    机"), lx, row(4), DBEdit7);
  caption(page, QStringLiteral("邮    编"), rx, row(4), DBEdit6);
  caption(page, QStringLiteral("家庭住址"), lx, row(5), DBEdit5);
  caption(page, QStringLiteral("培训科目"), rx, row(5), DBComboBox4);
  caption(page, QStringLiteral("备    注"), lx, row(6), DBEdit8);

  // The tab order follows its own sequence, not the grid of rows. The date picker enters through
  // its line edit so Tab lands in its text.
  const QList<QWidget *> order{DBEdit1,     DBEdit2, DBDateTimePicker1->lineEdit(), DBComboBox3, DBComboBox2,
                               DBComboBox1, DBEdit3, DBEdit5,                       DBComboBox4, DBEdit6,
                               DBEdit4,     DBEdit7, DBEdit8,                       DBCheckBox1};
  setTabCycle(order);
  // 身份证号, 邮编, 联系电话 and 手机 take digits only (身份证号 also X as its
  // 18th character).
  for (QWidget *digits : {static_cast<QWidget *>(DBEdit3), static_cast<QWidget *>(DBEdit6),
                          static_cast<QWidget *>(DBEdit4), static_cast<QWidget *>(DBEdit7)})
    digits->installEventFilter(this);
  // An identity number has at most 18 characters.
  DBEdit3->setMaxLength(18);
  // Built after the fields because it connects to DBEdit2, DBEdit3, DBEdit4 and the date picker.
  buildChecks(page);
  return page;
}

void Tstuinf_form::buildChecks(QWidget *page) {
  // A wrapping red hint 300 by 32 at the given y, at the page's left.
  auto hint = [page](const char *name, int y) {
    auto *l = new QLabel(page);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(8, y, 300, 32);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #b00000"));
    return l;
  };
  // Each hint's action button is hidden until its check calls for it; it sits right of the hint, 5
  // pixels lower.
  auto action = [page](const char *name, const QString &text, int y) {
    auto *b = new QToolButton(page);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setGeometry(312, y + 5, 104, 22);
    b->hide();
    return b;
  };
  // Both hints sit below the last field row, which ends at 202 + 21 = 223.
  idcheck_label = hint("idcheck_label", 228);
  idbirth_button = action("idbirth_button", QStringLiteral("采用此日期(&R)"), 228);
  idbirth_button->setToolTip(QStringLiteral("把身份证号中的出生日期填入出生年月 (Alt+R)"));
  duplicate_label = hint("duplicate_label", 264);
  duplicate_button = action("duplicate_button", QStringLiteral("转到该学员(&G)"), 264);
  duplicate_button->setToolTip(QStringLiteral("在班次树中选中那位学员 (Alt+G)"));
  connect(idbirth_button, &QToolButton::clicked, this, [this] { guarded(this, [this] { takeBirthDateFromId(); }); });
  connect(duplicate_button, &QToolButton::clicked, this, [this] { guarded(this, [this] { jumpToDuplicate(); }); });

  // The identity check runs on every change of the number or the birth date text, with no delay,
  // since it needs no database.
  connect(DBEdit3, &QLineEdit::textChanged, this, &Tstuinf_form::updateIdCheck);
  connect(DBDateTimePicker1->lineEdit(), &QLineEdit::textChanged, this, &Tstuinf_form::updateIdCheck);
  // The lookups wait for a pause in the typing.
  m_duplicateTimer = new QTimer(this);
  // Single-shot at 150 ms, and each keystroke restarts it. The lookup therefore runs once, 150 ms
  // after the last change to the number, name or phone.
  m_duplicateTimer->setSingleShot(true);
  m_duplicateTimer->setInterval(150);
  connect(m_duplicateTimer, &QTimer::timeout, this, &Tstuinf_form::updateDuplicates);
  for (DBEdit *e : {DBEdit3, DBEdit2, DBEdit4})
    connect(e, &QLineEdit::textChanged, m_duplicateTimer, qOverload<>(&QTimer::start));
}

void Tstuinf_form::updateIdCheck() {
  // The birth date is parsed from the picker's text, so a half-typed date is checked as it stands.
  const IdNumber::Result r =
      IdNumber::check(DBEdit3->text(), FieldValue::parseDate(DBDateTimePicker1->text()));
  idcheck_label->setText(IdNumber::describe(r));
  // Kept for the 采用此日期 button.
  m_idBirth = r.birth;
  // The button shows only when the number's birth date disagrees with the one entered or none is
  // entered.
  idbirth_button->setVisible(r.problem == IdNumber::Problem::Mismatch || r.problem == IdNumber::Problem::NoBirthDate);
}

void Tstuinf_form::takeBirthDateFromId() {
  // An invalid date, as left by a check that found none, changes nothing.
  if (m_idBirth.isValid())
    DBDateTimePicker1->pick(m_idBirth);
}

void Tstuinf_form::updateDuplicates() {
  // If a lookup throws, f keeps its default, so the hint is described from that and the button is
  // hidden.
  Duplicates::Found f;
  // Tells describe whether the match was by identity number or by name and phone.
  bool byIdentity = true;
  try {
    // The current record's key is passed so the student being edited is not reported as its own
    // duplicate.
    const qint64 self = DM->stuinf_table->currentKey();
    f = Duplicates::sameIdentity(DM->ADOConnection1, DBEdit3->text(), self);
    // Name and phone are searched only when no student shares the identity number.
    if (!f.found()) {
      byIdentity = false;
      f = Duplicates::sameNameAndPhone(DM->ADOConnection1, DBEdit2->text(), DBEdit4->text(), self);
    }
  } catch (const EDatabaseError &) {
    // A busy file: the hint waits for the next keystroke; saving is not held up.
  }
  // Stored for jumpToDuplicate, which treats a negative key as none.
  m_duplicateKey = f.key;
  duplicate_label->setText(Duplicates::describe(f, byIdentity));
  duplicate_button->setVisible(f.found());
}

void Tstuinf_form::jumpToDuplicate() {
  if (m_duplicateKey >= 0)
    goToStudent(m_duplicateKey);
}

// Reads the student's class by key, finds that class in the plan, and selects the class and
// student in the tree. It throws EUserError when the row is gone and returns false, after telling
// the user, when the class is not in the plan.
bool Tstuinf_form::goToStudent(qint64 key) {
  Connection &c = DM->ADOConnection1;
  // The table and key column names come from the connection; the key is bound as a parameter, not
  // spliced into the text.
  Statement s(c, QStringLiteral("SELECT 参加班次 FROM %1 WHERE %2=?").arg(c.baseTable(QStringLiteral("学员基本信息")), c.keyColumn()));
  s.bind(1, key);
  if (!s.step())
    throw EUserError(QStringLiteral("这位学员已经不在了（可能已被别的前台删除）。"));
  const QString className = s.column(0).toString();
  // A negative index means no plan row has that class name.
  const int cls = DM->kaibanjihua_table->locate(QStringLiteral("班次名称"), className);
  if (cls < 0) {
    Dialogs::information(this, QStringLiteral("CorvaneTessaly"),
                         QStringLiteral("那位学员的班次“%1”不在开班计划中，无法在班次树中选中。").arg(className));
    return false;
  }
  // Moving there posts (or drops) the student being entered, as any move does.
  DM->kaibanjihua_table->moveTo(cls);
  // Looked up after the move, so the position is among the rows of the class just chosen.
  const int student = DM->stuinf_table->positionOfKey(key);
  fcDBTreeView1->selectNode(cls, student);
  return true;
}

// The places label, for example with 总人数 30: inserting with 30 stored gives "名额30，这是第31人", 32
// stored gives "超出名额2人", and 30 gives "已满". With no plan row or a null 总人数 the text is empty and
// the class label stays maroon.
void Tstuinf_form::updateFullClass() {
  QString text;
  bool full = false;
  TableDataSet &plan = *DM->kaibanjihua_table;
  TableDataSet &students = *DM->stuinf_table;
  if (plan.active() && !plan.isEmpty() && !plan.value(QStringLiteral("总人数")).isNull()) {
    const qint64 places = plan.asInteger(QStringLiteral("总人数"));
    const int stored = students.recordCount();
    // The row being inserted is counted as one more than the stored rows.
    if (students.state() == DataSetState::Insert && stored + 1 > places) {
      text = QStringLiteral("名额%1，这是第%2人").arg(places).arg(stored + 1);
      full = true;
    } else if (stored > places) {
      text = QStringLiteral("超出名额%1人").arg(stored - places);
      full = true;
    } else if (stored == places) {
      text = QStringLiteral("已满");
      full = true;
    }
  }
  full_label->setText(text);
  // The class label turns red whenever the label reports a full or overfull class.
  banji_label->setStyleSheet(full ? QStringLiteral("color: red") : QStringLiteral("color: maroon"));
}

QWidget *Tstuinf_form::buildBrowsePage() {
  auto *page = new QWidget(PageControl1);
  page->setObjectName(QStringLiteral("liulan_sheet"));
  wwDBGrid1 = new DBGrid(page);
  wwDBGrid1->setObjectName(QStringLiteral("wwDBGrid1"));
  wwDBGrid1->setGeometry(0, 0, 424, 304);
  wwDBGrid1->verticalHeader()->hide();
  wwDBGrid1->setColumns({{QStringLiteral("编号"), 10, QStringLiteral("编号")},
                         {QStringLiteral("姓名"), 10, QStringLiteral("姓名")},
                         {QStringLiteral("性别"), 2, QStringLiteral("性别")},
                         {QStringLiteral("教育程度"), 10, QStringLiteral("教育程度")},
                         {QStringLiteral("毕业院校"), 10, QStringLiteral("毕业院校")},
                         {QStringLiteral("住址"), 50, QStringLiteral("住址")},
                         {QStringLiteral("邮编"), 5, QStringLiteral("邮编")},
                         {QStringLiteral("电话"), 12, QStringLiteral("电话")},
                         {QStringLiteral("手机"), 12, QStringLiteral("手机")},
                         {QStringLiteral("身份证号"), 18, QStringLiteral("身份证号")}});
  wwDBGrid1->setDataSource(DM->stuinf_ds);
  wwDBGrid1->setAccessibleName(QStringLiteral("本班学员"));
  return page;
}

QWidget *Tstuinf_form::buildQueryPage() {
  auto *page = new QWidget(PageControl1);
  page->setObjectName(QStringLiteral("find_sheet"));
  conditions = new ConditionGroup({89, 65, 129, 91, 67, 61, 57, 62, QSize(353, 81)}, page);
  conditions->setGeometry(4, 0, 416, 157);
  // Running the conditions, by the group's own request, goes through BitBtn3Click.
  connect(conditions, &ConditionGroup::runRequested, this, [this] { guarded(this, [this] { BitBtn3Click(); }); });
  connect(conditions->Button2, &QPushButton::clicked, this, &Tstuinf_form::Button2Click);

  PageControl2 = new QStackedWidget(page);
  PageControl2->setObjectName(QStringLiteral("PageControl2"));
  PageControl2->setGeometry(4, 162, 416, 136);
  findsheet_sheet = new QWidget(PageControl2);
  findsheet_sheet->setObjectName(QStringLiteral("findsheet_sheet"));
  DBGrid3 = new DBGrid(findsheet_sheet);
  DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
  DBGrid3->setGeometry(0, 0, 416, 119);
  count_label = new QLabel(findsheet_sheet);
  count_label->setObjectName(QStringLiteral("count_label"));
  count_label->setGeometry(2, 120, 412, 16);
  // The result grid shows the query data source that BitBtn3Click fills.
  DBGrid3->setResultGrid(DM->stuinfquery_ds);
  DBGrid3->setAccessibleName(QStringLiteral("查询结果"));

  editzhiduan_sheet = new QWidget(PageControl2);
  editzhiduan_sheet->setObjectName(QStringLiteral("editzhiduan_sheet"));
  // Both chooser grids are read-only with no headers; rows selects whole rows, otherwise single
  // cells.
  auto chooserGrid = [this](const char *name, DataSource *ds, int x, bool rows) {
    auto *g = new DBGrid(editzhiduan_sheet);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(x, 16, 120, 118);
    g->setReadOnly(true);
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    g->horizontalHeader()->setStretchLastSection(true);
    g->setTabKeyNavigation(true);
    g->setSelectionBehavior(rows ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    g->setDataSource(ds);
    return g;
  };
  auto *l19 = new QLabel(QStringLiteral("可选字段"), editzhiduan_sheet);
  l19->setObjectName(QStringLiteral("Label19"));
  l19->move(8, 0);
  // Left grid: fields that may be shown; right grid: fields shown in query results, in the order
  // BitBtn3Click reads them.
  DBGrid1 = chooserGrid("DBGrid1", DM->kexuanfield_ds, 8, true);
  l19->setBuddy(DBGrid1);
  DBGrid1->setAccessibleName(QStringLiteral("可选字段"));
  auto *l20 = new QLabel(QStringLiteral("显示字段"), editzhiduan_sheet);
  l20->setObjectName(QStringLiteral("Label20"));
  l20->move(216, 0);
  DBGrid2 = chooserGrid("DBGrid2", DM->xianshifield_ds, 216, false);
  l20->setBuddy(DBGrid2);
  DBGrid2->setAccessibleName(QStringLiteral("显示字段"));
  // autoDefault is off so Enter on the page does not press a move button.
  auto moveButton = [this](const char *name, const QString &text, int y) {
    auto *b = new QPushButton(text, editzhiduan_sheet);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(134, y, 75, 19);
    b->setAutoDefault(false);
    return b;
  };
  Button1 = moveButton("Button1", QStringLiteral("增加全部>>"), 24);
  BitBtn4 = moveButton("BitBtn4", QStringLiteral("增加&I>"), 50);
  BitBtn5 = moveButton("BitBtn5", QStringLiteral("<&D移去"), 76);
  BitBtn6 = moveButton("BitBtn6", QStringLiteral("<<全部移去"), 102);
  // Turns a member function into a slot that calls it under guarded.
  auto run = [this](void (Tstuinf_form::*f)()) { return [this, f] { guarded(this, [&] { (this->*f)(); }); }; };
  // Button1 is wired to BitBtn7Click, which moves every field in; BitBtn6 moves every field out.
  // The single moves and double-clicks move the current row across.
  connect(Button1, &QPushButton::clicked, this, run(&Tstuinf_form::BitBtn7Click));
  connect(BitBtn4, &QPushButton::clicked, this, run(&Tstuinf_form::DBGrid1DblClick));
  connect(BitBtn5, &QPushButton::clicked, this, run(&Tstuinf_form::DBGrid2DblClick));
  connect(BitBtn6, &QPushButton::clicked, this, run(&Tstuinf_form::BitBtn6Click));
  connect(DBGrid1, &QAbstractItemView::doubleClicked, this, run(&Tstuinf_form::DBGrid1DblClick));
  connect(DBGrid2, &QAbstractItemView::doubleClicked, this, run(&Tstuinf_form::DBGrid2DblClick));

  PageControl2->addWidget(findsheet_sheet);
  PageControl2->addWidget(editzhiduan_sheet);
  PageControl2->setCurrentWidget(findsheet_sheet);
  return page;
}

// Switches pages. While the window is visible, leaving the query page re-enables the navigators
// and entering the edit page reloads its school and subject lists. While hidden, showEvent and
// hideEvent do this instead.
void Tstuinf_form::showPage(QWidget *page) {
  QWidget *old = PageControl1->currentWidget();
  if (old == page)
    return;
  PageControl1->setCurrentWidget(page);
  if (!isVisible())
    return;
  if (old == find_sheet)
    find_sheetHide();
  if (page == edit_sheet)
    guarded(this, [this] { edit_sheetShow(); });
}

// The edit and browse buttons only switch pages; any re-enabling comes from showPage.
void Tstuinf_form::SpeedButton3Click() { showPage(edit_sheet); }
void Tstuinf_form::SpeedButton1Click() { showPage(liulan_sheet); }

void Tstuinf_form::SpeedButton2Click() {
  // Already on the query page: nothing to disable again.
  if (PageControl1->currentWidget() == find_sheet)
    return;
  showPage(find_sheet);
  // Stay disabled while the query page is shown, whatever the table does.
  dbn1->forceDisabled(DBNavigator::Edit, true);
  // The move navigator is disabled as a whole; the edit navigator's Edit buttons are forced off so
  // later table state changes cannot enable them.
  dbn2edit->setEnabled(false);
}

// Undoes SpeedButton2Click's disabling; called from showPage when the query page is left and from
// hideEvent.
void Tstuinf_form::find_sheetHide() {
  dbn1->forceDisabled(DBNavigator::Edit, false);
  dbn2edit->setEnabled(true);
}

void Tstuinf_form::SpeedButton4Click() { close(); }

QString Tstuinf_form::noClassText() {
  return QStringLiteral("还没有开任何班次。学员要招收到班次里：请先在“开班计划”（F2）中开班，再来招收学员。");
}

// Opens the payment window. An empty class or a student still being inserted gives a reason and no
// number. Otherwise pending edits are posted first and the student's 编号 is passed. Nothing happens
// when the payment window does not exist.
void Tstuinf_form::SpeedButton7Click() {
  if (!shoukuan_form)
    return;
  TableDataSet &t = *DM->stuinf_table;
  QString why;
  if (!t.active() || t.isEmpty())
    why = QStringLiteral("这个班次还没有学员。");
  else if (t.state() == DataSetState::Insert)
    why = QStringLiteral("新学员保存以后才能收款。");
  else
    t.checkBrowseMode(); // the receipt shows the student as stored
  // A number is sent only when there is no reason.
  shoukuan_form->showFor(why.isEmpty() ? t.asString(QStringLiteral("编号")) : QString(), why);
}

QString Tstuinf_form::importTip() { return QStringLiteral("从表格导入学员…：Excel、WPS 或 CSV 的学员名单"); }

// Import runs only when a handler has been set.
void Tstuinf_form::SpeedButton8Click() {
  if (importSheet)
    importSheet();
}

void Tstuinf_form::SpeedButton5Click() {
  // Only when the receipt window exists.
  if (printshouj_form)
    printshouj_form->preview(this);
}

void Tstuinf_form::SpeedButton6Click() {
  if (xuexiao_form)
    xuexiao_form->showModal();
}

// Run each time the edit page appears, so schools and subjects added meanwhile are offered.
void Tstuinf_form::edit_sheetShow() {
  reloadSchoolBox(DBComboBox3);
  reloadSubjectBox();
}

// Lists the subjects of the class the plan stands on, then an empty item; with no plan row only
// the empty item is offered.
void Tstuinf_form::reloadSubjectBox() {
  TableDataSet &plan = *DM->kaibanjihua_table;
  QStringList names;
  if (plan.active() && !plan.isEmpty())
    for (const Teaching::Subject &s : Teaching::subjects(DM->ADOConnection1, plan.asString(QStringLiteral("班次名称"))))
      names << s.name;
  DBComboBox4->setItems(names << QString());
}

// Counts the students stored for the current class and writes "操作班次:" with name, count and places.
// For example, class A with 12 students and 30 places gives "操作班次:A(12/30)". It also reloads the
// subject list and updates the status text.
void Tstuinf_form::fcDBTreeView1Change() {
  TableDataSet &plan = *DM->kaibanjihua_table;
  const QString name = plan.isEmpty() ? QString() : plan.asString(QStringLiteral("班次名称"));
  QueryDataSet &q = *DM->stuinf_query;
  // Closed before its text is replaced and it is reopened.
  q.close();
  q.clearSql();
  // The class name is quoted as a value (a quote in it doubled).
  q.addSql(QStringLiteral("select count(*) from 学员基本信息 where 参加班次='") +
           QString(name).replace(u'\'', QStringLiteral("''")) + QStringLiteral("'"));
  q.open();
  count_label->clear(); // the result shows the class's count now, no query's
  // The count is the single value of the single row the count query returns.
  const qint64 count = q.value(0).toLongLong();
  const QString places = plan.isEmpty() ? QString() : plan.asString(QStringLiteral("总人数"));
  reloadSubjectBox();
  banji_label->setText(QStringLiteral("操作班次:") + name + u'(' + QString::number(count) + u'/' + places + u')');
  // The class and student panels of the status bar follow the tree.
  emit statusTextChanged(StatusText::classPanel(*DM), StatusText::studentPanel(*DM));
}

// Posts any pending edit in the shown-field table and refuses an empty list. It then collects the
// field names in table order, runs the conditions with that select list, and shows the count on
// the result page.
void Tstuinf_form::BitBtn3Click() {
  TableDataSet &shown = *DM->xianshifield_table;
  shown.checkBrowseMode();
  if (shown.isEmpty()) {
    Dialogs::warning(this, QStringLiteral("您没有选择需要显示的字段!"), Dialogs::Ok | Dialogs::Cancel);
    return;
  }
  QStringList names;
  // The loop leaves the shown-field table's cursor at its end.
  for (shown.first(); !shown.eof(); shown.next())
    names << shown.asString(QStringLiteral("字段名"));
  // Cleared first, so a run that throws leaves no count from an earlier query.
  count_label->clear();
  conditions->run(*DM->stuinf_query, Conditions::selectList(names));
  count_label->setText(Conditions::resultText(DM->stuinf_query->recordCount()));
  PageControl2->setCurrentWidget(findsheet_sheet);
}

void Tstuinf_form::Button2Click() { PageControl2->setCurrentWidget(editzhiduan_sheet); }

// One field moves from available to shown (DBGrid2DblClick the other way); the moveAll pair moves
// every field.
void Tstuinf_form::DBGrid1DblClick() { FieldChooser::moveOne(*DM->kexuanfield_table, *DM->xianshifield_table); }
void Tstuinf_form::DBGrid2DblClick() { FieldChooser::moveOne(*DM->xianshifield_table, *DM->kexuanfield_table); }
void Tstuinf_form::BitBtn7Click() { FieldChooser::moveAll(*DM->kexuanfield_table, *DM->xianshifield_table); }
void Tstuinf_form::BitBtn6Click() { FieldChooser::moveAll(*DM->xianshifield_table, *DM->kexuanfield_table); }

// Show events from the window system are skipped; only a program's show refreshes the window.
void Tstuinf_form::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  if (e->spontaneous())
    return;
  if (PageControl1->currentWidget() == edit_sheet)
    guarded(this, [this] { edit_sheetShow(); });
  // Importing is the administrator's; others see why not.
  const bool mayImport = Operators::allowed(Operators::Action::Import);
  // Checked on each show, so a change of operator or rights takes effect when the window opens
  // again.
  SpeedButton8->setEnabled(mayImport);
  SpeedButton8->setToolTip(mayImport ? importTip() : Operators::refusal(Operators::Action::Import));
  // Students are enrolled into a class: with none planned yet, the way there
  // is said once the window stands.
  if (DM->kaibanjihua_table->active() && DM->kaibanjihua_table->isEmpty())
    QTimer::singleShot(0, this, [this] {
      // Checked again when the timer fires: the window may have closed or a class may have been
      // planned in between.
      if (isVisible() && DM->kaibanjihua_table->isEmpty())
        Dialogs::information(this, QStringLiteral("CorvaneTessaly"), noClassText());
    });
  // The summary of the class the tree stands on, the first time it is seen.
  if (banji_label->text().isEmpty())
    guarded(this, [this] { fcDBTreeView1Change(); });
  // The places label and both edit-page checks are brought up to date for the row shown.
  updateFullClass();
  updateIdCheck();
  updateDuplicates();
}

// A program hide while on the query page re-enables the navigators, matching showPage.
void Tstuinf_form::hideEvent(QHideEvent *e) {
  FormBase::hideEvent(e);
  if (!e->spontaneous() && PageControl1->currentWidget() == find_sheet)
    find_sheetHide();
}

// Filters the identity-number edit and the three digit-only edits; key presses with Ctrl or Alt
// are let through untouched.
bool Tstuinf_form::eventFilter(QObject *watched, QEvent *event) {
  // DBEdit4KeyPress: digits and backspace pass; any other typed character
  // is swallowed with the message beep. Keys that type nothing pass, and so
  // do Tab, Enter, Escape and the other keys whose text is a control
  // character: they move or command, they do not type.
  if (event->type() == QEvent::KeyPress) {
    // Only the first character of the event's text is judged.
    auto *k = static_cast<QKeyEvent *>(event);
    const QString t = k->text();
    if (!t.isEmpty() && !t[0].isNull() && t[0].category() != QChar::Other_Control &&
        !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      const QChar c = t[0];
      if (watched == DBEdit3) {
        // An identity number may end in the check character X.
        const int at = DBEdit3->hasSelectedText() ? DBEdit3->selectionStart() : DBEdit3->cursorPosition();
        // A null result rejects the character. A different character replaces the typed one: a new
        // key press carrying it is sent to the edit and the original is swallowed.
        const QChar accepted = IdNumber::acceptTyped(c, at);
        if (!accepted.isNull() && accepted != c) {
          QKeyEvent upper(QEvent::KeyPress, Qt::Key_X, Qt::ShiftModifier, QString(accepted));
          QApplication::sendEvent(DBEdit3, &upper);
          return true;
        }
        // An accepted character skips the digit test; a rejected one falls through to it and is
        // beeped away unless it is a digit.
        if (!accepted.isNull())
          return FormBase::eventFilter(watched, event);
      }
      // Only ASCII digits pass; other digits and letters are refused.
      const bool passes = c >= u'0' && c <= u'9';
      if (!passes) {
        Dialogs::beep();
        return true;
      }
    }
  }
  return FormBase::eventFilter(watched, event);
}
