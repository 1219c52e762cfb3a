#include "startup.h"

#include "data/datamodule.h"
#include "data/integritycheck.h"
#include "data/transfer.h"
#include "platform/clock.h"
#include "platform/formbase.h"
#include "data/schema.h"
#include "backup/backupform.h"
#include "backup/restoreform.h"
#include "importers/window/daoruform.h"
#include "importers/window/sheetimportform.h"
#include "photos/photofolderform.h"
#include "controls/dbgrid.h"
#include "reports/exportmenu.h"
#include "reports/paymentforms.h"
#include "reports/reportforms.h"
#include "reports/overviewform.h"
#include "backup/autobackupform.h"
#include "data/snapshot.h"
#include "classes/kaibanjihua.h"
#include "classes/kemushezhi.h"
#include "classes/xuexiaoliebiao.h"
#include "classes/jiaoxueliebiao.h"
#include "classes/kechenganpai.h"
#include "teaching/listrules.h"
#include "classes/zhichu.h"
#include "about.h"
#include "data/audit.h"
#include "data/schoolinfo.h"
#include "operatorforms.h"
#include "reports/auditform.h"
#include "schoolinfoform.h"
#include "students/finder.h"
#include "students/paymentpage.h"
#include "students/shoukuan.h"
#include "teaching/attendanceform.h"
#include "teaching/certificateform.h"
#include "teaching/certificateprint.h"
#include "teaching/classchoice.h"
#include "teaching/completionform.h"
#include "teaching/scoreform.h"
#include "teaching/scoresheetform.h"
#include "teaching/rollform.h"
#include "teaching/todaylessons.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include <QPushButton>
#include <QToolButton>
#include <QLineEdit>
#include "help.h"
#include "mainwindow.h"
#include "printing/printshouj.h"
#include "students/jiaofeipeixun.h"
#include "students/stuinf.h"
#include "controls/dbnavigator.h"

#include <QStackedWidget>
#include "platform/dialogs.h"
#include "platform/guard.h"

#include <QApplication>
#include <QDir>
#include <termios.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QIcon>
#include "platform/chinese.h"
#include "platform/fonts.h"

Program::~Program() {
  // Windows go before the data module they are bound to.
  form1.reset();
  dm.reset();
}

namespace {
// The server as the desk's service names it, before anybody logs in: a
// login adds the operator's own name and password to it.
QString g_serverBase;

// Checks a login on the database the program is using: on a file against the
// operator's Argon2id string; on a server by connecting as that person's
// login role (the server checks the password), whose connection the program
// then goes on with.
Operators::Login loginCheck(const QString &login, const QString &password) {
  if (!DM->location().server)
    return Operators::login(DM->ADOConnection1, login, password);
  const Operators::ServerLogin r = Operators::serverLogin(DM->ADOConnection1, g_serverBase, login, password);
  if (r.login.result == Operators::LoginResult::Ok)
    DM->reconnect(Location::onServer(r.conninfo));
  return r.login;
}

void loggedIn(TDM &dm, const QString &event) {
  Audit::watch(dm.ADOConnection1, Operators::actingLogin(), Operators::actingName());
  Audit::event(dm.ADOConnection1, event, QStringLiteral("操作员"), Operators::current()->login);
}

// With operators on, nobody goes further without logging in; true when
// someone did (or operators are off).
bool logIn(TDM &dm) {
  if (Operators::current()) {
    loggedIn(dm, QStringLiteral("登录")); // at the server's gate, before the data were opened
    return true;
  }
  if (!Operators::enabled(dm.ADOConnection1))
    return true;
  Tlogin_form::schoolName = [] { return SchoolInfo::read(DM->ADOConnection1).name; };
  const auto who = askLogin(nullptr, [](const QString &login, const QString &password) {
    return loginCheck(login, password);
  });
  if (!who)
    return false;
  Operators::setCurrent(who);
  loggedIn(dm, QStringLiteral("登录"));
  return true;
}

// On a server, the account the desk's service names decides what comes
// before the data are opened: the gate (the only account a desk keeps once
// operators are on) lets the operator log in as their own role; the owner's
// account, or any other, is refused once operators are on, since it can do
// more than the person at the desk. Returns where to go on, or nothing.
std::optional<Location> serverEntry(const Location &where) {
  g_serverBase = where.conninfo;
  Connection probe;
  Operators::ServerAccount account;
  bool on = false;
  QString user;
  try {
    probe.openServer(where.conninfo);
    account = Operators::serverAccount(probe);
    on = Operators::serverOperatorsOn(probe);
    Statement s(probe, QStringLiteral("SELECT session_user"));
    s.step();
    user = s.column(0).toString();
  } catch (const EDatabaseError &e) {
    reportError(nullptr, e);
    return std::nullopt;
  }
  using A = Operators::ServerAccount;
  if (account == A::Gate && on) {
    QString conninfo;
    const QString school = Operators::serverSchoolName(probe);
    Tlogin_form::schoolName = [school] { return school; };
    const auto who = askLogin(nullptr, [&](const QString &login, const QString &password) {
      const Operators::ServerLogin r = Operators::serverLogin(probe, where.conninfo, login, password);
      conninfo = r.conninfo;
      return r.login;
    });
    if (!who)
      return std::nullopt;
    Operators::setCurrent(who);
    return Location::onServer(conninfo);
  }
  if (account == A::Gate || (on && (account == A::Owner || account == A::Other))) {
    Dialogs::error(nullptr, Operators::serverAccountRefusal(account, user));
    return std::nullopt;
  }
  return where;
}

// The server as the one at the desk now reaches it: a backup, restore or
// copy runs with that person's rights, never with an earlier login's.
QString currentServer() { return DM ? DM->locationNow().conninfo : g_serverBase; }

// A window made the first time it is asked for, owned by the main window
// from then on. The front desk's start-up then neither builds nor measures
// the texts of windows it may not open all day.
template <class W, class Make> std::function<W *()> onDemand(TForm1 &form, Make make) {
  auto made = std::make_shared<QPointer<W>>();
  std::function<W *()> get = [made, make]() -> W * {
    if (!*made)
      *made = make();
    return made->data();
  };
  form.addWindowMaker([get] { get(); });
  return get;
}

// The windows the front desk works in are made at once, in this order; the
// rest when first asked for. Each is owned by the main window, lives until
// the program ends and is shown modally by its commands.
void createWindows(TForm1 &form, const Location &where) {
  // The login window (切换操作员) names the school, as it is set now.
  Tlogin_form::schoolName = [] { return DM ? SchoolInfo::read(DM->ADOConnection1).name : QString(); };
  // The backup and restore windows name the database by its fixed path,
  // also when the data are on a server: the archive holds them as that file.
  const QString databasePath = where.server ? Schema::defaultPath() : where.path;
  using C = TForm1::Command;
  auto *students = new Tstuinf_form(&form);
  auto *schools = new Txuexiao_form(&form);
  schools->setSchoolBox(students->DBComboBox3);
  auto *query = new Tchaxun_form(&form);
  new Tkemushezhi_form(&form);
  auto *sheet = new Tprintshouj_form(&form);
  auto *plans = new Tkaibanjihua_form(&form);
  auto *expenses = new Tzhichu_Form(&form);
  auto *backup = new Tbackup_form(QFileInfo(databasePath).absoluteFilePath(), &form);
  // 收款, and the main window's find box that leads to it or to 学员信息.
  auto *payments = new Tshoukuan_form(&form);
  form.setCommandHandler(C::Payment, [payments] { payments->showFor({}); });
  QObject::connect(form.finder, &StudentFinder::chosen, &form, [&form, students, payments](const StudentFind::Match &m, bool records) {
    guarded(&form, [&] {
      if (!records)
        payments->showFor(m.number);
      else if (students->goToStudent(m.key))
        form.Image5Click();
    });
  });
  // Automatic backups take the copy the backup window takes: the file's own,
  // or a server's data written as a database file.
  std::function<void(const QString &)> snapshot = [path = where.path](const QString &target) { Snapshot::take(path, target); };
  if (where.server)
    snapshot = [](const QString &target) {
      Connection server;
      server.openServer(currentServer());
      Transfer::serverToFile(server, target);
    };
  auto *runner = new AutoBackupRunner(QFileInfo(databasePath).absoluteFilePath(), snapshot, &form);
  autobackup_runner = runner;
  auto *autoBackup = new Tautobackup_form(runner, &form);
  form.setCommandHandler(C::AutoBackup, [autoBackup] { autoBackup->showModal(); });
  QObject::connect(runner, &AutoBackupRunner::statusChanged, form.statusPanel(3), &QLabel::setText);
  form.statusPanel(3)->setText(AutoBackupRunner::statusText());
  form.beforeExit = [runner] { runner->exiting(); };
  QObject::connect(students, &Tstuinf_form::statusTextChanged, &form, &TForm1::setStatusTexts);
  form.setCommandHandler(C::Enrol, [students] {
    students->PageControl1->setCurrentWidget(students->edit_sheet);
    students->dbn1->setEnabled(true);
    students->showModal();
  });
  form.setCommandHandler(C::StudentQuery, [query] { query->showModal(); });
  form.setCommandHandler(C::Sheet, [sheet, &form] { sheet->preview(&form); });
  form.setCommandHandler(C::Schools, [schools] { schools->showModal(); });
  form.setCommandHandler(C::ClassPlan, [plans] { plans->showModal(); });
  // The teaching side: its lists, and the lessons of the current class plan.
  Teaching::keepLists(*DM);
  auto *teachers = new Tjiaoxueliebiao_form(QStringLiteral("jiaoshi_form"), QStringLiteral("教师"), DM->teacher_ds,
                                            {{u"姓名"_qs, 10}, {u"电话"_qs, 14}, {u"备注"_qs, 0}}, &form);
  auto *rooms = new Tjiaoxueliebiao_form(QStringLiteral("jiaoshi2_form"), QStringLiteral("教室"), DM->room_ds,
                                         {{u"名称"_qs, 14}, {u"座位数"_qs, 8}}, &form);
  auto *closedDays = new Tjiaoxueliebiao_form(QStringLiteral("tingkeri_form"), QStringLiteral("停课日"), DM->closedday_ds,
                                              {{u"日期"_qs, 12}, {u"原因"_qs, 0}}, &form);
  auto *lessons = new Tkechenganpai_form(&form);
  form.setCommandHandler(C::Teachers, [teachers] { teachers->showModal(); });
  form.setCommandHandler(C::Rooms, [rooms] { rooms->showModal(); });
  form.setCommandHandler(C::ClosedDays, [closedDays] { closedDays->showModal(); });
  form.setCommandHandler(C::Lessons, [lessons] { lessons->showModal(); });
  plans->openLessons = [lessons] { lessons->showModal(); };
  form.setCommandHandler(C::Expenses, [expenses] { expenses->showModal(); });
  form.setCommandHandler(C::Backup, [backup] { backup->showModal(); });
  auto *restore = new Trestore_form(
      QFileInfo(databasePath).absoluteFilePath(), [] { DM->closeDatabase(); }, [] { DM->reopenDatabase(); }, &form);
  form.setCommandHandler(C::Restore, [restore] { restore->showModal(); });
  if (where.server) {
    // The datasets hold statements on the old connection: closed first, then
    // everything read afresh from the server.
    const auto reload = [] {
      DM->closeDatabase();
      DM->reopenDatabase();
    };
    // The server's data go into the archive as a database file, and come
    // back from one into the server.
    backup->takeSnapshot = [](const QString &target) {
      Connection server;
      server.openServer(currentServer());
      Transfer::serverToFile(server, target);
    };
    restore->restoreDatabase = [databasePath, reload](const QString &archive, int index, const Restore::Options &options) {
      Connection server;
      server.openServer(currentServer());
      const QString safety = databasePath + u'.' + Clock::now().toString(u"yyyyMMdd-hhmmss") + QStringLiteral(".bak");
      return Restore::restoreIntoServer(archive, index, server, safety, options, reload);
    };
    // Moving in and out: a file database into the empty server database, and
    // the server's data back into a file (a school can always go back to
    // one computer).
    restore->setServerCopies(
        [reload](const QString &file) {
          Connection server;
          server.openServer(currentServer());
          const qint64 rows = Transfer::fileToServer(file, server, true);
          reload();
          return rows;
        },
        [](const QString &file) {
          Connection server;
          server.openServer(currentServer());
          QFile::remove(file); // the save dialog asked before replacing it
          return Transfer::serverToFile(server, file);
        });
  }
  const auto expenseReport = onDemand<Tzhichumingxi_form>(form, [&form] { return new Tzhichumingxi_form(&form); });
  form.setCommandHandler(C::ExpenseReport, [expenseReport] { expenseReport()->showModal(); });
  const auto classStats = onDemand<Tbancitongji_form>(form, [&form] { return new Tbancitongji_form(&form); });
  form.setCommandHandler(C::ClassStats, [classStats] { classStats()->showModal(); });
  const auto daily = onDemand<Tshoukuanribao_form>(form, [&form] { return new Tshoukuanribao_form(&form); });
  form.setCommandHandler(C::DailyReceipts, [daily] { daily()->showModal(); });
  const auto arrears = onDemand<Tqianfeimingdan_form>(form, [&form] { return new Tqianfeimingdan_form(&form); });
  form.setCommandHandler(C::Arrears, [arrears] { arrears()->showModal(); });
  const auto overview = onDemand<Tjingyinggaikuang_form>(form, [&form] { return new Tjingyinggaikuang_form(&form); });
  form.setCommandHandler(C::Overview, [overview] { overview()->showModal(); });
  // Every list that shows records hands them to a spreadsheet.
  ExportMenu::attach(students->DBGrid3, QStringLiteral("查询结果"));
  ExportMenu::attach(students->wwDBGrid1, QStringLiteral("本班学员"));
  ExportMenu::attach(query->DBGrid1, QStringLiteral("查询学员"));
  ExportMenu::attach(expenses->zhichu_dbgrid, QStringLiteral("费用支出"));
  // After a restore every window shows the restored file: what they derived
  // from the old one is written again.
  QObject::connect(DM, &TDM::reopened, &form, [&form, students, plans] {
    form.updateStatusText();
    guarded(students, [students] {
      students->fcDBTreeView1Change();
      students->edit_sheetShow();
    });
    plans->FormShow();
  });
  // Operators: who may do what, in every window, as the operator changes.
  const auto applyRole = [&form, students, plans, expenses, teachers, rooms, closedDays] {
    using A = Operators::Action;
    // A button the role may not use says why where the pointer rests.
    const auto say = [](DBNavigator *nav, DBNavigator::Button b, A a) {
      QPushButton *button = nav->button(b);
      if (!button)
        return; // a navigator that only moves
      if (!button->property("plainTip").isValid())
        button->setProperty("plainTip", button->toolTip());
      const bool ok = Operators::allowed(a);
      nav->forceDisabled(b, !ok);
      button->setToolTip(ok ? button->property("plainTip").toString() : Operators::refusal(a));
    };
    const auto refuse = [](QWidget *w, A a) {
      const bool ok = Operators::allowed(a);
      w->setEnabled(ok);
      w->setToolTip(ok ? QString() : Operators::refusal(a));
    };
    for (auto [nav, a] : {std::pair{students->dbn1, A::EditStudents}, std::pair{plans->dbn1, A::EditClassPlans},
                          std::pair{plans->wwDBNavigator1, A::EditClassPlans}, std::pair{expenses->dbn1, A::Expenses}})
      for (DBNavigator::Button b : {DBNavigator::Insert, DBNavigator::Edit, DBNavigator::Post, DBNavigator::Delete})
        say(nav, b, a);
    say(students->dbn1, DBNavigator::Delete, A::DeleteStudents);
    say(expenses->dbn1, DBNavigator::Delete, A::DeleteExpenses);
    students->edit_sheet->setEnabled(Operators::allowed(A::EditStudents));
    for (QWidget *w : std::initializer_list<QWidget *>{plans->DBEdit1, plans->DBEdit2, plans->DBDateTimePicker1,
                                                       plans->DBDateTimePicker2})
      w->setEnabled(Operators::allowed(A::EditClassPlans));
    for (QWidget *w : std::initializer_list<QWidget *>{plans->sncDBCurrencyEdit1, plans->sncDBCurrencyEdit2})
      refuse(w, A::ChangeFees);
    expenses->zhichu_dbgrid->setReadOnly(!Operators::allowed(A::Expenses));
    for (Tjiaoxueliebiao_form *list : {teachers, rooms, closedDays})
      list->setRole();
    refuse(plans->SpeedButton5, A::ReadAttendance);
    shoukuan_form->page->setRole();
    form.applyRole();
  };
  const auto switchOperator = [&form, applyRole] {
    const auto who = askLogin(&form, [](const QString &login, const QString &password) {
      return loginCheck(login, password);
    });
    if (!who)
      return;
    Operators::setCurrent(who);
    loggedIn(*DM, QStringLiteral("切换操作员"));
    applyRole();
  };
  const auto operators = onDemand<Tczygl_form>(form, [&form, switchOperator] {
    auto *w = new Tczygl_form(&form);
    w->afterEnabled = switchOperator;
    return w;
  });
  form.setCommandHandler(C::Operators, [operators] { operators()->showModal(); });
  form.setCommandHandler(C::SwitchOperator, switchOperator);
  const auto attendance = onDemand<Tchuqintongji_form>(form, [&form] { return new Tchuqintongji_form(&form); });
  form.setCommandHandler(C::Attendance, [attendance] { attendance()->showModal(); });
  // 今日课表 on the home page opens the roll of the lesson chosen.
  const auto roll = onDemand<Tdianming_form>(form, [&form, attendance] {
    auto *w = new Tdianming_form(&form);
    w->openAttendance = [attendance](const QString &className) { attendance()->showClass(className); };
    return w;
  });
  // Exams and completion.
  const auto scoreSheet = onDemand<Tchengjidan_form>(form, [&form] { return new Tchengjidan_form(&form); });
  form.setCommandHandler(C::ScoreSheet, [scoreSheet] { scoreSheet()->showModal(); });
  const auto scores = onDemand<Tchengjiluru_form>(form, [&form, scoreSheet] {
    auto *w = new Tchengjiluru_form(&form);
    w->openSheet = [scoreSheet](const QString &className) { scoreSheet()->showClass(className); };
    return w;
  });
  form.setCommandHandler(C::Scores, [scores] { scores()->showFor(Teaching::currentClassPlan()); });
  const auto completion = onDemand<Tjieyeshenhe_form>(form, [&form] {
    auto *w = new Tjieyeshenhe_form(&form);
    w->printCertificates = [w](const QList<Teaching::Certificate> &list) {
      Teaching::previewCertificates(w, DM->ADOConnection1, list);
    };
    return w;
  });
  form.setCommandHandler(C::Completion, [completion] { completion()->showModal(); });
  const auto certificates = onDemand<Tzhengshuchaxun_form>(form, [&form] { return new Tzhengshuchaxun_form(&form); });
  form.setCommandHandler(C::Certificates, [certificates] { certificates()->showModal(); });
  form.setCommandHandler(C::CompletionSettings, [&form] {
    Tjieyeguize_form settings(QString(), &form);
    settings.load();
    Dialogs::execModal(&settings);
  });
  plans->openRules = [plans] {
    const QString plan = Teaching::currentClassPlan();
    if (plan.isEmpty())
      throw EUserError(QStringLiteral("请先建立班次。"));
    Tjieyeguize_form rules(plan, plans);
    rules.load();
    Dialogs::execModal(&rules);
  };
  QObject::connect(form.today, &TodayLessons::chosen, &form,
                   [&form, roll](qint64 lesson) { guarded(&form, [&] { roll()->showFor(lesson); }); });
  QObject::connect(lessons, &Tkechenganpai_form::rollAsked, &form,
                   [lessons, roll](qint64 lesson) { guarded(lessons, [&] { roll()->showFor(lesson); }); });
  const auto auditLog = onDemand<Tczrz_form>(form, [&form] { return new Tczrz_form(&form); });
  form.setCommandHandler(C::AuditLog, [auditLog] { auditLog()->showModal(); });
  const auto schoolInfo = onDemand<Txuexiaoxinxi_form>(form, [&form] { return new Txuexiaoxinxi_form(&form); });
  form.setCommandHandler(C::SchoolInfo, [schoolInfo] { schoolInfo()->showModal(); });
  backup->afterBackup = [](const QString &archive) {
    Audit::event(DM->ADOConnection1, QStringLiteral("备份"), {}, {}, QDir::toNativeSeparators(archive));
  };
  QObject::connect(runner, &AutoBackupRunner::finished, &form, [](const AutoBackup::Outcome &o) {
    if (o.ok && DM && DM->ADOConnection1.connected())
      guarded(nullptr, [&] {
        Audit::event(DM->ADOConnection1, QStringLiteral("自动备份"), {}, {}, QDir::toNativeSeparators(o.archive));
      });
  });
  restore->afterRestore = [](const QString &archive) {
    Audit::event(DM->ADOConnection1, QStringLiteral("恢复"), {}, {}, QDir::toNativeSeparators(archive));
  };
  // Moving in from the old program: its database or an old backup, imported
  // with a connection of the window's own (as the operator at the desk now);
  // every window then reads the data again.
  const auto importOld = onDemand<Tdaoru_form>(form, [&form] {
    return new Tdaoru_form([] { return DM->locationNow(); }, [] { DM->refreshTables(); }, &form);
  });
  form.setCommandHandler(C::ImportOld, [importOld] { importOld()->showModal(); });
  restore->offerImport = [importOld, restore](const QString &archive, int index) {
    return importOld()->offerArchive(restore, archive, index);
  };
  // Students from a spreadsheet, from the main window and from 学员信息,
  // into the class current there unless the sheet names one.
  const auto importSheet = onDemand<Tbiaogedaoru_form>(form, [&form] {
    return new Tbiaogedaoru_form(
        [] { return DM->locationNow(); }, [] { DM->refreshTables(); },
        [] {
          TableDataSet &plan = *DM->kaibanjihua_table;
          return plan.active() && !plan.isEmpty() ? plan.asString(QStringLiteral("班次名称")) : QString();
        },
        &form);
  });
  form.setCommandHandler(C::ImportSheet, [importSheet] { importSheet()->showModal(); });
  students->importSheet = [importSheet] { importSheet()->showModal(); };
  // Students' photos from a folder whose files are named by 编号 or 身份证号.
  const auto photoFolder = onDemand<Tzhaopiandaoru_form>(
      form, [&form] { return new Tzhaopiandaoru_form([]() -> Connection & { return DM->ADOConnection1; }, &form); });
  form.setCommandHandler(C::ImportPhotos, [photoFolder] { photoFolder()->showModal(); });
  applyRole();
  const auto about = onDemand<Tabout_form>(form, [&form] { return new Tabout_form(&form); });
  form.setCommandHandler(C::About, [about] { Dialogs::execModal(about()); });
  form.setCommandHandler(C::OnlineHelp, [] { Help::openMakerSite(); });
  auto loader = std::make_shared<HelpLoader>(&Help::makeViewerEngine);
  form.setCommandHandler(C::Help, [loader, &form] {
    loader->HtmlHelp(&form, Help::helpFile(), HelpLoader::HH_DISPLAY_INDEX, QStringLiteral("目录"));
  });
}
} // namespace

void prepareApplication(QApplication &app) {
  QApplication::setApplicationName(QStringLiteral("CorvaneTessaly"));
  // The desktop entry and the icon installed with the program.
  QGuiApplication::setDesktopFileName(QStringLiteral("example.corvane.tessaly"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("example.corvane.tessaly")));
  Chinese::install(app);
  QApplication::setFont(Fonts::sans(9));
}

std::unique_ptr<Program> startProgram(const QString &path, bool show) { return startProgram(Location::file(path), show); }

std::unique_ptr<Program> startProgram(const Location &where, bool show) {
  auto p = std::make_unique<Program>();
  Operators::setCurrent(std::nullopt);
  if (!where.server) {
    try {
      if (Schema::ensureDatabase(where.path))
        Dialogs::information(nullptr, QStringLiteral("CorvaneTessaly"),
                             QStringLiteral("首次启动：已建立数据库文件 %1。").arg(QDir::toNativeSeparators(where.path)));
    } catch (const EDatabaseError &e) {
      reportError(nullptr, e);
      return nullptr;
    }
  }
  Location opened = where;
  if (where.server) {
    const auto entry = serverEntry(where);
    if (!entry)
      return nullptr;
    opened = *entry;
  }
  p->form1 = std::make_unique<TForm1>();
  try {
    p->dm = std::make_unique<TDM>(opened);
  } catch (const EDatabaseError &e) {
    p->form1.reset();
    reportError(nullptr, e);
    return nullptr;
  }
  if (!logIn(*p->dm)) {
    p->dm.reset();
    p->form1.reset();
    return nullptr;
  }
  if (p->dm->createdOnServer())
    Dialogs::information(nullptr, QStringLiteral("CorvaneTessaly"),
                         QStringLiteral("首次使用：已在%1上建立本系统的数据库。").arg(p->dm->ADOConnection1.describe()));
  createWindows(*p->form1, where);
  if (where.server) {
    // Which database is in use; and what other desks changed is read again
    // whenever a window opens.
    p->form1->setWindowTitle(p->form1->windowTitle() + QStringLiteral(" - ") + p->dm->ADOConnection1.describe());
    FormBase::onShown = [] {
      if (DM)
        DM->refreshTables();
    };
  } else {
    FormBase::onShown = nullptr;
  }
  if (show) {
    p->form1->showMaximized();
    autobackup_runner->started();
    if (!where.server) {
      // Every page of the file is checked once the window is up; a damaged
      // one is told at once, not when some window happens to read it.
      auto *check = new IntegrityCheck(where.path, p->form1.get());
      TForm1 *form = p->form1.get();
      QObject::connect(check, &IntegrityCheck::finished, form, [form, path = where.path](const QString &problem) {
        if (!problem.isEmpty())
          Dialogs::error(form, EngineErrors::sentenceFor(ErrorKind::Corrupt, problem, path), problem);
      });
      check->start();
    }
  }
  return p;
}

namespace {
QString readSecret(FILE *in, FILE *out, const char *prompt) {
  std::fputs(prompt, out);
  std::fflush(out);
  termios saved{};
  const bool tty = isatty(fileno(in)) && tcgetattr(fileno(in), &saved) == 0;
  if (tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(fileno(in), TCSAFLUSH, &quiet);
  }
  char line[1024] = {};
  const bool got = std::fgets(line, sizeof line, in) != nullptr;
  if (tty) {
    tcsetattr(fileno(in), TCSAFLUSH, &saved);
    std::fputs("\n", out);
  }
  QString text = got ? QString::fromLocal8Bit(line) : QString();
  while (text.endsWith(u'\n') || text.endsWith(u'\r'))
    text.chop(1);
  return text;
}
} // namespace

int resetPasswordCommand(const QStringList &args, FILE *in, FILE *out) {
  if (args.isEmpty() || args[0].isEmpty()) {
    std::fputs("用法：tessaly --reset-password 登录名 [数据库文件]\n", out);
    return 2;
  }
  const Location where = args.size() > 1 ? Location::file(args[1]) : Schema::defaultLocation();
  if (where.server) {
    std::fputs("数据在服务器上：请由数据库的所有者在 psql 中执行 ALTER ROLE 登录名 PASSWORD '新密码';\n", out);
    return 2;
  }
  try {
    Connection c;
    Schema::openAndCheck(c, where.path); // refuses a file the caller cannot write
    const QString password = readSecret(in, out, "新密码：");
    if (readSecret(in, out, "再输一次：") != password) {
      std::fputs("两次输入的密码不一样，没有修改。\n", out);
      return 1;
    }
    Operators::resetPassword(c, args[0], password);
    std::fprintf(out, "%s\n", qPrintable(QStringLiteral("已把“%1”设为管理员并设置了新密码（%2）。")
                                              .arg(args[0], QDir::toNativeSeparators(where.path))));
    return 0;
  } catch (const EUserError &e) {
    std::fprintf(out, "%s\n", qPrintable(EUserError::compose(e.text(), e.detail())));
    return 1;
  }
}
