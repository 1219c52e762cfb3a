#pragma once
// The main window: menu, captioned tool bar, side bar, home page of pictures
// and the status bar with the current class, student and a clock.
#include <QMainWindow>
#include <QKeySequence>
#include <QList>
#include <QMap>
#include <functional>

class ClickableLabel;
class OutlookBar;
class StudentFinder;
class TodayLessons;
class QAction;
class QLabel;
class QListWidget;
class QMenuBar;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolBar;

class TForm1 : public QMainWindow {
  Q_OBJECT
public:
  // The commands of the window; each menu item, tool button, side-bar item
  // and picture that names the same command runs the same handler.
  enum class Command {
    ClassPlan,
    Enrol,
    StudentQuery,
    Payment, // 收款
    Sheet,
    Schools,
    Expenses,
    Backup,
    Restore,
    ExpenseReport,
    ClassStats,
    Overview,
    DailyReceipts,
    Arrears,
    AutoBackup,
    Operators,
    SwitchOperator,
    AuditLog,
    SchoolInfo,
    ImportOld,
    ImportSheet, // 从表格导入学员…
    ImportPhotos, // 导入学员照片…: a folder of photos named by 编号 or 身份证号
    Lessons,     // 课程安排 of the current class plan
    Teachers,
    Rooms,
    ClosedDays,  // 系统设置 → 停课日
    Attendance,  // 报表统计 → 出勤统计
    Scores,      // 业务操作 → 成绩录入
    Completion,  // 业务操作 → 结业审核
    Certificates, // 业务操作 → 证书查询
    ScoreSheet,  // 报表统计 → 成绩单
    CompletionSettings, // 系统设置 → 结业与证书
    Help,
    OnlineHelp,
    About,
    Exit
  };

  explicit TForm1(QWidget *parent = nullptr);
  ~TForm1() override;

  // The key that runs a command from anywhere in the main window (F1 to F8,
  // Ctrl+Q); empty for the commands reached through the menu only.
  static QKeySequence keyFor(Command c);

  // A command is enabled once the window it opens exists.
  void setCommandEnabled(Command c, bool on);
  // What a command runs; the windows that arrive later plug in here.
  void setCommandHandler(Command c, std::function<void()> handler);
  // The windows made the first time they are asked for say here how they
  // are made; makeAllWindows makes every one not made yet, for a tool or a
  // test that drives them without their commands.
  void addWindowMaker(std::function<void()> make) { m_makers << std::move(make); }
  void makeAllWindows() {
    for (const auto &make : m_makers)
      make();
  }

  // Status bar panels 0 (class), 1 (student), 2 (clock), 3 (the last
  // verified backup) and 4 (the operator logged in, shown while operators
  // are on).
  QLabel *statusPanel(int i) const { return m_panels[i]; }
  // Run once the exit question was answered Yes, before the program ends
  // (the backup at exit).
  std::function<void()> beforeExit;
  // Writes panels 0 and 1 from the current class plan and student.
  void updateStatusText();
  // Panel 0, and panel 1 unless `panel1` is empty (it then keeps its text).
  void setStatusTexts(const QString &panel0, const QString &panel1);
  // The commands as the operator logged in may use them: the others are
  // disabled and say why in their tooltip; panel 4 names the operator.
  void applyRole();

  // Handlers.
  void Image4Click();
  void Image5Click();
  void Image7Click();
  void Image8Click(); // 收款 (menu, tool bar, side bar and home page)
  void Image2Click();
  void N6Click();
  void fcOutlookBar1OutlookList1Items0Click();
  void fcOutlookBar1OutlookList1Items1Click();
  void N11Click();
  void RestoreClick(); // the top-level item "数据恢复", after "数据备份"
  void N13Click();     // 支出明细: the expenses report
  void N14Click();     // 班次统计, after 支出明细
  void N15Click();     // 经营概况, the year in charts
  void N16Click();     // 收款日报
  void N17Click();     // 欠费名单
  void N31Click();     // 系统设置 → 自动备份
  void N32Click();     // 系统设置 → 操作员管理
  void N33Click();     // 系统设置 → 切换操作员
  void N34Click();     // 系统设置 → 操作日志
  void N35Click();     // 系统设置 → 学校信息
  void N36Click();     // 系统设置 → 导入旧版数据库…
  void N37Click();     // 业务操作 → 从表格导入学员…
  void N38Click();     // 业务操作 → 课程安排
  void N39Click();     // 业务操作 → 教师
  void N40Click();     // 业务操作 → 教室
  void N41Click();     // 系统设置 → 停课日
  void N42Click();     // 报表统计 → 出勤统计
  void N43Click();     // 业务操作 → 导入学员照片…
  void N44Click();     // 业务操作 → 成绩录入
  void N45Click();     // 业务操作 → 结业审核
  void N46Click();     // 业务操作 → 证书查询
  void N47Click();     // 报表统计 → 成绩单
  void N48Click();     // 系统设置 → 结业与证书
  void N8Click();
  void ToolButton7Click();
  void N21Click();
  void N22Click();
  void N25Click();
  void FormShow();
  void Timer1Timer();
  bool FormCloseQuery();

protected:
  void showEvent(QShowEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  void changeEvent(QEvent *e) override;

private:
  void buildMenu();
  void buildToolBar();
  QWidget *buildHomePage();
  void buildStatusBar();
  QAction *menuAction(QMenu *menu, const char *name, const QString &text, Command c);
  void run(Command c);
  void bind(QObject *sender, Command c);

  QMap<Command, QList<QObject *>> m_controls;
  QMap<Command, std::function<void()>> m_handlers;
  QList<std::function<void()>> m_makers;
  QToolBar *ToolBar1 = nullptr;
  OutlookBar *fcOutlookBar1 = nullptr;
  QListWidget *fcOutlookBar1OutlookList1 = nullptr;
  QSplitter *Splitter1 = nullptr;
  QStackedWidget *PageControl1 = nullptr;
  QLabel *m_panels[5] = {};
  QTimer *Timer1 = nullptr;

public:
  // The find box of the home page (Ctrl+F from anywhere in the window):
  // Enter takes the student found into 收款, Ctrl+Enter into 学员信息.
  StudentFinder *finder = nullptr;
  // 今日课表 under the pictures: Enter on a lesson opens its roll.
  TodayLessons *today = nullptr;

private:
  QWidget *buildFinder();
  void buildMenuKeys(QMenuBar *bar, const QList<QPair<QAction *, Qt::Key>> &keys);
};

extern TForm1 *Form1;
