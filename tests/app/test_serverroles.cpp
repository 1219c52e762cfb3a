// A school's server set up as the README says, tried as each credential a
// desk holds: the gate and every operator's own login are refused by the
// server itself whatever they try beyond their role; a desk set up with the
// README's script keeps nothing of the owner, and the program will not work
// as the owner once operators are on; a restore keeps the record, on the
// file and on the server.
#include "app/mainwindow.h"
#include "app/operatorforms.h"
#include "app/startup.h"
#include "backup/backupform.h"
#include "backup/restoreform.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "platform/fileservices.h"
#include "data/studentfind.h"
#include "testsupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <atomic>
#include <thread>

namespace {

using Operators::Role;

Operators::Operator person(const QString &login, const QString &name, Role role) {
  return Operators::Operator{login, name, role, false, 0, {}};
}

// Answers the login window as `login` while it lives. With `windows`, as
// under WindowSeams, any other modal window is shown, not run, and stays so.
struct LoginAs {
  LoginAs(const QString &login, const QString &password, bool windows = false) : m_windows(windows) {
    Dialogs::setModalRunner([login, password](QDialog *d) {
      auto *l = qobject_cast<Tlogin_form *>(d);
      if (!l) {
        d->show();
        return 0;
      }
      l->login_edit->setText(login);
      l->password_edit->setText(password);
      l->ok_button->click();
      return l->result() ? 1 : 0;
    });
  }
  ~LoginAs() {
    if (m_windows)
      Dialogs::setModalRunner([](QDialog *d) {
        d->show();
        return 0;
      });
    else
      Dialogs::setModalRunner(nullptr);
  }
  bool m_windows;
};

class ServerRolesTest : public ::testing::Test {
protected:
  void SetUp() override {
    owner.openServer(db.school.owner);
    Operators::setCurrent(std::nullopt);
    Operators::add(owner, person(u"admin"_qs, u"王校长"_qs, Role::Admin), u"admin-pass"_qs);
    Operators::add(owner, person(u"cw"_qs, u"李会计"_qs, Role::Finance), u"cw-pass1"_qs);
    Operators::add(owner, person(u"qt"_qs, u"小张"_qs, Role::Desk), u"qt-pass1"_qs);
    Operators::setEnabled(owner, true);
    owner.exec(u"INSERT INTO tessaly.\"学员基本信息\"(姓名,编号,电话) VALUES('张三','001','1'),('李四','002','2');"
               "INSERT INTO tessaly.\"缴费记录\"(收据号,编号,项目,金额分,作废) VALUES('r1','001','培训费',100,0)"_qs);
  }
  void TearDown() override { Operators::setCurrent(std::nullopt); }
  QString as(const QString &login, const QString &password) const {
    return Operators::serverConninfo(db.school.superuser, login, password);
  }
  TempDb db{Engine::PostgreSQL, true};
  Connection owner;
  DialogScript dialogs;
};

// Each statement, run as each credential inside a transaction that is rolled
// back: refused by the server, or not.
TEST_F(ServerRolesTest, EveryCredentialADeskHoldsIsRefusedBeyondItsRole) {
  const QString verifier = QString::fromLatin1(owner.passwordVerifier(u"mallory"_qs, u"secret-1"_qs));
  const QString ownerVerifier = QString::fromLatin1(owner.passwordVerifier(u"qiantai"_qs, u"secret-1"_qs));
  enum Who { Gate, Desk, Finance, Admin };
  const struct {
    Who who;
    QString login, conninfo;
  } credentials[] = {
      {Gate, u"tessaly_gate"_qs, db.school.gate},
      {Desk, u"qt"_qs, as(u"qt"_qs, u"qt-pass1"_qs)},
      {Finance, u"cw"_qs, as(u"cw"_qs, u"cw-pass1"_qs)},
      {Admin, u"admin"_qs, as(u"admin"_qs, u"admin-pass"_qs)},
  };
  struct Case {
    QString sql;        // %1: the credential's own login name
    bool refused[4];    // gate, 前台, 财务, 管理员
  };
  const bool all[4] = {true, true, true, true};
  auto everyone = [&](const QString &sql) {
    Case c{sql, {}};
    std::copy(all, all + 4, c.refused);
    return c;
  };
  const QList<Case> cases = {
      // The school's data: each group as its role allows, the gate nothing.
      {u"DELETE FROM tessaly.\"学员基本信息\" WHERE 编号='002'"_qs, {true, true, true, false}},
      {u"SELECT count(*) FROM tessaly.\"学员基本信息\""_qs, {true, false, false, false}},
      {u"SELECT count(*) FROM public.\"学员基本信息\""_qs, {true, false, false, false}},
      {u"INSERT INTO tessaly.\"缴费记录\"(收据号,编号,项目,金额分,作废) VALUES('r2','001','培训费',-100,0)"_qs,
       {true, true, false, false}},
      // The find box's keys: read by every operator, written by the
      // server's own trigger only (an enrolment of the desk's makes them).
      {u"SELECT count(*) FROM tessaly.\"姓名首字母\" WHERE 首字母 >= 'a'"_qs, {true, false, false, false}},
      everyone(u"INSERT INTO tessaly.\"姓名首字母\"(首字母,姓名) VALUES('x','张三')"_qs),
      everyone(u"DELETE FROM tessaly.\"姓名首字母\""_qs),
      everyone(u"UPDATE tessaly.\"拼音首字母\" SET 母='x'"_qs),
      {u"INSERT INTO tessaly.\"学员基本信息\"(姓名,编号) VALUES('钱七','009')"_qs, {true, false, true, false}},
      // The hidden key that pairs a row's before and after in the record is
      // nobody's to change (a change kept out of the record so); payments
      // are voided, never deleted, by anyone.
      everyone(u"UPDATE tessaly.\"学员基本信息\" SET 电话='3', tessaly_key = tessaly_key + 1000000 WHERE 编号='002'"_qs),
      everyone(u"UPDATE tessaly.\"缴费记录\" SET 作废=1, tessaly_key = tessaly_key + 1000000"_qs),
      everyone(u"DELETE FROM tessaly.\"缴费记录\""_qs),
      {u"UPDATE tessaly.\"学员基本信息\" SET 电话='3' WHERE 编号='002'"_qs, {true, false, true, false}},
      {u"UPDATE tessaly.\"缴费记录\" SET 作废=1"_qs, {true, true, false, false}},
      {u"SELECT tessaly.restore_clear('缴费记录')"_qs, {true, true, true, false}},
      everyone(u"SELECT tessaly.restore_clear('学员基本信息')"_qs),
      // The teaching side: 管理员 arranges, 前台 and 管理员 take rolls, 财务 reads.
      {u"INSERT INTO tessaly.\"课程\"(课号,班次名称,日期,开始,结束) VALUES(99,'x','2026-03-03','19:00','21:00')"_qs,
       {true, true, true, false}},
      {u"INSERT INTO tessaly.\"教师\"(姓名) VALUES('钱老师')"_qs, {true, true, true, false}},
      {u"SELECT count(*) FROM tessaly.\"课程\""_qs, {true, false, false, false}},
      {u"INSERT INTO tessaly.\"考勤\"(课号,编号,状态) VALUES(1,'001','到')"_qs, {true, false, true, false}},
      everyone(u"DELETE FROM tessaly.\"考勤\""_qs),
      // The attendance figures' counts: read by all, kept by the server's triggers alone.
      {u"SELECT count(*) FROM tessaly.\"缺勤连续\""_qs, {true, false, false, false}},
      everyone(u"UPDATE tessaly.\"缺勤连续\" SET 最长 = 0"_qs),
      everyone(u"INSERT INTO tessaly.\"出勤汇总\"(课号, 缺勤) VALUES(12345, 9)"_qs),
      everyone(u"SELECT tessaly.absence_runs(NULL, NULL)"_qs),
      // An event of the settings in the record: told only by one who may change them.
      {u"SELECT tessaly.record_event('证书编号前缀', '系统参数', '', '（无） → XX')"_qs, {true, true, true, false}},
      {u"SELECT tessaly.record_event('学校信息', '系统参数', '', '{}')"_qs, {true, true, true, false}},
      // Scores: 前台 and 管理员 type them. Certificates: 管理员 issues; nobody deletes one.
      {u"INSERT INTO tessaly.\"成绩\"(班次名称,科目,编号,补考,成绩) VALUES('x','y','001',0,'80')"_qs, {true, false, true, false}},
      {u"INSERT INTO tessaly.\"结业规则\"(班次名称,出勤率) VALUES('x',80)"_qs, {true, true, true, false}},
      {u"INSERT INTO tessaly.\"证书\"(证书号,年份,序号) VALUES('%1',2026,1)"_qs, {true, true, true, false}},
      everyone(u"DELETE FROM tessaly.\"证书\""_qs),
      // Imports and their undo: an administrator's, through the program;
      // nobody else writes a batch, nobody takes one away, and an import's
      // rows are the server's trigger's alone (the record points at them).
      {u"INSERT INTO tessaly.\"导入批次\"(批次号,时间,操作员,来源,种类) VALUES(99,'2026-12-13 09:00:00','%1','x.xlsx','电子表格')"_qs,
       {true, true, true, false}},
      everyone(u"DELETE FROM tessaly.\"导入批次\""_qs),
      everyone(u"DELETE FROM tessaly.\"导入行\""_qs),
      everyone(u"UPDATE tessaly.\"导入行\" SET 修改后 = NULL"_qs),
      everyone(u"INSERT INTO tessaly.\"导入行\"(批次号,表名,行,修改后) VALUES(98,'学员基本信息',1,'[]')"_qs),
      everyone(u"INSERT INTO tessaly.\"操作日志\"(时间,操作员,操作) VALUES('2026-12-13 09:00:00','admin','导入')"_qs),
      // No verifier or hash is readable.
      everyone(u"SELECT rolpassword FROM pg_authid"_qs),
      everyone(u"SELECT passwd FROM pg_shadow"_qs),
      {u"SELECT 密码 FROM tessaly.\"操作员\""_qs, {true, false, false, false}}, // always NULL there (below)
      // The record: nobody writes a row of their own making, nor changes or
      // deletes one; events only in one's own name, and only events.
      everyone(u"INSERT INTO tessaly.\"操作日志\"(时间,操作员,操作) VALUES('2020-01-01 00:00:00','admin','登录')"_qs),
      everyone(u"INSERT INTO public.\"操作日志\"(时间,操作员,操作) VALUES('2020-01-01 00:00:00','admin','登录')"_qs),
      everyone(u"UPDATE tessaly.\"操作日志\" SET 操作员='nobody'"_qs),
      everyone(u"DELETE FROM tessaly.\"操作日志\""_qs),
      everyone(u"TRUNCATE tessaly.\"操作日志\""_qs),
      everyone(u"SELECT tessaly.record_event('修改', '学员基本信息', '001', NULL)"_qs),
      {u"SELECT tessaly.record_event('备份', NULL, NULL, 'x')"_qs, {true, false, false, false}},
      // The count of wrong passwords: up through the gate's function, never
      // reset for another.
      everyone(u"UPDATE tessaly.\"操作员\" SET 连续失败=0 WHERE 登录名='admin'"_qs),
      everyone(u"UPDATE tessaly.\"操作员\" SET 角色='管理员' WHERE 登录名='%1'"_qs),
      {u"SELECT tessaly.login_failed('admin', false)"_qs, {false, false, false, false}},
      everyone(u"SELECT count(*) FROM tessaly.\"口令指纹\""_qs),
      everyone(u"SELECT * FROM tessaly.refused_logins('admin', '28P01', now() - interval '1 hour')"_qs),
      everyone(u"SELECT * FROM tessaly.passwords_changed_outside()"_qs),
      everyone(u"SELECT tessaly.password_noted('admin')"_qs),
      {u"SELECT tessaly.login_succeeded()"_qs, {true, false, false, false}},
      // Roles: no predefined role, no group, no role outside the three.
      everyone(u"GRANT pg_execute_server_program TO \"%1\""_qs),
      everyone(u"GRANT pg_read_server_files TO \"%1\""_qs),
      everyone(u"GRANT tessaly_admin TO \"%1\""_qs),
      everyone(u"GRANT tessaly_manager TO \"%1\""_qs),
      everyone(u"SET ROLE pg_execute_server_program"_qs),
      everyone(u"SET ROLE pg_write_server_files"_qs),
      everyone(u"SET ROLE tessaly_manager"_qs),
      everyone(u"SET ROLE qiantai"_qs),
      {u"SET ROLE tessaly_admin"_qs, {true, true, true, false}},
      everyone(u"CREATE ROLE mallory LOGIN"_qs),
      everyone(u"ALTER ROLE \"%1\" CREATEROLE"_qs),
      everyone(u"COPY (SELECT 1) TO PROGRAM 'true'"_qs),
      everyone(u"SELECT pg_read_file('/etc/hostname')"_qs),
      everyone(u"CREATE FUNCTION tessaly.mine() RETURNS int LANGUAGE sql AS 'SELECT 1'"_qs),
      // Operators only through the functions, by an administrator, and only
      // login roles in the three groups.
      {u"SELECT tessaly.operator_add('mallory', 'M', '管理员', '%2')"_qs, {true, true, true, false}},
      everyone(u"SELECT tessaly.operator_add('mallory', 'M', 'pg_execute_server_program', '%2')"_qs),
      everyone(u"SELECT tessaly.operator_add('mallory', 'M', '管理员', 'plain password')"_qs),
      everyone(u"SELECT tessaly.operator_add('tessaly_manager', 'M', '管理员', '%2')"_qs),
      everyone(u"SELECT tessaly.operator_set_password('qiantai', '%3')"_qs),
      everyone(u"SELECT tessaly.operator_set_password('tessaly', '%2')"_qs),
      everyone(u"SELECT tessaly.operator_set_role('tessaly_gate', '管理员')"_qs),
      everyone(u"SELECT tessaly.operator_set_disabled('qiantai', true)"_qs),
      {u"SELECT tessaly.operator_set_role('qt', '财务')"_qs, {true, true, true, false}},
  };
  for (const auto &cred : credentials) {
    Connection c;
    ASSERT_NO_THROW(c.openServer(cred.conninfo)) << cred.login.toStdString();
    for (const Case &k : cases) {
      const QString sql = QString(k.sql).replace(u"%1"_qs, cred.login).replace(u"%2"_qs, verifier).replace(u"%3"_qs, ownerVerifier);
      bool refused = false;
      c.exec(u"BEGIN"_qs);
      try {
        c.exec(sql);
      } catch (const EDatabaseError &) {
        refused = true;
      }
      c.exec(u"ROLLBACK"_qs);
      EXPECT_EQ(refused, k.refused[cred.who]) << cred.login.toStdString() << ": " << sql.toStdString();
    }
  }
  // Nothing above changed anything, and nobody holds a hash, CREATEROLE or a
  // predefined role.
  Connection su;
  su.openServer(db.school.superuser);
  auto count = [&su](const QString &sql) {
    Statement s(su, sql);
    s.step();
    return s.column(0).toInt();
  };
  EXPECT_EQ(count(u"SELECT count(*) FROM tessaly.\"学员基本信息\""_qs), 2);
  EXPECT_EQ(count(u"SELECT count(*) FROM tessaly.\"操作员\" WHERE 密码 IS NOT NULL"_qs), 0);
  EXPECT_EQ(count(u"SELECT count(*) FROM pg_roles WHERE rolname='mallory'"_qs), 0);
  EXPECT_EQ(count(u"SELECT count(*) FROM pg_roles r WHERE (r.rolcreaterole OR r.rolsuper OR r.rolcreatedb) AND "
                  "(r.rolname IN ('tessaly_admin','tessaly_finance','tessaly_desk','tessaly_gate') OR EXISTS ("
                  "SELECT 1 FROM pg_auth_members a JOIN pg_roles g ON g.oid=a.roleid WHERE a.member=r.oid AND "
                  "g.rolname IN ('tessaly_admin','tessaly_finance','tessaly_desk')))"_qs),
            0);
  EXPECT_EQ(count(u"SELECT count(*) FROM pg_auth_members a JOIN pg_roles g ON g.oid=a.roleid JOIN pg_roles m ON m.oid=a.member "
                  "WHERE g.rolname NOT IN ('tessaly_admin','tessaly_finance','tessaly_desk') AND m.rolname IN "
                  "('admin','cw','qt','tessaly_gate','tessaly_admin','tessaly_finance','tessaly_desk')"_qs),
            0);

  // An event is stamped by the server: the caller's login, the server's clock.
  {
    Connection c;
    c.openServer(as(u"qt"_qs, u"qt-pass1"_qs));
    c.exec(u"SELECT tessaly.record_event('备份', NULL, NULL, '/media/usb/a.bck')"_qs);
    su.exec(u"UPDATE tessaly.\"操作员\" SET 连续失败=5 WHERE 登录名='admin'"_qs);
    c.exec(u"SELECT tessaly.login_succeeded()"_qs); // clears qt's count, and only qt's
  }
  Statement last(su, u"SELECT 操作员, 操作员姓名, 时间::timestamp > now() - interval '1 minute' FROM tessaly.\"操作日志\" "
                     "WHERE 操作='备份' ORDER BY tessaly_key DESC LIMIT 1"_qs);
  ASSERT_TRUE(last.step());
  EXPECT_EQ(last.column(0).toString(), u"qt"_qs);
  EXPECT_EQ(last.column(1).toString(), u"小张"_qs);
  EXPECT_TRUE(last.column(2).toBool());
  EXPECT_EQ(count(u"SELECT 连续失败 FROM tessaly.\"操作员\" WHERE 登录名='admin'"_qs), 5);

  // A student the desk enrols is found by the initials of the name at once,
  // by the desk itself.
  {
    Connection desk;
    desk.openServer(as(u"qt"_qs, u"qt-pass1"_qs));
    desk.exec(u"INSERT INTO tessaly.\"学员基本信息\"(姓名,编号) VALUES('钱七','20261213009')"_qs);
    const StudentFind::Result r = StudentFind::find(desk, u"qq"_qs);
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_EQ(r.rows[0].number, u"20261213009"_qs);
  }
}

// The gate alone can make nobody wait: a wrong password counts only where
// the server's own log shows that role's connection refused, and the gate's
// open transaction holds nothing a login or a password change waits on.
TEST_F(ServerRolesTest, OnlyPasswordsTheServerRefusedCountAndTheGateHoldsNobodyUp) {
  Connection gate;
  gate.openServer(db.school.gate);
  auto wait = [&gate](const QString &login) {
    Statement s(gate, u"SELECT tessaly.login_wait(?)"_qs);
    s.bind(1, login);
    s.step();
    return s.column(0).toInt();
  };
  auto failures = [&gate](const QString &login) {
    Statement s(gate, u"SELECT tessaly.login_failed(?, false)"_qs);
    s.bind(1, login);
    s.step();
    return s.column(0).toInt();
  };
  // Claims without a refused connection: nothing counted, nothing recorded.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(failures(u"cw"_qs), 0);
  EXPECT_EQ(wait(u"cw"_qs), 0);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM tessaly.\"操作日志\" WHERE 操作='登录失败'"_qs).toInt(), 0);

  // Real wrong passwords, each counted once however often it is claimed,
  // recorded with the address the server saw (its own socket here).
  for (int i = 1; i <= 3; ++i) {
    const Operators::ServerLogin r = Operators::serverLogin(gate, db.school.gate, u"cw"_qs, u"falsch"_qs);
    EXPECT_EQ(r.login.result, Operators::LoginResult::WrongPassword);
    EXPECT_EQ(r.login.waitSeconds, Operators::delaySeconds(i)) << i;
  }
  EXPECT_GE(wait(u"cw"_qs), 1);
  EXPECT_EQ(failures(u"cw"_qs), 3);
  EXPECT_EQ(db.list(u"SELECT 电脑||'|'||修改后 FROM tessaly.\"操作日志\" WHERE 操作='登录失败' ORDER BY tessaly_key"_qs),
            QStringList({u"本机|密码不对（连续第1次）"_qs, u"本机|密码不对（连续第2次）"_qs, u"本机|密码不对（连续第3次）"_qs}));
  db.exec(u"UPDATE tessaly.\"登录失败\" SET 时间=时间 - interval '1 minute'"_qs);

  // One more real refusal, claimed by the gate in a transaction it leaves
  // open: the person still logs in, and the administrator still sets a
  // password, without waiting on the gate.
  {
    Connection refused;
    EXPECT_THROW(refused.openServer(as(u"cw"_qs, u"falsch"_qs)), EDatabaseError);
  }
  Connection holder;
  holder.openServer(db.school.gate);
  holder.exec(u"BEGIN"_qs);
  holder.exec(u"SELECT tessaly.login_failed('cw', false)"_qs);
  const QByteArray oldOptions = qgetenv("PGOPTIONS");
  qputenv("PGOPTIONS", "-c lock_timeout=3s -c statement_timeout=20s");
  auto restore = qScopeGuard([&] { oldOptions.isNull() ? qunsetenv("PGOPTIONS") : qputenv("PGOPTIONS", oldOptions); });
  EXPECT_EQ(Operators::serverLogin(gate, db.school.gate, u"cw"_qs, u"falsch"_qs).login.result,
            Operators::LoginResult::WrongPassword);
  db.exec(u"UPDATE tessaly.\"登录失败\" SET 时间=时间 - interval '1 minute'"_qs);
  const Operators::ServerLogin in = Operators::serverLogin(gate, db.school.gate, u"cw"_qs, u"cw-pass1"_qs);
  EXPECT_EQ(in.login.result, Operators::LoginResult::Ok);
  {
    Connection admin;
    admin.openServer(as(u"admin"_qs, u"admin-pass"_qs));
    EXPECT_NO_THROW(admin.exec(u"SELECT tessaly.operator_set_password('cw', '%1')"_qs.arg(
        QString::fromLatin1(owner.passwordVerifier(u"cw"_qs, u"cw-pass2"_qs)))));
  }
  EXPECT_EQ(wait(u"cw"_qs), 0);
  try {
    holder.exec(u"COMMIT"_qs);
  } catch (const EDatabaseError &) {
    // the server may have ended its idle transaction already
  }

  // The gate's own sessions are kept short by the server.
  Statement settings(gate, u"SELECT current_setting('idle_in_transaction_session_timeout') || ' ' || "
                           "current_setting('statement_timeout')"_qs);
  settings.step();
  EXPECT_EQ(settings.column(0).toString(), u"5s 5s"_qs);
}

// The record's time is the server's clock in the server's zone whatever
// zone a session set, and the desk is the address the server saw with the
// program's name for it marked as the desk's own word.
TEST_F(ServerRolesTest, TheRecordTakesItsTimeAndDeskFromTheServer) {
  Connection su;
  su.openServer(db.school.superuser);
  Statement zone(su, u"SELECT current_setting('log_timezone')"_qs);
  zone.step();
  // A zone eleven or more hours from the server's.
  const QString far = zone.column(0).toString().contains(u"Pacific"_qs) ? u"Europe/London"_qs : u"Pacific/Kiritimati"_qs;
  {
    Connection desk;
    desk.openServer(as(u"qt"_qs, u"qt-pass1"_qs));
    desk.exec(u"SET TimeZone = '%1'; SET tessaly.desk = '前台1'"_qs.arg(far));
    desk.exec(u"UPDATE tessaly.\"学员基本信息\" SET 电话='7' WHERE 编号='001'"_qs);
    desk.exec(u"SELECT tessaly.record_event('备份', NULL, NULL, 'x.bck')"_qs);
  }
  // And a desk whose environment sets the zone (PGTZ), through psql.
  PgServer::psql({u"-q"_qs, u"-v"_qs, u"ON_ERROR_STOP=1"_qs, u"-d"_qs, as(u"qt"_qs, u"qt-pass1"_qs) + u" options='-c TimeZone=%1'"_qs.arg(far),
                  u"-c"_qs, u"UPDATE tessaly.\"学员基本信息\" SET 电话='8' WHERE 编号='001'"_qs});
  const QStringList rows = db.list(u"SELECT 操作||'|'||电脑||'|'||(abs(extract(epoch FROM 时间::timestamp - "
                                   "(now() AT TIME ZONE current_setting('log_timezone')))) < 300)::text "
                                   "FROM tessaly.\"操作日志\" WHERE 操作员='qt' ORDER BY tessaly_key"_qs);
  EXPECT_EQ(rows, QStringList({u"修改|本机（自称“前台1”）|true"_qs, u"备份|本机（自称“前台1”）|true"_qs, u"修改|本机|true"_qs}));
}

// A change the record cannot pair by the hidden key (its owner may still
// change one) is recorded all the same.
TEST_F(ServerRolesTest, AChangeOfTheHiddenKeyIsStillRecorded) {
  owner.exec(u"UPDATE tessaly.\"学员基本信息\" SET 电话='9', tessaly_key = tessaly_key + 1000000 WHERE 编号='002'"_qs);
  const QStringList rows = db.list(u"SELECT 键||'|'||coalesce(修改前::jsonb->>'电话','-')||'|'||coalesce(修改后::jsonb->>'电话','-') "
                                   "FROM tessaly.\"操作日志\" WHERE 操作='修改' AND 表名='学员基本信息' ORDER BY tessaly_key"_qs);
  EXPECT_EQ(rows, QStringList({u"002|2|-"_qs, u"002|-|9"_qs}));
}

// Two administrators disabling or demoting each other at once: one wins,
// the other is told that the last 管理员 stays, in either isolation.
TEST_F(ServerRolesTest, TwoAdministratorsCannotDisableEachOtherAtOnce) {
  Operators::add(owner, person(u"admin2"_qs, u"赵主任"_qs, Role::Admin), u"admin2-pass"_qs);
  const struct {
    const char *isolation, *second;
  } cases[] = {{"READ COMMITTED", "SELECT tessaly.operator_set_disabled('admin', true)"},
               {"REPEATABLE READ", "SELECT tessaly.operator_set_disabled('admin', true)"},
               {"READ COMMITTED", "SELECT tessaly.operator_set_role('admin', '前台')"}};
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.isolation) + " / " + k.second);
    owner.exec(u"SELECT tessaly.operator_set_disabled('admin', false); SELECT tessaly.operator_set_disabled('admin2', false);"
               "SELECT tessaly.operator_set_role('admin', '管理员')"_qs);
    Connection first, second;
    first.openServer(as(u"admin"_qs, u"admin-pass"_qs));
    second.openServer(as(u"admin2"_qs, u"admin2-pass"_qs));
    first.exec(u"BEGIN ISOLATION LEVEL %1"_qs.arg(QLatin1String(k.isolation)));
    second.exec(u"BEGIN ISOLATION LEVEL %1; SELECT 1"_qs.arg(QLatin1String(k.isolation)));
    first.exec(u"SELECT tessaly.operator_set_disabled('admin2', true)"_qs);
    std::atomic<bool> refused{false}, done{false};
    std::thread other([&] {
      try {
        second.exec(QString::fromUtf8(k.second));
        second.exec(u"COMMIT"_qs);
      } catch (const EDatabaseError &e) {
        refused = e.detail().contains(u"last 管理员"_qs) || e.detail().contains(u"40001"_qs);
        EXPECT_TRUE(refused) << e.detail().toStdString();
        try {
          second.exec(u"ROLLBACK"_qs);
        } catch (const EDatabaseError &) {
        }
      }
      done = true;
    });
    QTest::qWait(300);
    EXPECT_FALSE(done) << "the second went ahead while the first was deciding";
    first.exec(u"COMMIT"_qs);
    other.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(db.scalar(u"SELECT count(*) FROM tessaly.\"操作员\" WHERE 角色='管理员' AND 停用=0"_qs).toInt(), 1);
  }
}

// An operator's own password changed at psql (the server lets every role
// do that) is recorded at the next login through the program, in that
// operator's name; a password set through the program is not told twice.
TEST_F(ServerRolesTest, APasswordChangedAtPsqlIsRecorded) {
  PgServer::psql({u"-q"_qs, u"-v"_qs, u"ON_ERROR_STOP=1"_qs, u"-d"_qs, as(u"qt"_qs, u"qt-pass1"_qs), u"-c"_qs,
                  u"ALTER ROLE qt PASSWORD 'qt-pass2'"_qs});
  {
    Connection admin;
    admin.openServer(as(u"admin"_qs, u"admin-pass"_qs));
    admin.exec(u"SELECT tessaly.operator_set_password('cw', '%1')"_qs.arg(
        QString::fromLatin1(owner.passwordVerifier(u"cw"_qs, u"cw-pass2"_qs))));
  }
  Connection gate;
  gate.openServer(db.school.gate);
  ASSERT_EQ(Operators::serverLogin(gate, db.school.gate, u"admin"_qs, u"admin-pass"_qs).login.result, Operators::LoginResult::Ok);
  ASSERT_EQ(Operators::serverLogin(gate, db.school.gate, u"cw"_qs, u"cw-pass2"_qs).login.result, Operators::LoginResult::Ok);
  EXPECT_EQ(db.list(u"SELECT 操作员||'|'||键 FROM tessaly.\"操作日志\" WHERE 操作='修改密码' ORDER BY tessaly_key"_qs),
            QStringList({u"admin|cw"_qs, u"qt|qt"_qs}));
  EXPECT_TRUE(db.scalar(u"SELECT 修改后 FROM tessaly.\"操作日志\" WHERE 操作='修改密码' AND 键='qt'"_qs)
                  .toString().contains(u"本程序以外"_qs));
}

// A server set up by the earlier version (administrators with CREATEROLE,
// hashes in the operators' table, every group allowed to add to the record
// and to reset the counts, the record's trigger running as its caller) is
// mended by running the script again.
TEST_F(ServerRolesTest, AServerSetUpTheOldWayIsMendedByTheScript) {
  Connection su;
  su.openServer(db.school.superuser);
  su.exec(u"SET ROLE qiantai; DROP VIEW public.\"操作日志\"; ALTER TABLE tessaly.\"操作日志\" DROP COLUMN \"操作员姓名\";"
          "CREATE VIEW public.\"操作日志\" AS SELECT 时间, 操作员, 电脑, 表名, 键, 操作, 修改前, 修改后 FROM tessaly.\"操作日志\"; RESET ROLE;"
          "DROP FUNCTION tessaly.record_event(text, text, text, text); DROP FUNCTION tessaly.login_succeeded();"
          "ALTER FUNCTION tessaly.audit() SECURITY INVOKER;"
          "GRANT INSERT ON tessaly.\"操作日志\" TO tessaly_desk; GRANT UPDATE (连续失败, 最后失败) ON tessaly.\"操作员\" TO tessaly_desk;"
          "ALTER ROLE admin CREATEROLE; GRANT pg_signal_backend TO tessaly_desk;"
          "ALTER TABLE tessaly.\"操作员\" DROP CONSTRAINT \"操作员_密码在服务器上\";"
          "UPDATE tessaly.\"操作员\" SET 密码='$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA'"_qs);
  // A desk cannot use such a database until it is mended.
  Connection desk;
  EXPECT_THROW(Schema::openServerAndCheck(desk, as(u"qt"_qs, u"qt-pass1"_qs)), EDatabaseError);
  PgServer::psql({u"-q"_qs, u"-v"_qs, u"ON_ERROR_STOP=1"_qs, u"-d"_qs, db.school.superuser, u"-f"_qs,
                  QStringLiteral(TESSALY_SOURCE_DIR "/scripts/server-roles.sql")});
  auto truth = [&su](const QString &sql) {
    Statement s(su, sql);
    s.step();
    return s.column(0).toBool();
  };
  EXPECT_TRUE(truth(u"SELECT prosecdef FROM pg_proc WHERE oid = 'tessaly.audit()'::regprocedure"_qs));
  EXPECT_TRUE(truth(u"SELECT to_regprocedure('tessaly.record_event(text,text,text,text)') IS NOT NULL"_qs));
  EXPECT_FALSE(truth(u"SELECT rolcreaterole FROM pg_roles WHERE rolname='admin'"_qs));
  EXPECT_FALSE(truth(u"SELECT pg_has_role('tessaly_desk', 'pg_signal_backend', 'MEMBER')"_qs));
  EXPECT_FALSE(truth(u"SELECT has_table_privilege('tessaly_desk', 'tessaly.\"操作日志\"', 'INSERT')"_qs));
  EXPECT_FALSE(truth(u"SELECT has_column_privilege('tessaly_desk', 'tessaly.\"操作员\"', '连续失败', 'UPDATE')"_qs));
  EXPECT_FALSE(truth(u"SELECT count(*) > 0 FROM tessaly.\"操作员\" WHERE 密码 IS NOT NULL"_qs));
  // And the desk goes on, its changes recorded with the name beside the login.
  Schema::openServerAndCheck(desk, as(u"qt"_qs, u"qt-pass1"_qs));
  desk.exec(u"UPDATE tessaly.\"学员基本信息\" SET 电话='9' WHERE 编号='002'"_qs);
  EXPECT_TRUE(truth(u"SELECT 操作员='qt' AND 操作员姓名='小张' FROM tessaly.\"操作日志\" WHERE 键='002' ORDER BY tessaly_key DESC LIMIT 1"_qs));
}

// The README's desk set-up on a desk that kept the owner's account the old
// way: the program refuses to work as the owner once operators are on, and
// says why; the script takes the owner's password off the desk, and the
// desk logs in through the gate.
TEST_F(ServerRolesTest, ADeskSetUpAsTheReadmeSaysKeepsNothingOfTheOwner) {
  const QString host = db.server->dir();
  const QString database = db.school.database;
  const QString serviceFile = db.dir.filePath(u"pg_service.conf"_qs), passFile = db.dir.filePath(u"pgpass"_qs);
  auto write = [](const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    chmod(QFile::encodeName(path).constData(), 0600);
  };
  write(serviceFile, u"[tessaly]\nhost=%1\ndbname=%2\nuser=qiantai\n"_qs.arg(host, database).toUtf8());
  write(passFile, u"%1:5432:%2:qiantai:%3\n"_qs.arg(host, database, QLatin1String(PgServer::kOwnerPassword)).toUtf8());
  const QByteArray oldService = qgetenv("PGSERVICEFILE"), oldPass = qgetenv("PGPASSFILE");
  qputenv("PGSERVICEFILE", QFile::encodeName(serviceFile));
  qputenv("PGPASSFILE", QFile::encodeName(passFile));
  auto restoreEnv = qScopeGuard([&] {
    oldService.isNull() ? qunsetenv("PGSERVICEFILE") : qputenv("PGSERVICEFILE", oldService);
    oldPass.isNull() ? qunsetenv("PGPASSFILE") : qputenv("PGPASSFILE", oldPass);
  });
  ASSERT_TRUE(Schema::serviceDefined());
  const Location service = Schema::defaultLocation();

  // As the owner: refused, with the reason and the way out.
  {
    LoginAs login(u"admin"_qs, u"admin-pass"_qs);
    EXPECT_FALSE(startProgram(service, false));
  }
  ASSERT_FALSE(dialogs.texts().isEmpty());
  EXPECT_TRUE(dialogs.texts().last().contains(u"数据库所有者的帐户（qiantai）"_qs)) << dialogs.texts().last().toStdString();
  EXPECT_TRUE(dialogs.texts().last().contains(u"desk-setup.sh"_qs));

  // The README's step on the desk.
  QProcess setup;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"TESSALY_GATE_PASSWORD"_qs, QLatin1String(PgServer::kGatePassword));
  setup.setProcessEnvironment(env);
  setup.start(u"bash"_qs, {QStringLiteral(TESSALY_SOURCE_DIR "/scripts/desk-setup.sh"), host, database});
  ASSERT_TRUE(setup.waitForFinished(30000));
  ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
  for (const QString &file : {serviceFile, passFile}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains("qiantai")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains(PgServer::kOwnerPassword)) << bytes.toStdString();
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFileDevice::Permissions());
  }

  // Through the gate, each person as themselves.
  dialogs.clearAsked();
  std::unique_ptr<Program> p;
  {
    LoginAs login(u"qt"_qs, u"qt-pass1"_qs);
    p = startProgram(Schema::defaultLocation(), false);
  }
  ASSERT_TRUE(p) << dialogs.texts().join(u'|').toStdString();
  Statement who(DM->ADOConnection1, u"SELECT session_user"_qs);
  who.step();
  EXPECT_EQ(who.column(0).toString(), u"qt"_qs);
}

// A restore brings back the school's data, not an older history: the record
// made since the backup stays, the restore is added, and who may log in is
// today's. Through the program's own windows, on the file and on a server.
class RestoreKeepsTheRecordTest : public ::testing::TestWithParam<Engine> {
protected:
  TempDb db{GetParam(), true};
  DialogScript dialogs;
  FixedClock clock{QDateTime(QDate(2026, 12, 12), QTime(9, 30))};
  WindowSeams seams;
};

TEST_P(RestoreKeepsTheRecordTest, TheLaterRecordStaysAndTheRestoreIsAdded) {
  FileServices::setArchiveRegister(db.dir.filePath(u"marks"_qs));
  {
    Connection c;
    GetParam() == Engine::SQLite ? c.open(db.path) : c.openServer(db.school.owner);
    Operators::add(c, person(u"admin"_qs, u"王校长"_qs, Role::Admin), u"admin-pass"_qs);
    Operators::add(c, person(u"qt"_qs, u"小张"_qs, Role::Desk), u"qt-pass1"_qs);
    Operators::setEnabled(c, true);
  }
  std::unique_ptr<Program> p;
  {
    LoginAs login(u"admin"_qs, u"admin-pass"_qs, true);
    p = startProgram(db.gateLocation(), false);
  }
  ASSERT_TRUE(p) << dialogs.texts().join(u'|').toStdString();
  TForm1 *form = p->form1.get();
  form->show();
  DM->kaibanjihua_table->append();
  DM->kaibanjihua_table->setValue(u"班次名称"_qs, u"备份时的班"_qs);
  DM->kaibanjihua_table->setValue(u"总人数"_qs, 30);
  DM->kaibanjihua_table->post();

  const QString archive = db.dir.filePath(u"备份/周五.bck"_qs);
  QDir().mkpath(QFileInfo(archive).absolutePath());
  seams.answers << archive;
  form->findChild<QAction *>(u"N11"_qs)->trigger();
  backup_form->ToolButton1Click();
  backup_form->BitBtn1Click();
  ASSERT_TRUE(dialogs.texts().last().startsWith(u"数据备份成功!"_qs)) << dialogs.texts().join(u'|').toStdString();
  backup_form->close();

  // After the backup: a change, and an operator disabled.
  DM->kaibanjihua_table->first();
  DM->kaibanjihua_table->edit();
  DM->kaibanjihua_table->setValue(u"班次名称"_qs, u"备份后改的名"_qs);
  DM->kaibanjihua_table->post();
  Operators::setDisabled(DM->ADOConnection1, u"qt"_qs, true);
  const QString rows = u"SELECT coalesce(时间,'')||'|'||coalesce(操作员,'')||'|'||coalesce(操作,'')||'|'||coalesce(键,'') "
                       "FROM %1 ORDER BY %2"_qs.arg(db.table(u"操作日志"_qs), db.key());
  const QStringList before = db.list(rows);
  ASSERT_TRUE(before.join(u'\n').contains(u"|admin|修改|备份后改的名"_qs)) << before.join(u'\n').toStdString();

  seams.answers << archive;
  form->findChild<QAction *>(u"N12"_qs)->trigger();
  Trestore_form *w = restore_form;
  QTest::mouseClick(w->ToolButton1, Qt::LeftButton);
  ASSERT_TRUE(w->database_button->isEnabled());
  dialogs.clearAsked();
  dialogs.answer(Dialogs::Yes);
  QTest::mouseClick(w->database_button, Qt::LeftButton);
  ASSERT_TRUE(dialogs.texts().join(u'|').contains(u"数据库已从备份恢复!"_qs)) << dialogs.texts().join(u'|').toStdString();

  // The school's data are the backup's ...
  EXPECT_EQ(db.scalar(u"SELECT 班次名称 FROM 开班计划"_qs).toString(), u"备份时的班"_qs);
  // ... the record is today's, every row of it, with the restore added last ...
  const QStringList after = db.list(rows);
  for (const QString &row : before)
    EXPECT_TRUE(after.contains(row)) << "lost: " << row.toStdString();
  ASSERT_FALSE(after.isEmpty());
  EXPECT_TRUE(after.last().contains(u"|admin|恢复|"_qs)) << after.last().toStdString();
  // ... and so are the operators: the one disabled since stays disabled.
  EXPECT_EQ(db.scalar(u"SELECT 停用 FROM %1 WHERE 登录名='qt'"_qs.arg(db.table(u"操作员"_qs))).toInt(), 1);
  EXPECT_EQ(db.scalar(u"SELECT 值 FROM %1 WHERE 名称='启用操作员'"_qs.arg(db.table(u"系统参数"_qs))).toString(), u"1"_qs);
  Operators::setCurrent(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Engines, RestoreKeepsTheRecordTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

} // namespace
