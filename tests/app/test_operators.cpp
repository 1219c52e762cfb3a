// Operators and the audit record as the front desk meets them: the start
// without operators unchanged, the login (wrong passwords, the growing
// delay, switching), each role's commands, the record of every kind of
// change with its values before and after, and the owner's way back in.
#include "app/mainwindow.h"
#include "app/operatorforms.h"
#include "app/startup.h"
#include "controls/dbnavigator.h"
#include "data/audit.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "data/payments.h"
#include "students/paymentpage.h"
#include "students/shoukuan.h"
#include "students/stuinf.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTableWidget>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include "platform/settings.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Operators::Action;
using Operators::Role;

TEST(Operators, WhatEachRoleMayDo) {
  // The table the school was promised: 管理员 everything; 财务 expenses,
  // payments with refunds and voids, reports, backup; 前台 enrolment and
  // student edits, payments without refunds or voids, printing, queries,
  // backup. Deleting students or expenses, restoring and fees: 管理员 only.
  struct Row {
    Action action;
    bool finance, desk;
  };
  const Row rows[] = {
      {Action::EditClassPlans, false, false}, {Action::ChangeFees, false, false}, {Action::EditStudents, false, true},
      {Action::DeleteStudents, false, false}, {Action::Expenses, true, false},    {Action::DeleteExpenses, false, false},
      {Action::TakePayments, true, true},     {Action::RefundOrVoid, true, false}, {Action::Reports, true, false},
      {Action::Print, true, true},            {Action::Query, false, true},       {Action::Backup, true, true},
      {Action::Restore, false, false},        {Action::Settings, false, false},   {Action::ManageOperators, false, false},
      {Action::ReadAudit, true, false},       {Action::Import, false, false},     {Action::ArrangeLessons, false, false},
      {Action::TakeRoll, false, true},        {Action::ReadAttendance, true, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(Operators::refusal(r.action).toStdString());
    EXPECT_TRUE(Operators::may(Role::Admin, r.action));
    EXPECT_EQ(Operators::may(Role::Finance, r.action), r.finance);
    EXPECT_EQ(Operators::may(Role::Desk, r.action), r.desk);
  }
}

TEST(Operators, TheDelayGrowsWithWrongPasswords) {
  const int expected[] = {0, 0, 0, 1, 2, 4, 8, 16, 32, 60, 60, 60};
  for (int n = 0; n < int(std::size(expected)); ++n)
    EXPECT_EQ(Operators::delaySeconds(n), expected[n]) << n;
}

const QDateTime kNow(QDate(2026, 12, 13), QTime(8, 0));

class OperatorsTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数,培训费,资料费) VALUES('电脑班',30,1000,200);"
            "INSERT INTO 学员基本信息(姓名,编号,电话,参加班次) VALUES('张三','20261201001','111','电脑班')"_qs);
    db.open(c);
    Operators::setCurrent(std::nullopt);
    Operators::add(c, Operators::Operator{u"admin"_qs, u"王校长"_qs, Role::Admin, false, 0, {}}, u"admin-pass"_qs);
    Operators::add(c, Operators::Operator{u"cw"_qs, u"李会计"_qs, Role::Finance, false, 0, {}}, u"cw-pass1"_qs);
    Operators::add(c, Operators::Operator{u"qt"_qs, u"小张"_qs, Role::Desk, false, 0, {}}, u"qt-pass1"_qs);
  }
  void TearDown() override {
    Operators::setCurrent(std::nullopt);
    Dialogs::setModalRunner(nullptr);
  }
  // Starts the program with the login window answered as `login`.
  std::unique_ptr<Program> startAs(const QString &login, const QString &password) {
    Dialogs::setModalRunner([login, password](QDialog *d) {
      if (auto *l = qobject_cast<Tlogin_form *>(d)) {
        l->login_edit->setText(login);
        l->password_edit->setText(password);
        l->ok_button->click();
        return l->result() ? 1 : 0;
      }
      d->show();
      return 0;
    });
    auto p = startProgram(db.gateLocation(), false);
    Dialogs::setModalRunner(nullptr);
    return p;
  }
  // A login as the desk tries it: on the file against the stored string, on
  // a server by connecting as the operator's role through the desk's gate.
  Operators::Login tryLogin(const QString &login, const QString &password) {
    if (GetParam() == Engine::SQLite)
      return Operators::login(c, login, password);
    Connection gate;
    gate.openServer(db.school.gate);
    return Operators::serverLogin(gate, db.school.gate, login, password).login;
  }
  QStringList log(const QString &where = u"1=1"_qs) {
    return db.list(u"SELECT 操作||'|'||coalesce(表名,'')||'|'||coalesce(键,'')||'|'||coalesce(操作员,'') FROM %1 WHERE %2 "
                   "ORDER BY %3"_qs.arg(db.table(u"操作日志"_qs), where, db.key()));
  }
  TempDb db{GetParam(), true};
  Connection c;
  FixedClock clock{kNow};
  DialogScript dialogs;
};

TEST_P(OperatorsTest, WithoutOperatorsTheProgramStartsAsBefore) {
  auto p = startProgram(db.location(), false);
  ASSERT_TRUE(p);
  EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'\n').toStdString();
  EXPECT_FALSE(Operators::current());
  EXPECT_FALSE(p->form1->statusPanel(4)->isVisibleTo(p->form1.get()));
  for (const char *name : {"N2", "N3", "N4", "N13", "N16", "N31", "N32", "N34"})
    EXPECT_TRUE(p->form1->findChild<QAction *>(QString::fromLatin1(name))->isEnabled()) << name;
  EXPECT_FALSE(p->form1->findChild<QAction *>(u"N33"_qs)->isEnabled()); // nobody to switch from
}

TEST_P(OperatorsTest, LoginWrongPasswordsTheirDelayAndTheRecord) {
  Operators::setEnabled(c, true);
  // Two wrong passwords are just told; the third makes the next try wait.
  for (int i = 1; i <= 3; ++i) {
    const Operators::Login r = tryLogin(u"qt"_qs, u"falsch"_qs);
    EXPECT_EQ(r.result, Operators::LoginResult::WrongPassword);
    EXPECT_EQ(r.waitSeconds, Operators::delaySeconds(i));
  }
  // Within the delay even the right password waits, and is not looked at.
  Operators::Login r = tryLogin(u"qt"_qs, u"qt-pass1"_qs);
  EXPECT_EQ(r.result, Operators::LoginResult::Wait);
  EXPECT_TRUE(r.text().contains(u"请等 1 秒"_qs)) << r.text().toStdString();
  // Two seconds later (a server judges by its own clock: the failure is
  // moved back instead).
  clock.set(kNow.addSecs(2));
  if (GetParam() == Engine::PostgreSQL)
    db.exec(u"UPDATE tessaly.\"登录失败\" SET 时间=时间 - interval '2 seconds' WHERE 登录名='qt'"_qs);
  r = tryLogin(u"qt"_qs, u"qt-pass1"_qs);
  ASSERT_EQ(r.result, Operators::LoginResult::Ok);
  EXPECT_EQ(r.who->name, u"小张"_qs);
  EXPECT_EQ(r.who->role, Role::Desk);
  EXPECT_EQ(Operators::find(c, u"qt"_qs)->failures, 0);
  // Unknown names and disabled operators are refused too.
  const auto unknown = tryLogin(u"nobody"_qs, u"x"_qs).result;
  EXPECT_TRUE(unknown == Operators::LoginResult::Unknown || unknown == Operators::LoginResult::WrongPassword);
  Operators::setDisabled(c, u"cw"_qs, true);
  EXPECT_EQ(tryLogin(u"cw"_qs, u"cw-pass1"_qs).result, Operators::LoginResult::Disabled);
  EXPECT_EQ(log(u"操作='登录失败'"_qs).size(), 5) << log().join(u"\n"_qs).toStdString();
  // The password is in no row of the record, nor in clear anywhere.
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 操作日志 WHERE coalesce(修改前,'')||coalesce(修改后,'') LIKE '%pass%'"_qs).toInt(), 0);
  if (GetParam() == Engine::SQLite) {
    EXPECT_TRUE(db.scalar(u"SELECT 密码 FROM 操作员 WHERE 登录名='qt'"_qs).toString().startsWith(u"$argon2id$"_qs));
    QFile f(db.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("qt-pass1"));
    // A stored password string that is damaged or empty lets nobody in.
    for (const char *damaged : {"'garbage'", "NULL", "'$argon2id$v=19$m=65536,t=2,p=1$AAAA$BBBB'"}) {
      db.exec(u"UPDATE %1 SET 密码=%2, 连续失败=0 WHERE 登录名='cw'"_qs.arg(db.table(u"操作员"_qs), QString::fromLatin1(damaged)));
      Operators::setDisabled(c, u"cw"_qs, false);
      EXPECT_EQ(Operators::login(c, u"cw"_qs, u"cw-pass1"_qs).result, Operators::LoginResult::WrongPassword) << damaged;
    }
  } else {
    // On a server no hash is kept: the password is the role's, as a SCRAM
    // verifier the server alone can read.
    EXPECT_EQ(db.scalar(u"SELECT count(*) FROM tessaly.\"操作员\" WHERE 密码 IS NOT NULL"_qs).toInt(), 0);
    EXPECT_TRUE(db.scalar(u"SELECT rolpassword FROM pg_authid WHERE rolname='qt'"_qs).toString().startsWith(u"SCRAM-SHA-256$"_qs));
  }
  // The last administrator stays.
  EXPECT_THROW(Operators::setRole(c, u"admin"_qs, Role::Desk), EUserError);
  EXPECT_THROW(Operators::setDisabled(c, u"admin"_qs, true), EUserError);
}

// The windows as each role meets them: on a server each operator logs in as
// their own role through the desk's gate, and switching reconnects.
class OperatorWindowsTest : public OperatorsTest {};

TEST_P(OperatorWindowsTest, EachRoleSeesItsCommandsAndSwitchingChangesThem) {
  Operators::setEnabled(c, true);
  // A wrong password at start-up: told in the window, which stays.
  Dialogs::setModalRunner([](QDialog *d) {
    auto *l = qobject_cast<Tlogin_form *>(d);
    if (!l)
      return 0;
    l->login_edit->setText(u"qt"_qs);
    l->password_edit->setText(u"wrong"_qs);
    l->ok_button->click();
    EXPECT_EQ(l->message_label->text(), u"操作员或密码不对。"_qs);
    EXPECT_FALSE(l->result());
    return 0; // then cancelled: the program does not start
  });
  EXPECT_FALSE(startProgram(db.gateLocation(), false));
  Dialogs::setModalRunner(nullptr);

  auto p = startAs(u"qt"_qs, u"qt-pass1"_qs);
  ASSERT_TRUE(p);
  TForm1 *form = p->form1.get();
  EXPECT_EQ(form->statusPanel(4)->text(), u"操作员：小张（前台）"_qs);
  struct Command {
    const char *action;
    bool admin, finance, desk;
  };
  const Command commands[] = {
      {"N2", true, true, true},     {"N3", true, true, true},    {"N4", true, false, true},  {"N10", true, true, true},
      {"N13", true, true, false},   {"N14", true, true, false},  {"N16", true, true, false}, {"N17", true, true, false},
      {"N11", true, true, true},    {"N12", true, false, false}, {"N31", true, false, false}, {"N32", true, false, false},
      {"N33", true, true, true},    {"N34", true, true, false},  {"N6", true, false, true},
  };
  auto check = [&](int who) {
    for (const Command &cmd : commands) {
      const bool expected = who == 0 ? cmd.admin : who == 1 ? cmd.finance : cmd.desk;
      QAction *a = form->findChild<QAction *>(QString::fromLatin1(cmd.action));
      ASSERT_TRUE(a) << cmd.action;
      EXPECT_EQ(a->isEnabled(), expected) << cmd.action << " as " << who;
      if (!expected) {
        EXPECT_TRUE(a->toolTip().startsWith(u"只有"_qs)) << cmd.action << a->toolTip().toStdString();
      }
    }
  };
  check(2);
  // In the student window: no delete, no refund or void for the desk.
  Tstuinf_form *students = stuinf_form;
  EXPECT_FALSE(students->dbn1->button(DBNavigator::Delete)->isEnabled());
  shoukuan_form->page->setStudent(u"20261201001"_qs);
  EXPECT_TRUE(shoukuan_form->page->pay_button->isEnabled());
  EXPECT_FALSE(shoukuan_form->page->refund_button->isEnabled());
  EXPECT_TRUE(shoukuan_form->page->person_edit->isReadOnly());
  // Refused also below the windows, with the reason.
  try {
    DM->stuinf_table->remove();
    ADD_FAILURE() << "deleted";
  } catch (const EUserError &e) {
    EXPECT_EQ(e.text(), Operators::refusal(Action::DeleteStudents));
  }
  EXPECT_THROW(Payments::record(DM->ADOConnection1, {u"20261201001"_qs, u"培训费"_qs, u"现金"_qs, {}, u"退学"_qs, 1, true}),
               EUserError);
  // 经手人 of a payment is the operator.
  const Payments::Payment paid =
      Payments::record(DM->ADOConnection1, {u"20261201001"_qs, u"培训费"_qs, u"现金"_qs, Operators::actingName(), {}, 100, false});
  EXPECT_EQ(paid.person, u"小张"_qs);

  // 切换操作员 to the bursar: reports, refunds; no student edits, no queries.
  Dialogs::setModalRunner([](QDialog *d) {
    auto *l = qobject_cast<Tlogin_form *>(d);
    l->login_edit->setText(u"cw"_qs);
    l->password_edit->setText(u"cw-pass1"_qs);
    l->ok_button->click();
    return 1;
  });
  form->findChild<QAction *>(u"N33"_qs)->trigger();
  Dialogs::setModalRunner(nullptr);
  EXPECT_EQ(form->statusPanel(4)->text(), u"操作员：李会计（财务）"_qs);
  check(1);
  EXPECT_FALSE(students->edit_sheet->isEnabled());
  EXPECT_THROW(DM->stuinf_table->edit(), EUserError);
  shoukuan_form->page->refresh();
  EXPECT_TRUE(shoukuan_form->page->refund_button->isEnabled());
  // A new expense starts with the bursar as 经手人, which may be changed; a
  // row with nothing else entered is still not stored.
  TableDataSet &ledger = *DM->zhichu_table;
  ledger.append();
  EXPECT_EQ(ledger.asString(u"经手人"_qs), u"李会计"_qs);
  ledger.post();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 支出"_qs).toInt(), 0);
  ledger.append();
  ledger.setValue(u"支出项目"_qs, u"粉笔"_qs);
  ledger.post();
  EXPECT_EQ(db.scalar(u"SELECT 经手人 FROM 支出"_qs).toString(), u"李会计"_qs);
  // And the administrator: everything.
  Dialogs::setModalRunner([](QDialog *d) {
    auto *l = qobject_cast<Tlogin_form *>(d);
    l->login_edit->setText(u"admin"_qs);
    l->password_edit->setText(u"admin-pass"_qs);
    l->ok_button->click();
    return 1;
  });
  form->findChild<QAction *>(u"N33"_qs)->trigger();
  Dialogs::setModalRunner(nullptr);
  check(0);
  EXPECT_TRUE(students->dbn1->button(DBNavigator::Delete)->isEnabled());
  // The record names each by login, the display name beside it.
  EXPECT_EQ(log(u"操作 IN ('登录','切换操作员')"_qs),
            (QStringList{u"登录|操作员|qt|qt"_qs, u"切换操作员|操作员|cw|cw"_qs, u"切换操作员|操作员|admin|admin"_qs}));
  EXPECT_EQ(db.list(u"SELECT 操作员姓名 FROM %1 WHERE 操作 IN ('登录','切换操作员') ORDER BY %2"_qs.arg(db.table(u"操作日志"_qs), db.key())),
            (QStringList{u"小张"_qs, u"李会计"_qs, u"王校长"_qs}));
}

TEST_P(OperatorsTest, EveryKindOfChangeIsRecordedWithBeforeAndAfter) {
  TDM dm(db.location());
  dm.ADOConnection1.exec(u"DELETE FROM %1"_qs.arg(dm.ADOConnection1.baseTable(u"操作日志"_qs)));
  // A student enrolled, changed and deleted.
  TableDataSet &students = *dm.stuinf_table;
  students.append();
  students.setValue(u"姓名"_qs, u"李四"_qs);
  students.setValue(u"电话"_qs, u"222"_qs);
  students.post();
  const QString number = students.asString(u"编号"_qs);
  students.edit();
  students.setValue(u"电话"_qs, u"333"_qs);
  students.post();
  students.remove();
  // A class plan's fee, an expense, a school, a payment and its void.
  dm.kaibanjihua_table->edit();
  dm.kaibanjihua_table->setValue(u"培训费"_qs, 1200);
  dm.kaibanjihua_table->post();
  dm.zhichu_table->append();
  dm.zhichu_table->setValue(u"支出项目"_qs, u"粉笔"_qs);
  dm.zhichu_table->setValue(u"金额"_qs, 12.5);
  dm.zhichu_table->post();
  dm.xuexiaoliebiao_table->append();
  dm.xuexiaoliebiao_table->setValue(u"学校"_qs, u"二中"_qs);
  dm.xuexiaoliebiao_table->post();
  const QString receipt =
      Payments::record(dm.ADOConnection1, {u"20261201001"_qs, u"培训费"_qs, u"现金"_qs, {}, {}, 100, false}).receipt;
  Payments::voidPayment(dm.ADOConnection1, receipt, u"输错了"_qs, {});
  Operators::setPassword(dm.ADOConnection1, u"qt"_qs, u"neues-pw"_qs);

  const QList<Audit::Entry> all = Audit::read(dm.ADOConnection1, {});
  auto find = [&](const QString &table, const QString &key, const QString &action) {
    for (const Audit::Entry &e : all)
      if (e.table == table && e.key == key && e.action == action)
        return e;
    ADD_FAILURE() << "no " << table.toStdString() << " " << key.toStdString() << " " << action.toStdString();
    return Audit::Entry{};
  };
  auto field = [](const QString &json, const QString &name) {
    return QJsonDocument::fromJson(json.toUtf8()).object().value(name).toVariant().toString();
  };
  EXPECT_EQ(field(find(u"学员基本信息"_qs, number, u"新增"_qs).after, u"姓名"_qs), u"李四"_qs);
  const Audit::Entry changed = find(u"学员基本信息"_qs, number, u"修改"_qs);
  EXPECT_EQ(field(changed.before, u"电话"_qs), u"222"_qs);
  EXPECT_EQ(field(changed.after, u"电话"_qs), u"333"_qs);
  EXPECT_EQ(field(find(u"学员基本信息"_qs, number, u"删除"_qs).before, u"电话"_qs), u"333"_qs);
  const Audit::Entry fee = find(u"开班计划"_qs, u"电脑班"_qs, u"修改"_qs);
  EXPECT_EQ(field(fee.before, u"培训费"_qs).toDouble(), 1000);
  EXPECT_EQ(field(fee.after, u"培训费"_qs).toDouble(), 1200);
  bool expense = false;
  for (const Audit::Entry &e : all)
    expense = expense || (e.table == u"支出" && e.action == u"新增" && field(e.after, u"支出项目"_qs) == u"粉笔");
  EXPECT_TRUE(expense);
  EXPECT_FALSE(find(u"学校列表"_qs, u"二中"_qs, u"新增"_qs).time.isEmpty());
  EXPECT_EQ(field(find(u"缴费记录"_qs, receipt, u"修改"_qs).after, u"作废原因"_qs), u"输错了"_qs);
  // A password change is told without the password.
  const Audit::Entry pw = find(u"操作员"_qs, u"qt"_qs, u"修改密码"_qs);
  EXPECT_FALSE((pw.before + pw.after).contains(u"neues"_qs));
  for (const Audit::Entry &e : all) {
    EXPECT_FALSE(e.after.contains(u"$argon2id"_qs)) << e.after.toStdString();
    EXPECT_FALSE(e.desk.isEmpty());
  }
  // A student's history, payments included, by 编号.
  Audit::Filter byStudent;
  byStudent.key = u"20261201001"_qs;
  EXPECT_EQ(Audit::read(dm.ADOConnection1, byStudent).size(), 2); // the payment and its void
}

INSTANTIATE_TEST_SUITE_P(Engines, OperatorsTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });
INSTANTIATE_TEST_SUITE_P(Engines, OperatorWindowsTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

// The computer's owner gets back in from the command line, with write access
// to the file and nothing else; a read-only file is refused and unchanged.
TEST(Operators, TheOwnersResetFromTheCommandLine) {
  TempDb db;
  {
    Connection c;
    db.open(c);
    Operators::add(c, Operators::Operator{u"admin"_qs, u"王校长"_qs, Role::Admin, false, 0, {}}, u"vergessen"_qs);
    Operators::setEnabled(c, true);
  }
  auto run = [&](const QByteArray &typed, QString *said) {
    FILE *in = tmpfile(), *out = tmpfile();
    std::fwrite(typed.constData(), 1, size_t(typed.size()), in);
    std::rewind(in);
    const int rc = resetPasswordCommand({u"admin"_qs, db.path}, in, out);
    std::rewind(out);
    char buf[4096] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, out);
    *said = QString::fromUtf8(buf, qsizetype(n));
    std::fclose(in);
    std::fclose(out);
    return rc;
  };
  QString said;
  EXPECT_EQ(run("neu-123\nanders\n", &said), 1);
  EXPECT_TRUE(said.contains(u"两次输入的密码不一样"_qs)) << said.toStdString();
  EXPECT_EQ(run("neu-123\nneu-123\n", &said), 0) << said.toStdString();
  Connection c;
  db.open(c);
  EXPECT_EQ(Operators::login(c, u"admin"_qs, u"neu-123"_qs).result, Operators::LoginResult::Ok);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 操作日志 WHERE 操作='重设密码'"_qs).toInt(), 1);
  c.close();
  if (geteuid() != 0) { // root writes any file
    chmod(db.path.toLocal8Bit().constData(), 0444);
    EXPECT_EQ(run("x-12345\nx-12345\n", &said), 1);
    EXPECT_TRUE(said.contains(u"只读"_qs)) << said.toStdString();
    chmod(db.path.toLocal8Bit().constData(), 0644);
  }
}

} // namespace


namespace {

// The new windows from the keyboard: Tab goes round each once.
TEST(OperatorWindows, TabGoesRoundTheLoginTheOperatorsAndTheRecord) {
  TempDb db;
  DialogScript dialogs;
  auto p = startProgram(db.location(), false);
  ASSERT_TRUE(p);
  Tlogin_form login([](const QString &, const QString &) { return Operators::Login{}; });
  login.show();
  QApplication::setActiveWindow(&login);
  expectOneRound(&login, login.login_edit, {login.login_edit, login.password_edit, login.ok_button, login.cancel_button});
  Dialogs::setModalRunner([](QDialog *d) {
    d->show();
    QApplication::setActiveWindow(d);
    return 0;
  });
  for (const char *command : {"N32", "N34"})
    p->form1->findChild<QAction *>(QString::fromLatin1(command))->trigger();
  Dialogs::setModalRunner(nullptr);
  auto *operators = p->form1->findChild<Tczygl_form *>(u"czygl_form"_qs);
  ASSERT_TRUE(operators && operators->isVisible());
  QApplication::setActiveWindow(operators);
  // The first operator is a 管理员, its role not to be chosen.
  EXPECT_FALSE(operators->role_box->isEnabled());
  expectOneRound(operators, operators->enable_check,
                 {operators->enable_check, operators->operators_grid, operators->login_edit, operators->name_edit,
                  operators->password_edit, operators->password2_edit, operators->add_button});
  auto *record = p->form1->findChild<QDialog *>(u"czrz_form"_qs);
  ASSERT_TRUE(record && record->isVisible());
  QApplication::setActiveWindow(record);
  expectOneRound(record, record->findChild<QWidget *>(u"from_edit"_qs),
                 {record->findChild<QWidget *>(u"from_edit"_qs), record->findChild<QWidget *>(u"to_edit"_qs)});
}

} // namespace

namespace {

// 操作员管理 as an administrator meets it first: the first operator is a
// 管理员, and the commands on an operator wait until one is chosen.
TEST(OperatorWindows, TheFirstOperatorIsAnAdministratorAndCommandsWaitForAChoice) {
  TempDb db;
  DialogScript dialogs;
  auto p = startProgram(db.location(), false);
  ASSERT_TRUE(p);
  Dialogs::setModalRunner([](QDialog *d) {
    d->show();
    QApplication::setActiveWindow(d);
    return 0;
  });
  p->form1->findChild<QAction *>(u"N32"_qs)->trigger();
  Dialogs::setModalRunner(nullptr);
  auto *w = p->form1->findChild<Tczygl_form *>(u"czygl_form"_qs);
  ASSERT_TRUE(w && w->isVisible());
  EXPECT_EQ(w->role_box->currentText(), u"管理员"_qs);
  EXPECT_FALSE(w->role_box->isEnabled());
  const auto commands = {w->password_button, w->role_button, w->disable_button};
  for (QPushButton *b : commands)
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  // Typed as a person types it.
  for (auto [edit, text] : {std::pair{w->login_edit, u"admin"_qs}, std::pair{w->name_edit, u"王校长"_qs},
                            std::pair{w->password_edit, u"admin-pass"_qs}, std::pair{w->password2_edit, u"admin-pass"_qs}}) {
    edit->setFocus();
    typeText(edit, text);
  }
  // Another role set behind the window's back is refused all the same.
  w->role_box->setCurrentText(u"前台"_qs);
  QTest::mouseClick(w->add_button, Qt::LeftButton);
  EXPECT_TRUE(dialogs.texts().back().contains(u"第一个操作员必须是管理员"_qs)) << dialogs.texts().back().toStdString();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 操作员"_qs).toInt(), 0);
  w->role_box->setCurrentText(u"管理员"_qs);
  QTest::mouseClick(w->add_button, Qt::LeftButton);
  EXPECT_EQ(db.row(u"SELECT 登录名, 角色 FROM 操作员"_qs), u"admin|管理员"_qs);
  // From the second on, the role is chosen.
  EXPECT_TRUE(w->role_box->isEnabled());
  // "admin" stands in the box: that operator is chosen.
  for (QPushButton *b : commands)
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  w->login_edit->clear();
  for (QPushButton *b : commands)
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  typeText(w->login_edit, u"nobody"_qs);
  EXPECT_FALSE(w->disable_button->isEnabled());
  w->operators_grid->selectRow(0);
  EXPECT_EQ(w->login_edit->text(), u"admin"_qs);
  for (QPushButton *b : commands)
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

// The login names the program (and the school once its name is kept) and
// offers the operator who last logged in at this desk.
TEST(OperatorWindows, TheLoginNamesTheProgramAndOffersTheLastOperator) {
  AppSettings().remove(u"login/last"_qs);
  const auto ok = [](const QString &login, const QString &) {
    Operators::Login r;
    r.result = Operators::LoginResult::Ok;
    r.who = Operators::Operator{login, login, Operators::Role::Desk, false, 0, {}};
    return r;
  };
  {
    Tlogin_form first(ok);
    first.show();
    QApplication::setActiveWindow(&first);
    EXPECT_TRUE(first.heading_label->text().contains(u"CorvaneTessaly"_qs));
    EXPECT_TRUE(first.login_edit->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), first.login_edit);
    typeText(first.login_edit, u"qt"_qs);
    QTest::keyClick(first.login_edit, Qt::Key_Tab);
    typeText(QApplication::focusWidget(), u"qt-pass1"_qs);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(first.result());
  }
  Tlogin_form::schoolName = [] { return u"星光职业培训学校"_qs; };
  Tlogin_form next(ok);
  Tlogin_form::schoolName = nullptr;
  next.show();
  QApplication::setActiveWindow(&next);
  EXPECT_EQ(next.heading_label->text(), u"星光职业培训学校 · CorvaneTessaly 学员管理系统"_qs);
  EXPECT_EQ(next.login_edit->text(), u"qt"_qs);
  EXPECT_EQ(QApplication::focusWidget(), next.password_edit);
  // A failed login does not make its name the one offered.
  Tlogin_form wrong([](const QString &, const QString &) { return Operators::Login{}; });
  wrong.login_edit->setText(u"somebody"_qs);
  wrong.okClick();
  EXPECT_EQ(AppSettings().value(u"login/last"_qs).toString(), u"qt"_qs);
}

} // namespace
