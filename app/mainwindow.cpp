/*
 * Builds and drives the main window: a menu bar, a tool bar, a side bar of four items, and a home
 * page of pictures, a student finder and today's lessons, with a status bar below. Every control
 * is tied to a Command through bind, which records it in m_controls and connects it to run. run
 * reaches the handler that setCommandHandler stored in m_handlers, through that command's named
 * click method. A command stays disabled, except Exit, until a handler is set, and applyRole then
 * joins the handler with the operator's rights, setting tool tips that say why a command is
 * refused.
 */
#include "mainwindow.h"

#include "data/datamodule.h"
#include "data/statustext.h"
#include "data/operators.h"
#include "platform/clickablelabel.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/guard.h"
#include "platform/outlookbar.h"
#include "platform/pictures.h"
#include "students/finder.h"
#include "teaching/todaylessons.h"

#include <QAction>
#include <QCloseEvent>
#include <QBoxLayout>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

// Points to the first TForm1 made; later ones leave it as it is, and the destructor clears it only
// if it still points to the window being destroyed.
TForm1 *Form1 = nullptr;

namespace {
// The side bar's item of a command (院校设置 first, 费用支出 second, 收款
// third, 课程安排 fourth).
QListWidgetItem *sideItem(QListWidget *list, TForm1::Command c) {
  using C = TForm1::Command;
  // Must follow the order in which the constructor adds the items: Payment gives row 2, Lessons
  // row 3, and Expenses, like any other command, row 1.
  return list->item(c == C::Schools ? 0 : c == C::Payment ? 2 : c == C::Lessons ? 3 : 1);
}

// A menu bar shows no tool tips of its own: a command standing in the bar
// itself (数据恢复) that the operator may not use says why where the pointer
// rests, as the items of the menus do.
class MenuBarTips : public QObject {
public:
  using QObject::QObject;

protected:
  // Only tool tip events are handled. A refusal tip is shown for an action that stands in the bar
  // itself; a menu title, or an action whose tip is just its text without the & marker, gets none.
  // Over an action the event is consumed, so the bar shows no tip of its own; over empty bar it
  // passes on. For example, with the right granted, applyRole sets 数据恢复's tip to 数据恢复, equal to
  // its text, so nothing shows.
  bool eventFilter(QObject *watched, QEvent *e) override {
    if (e->type() != QEvent::ToolTip)
      return false;
    auto *bar = static_cast<QMenuBar *>(watched);
    const auto *help = static_cast<QHelpEvent *>(e);
    QAction *a = bar->actionAt(help->pos());
    if (!a || a->menu() || a->toolTip() == QString(a->text()).remove(u'&')) {
      QToolTip::hideText();
      return a != nullptr;
    }
    QToolTip::showText(help->globalPos(), a->toolTip(), bar, bar->actionGeometry(a));
    return true;
  }
};

// Each command's colour is used by both its tool bar icon and its home page tile, so the two look
// alike.
const QColor kClassColour(214, 120, 40), kEnrolColour(60, 140, 70), kQueryColour(50, 110, 180),
    kSheetColour(150, 70, 150), kHelpColour(90, 90, 160), kExitColour(170, 60, 60), kSchoolColour(40, 130, 140),
    kExpenseColour(180, 140, 30), kPaymentColour(200, 60, 40), kLessonColour(70, 120, 60);
} // namespace

// Order matters here. The menu and tool bar bind their actions first, and buildHomePage creates
// finder and today. The status bar must exist before Timer1Timer writes to panel 2 and reads
// today. Only at the end are all bound commands except Exit disabled.
TForm1::TForm1(QWidget *parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("TessalyV2.5"));
  setFont(Fonts::sans(8));
  if (!Form1)
    Form1 = this;

  buildMenu();
  buildToolBar();

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  fcOutlookBar1 = new OutlookBar(Splitter1);
  fcOutlookBar1->setObjectName(QStringLiteral("fcOutlookBar1"));
  fcOutlookBar1OutlookList1 = fcOutlookBar1->addGroup(QStringLiteral("业务操作"), QStringLiteral("fcOutlookBar1OutlookList1"));
  auto *schools = new QListWidgetItem(Pictures::icon(QStringLiteral("校"), kSchoolColour), QStringLiteral("院校设置"));
  auto *expenses = new QListWidgetItem(Pictures::icon(QStringLiteral("支"), kExpenseColour), QStringLiteral("费用支出"));
  auto *payment = new QListWidgetItem(Pictures::icon(QStringLiteral("收"), kPaymentColour), QStringLiteral("收款"));
  fcOutlookBar1OutlookList1->addItem(schools);
  fcOutlookBar1OutlookList1->addItem(expenses);
  fcOutlookBar1OutlookList1->addItem(payment);
  auto *lessons = new QListWidgetItem(Pictures::icon(QStringLiteral("课"), kLessonColour), QStringLiteral("课程安排"));
  fcOutlookBar1OutlookList1->addItem(lessons);
  // Clicks on an item whose ItemIsEnabled flag setCommandEnabled cleared do nothing. The expenses
  // item falls to the last branch.
  connect(fcOutlookBar1OutlookList1, &QListWidget::itemClicked, this, [this, schools, payment, lessons](QListWidgetItem *item) {
    if (!(item->flags() & Qt::ItemIsEnabled))
      return;
    if (item == schools)
      fcOutlookBar1OutlookList1Items0Click();
    else if (item == payment)
      run(Command::Payment);
    else if (item == lessons)
      run(Command::Lessons);
    else
      fcOutlookBar1OutlookList1Items1Click();
  });
  // The one list stands for four commands; setCommandEnabled and applyRole reach each command's
  // row through sideItem.
  m_controls[Command::Schools] << fcOutlookBar1OutlookList1;
  m_controls[Command::Expenses] << fcOutlookBar1OutlookList1;
  m_controls[Command::Payment] << fcOutlookBar1OutlookList1;
  m_controls[Command::Lessons] << fcOutlookBar1OutlookList1;

  PageControl1 = new QStackedWidget(Splitter1);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->addWidget(buildHomePage());
  Splitter1->addWidget(fcOutlookBar1);
  Splitter1->addWidget(PageControl1);
  Splitter1->setStretchFactor(1, 1);
  // The side bar starts at 145 pixels, never below 60 and never collapsed; the page takes the
  // stretch.
  Splitter1->setSizes({145, 1000});
  Splitter1->setChildrenCollapsible(false);
  fcOutlookBar1->setMinimumWidth(60);
  setCentralWidget(Splitter1);

  buildStatusBar();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  Timer1->start();
  // Called right away so the clock panel has text before the first second passes.
  Timer1Timer();

  // The front desk starts by finding a student.
  finder->find_edit->setFocus();

  // Until their windows exist, the commands that open them are disabled.
  for (Command c : m_controls.keys())
    setCommandEnabled(c, c == Command::Exit);
}

TForm1::~TForm1() {
  if (Form1 == this)
    Form1 = nullptr;
}

// Actions and ClickableLabels are connected to run. Any other sender, such as the side bar's list,
// is only recorded so that the command's enabled state and tip reach it; it makes its own
// connection.
void TForm1::bind(QObject *sender, Command c) {
  m_controls[c] << sender;
  if (auto *a = qobject_cast<QAction *>(sender)) {
    connect(a, &QAction::triggered, this, [this, c] { run(c); });
  } else if (auto *l = qobject_cast<ClickableLabel *>(sender)) {
    connect(l, &ClickableLabel::clicked, this, [this, c] { run(c); });
  }
}

// Each command goes through its named click method, all inside guarded with this window. Exit
// closes the window, so its confirmation happens in closeEvent.
void TForm1::run(Command c) {
  guarded(this, [&] {
    switch (c) {
    case Command::ClassPlan: Image4Click(); break;
    case Command::Enrol: Image5Click(); break;
    case Command::StudentQuery: Image7Click(); break;
    case Command::Payment: Image8Click(); break;
    case Command::Sheet: Image2Click(); break;
    case Command::Schools: N6Click(); break;
    case Command::Expenses: fcOutlookBar1OutlookList1Items1Click(); break;
    case Command::Backup: N11Click(); break;
    case Command::Restore: RestoreClick(); break;
    case Command::ExpenseReport: N13Click(); break;
    case Command::ClassStats: N14Click(); break;
    case Command::Overview: N15Click(); break;
    case Command::DailyReceipts: N16Click(); break;
    case Command::Arrears: N17Click(); break;
    case Command::AutoBackup: N31Click(); break;
    case Command::Operators: N32Click(); break;
    case Command::SwitchOperator: N33Click(); break;
    case Command::AuditLog: N34Click(); break;
    case Command::SchoolInfo: N35Click(); break;
    case Command::ImportOld: N36Click(); break;
    case Command::ImportSheet: N37Click(); break;
    case Command::ImportPhotos: N43Click(); break;
    case Command::Lessons: N38Click(); break;
    case Command::Teachers: N39Click(); break;
    case Command::Rooms: N40Click(); break;
    case Command::ClosedDays: N41Click(); break;
    case Command::Attendance: N42Click(); break;
    case Command::Scores: N44Click(); break;
    case Command::Completion: N45Click(); break;
    case Command::Certificates: N46Click(); break;
    case Command::ScoreSheet: N47Click(); break;
    case Command::CompletionSettings: N48Click(); break;
    case Command::Help: N21Click(); break;
    case Command::OnlineHelp: N22Click(); break;
    case Command::About: N25Click(); break;
    case Command::Exit: N8Click(); break;
    }
  });
}

// Commands without a key get an empty sequence, which leaves their action with no shortcut. F10 is
// not handed out here, because buildMenu uses it to reach the menu bar.
QKeySequence TForm1::keyFor(Command c) {
  switch (c) {
  case Command::Help: return QKeySequence(Qt::Key_F1);
  case Command::ClassPlan: return QKeySequence(Qt::Key_F2);
  case Command::Enrol: return QKeySequence(Qt::Key_F3);
  case Command::StudentQuery: return QKeySequence(Qt::Key_F4);
  case Command::Payment: return QKeySequence(Qt::CTRL | Qt::Key_J);
  case Command::Sheet: return QKeySequence(Qt::Key_F5);
  case Command::Schools: return QKeySequence(Qt::Key_F6);
  case Command::Expenses: return QKeySequence(Qt::Key_F7);
  case Command::Backup: return QKeySequence(Qt::Key_F8);
  case Command::Restore: return QKeySequence(Qt::Key_F9);
  case Command::ExpenseReport: return QKeySequence(Qt::Key_F11);
  case Command::ClassStats: return QKeySequence(Qt::Key_F12);
  case Command::Exit: return QKeySequence(Qt::CTRL | Qt::Key_Q);
  default: return {};
  }
}

// Returns the action after binding it, so it already counts among the command's controls.
QAction *TForm1::menuAction(QMenu *menu, const char *name, const QString &text, Command c) {
  QAction *a = menu->addAction(text);
  a->setObjectName(QString::fromLatin1(name));
  // The menu shows the key beside the item; the text stays as it is.
  a->setShortcut(keyFor(c));
  bind(a, c);
  return a;
}

// 数据备份 and 数据恢复 are actions in the bar itself, not in a menu, so their keys are set and bound by
// hand, and MenuBarTips shows their tips. 费用支出 has no menu item, so its key is a QShortcut of its
// own.
void TForm1::buildMenu() {
  QMenuBar *bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  bar->setFont(Fonts::songPixels(12));
  QMenu *work = bar->addMenu(QStringLiteral("业务操作"));
  work->setObjectName(QStringLiteral("N1"));
  menuAction(work, "N2", QStringLiteral("开班计划"), Command::ClassPlan);
  menuAction(work, "N38", QStringLiteral("课程安排"), Command::Lessons);
  menuAction(work, "N3", QStringLiteral("招收学员"), Command::Enrol);
  menuAction(work, "N5", QStringLiteral("收款"), Command::Payment);
  menuAction(work, "N4", QStringLiteral("学员查询"), Command::StudentQuery);
  menuAction(work, "N37", QStringLiteral("从表格导入学员…"), Command::ImportSheet);
  menuAction(work, "N43", QStringLiteral("导入学员照片…"), Command::ImportPhotos);
  work->addSeparator();
  menuAction(work, "N44", QStringLiteral("成绩录入"), Command::Scores);
  menuAction(work, "N45", QStringLiteral("结业审核"), Command::Completion);
  menuAction(work, "N46", QStringLiteral("证书查询"), Command::Certificates);
  work->addSeparator();
  menuAction(work, "N6", QStringLiteral("院校设置"), Command::Schools);
  menuAction(work, "N39", QStringLiteral("教师"), Command::Teachers);
  menuAction(work, "N40", QStringLiteral("教室"), Command::Rooms);
  work->addSeparator();
  menuAction(work, "N8", QStringLiteral("退出"), Command::Exit);

  QMenu *reports = bar->addMenu(QStringLiteral("报表统计"));
  reports->setObjectName(QStringLiteral("N9"));
  menuAction(reports, "N10", QStringLiteral("学员信息打印"), Command::Sheet);
  reports->addSeparator();
  // "支出明细" opens the expenses report; "班次统计" follows it.
  menuAction(reports, "N13", QStringLiteral("支出明细"), Command::ExpenseReport);
  menuAction(reports, "N14", QStringLiteral("班次统计"), Command::ClassStats);
  menuAction(reports, "N15", QStringLiteral("经营概况"), Command::Overview);
  menuAction(reports, "N42", QStringLiteral("出勤统计"), Command::Attendance);
  menuAction(reports, "N47", QStringLiteral("成绩单"), Command::ScoreSheet);
  reports->addSeparator();
  menuAction(reports, "N16", QStringLiteral("收款日报"), Command::DailyReceipts);
  menuAction(reports, "N17", QStringLiteral("欠费名单"), Command::Arrears);
  reports->addSeparator();

  QAction *backup = bar->addAction(QStringLiteral("数据备份"));
  backup->setObjectName(QStringLiteral("N11"));
  backup->setShortcut(keyFor(Command::Backup));
  bind(backup, Command::Backup);
  QAction *restore = bar->addAction(QStringLiteral("数据恢复"));
  restore->setObjectName(QStringLiteral("N12"));
  restore->setShortcut(keyFor(Command::Restore));
  bind(restore, Command::Restore);

  QMenu *settings = bar->addMenu(QStringLiteral("系统设置"));
  settings->setObjectName(QStringLiteral("N30"));
  menuAction(settings, "N31", QStringLiteral("自动备份"), Command::AutoBackup);
  menuAction(settings, "N35", QStringLiteral("学校信息"), Command::SchoolInfo);
  menuAction(settings, "N41", QStringLiteral("停课日"), Command::ClosedDays);
  menuAction(settings, "N48", QStringLiteral("结业与证书"), Command::CompletionSettings);
  settings->addSeparator();
  menuAction(settings, "N32", QStringLiteral("操作员管理"), Command::Operators);
  menuAction(settings, "N33", QStringLiteral("切换操作员"), Command::SwitchOperator);
  menuAction(settings, "N34", QStringLiteral("操作日志"), Command::AuditLog);
  settings->addSeparator();
  menuAction(settings, "N36", QStringLiteral("导入旧版数据库…"), Command::ImportOld);
  // A command the operator may not use says why where the pointer rests.
  bar->installEventFilter(new MenuBarTips(bar));
  // Without this a menu does not show its items' tool tips, which is where applyRole puts the
  // refusals.
  settings->setToolTipsVisible(true);
  reports->setToolTipsVisible(true);
  work->setToolTipsVisible(true);

  QMenu *about = bar->addMenu(QStringLiteral("关于"));
  about->setObjectName(QStringLiteral("N20"));
  menuAction(about, "N21", QStringLiteral("帮助"), Command::Help);
  menuAction(about, "N22", QStringLiteral("在线帮助"), Command::OnlineHelp);
  about->addSeparator();
  menuAction(about, "N25", QStringLiteral("关于"), Command::About);
  for (QMenu *m : {work, reports, settings, about})
    m->setFont(Fonts::songPixels(12));

  // The side bar's 费用支出 has a key of its own, as the menu's commands do.
  auto *expensesKey = new QShortcut(keyFor(Command::Expenses), this);
  expensesKey->setObjectName(QStringLiteral("ExpensesKey"));
  connect(expensesKey, &QShortcut::activated, this, [this] { run(Command::Expenses); });
  buildMenuKeys(bar, {{work->menuAction(), Qt::Key_Y},
                      {reports->menuAction(), Qt::Key_B},
                      {backup, Qt::Key_F},
                      {restore, Qt::Key_H},
                      {settings->menuAction(), Qt::Key_X},
                      {about->menuAction(), Qt::Key_G}});
  // From the keyboard: F10 opens the menu bar.
  auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
  // Gives the bar keyboard focus with 业务操作 as its active action.
  connect(menuKey, &QShortcut::activated, this, [bar, work] {
    bar->setFocus(Qt::ShortcutFocusReason);
    bar->setActiveAction(work->menuAction());
  });
}

void TForm1::buildToolBar() {
  ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBar1->setIconSize(QSize(20, 20));
  // Names both the action and its tool button so that either can be found by name, and fixes the
  // button at 55 by 36.
  auto add = [this](const char *name, const QString &caption, const QString &glyph, const QColor &colour, Command c) {
    QAction *a = ToolBar1->addAction(Pictures::icon(glyph, colour), caption);
    a->setObjectName(QString::fromLatin1(name));
    if (QWidget *w = ToolBar1->widgetForAction(a)) {
      w->setObjectName(QString::fromLatin1(name));
      w->setFixedSize(55, 36);
    }
    bind(a, c);
  };
  add("ToolButton1", QStringLiteral("开班"), QStringLiteral("班"), kClassColour, Command::ClassPlan);
  add("ToolButton2", QStringLiteral("招收学员"), QStringLiteral("招"), kEnrolColour, Command::Enrol);
  add("ToolButton3", QStringLiteral("收款"), QStringLiteral("收"), kPaymentColour, Command::Payment);
  add("ToolButton9", QStringLiteral("课程安排"), QStringLiteral("课"), kLessonColour, Command::Lessons);
  add("ToolButton5", QStringLiteral("学员查询"), QStringLiteral("查"), kQueryColour, Command::StudentQuery);
  ToolBar1->addSeparator();
  add("ToolButton4", QStringLiteral("打印收据"), QStringLiteral("印"), kSheetColour, Command::Sheet);
  ToolBar1->addSeparator();
  add("ToolButton8", QStringLiteral("帮助"), QStringLiteral("?"), kHelpColour, Command::Help);
  add("ToolButton7", QStringLiteral("退出"), QStringLiteral("出"), kExitColour, Command::Exit);
}

QWidget *TForm1::buildHomePage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheet1"));
  page->setAutoFillBackground(true);
  QPalette pal = page->palette();
  pal.setColor(QPalette::Window, QColor(252, 255, 240));
  page->setPalette(pal);

  // Pictures sit in rows 0 and 3 with their captions in rows 1 and 4, and arrows between them in
  // rows 0 and 2. Row 5 holds the lessons across six columns and takes the spare height. Column 5,
  // left empty, takes the spare width, which keeps the pictures at the left.
  auto *grid = new QGridLayout(page);
  grid->setContentsMargins(40, 40, 40, 40);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(12);
  auto picture = [this, grid](const char *name, const QString &caption, const QString &glyph, const QColor &colour,
                              int row, int col, Qt::CursorShape cursor, Command c) {
    auto *img = new ClickableLabel;
    img->setObjectName(QString::fromLatin1(name));
    img->setPixmap(Pictures::tile(glyph, colour, 90));
    img->setFixedSize(90, 90);
    img->setCursor(cursor);
    img->setAccessibleName(caption);
    auto *label = new QLabel(caption);
    label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Caption"));
    label->setFont(Fonts::songPixels(14));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setBuddy(img);
    grid->addWidget(img, row, col, Qt::AlignCenter);
    grid->addWidget(label, row + 1, col, Qt::AlignHCenter | Qt::AlignTop);
    bind(img, c);
  };
  auto arrow = [grid](const char *name, Pictures::Direction d, int row, int col) {
    auto *a = new QLabel;
    a->setObjectName(QString::fromLatin1(name));
    a->setPixmap(Pictures::arrow(d, d == Pictures::Direction::Right ? 80 : 60, 8));
    grid->addWidget(a, row, col, Qt::AlignCenter);
  };
  picture("Image4", QStringLiteral("开班计划"), QStringLiteral("班"), kClassColour, 0, 0, Qt::ArrowCursor,
          Command::ClassPlan);
  arrow("Image1", Pictures::Direction::Right, 0, 1);
  picture("Image5", QStringLiteral("招收学员"), QStringLiteral("招"), kEnrolColour, 0, 2, Qt::PointingHandCursor,
          Command::Enrol);
  arrow("Image3", Pictures::Direction::Right, 0, 3);
  picture("Image2", QStringLiteral("打印收据"), QStringLiteral("印"), kSheetColour, 0, 4, Qt::PointingHandCursor,
          Command::Sheet);
  arrow("Image6", Pictures::Direction::Down, 2, 4);
  picture("Image7", QStringLiteral("学员查询"), QStringLiteral("查"), kQueryColour, 3, 4, Qt::PointingHandCursor,
          Command::StudentQuery);
  // Taking money follows enrolling, down from 招收学员.
  arrow("Image9", Pictures::Direction::Down, 2, 2);
  picture("Image8", QStringLiteral("收款"), QStringLiteral("收"), kPaymentColour, 3, 2, Qt::PointingHandCursor,
          Command::Payment);
  // The day's lessons under the pictures, across the page: the roll of
  // the lesson starting now is one Enter away.
  today = new TodayLessons;
  today->setMinimumHeight(150);
  grid->addWidget(today, 5, 0, 1, 6);
  grid->setRowMinimumHeight(4, 8);
  grid->setRowStretch(5, 1);
  grid->setColumnStretch(5, 1);
  // The find box stands above the pictures: a student who walks up is found
  // first, whatever the class.
  auto *outer = new QWidget;
  // Shares the page's palette, so the finder's band and the pictures have one background. This
  // outer widget is what the stacked widget holds at index 0, the page Ctrl+F returns to.
  outer->setObjectName(QStringLiteral("HomePage"));
  outer->setAutoFillBackground(true);
  outer->setPalette(pal);
  auto *column = new QVBoxLayout(outer);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildFinder());
  column->addWidget(page, 1);
  return outer;
}

QWidget *TForm1::buildFinder() {
  auto *box = new QWidget;
  box->setObjectName(QStringLiteral("FindPanel"));
  auto *lay = new QVBoxLayout(box);
  // Side margins of 40 line the finder up with the pictures' grid below it.
  lay->setContentsMargins(40, 16, 40, 0);
  auto *caption = new QLabel(QStringLiteral("查找学员（Ctrl+F）：输入编号、姓名或拼音首字母、电话、身份证号，"
                                            "回车去收款，Ctrl+回车去学员信息"),
                             box);
  caption->setObjectName(QStringLiteral("FindCaption"));
  finder = new StudentFinder(box);
  caption->setBuddy(finder->find_edit);
  finder->find_edit->setMinimumHeight(28);
  QFont big = finder->find_edit->font();
  big.setPointSize(big.pointSize() + 3);
  finder->find_edit->setFont(big);
  finder->setMaximumWidth(900);
  // The list stays out of the way until something was typed.
  finder->matches_grid->setFixedHeight(170);
  finder->matches_grid->hide();
  connect(finder->find_edit, &QLineEdit::textChanged, this,
          [this](const QString &t) { finder->matches_grid->setVisible(!t.trimmed().isEmpty()); });
  lay->addWidget(caption);
  lay->addWidget(finder);
  auto *findKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
  findKey->setObjectName(QStringLiteral("FindKey"));
  // Switches to the home page first, then selects the old text so that typing replaces it.
  connect(findKey, &QShortcut::activated, this, [this] {
    PageControl1->setCurrentIndex(0);
    finder->find_edit->setFocus(Qt::ShortcutFocusReason);
    finder->find_edit->selectAll();
  });
  return box;
}

// The menus of the bar open with Alt and a letter, their texts kept as
// they stand (Alt+Y 业务操作, Alt+B 报表统计, Alt+F 数据备份, Alt+H 数据恢复,
// Alt+X 系统设置, Alt+G 关于; the help's index lists them).
void TForm1::buildMenuKeys(QMenuBar *bar, const QList<QPair<QAction *, Qt::Key>> &keys) {
  // Each pair gets an Alt shortcut on the window, named for example MenuKeyAlt+Y. A disabled
  // action ignores its key. A menu becomes the bar's active action with the bar focused, and a
  // bare action such as 数据备份 is triggered, reaching run through bind.
  for (const auto &[action, key] : keys) {
    const QKeySequence seq(Qt::ALT | key);
    auto *sc = new QShortcut(seq, this);
    sc->setObjectName(QStringLiteral("MenuKey") + seq.toString(QKeySequence::PortableText));
    connect(sc, &QShortcut::activated, this, [this, bar, action = action] {
      if (!action->isEnabled())
        return;
      if (action->menu()) {
        bar->setFocus(Qt::ShortcutFocusReason);
        bar->setActiveAction(action);
      } else {
        action->trigger();
      }
    });
  }
}

void TForm1::buildStatusBar() {
  QStatusBar *bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(false);
  // Panels 0 and 1 have fixed widths at the left, and panel 2, the clock, takes the rest. Panels 3
  // and 4 sit at the right end, and panel 4, the operator, stays hidden until applyRole shows it.
  // setStatusTexts writes panels 0 and 1, and Timer1Timer writes panel 2.
  const int widths[] = {400, 150, 0, 200, 180};
  const Qt::Alignment align[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignHCenter, Qt::AlignHCenter};
  for (int i = 0; i < 5; ++i) {
    auto *l = new QLabel(bar);
    l->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
    l->setAlignment(align[i] | Qt::AlignVCenter);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    if (i >= 3) {
      // The backups' panel grows to name a damaged archive when there is one.
      if (i == 3)
        l->setMinimumWidth(widths[i]);
      else
        l->setFixedWidth(widths[i]);
      bar->addPermanentWidget(l); // the last verified backup and the operator, at the right end
      l->setVisible(i == 3);
    } else if (widths[i]) {
      l->setFixedWidth(widths[i]);
      bar->addWidget(l);
    } else {
      bar->addWidget(l, 1); // the clock reaches the backup panel
    }
    m_panels[i] = l;
  }
}

// A command with no recorded controls changes nothing. The side bar list is never disabled as a
// whole, since it serves four commands; only the command's own row loses ItemIsEnabled.
void TForm1::setCommandEnabled(Command c, bool on) {
  for (QObject *o : m_controls.value(c)) {
    if (auto *a = qobject_cast<QAction *>(o))
      a->setEnabled(on);
    else if (auto *list = qobject_cast<QListWidget *>(o)) {
      QListWidgetItem *item = sideItem(list, c);
      item->setFlags(on ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
    } else if (auto *w = qobject_cast<QWidget *>(o))
      w->setEnabled(on);
  }
}

// An empty function disables the command's controls. The operator's rights are not checked here;
// applyRole does that.
void TForm1::setCommandHandler(Command c, std::function<void()> handler) {
  m_handlers[c] = std::move(handler);
  setCommandEnabled(c, bool(m_handlers[c]));
}

namespace {
// What a command needs of the operator's role; none for those every role uses.
std::optional<Operators::Action> neededFor(TForm1::Command c) {
  using C = TForm1::Command;
  using A = Operators::Action;
  // ClassPlan, Enrol, Payment, SwitchOperator, Help, OnlineHelp, About and Exit fall to the
  // default and need no right.
  switch (c) {
  case C::StudentQuery: return A::Query;
  case C::Sheet: return A::Print;
  case C::Schools: return A::EditStudents;
  case C::Expenses: return A::Expenses;
  case C::Backup: return A::Backup;
  case C::Restore: return A::Restore;
  case C::ExpenseReport:
  case C::ClassStats:
  case C::Overview:
  case C::DailyReceipts:
  case C::Arrears: return A::Reports;
  case C::AutoBackup: return A::Settings;
  case C::Operators: return A::ManageOperators;
  case C::AuditLog: return A::ReadAudit;
  case C::SchoolInfo: return A::Settings;
  case C::ImportOld:
  case C::ImportSheet: return A::Import;
  case C::ImportPhotos: return A::EditStudents; // a photo is part of the student 前台 keeps
  case C::Lessons:
  case C::Teachers:
  case C::Rooms:
  case C::Attendance:
  case C::Scores: // read by all; typed by 前台 and 管理员
  case C::ScoreSheet:
  case C::Completion: // read by all; certificates given by a 管理员
  case C::Certificates: return A::ReadAttendance; // read by all, changed by a 管理员 only
  case C::CompletionSettings: return A::Settings;
  case C::ClosedDays: return A::ArrangeLessons;
  default: return std::nullopt;
  }
}
} // namespace

// Only commands with an entry in m_handlers are touched. Each is enabled when its handler is set
// and the operator holds the needed right. A refused command gets the refusal as the tip of every
// control. An allowed one gets an empty tip, except on an action, whose tip becomes its own text,
// which MenuBarTips reads as no tip.
void TForm1::applyRole() {
  for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it) {
    const auto needed = neededFor(it.key());
    const bool ok = !needed || Operators::allowed(*needed);
    setCommandEnabled(it.key(), bool(it.value()) && ok);
    // needed is dereferenced only when ok is false, which happens only when it holds a value.
    const QString tip = ok ? QString() : Operators::refusal(*needed);
    for (QObject *o : m_controls.value(it.key())) {
      if (auto *a = qobject_cast<QAction *>(o))
        a->setToolTip(tip.isEmpty() ? a->text() : tip);
      else if (auto *list = qobject_cast<QListWidget *>(o))
        sideItem(list, it.key())->setToolTip(tip);
      else if (auto *w = qobject_cast<QWidget *>(o))
        w->setToolTip(tip);
    }
  }
  // 切换操作员 only while operators are on.
  const auto &who = Operators::current();
  // Overrides the loop's result: with no current operator, 切换操作员 is disabled even when allowed,
  // and panel 4 is hidden and emptied.
  setCommandEnabled(Command::SwitchOperator, m_handlers.value(Command::SwitchOperator) && who.has_value());
  m_panels[4]->setVisible(who.has_value());
  m_panels[4]->setText(who ? QStringLiteral("操作员：%1（%2）").arg(who->name, Operators::roleName(who->role)) : QString());
}

namespace {
void callHandler(const QMap<TForm1::Command, std::function<void()>> &handlers, TForm1::Command c) {
  // A command with no entry, or an empty one, gets an empty function from value, and nothing runs.
  if (auto h = handlers.value(c))
    h();
}
} // namespace

void TForm1::Image4Click() { callHandler(m_handlers, Command::ClassPlan); }
void TForm1::Image5Click() { callHandler(m_handlers, Command::Enrol); }
void TForm1::Image7Click() { callHandler(m_handlers, Command::StudentQuery); }
void TForm1::Image8Click() { callHandler(m_handlers, Command::Payment); }
void TForm1::Image2Click() { callHandler(m_handlers, Command::Sheet); }
void TForm1::N6Click() { callHandler(m_handlers, Command::Schools); }
// The side bar's 院校设置 runs the same handler as the menu's 院校设置.
void TForm1::fcOutlookBar1OutlookList1Items0Click() { N6Click(); }
void TForm1::fcOutlookBar1OutlookList1Items1Click() { callHandler(m_handlers, Command::Expenses); }
void TForm1::N11Click() { callHandler(m_handlers, Command::Backup); }
void TForm1::RestoreClick() { callHandler(m_handlers, Command::Restore); }
void TForm1::N13Click() { callHandler(m_handlers, Command::ExpenseReport); }
void TForm1::N14Click() { callHandler(m_handlers, Command::ClassStats); }
void TForm1::N15Click() { callHandler(m_handlers, Command::Overview); }
void TForm1::N16Click() { callHandler(m_handlers, Command::DailyReceipts); }
void TForm1::N17Click() { callHandler(m_handlers, Command::Arrears); }
void TForm1::N31Click() { callHandler(m_handlers, Command::AutoBackup); }
void TForm1::N32Click() { callHandler(m_handlers, Command::Operators); }
void TForm1::N33Click() { callHandler(m_handlers, Command::SwitchOperator); }
void TForm1::N34Click() { callHandler(m_handlers, Command::AuditLog); }
void TForm1::N35Click() { callHandler(m_handlers, Command::SchoolInfo); }
void TForm1::N36Click() { callHandler(m_handlers, Command::ImportOld); }
void TForm1::N37Click() { callHandler(m_handlers, Command::ImportSheet); }
void TForm1::N43Click() { callHandler(m_handlers, Command::ImportPhotos); }
void TForm1::N38Click() { callHandler(m_handlers, Command::Lessons); }
void TForm1::N39Click() { callHandler(m_handlers, Command::Teachers); }
void TForm1::N40Click() { callHandler(m_handlers, Command::Rooms); }
void TForm1::N41Click() { callHandler(m_handlers, Command::ClosedDays); }
void TForm1::N42Click() { callHandler(m_handlers, Command::Attendance); }
void TForm1::N44Click() { callHandler(m_handlers, Command::Scores); }
void TForm1::N45Click() { callHandler(m_handlers, Command::Completion); }
void TForm1::N46Click() { callHandler(m_handlers, Command::Certificates); }
void TForm1::N47Click() { callHandler(m_handlers, Command::ScoreSheet); }
void TForm1::N48Click() { callHandler(m_handlers, Command::CompletionSettings); }
void TForm1::N21Click() { callHandler(m_handlers, Command::Help); }
void TForm1::N22Click() { callHandler(m_handlers, Command::OnlineHelp); }
void TForm1::N25Click() { callHandler(m_handlers, Command::About); }
// Exit only asks the window to close; closeEvent then asks for confirmation and may refuse.
void TForm1::N8Click() { close(); }
void TForm1::ToolButton7Click() { close(); }

void TForm1::updateStatusText() {
  // While DM is null the panels keep their current text.
  if (!DM)
    return;
  setStatusTexts(StatusText::classPanel(*DM), StatusText::studentPanel(*DM));
}

void TForm1::setStatusTexts(const QString &panel0, const QString &panel1) {
  m_panels[0]->setText(panel0);
  // An empty second text leaves panel 1 as it was.
  if (!panel1.isEmpty())
    m_panels[1]->setText(panel1);
}

void TForm1::FormShow() { updateStatusText(); }

void TForm1::Timer1Timer() {
  // Runs once a second; followDay is asked of the lessons only while they are on screen.
  m_panels[2]->setText(Clock::now().toString(u"yyyy年MM月dd日  hh:mm:ss"));
  // Past midnight the home page shows the new day's lessons.
  if (today && today->isVisible())
    today->followDay();
}

bool TForm1::FormCloseQuery() {
  // Only Yes lets the window close; any other answer keeps it open.
  return Dialogs::warning(this, QStringLiteral("确实要退出本系统!"), Dialogs::Yes | Dialogs::No) == Dialogs::Yes;
}

void TForm1::showEvent(QShowEvent *e) {
  QMainWindow::showEvent(e);
  // Only a show that the program itself asks for refreshes the status texts, not one the window
  // system sends.
  if (!e->spontaneous())
    guarded(this, [this] { FormShow(); });
}

void TForm1::changeEvent(QEvent *e) {
  QMainWindow::changeEvent(e);
  // Back from a window that arranged or cancelled lessons: read them again.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && today && today->isVisible())
    today->refresh();
}

void TForm1::closeEvent(QCloseEvent *e) {
  // beforeExit runs only after the operator has confirmed, and the close is accepted after it.
  if (!FormCloseQuery()) {
    e->ignore();
    return;
  }
  if (beforeExit)
    guarded(this, [this] { beforeExit(); });
  e->accept();
}
