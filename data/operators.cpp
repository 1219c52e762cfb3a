/*
 * Manages the program's operators: their roles and what each role may do, their passwords, logging
 * in with a growing wait after repeated failures, and the operator acting in this process. In a
 * file, the operators' table holds each password as a libsodium Argon2id string, together with the
 * count of failed attempts. On a PostgreSQL server, each operator is a login role in one of three
 * groups, changed only through server functions, and logging in opens a new connection as that
 * role. Most writers run inside a Transaction that they commit at the end, and several record an
 * Audit event. setCurrent stores the logged-in operator; allowed, actingName and actingLogin read
 * it.
 */
#include "operators.h"

#include "audit.h"
#include "connection.h"
#include "platform/clock.h"
#include "errors.h"
#include "platform/usererror.h"

#include <algorithm>
#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

namespace Operators {

// These names are also what the 角色 column and the server functions hold, so roleFromName can turn
// them back into roles.
QString roleName(Role r) {
  switch (r) {
  case Role::Admin: return QStringLiteral("管理员");
  case Role::Finance: return QStringLiteral("财务");
  case Role::Desk: return QStringLiteral("前台");
  }
  return {};
}

// Any text that is not exactly one of the three names gives nullopt; readOperator then falls back
// to Desk.
std::optional<Role> roleFromName(const QString &name) {
  for (Role r : {Role::Admin, Role::Finance, Role::Desk})
    if (roleName(r) == name)
      return r;
  return std::nullopt;
}

// Finance alone gets the money-reading actions (expenses, refunds and voids, reports, the audit
// log). Desk alone gets student edits, queries, roll call and scores. Both get payments, printing,
// attendance and backup, and only Admin gets the rest.
bool may(Role r, Action a) {
  if (r == Role::Admin)
    return true;
  switch (a) {
  case Action::Expenses:
  case Action::RefundOrVoid:
  case Action::Reports:
  case Action::ReadAudit: return r == Role::Finance;
  case Action::EditStudents:
  case Action::Query: return r == Role::Desk;
  case Action::TakeRoll:
  case Action::EnterScores: return r == Role::Desk;
  case Action::TakePayments:
  case Action::Print:
  case Action::ReadAttendance:
  case Action::Backup: return true;
  case Action::ArrangeLessons:
  case Action::IssueCertificates:
  case Action::EditClassPlans:
  case Action::ChangeFees:
  case Action::DeleteStudents:
  case Action::DeleteExpenses:
  case Action::Restore:
  case Action::Settings:
  case Action::ManageOperators:
  case Action::Import: return false;
  }
  return false;
}

// Each sentence names the roles that may() lets through. Actions open to every role say only that
// the permission is missing.
QString refusal(Action a) {
  switch (a) {
  case Action::EditClassPlans: return QStringLiteral("只有管理员可以增加、修改和删除开班计划。");
  case Action::ChangeFees: return QStringLiteral("只有管理员可以修改班次的培训费和资料费。");
  case Action::EditStudents: return QStringLiteral("只有管理员和前台可以招收和修改学员。");
  case Action::DeleteStudents: return QStringLiteral("只有管理员可以删除学员。");
  case Action::Expenses: return QStringLiteral("只有管理员和财务可以记录费用支出。");
  case Action::DeleteExpenses: return QStringLiteral("只有管理员可以删除支出。");
  case Action::TakePayments: return QStringLiteral("没有收款的权限。");
  case Action::RefundOrVoid: return QStringLiteral("只有管理员和财务可以退款和作废。");
  case Action::Reports: return QStringLiteral("只有管理员和财务可以查看报表。");
  case Action::Print: return QStringLiteral("没有打印的权限。");
  case Action::Query: return QStringLiteral("只有管理员和前台可以查询学员。");
  case Action::Backup: return QStringLiteral("没有备份的权限。");
  case Action::Restore: return QStringLiteral("只有管理员可以恢复数据库。");
  case Action::Settings: return QStringLiteral("只有管理员可以修改系统设置。");
  case Action::ManageOperators: return QStringLiteral("只有管理员可以管理操作员。");
  case Action::ReadAudit: return QStringLiteral("只有管理员和财务可以查看操作日志。");
  case Action::Import: return QStringLiteral("只有管理员可以导入数据和撤销导入。");
  case Action::ArrangeLessons: return QStringLiteral("只有管理员可以安排课程、教师、教室和停课日。");
  case Action::TakeRoll: return QStringLiteral("只有管理员和前台可以点名。");
  case Action::ReadAttendance: return QStringLiteral("没有查看课表和出勤的权限。");
  case Action::EnterScores: return QStringLiteral("只有管理员和前台可以录入成绩。");
  case Action::IssueCertificates: return QStringLiteral("只有管理员可以设定结业要求、发放和作废证书。");
  }
  return {};
}

namespace {
// The operator logged in to this process. It is empty until setCurrent stores one, and allowed()
// treats empty as allowing everything.
std::optional<Operator> g_current;

QString table(Connection &c, const char16_t *name) { return c.baseTable(QString::fromUtf16(name)); }

// Reads the columns in kColumns order (0–5). login() reads the password as column 6 just after
// them, so the two must stay in step.
Operator readOperator(const Statement &s) {
  Operator o;
  o.login = s.column(0).toString();
  o.name = s.column(1).toString();
  o.role = roleFromName(s.column(2).toString()).value_or(Role::Desk);
  o.disabled = s.column(3).toLongLong() != 0;
  o.failures = int(s.column(4).toLongLong());
  o.lastFailure = s.column(5).toString();
  return o;
}

const QString kColumns = QStringLiteral("登录名, 姓名, 角色, 停用, 连续失败, 最后失败");

// Only the length is checked, counted in QString characters: "abcdef" passes, "abcde" is refused.
void checkPassword(const QString &password) {
  if (password.size() < 6)
    throw EUserError(QStringLiteral("密码至少要有6个字符。"));
}

// On a server whose owner ran scripts/server-roles.sql each operator is a
// login role of the server in one of three groups.
bool serverGroups(Connection &c) {
  // The count must be exactly 3, so all three groups must exist. A file never has them.
  if (!c.isServer())
    return false;
  Statement s(c, QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname IN ('tessaly_admin','tessaly_finance','tessaly_desk')"));
  s.step();
  return s.column(0).toLongLong() == 3;
}

// On a server the operators are the server's: each a login role in one of
// the three groups, made and changed only through the functions the
// server's administrator set up (server-roles.sql). They refuse whatever is
// not an operator's role, so an administrator cannot reach any other.
void requireServerGroups(Connection &c) {
  if (!serverGroups(c))
    throw EUserError(QStringLiteral("服务器上还没有设置操作员的角色：请数据库管理员先按说明书运行一次 server-roles.sql，"
                                    "操作员的密码由服务器保管，不存放在数据库里。"));
}

// Binds each argument to a '?' placeholder, so values are never spliced into the SQL; only the
// function name is inserted as text. The result row is not read.
void callServer(Connection &c, const QString &function, const QVariantList &args) {
  QStringList marks(args.size(), QStringLiteral("?"));
  Statement s(c, QStringLiteral("SELECT tessaly.%1(%2)").arg(function, marks.join(u", ")));
  for (int i = 0; i < args.size(); ++i)
    s.bind(i + 1, args[i]);
  s.step();
}

// The connection's passwordVerifier result, as Latin-1 text. It is what the server functions
// receive in place of the password.
QString verifier(Connection &c, const QString &login, const QString &password) {
  return QString::fromLatin1(c.passwordVerifier(login, password));
}

// sodium_init returns 0 on first success and 1 when already initialised, so only a negative result
// is a failure. That makes calling it before each hash or verify harmless.
void ensureSodium() {
  if (sodium_init() < 0)
    throw EUserError(QStringLiteral("无法初始化密码库（libsodium）。"));
}
} // namespace

// The string crypto_pwhash_str_alg writes carries the algorithm, its cost limits and a random
// salt, so verify needs nothing else. It is ASCII, hence fromLatin1.
QString hash(const QString &password) {
  ensureSodium();
  const QByteArray utf8 = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw EUserError(QStringLiteral("内存不足，无法计算密码的散列值。"));
  return QString::fromLatin1(out);
}

// Anything not in Argon2id string form, an empty column included, fails before libsodium is asked.
// An operator with no stored password therefore cannot log in to a file.
bool verify(const QString &stored, const QString &password) {
  ensureSodium();
  const QByteArray s = stored.toLatin1(), p = password.toUtf8();
  if (!s.startsWith("$argon2id$"))
    return false;
  return crypto_pwhash_str_verify(s.constData(), p.constData(), quint64(p.size())) == 0;
}

// There is no wait before the third failure, and from then on the wait doubles. 3 failures give 1
// s, 4 give 2 s, 8 give 32 s, and 9 give min(60, 64) = 60 s. The inner min keeps the shift at most
// 6 for large counts.
int delaySeconds(int failures) {
  if (failures < 3)
    return 0;
  return std::min(60, 1 << std::min(failures - 3, 6));
}

// Operators are on only when 系统参数 has a 启用操作员 row whose value is exactly "1"; a missing row means
// off.
bool enabled(Connection &c) {
  Statement s(c, QStringLiteral("SELECT 值 FROM %1 WHERE 名称='启用操作员'").arg(table(c, u"系统参数")));
  return s.step() && s.column(0).toString() == u"1";
}

// To turn operators on, a server must first have the three groups. Then, inside the transaction,
// at least one active administrator must exist; in a file, that administrator also needs a stored
// password.
void setEnabled(Connection &c, bool on) {
  if (on && c.isServer())
    requireServerGroups(c);
  Transaction tx(c);
  if (on) {
    // On a server the password is the role's, kept by the server.
    Statement admins(c, QStringLiteral("SELECT count(*) FROM %1 WHERE 角色='管理员' AND coalesce(停用,0)=0 %2")
                            .arg(table(c, u"操作员"), c.isServer() ? QString() : QStringLiteral("AND 密码 IS NOT NULL")));
    admins.step();
    if (admins.column(0).toLongLong() == 0)
      throw EUserError(QStringLiteral("请先建立一个管理员（有密码、没有停用），再启用操作员。"));
  }
  // Delete and then insert, instead of an update, so exactly this row exists afterwards whether or
  // not one did before.
  c.exec(QStringLiteral("DELETE FROM %1 WHERE 名称='启用操作员'").arg(table(c, u"系统参数")));
  Statement s(c, QStringLiteral("INSERT INTO %1(名称, 值) VALUES('启用操作员', ?)").arg(table(c, u"系统参数")));
  s.bind(1, on ? QStringLiteral("1") : QStringLiteral("0"));
  s.step();
  Audit::event(c, on ? QStringLiteral("启用操作员") : QStringLiteral("停用操作员"), QStringLiteral("系统参数"));
  tx.commit();
}

QList<Operator> list(Connection &c) {
  Statement s(c, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(kColumns, table(c, u"操作员"), c.keyColumn()));
  QList<Operator> l;
  while (s.step())
    l << readOperator(s);
  return l;
}

// Matches the login exactly as given; there is no trimming here.
std::optional<Operator> find(Connection &c, const QString &login) {
  Statement s(c, QStringLiteral("SELECT %1 FROM %2 WHERE 登录名=?").arg(kColumns, table(c, u"操作员")));
  s.bind(1, login);
  if (!s.step())
    return std::nullopt;
  return readOperator(s);
}

// The login is trimmed, and a blank display name falls back to the login. The duplicate check runs
// inside the same transaction as the write.
void add(Connection &c, const Operator &o, const QString &password) {
  const QString login = o.login.trimmed();
  if (login.isEmpty())
    throw EUserError(QStringLiteral("请填写登录名。"));
  checkPassword(password);
  if (c.isServer()) {
    requireServerGroups(c);
    Transaction tx(c);
    if (find(c, login))
      throw EUserError(QStringLiteral("登录名“%1”已经有人用了。").arg(login));
    // The server function receives the login, the name, the role name and the verifier; nothing is
    // written to the operators' table from here.
    callServer(c, QStringLiteral("operator_add"),
               {login, o.name.trimmed().isEmpty() ? login : o.name.trimmed(), roleName(o.role), verifier(c, login, password)});
    tx.commit();
    return;
  }
  // The slow Argon2id hash is computed before the transaction opens.
  const QString stored = hash(password);
  Transaction tx(c);
  if (find(c, login))
    throw EUserError(QStringLiteral("登录名“%1”已经有人用了。").arg(login));
  Statement s(c, QStringLiteral("INSERT INTO %1(登录名, 姓名, 角色, 密码, 停用, 连续失败) VALUES(?,?,?,?,0,0)")
                     .arg(table(c, u"操作员")));
  s.bind(1, login);
  s.bind(2, o.name.trimmed().isEmpty() ? login : o.name.trimmed());
  s.bind(3, roleName(o.role));
  s.bind(4, stored);
  s.step();
  tx.commit();
}

// In a file, the new hash also clears the failure count, so the next log-in has no wait. An
// unknown login shows up as changes() == 0. On a server, find checks the login first, and no Audit
// event is written here.
void setPassword(Connection &c, const QString &login, const QString &password) {
  checkPassword(password);
  if (c.isServer()) {
    requireServerGroups(c);
    if (!find(c, login))
      throw EUserError(QStringLiteral("没有登录名为“%1”的操作员。").arg(login));
    callServer(c, QStringLiteral("operator_set_password"), {login, verifier(c, login, password)});
    return;
  }
  const QString stored = hash(password);
  Transaction tx(c);
  Statement s(c, QStringLiteral("UPDATE %1 SET 密码=?, 连续失败=0 WHERE 登录名=?").arg(table(c, u"操作员")));
  s.bind(1, stored);
  s.bind(2, login);
  s.step();
  if (c.changes() == 0)
    throw EUserError(QStringLiteral("没有登录名为“%1”的操作员。").arg(login));
  Audit::event(c, QStringLiteral("修改密码"), QStringLiteral("操作员"), login);
  tx.commit();
}

// This applies only while operators are enabled. It counts active administrators other than
// `login`, and refuses when `login` is one, would stop being one, and no other remains. Example
// with active admins A and B: disabling A gives others 1 and is allowed; disabling B after that
// gives others 0 and is refused.
void checkAdminsRemain(Connection &c, const QString &login, std::optional<Role> newRole, bool disabling) {
  if (!enabled(c))
    return;
  int others = 0;
  bool isAdmin = false;
  for (const Operator &o : list(c)) {
    if (o.role != Role::Admin || o.disabled)
      continue;
    if (o.login == login)
      isAdmin = true;
    else
      ++others;
  }
  const bool stays = !disabling && (!newRole || *newRole == Role::Admin);
  if (isAdmin && !stays && others == 0)
    throw EUserError(QStringLiteral("这是最后一个管理员：操作员启用时至少要留一个管理员。"));
}

void setRole(Connection &c, const QString &login, Role role) {
  Transaction tx(c);
  // The last-administrator check runs before any change, inside the same transaction; on a server
  // it reads the table through list().
  checkAdminsRemain(c, login, role, false);
  if (c.isServer()) {
    requireServerGroups(c);
    callServer(c, QStringLiteral("operator_set_role"), {login, roleName(role)});
    tx.commit();
    return;
  }
  Statement s(c, QStringLiteral("UPDATE %1 SET 角色=? WHERE 登录名=?").arg(table(c, u"操作员")));
  s.bind(1, roleName(role));
  s.bind(2, login);
  s.step();
  tx.commit();
}

void setDisabled(Connection &c, const QString &login, bool disabled) {
  Transaction tx(c);
  // Only disabling is checked, since enabling cannot remove an administrator.
  if (disabled)
    checkAdminsRemain(c, login, std::nullopt, true);
  if (c.isServer()) {
    requireServerGroups(c);
    callServer(c, QStringLiteral("operator_set_disabled"), {login, disabled});
    tx.commit();
    return;
  }
  Statement s(c, QStringLiteral("UPDATE %1 SET 停用=? WHERE 登录名=?").arg(table(c, u"操作员")));
  s.bind(1, disabled ? 1 : 0);
  s.bind(2, login);
  s.step();
  tx.commit();
}

QString Login::text() const {
  switch (result) {
  case LoginResult::Ok: return {};
  case LoginResult::Unknown:
  case LoginResult::WrongPassword:
    // After a wrong password, waitSeconds is the wait the next attempt will face.
    return waitSeconds > 0 ? QStringLiteral("操作员或密码不对。请等 %1 秒再试。").arg(waitSeconds)
                           : QStringLiteral("操作员或密码不对。");
  case LoginResult::Disabled: return QStringLiteral("这个操作员已经停用，请找管理员。");
  case LoginResult::Wait: return QStringLiteral("密码连续输错了几次，请等 %1 秒再试。").arg(waitSeconds);
  }
  return {};
}

// The steps run in order: look up the login, enforce the wait, verify the password, then check the
// disabled flag. Attempts made during a wait cost no hash and add no failure. A disabled
// operator's wrong password still counts as a failure; only a right one reports 停用.
Login login(Connection &c, const QString &name, const QString &password) {
  Login r;
  Statement s(c, QStringLiteral("SELECT %1, 密码 FROM %2 WHERE 登录名=?").arg(kColumns, table(c, u"操作员")));
  s.bind(1, name.trimmed());
  if (!s.step()) {
    // Unknown names are told as a wrong password, and recorded.
    r.result = LoginResult::Unknown;
    Audit::event(c, QStringLiteral("登录失败"), QStringLiteral("操作员"), name.trimmed(), QStringLiteral("没有这个操作员"));
    return r;
  }
  const Operator o = readOperator(s);
  const QString stored = s.column(6).toString();
  const QDateTime now = Clock::now();
  // The failure time is stored as local text to the second. An empty or unparseable 最后失败 gives an
  // invalid QDateTime, which skips the wait below.
  const QDateTime last = QDateTime::fromString(o.lastFailure, u"yyyy-MM-dd hh:mm:ss");
  const int wait = delaySeconds(o.failures);
  // The failure is kept to the second: it may have come at the end of that
  // second, so the time since is counted from there (never a wait cut short).
  const qint64 since = std::max<qint64>(0, last.secsTo(now) - 1);
  // A recorded failure later than now, as after the clock is set back, blocks nothing.
  if (wait > 0 && last.isValid() && since < wait && last <= now) {
    r.result = LoginResult::Wait;
    // Example: 4 failures give a 2 s wait. With the last failure 1 s ago by the clock, since is 0,
    // so the reply is the full 2 s.
    r.waitSeconds = int(wait - since);
    return r;
  }
  if (!verify(stored, password)) {
    r.result = LoginResult::WrongPassword;
    // The wait reported is the one the new count triggers: a third wrong password in a row reports
    // 1 s.
    r.waitSeconds = delaySeconds(o.failures + 1);
    // coalesce lets a null count start again at 1.
    Statement fail(c, QStringLiteral("UPDATE %1 SET 连续失败=coalesce(连续失败,0)+1, 最后失败=? WHERE 登录名=?")
                          .arg(table(c, u"操作员")));
    fail.bind(1, now.toString(u"yyyy-MM-dd hh:mm:ss"));
    fail.bind(2, o.login);
    fail.step();
    Audit::event(c, QStringLiteral("登录失败"), QStringLiteral("操作员"), o.login,
                 QStringLiteral("密码不对（连续第%1次）").arg(o.failures + 1));
    return r;
  }
  if (o.disabled) {
    r.result = LoginResult::Disabled;
    Audit::event(c, QStringLiteral("登录失败"), QStringLiteral("操作员"), o.login, QStringLiteral("已停用"));
    return r;
  }
  // The count is reset only when it is not already 0, so an ordinary log-in writes nothing.
  if (o.failures > 0) {
    Statement ok(c, QStringLiteral("UPDATE %1 SET 连续失败=0 WHERE 登录名=?").arg(table(c, u"操作员")));
    ok.bind(1, o.login);
    ok.step();
  }
  r.result = LoginResult::Ok;
  r.who = o;
  r.who->failures = 0;
  return r;
}

const std::optional<Operator> &current() { return g_current; }
void setCurrent(const std::optional<Operator> &o) { g_current = o; }

// With nobody logged in, every action is allowed; otherwise may() decides.
bool allowed(Action a) { return !g_current || may(g_current->role, a); }

namespace {
// Nobody logged in: the account the program runs under.
QString systemUser() {
  // Tries USER, then LOGNAME, then the password database entry for the effective user id; the
  // result may still be empty.
  QString user = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
  if (user.isEmpty())
    if (const passwd *pw = getpwuid(geteuid()))
      user = QString::fromLocal8Bit(pw->pw_name);
  return user;
}
} // namespace

QString actingName() {
  if (g_current)
    return g_current->name.isEmpty() ? g_current->login : g_current->name;
  return systemUser();
}

QString actingLogin() { return g_current ? g_current->login : systemUser(); }

bool serverRoles(Connection &c) { return serverGroups(c); }

ServerAccount serverAccount(Connection &c) {
  // A superuser is a member of every role: it is told first.
  Statement s(c, QStringLiteral(
                     "SELECT session_user = 'tessaly_gate', "
                     "coalesce((SELECT rolsuper FROM pg_roles WHERE rolname = session_user), false) "
                     "OR pg_has_role(session_user, (SELECT datdba FROM pg_database WHERE datname = current_database()), 'MEMBER') "
                     "OR coalesce(pg_has_role(session_user, (SELECT nspowner FROM pg_namespace WHERE nspname = 'tessaly'), "
                     "'MEMBER'), false), "
                     "EXISTS (SELECT 1 FROM pg_roles WHERE rolname IN ('tessaly_admin','tessaly_finance','tessaly_desk') "
                     "AND pg_has_role(session_user, oid, 'MEMBER'))"));
  // The columns are: 0, whether the session is the gate account; 1, whether it is an owner
  // (superuser, or member of the database owner's or the schema owner's role); 2, whether it is a
  // member of any operator group. They are tested in that order, so an owner who is also in a
  // group counts as Owner.
  s.step();
  if (s.column(0).toBool())
    return ServerAccount::Gate;
  if (s.column(1).toBool())
    return ServerAccount::Owner;
  if (s.column(2).toBool())
    return ServerAccount::Operator;
  return ServerAccount::Other;
}

bool serverOperatorsOn(Connection &c) {
  Statement fn(c, QStringLiteral("SELECT to_regprocedure('tessaly.operators_on()') IS NOT NULL, "
                                 "to_regclass('tessaly.\"系统参数\"') IS NOT NULL"));
  fn.step();
  // If the server has operators_on() and this account is not Other, the server's answer is used.
  // Otherwise the setting is read from 系统参数 if that table exists, else the result is false.
  if (fn.column(0).toBool() && serverAccount(c) != ServerAccount::Other) {
    Statement on(c, QStringLiteral("SELECT tessaly.operators_on()"));
    on.step();
    return on.column(0).toBool();
  }
  return fn.column(1).toBool() && enabled(c);
}

QString serverSchoolName(Connection &c) {
  try {
    Statement s(c, QStringLiteral("SELECT tessaly.school_name()"));
    return s.step() ? s.column(0).toString() : QString();
  } catch (const EDatabaseError &) {
    return {}; // a server set up before the function, or an account without it
  }
}

QString serverAccountRefusal(ServerAccount a, const QString &user) {
  switch (a) {
  case ServerAccount::Gate:
    return QStringLiteral("这台电脑用门卫帐户 tessaly_gate 连接服务器，但服务器上还没有启用操作员，门卫帐户什么也不能做。"
                          "请数据库的所有者先在本程序中建立管理员并启用操作员（系统设置 → 操作员管理）。");
  case ServerAccount::Owner:
    return QStringLiteral("操作员已经启用，而这台电脑连接服务器用的是数据库所有者的帐户（%1），它能做任何操作员都不能做的事。"
                          "所有者的密码只应留在所有者自己手里，不能放在前台电脑上：请在这台电脑上运行 "
                          "desk-setup.sh 改用门卫帐户 tessaly_gate（见说明书“几台前台电脑共用一个服务器”），"
                          "之后每个人用自己的操作员帐户登录。")
        .arg(user);
  case ServerAccount::Other:
    return QStringLiteral("操作员已经启用，而这台电脑连接服务器用的帐户（%1）不是操作员，也不是门卫帐户 tessaly_gate。"
                          "请在这台电脑上运行 desk-setup.sh 改用门卫帐户（见说明书），之后每个人用自己的操作员帐户登录。")
        .arg(user);
  // Operator is the one account kind with nothing to refuse, so it gets an empty text.
  case ServerAccount::Operator: break;
  }
  return {};
}

// `via` asks the server-side login functions, and the operator's own credentials are tried on a
// new connection. SQLSTATE 28000 (invalid authorization) is reported as Disabled and 28P01
// (invalid password) as WrongPassword, both after the failure is recorded on the server. Any other
// error is rethrown.
ServerLogin serverLogin(Connection &via, const QString &base, const QString &name, const QString &password) {
  ServerLogin r;
  const QString login = name.trimmed();
  auto ask = [&via](const QString &sql, const QVariantList &args) {
    Statement s(via, sql);
    for (int i = 0; i < args.size(); ++i)
      s.bind(i + 1, args[i]);
    s.step();
    return s.column(0).toInt();
  };
  // The wait is asked for first, so no connection is tried during a wait.
  if (const int wait = ask(QStringLiteral("SELECT tessaly.login_wait(?)"), {login}); wait > 0) {
    r.login.result = LoginResult::Wait;
    r.login.waitSeconds = wait;
    return r;
  }
  const QString conninfo = serverConninfo(base, login, password);
  Connection as;
  try {
    as.openServer(conninfo);
  } catch (const EDatabaseError &e) {
    if (e.kind() != ErrorKind::Connection)
      throw;
    if (e.detail().contains(u"SQLSTATE 28000")) {
      r.login.result = LoginResult::Disabled;
      ask(QStringLiteral("SELECT tessaly.login_failed(?, true)"), {login});
      return r;
    }
    if (!e.detail().contains(u"SQLSTATE 28P01"))
      throw; // the server is away: told as such, never as a wrong password
    const int failures = ask(QStringLiteral("SELECT tessaly.login_failed(?, false)"), {login});
    r.login.result = LoginResult::WrongPassword;
    // The wait comes from the failure count the server returns, not from a local count.
    r.login.waitSeconds = delaySeconds(failures);
    return r;
  }
  // In: the server's groups say the role, the operators' table the name.
  as.exec(QStringLiteral("SELECT tessaly.login_succeeded()"));
  Statement who(as, QStringLiteral("SELECT pg_has_role(session_user, 'tessaly_admin', 'MEMBER'), "
                                   "pg_has_role(session_user, 'tessaly_finance', 'MEMBER'), "
                                   "(SELECT 姓名 FROM tessaly.\"操作员\" WHERE 登录名 = session_user LIMIT 1)"));
  who.step();
  Operator o;
  o.login = login;
  // The admin group wins over the finance group; membership in neither gives Desk.
  o.role = who.column(0).toBool() ? Role::Admin : who.column(1).toBool() ? Role::Finance : Role::Desk;
  o.name = who.column(2).toString();
  if (o.name.isEmpty())
    o.name = login;
  r.login.result = LoginResult::Ok;
  r.login.who = o;
  // The conninfo carrying the operator's credentials is handed back with the result.
  r.conninfo = conninfo;
  return r;
}

QString serverConninfo(const QString &base, const QString &login, const QString &password) {
  // Single-quotes each value and escapes backslashes and quotes, as libpq's key=value form needs,
  // so a password with spaces or quotes stays one value: o'k becomes 'o\'k'.
  auto quoted = [](QString v) { return u'\'' + v.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'")) + u'\''; };
  return base + QStringLiteral(" user=") + quoted(login) + QStringLiteral(" password=") + quoted(password);
}

// An existing login becomes an active administrator with its failure count cleared; a missing one
// is created with its login as its name. The check and the write share one transaction.
void resetPassword(Connection &c, const QString &login, const QString &password) {
  checkPassword(password);
  const QString stored = hash(password);
  Transaction tx(c);
  if (find(c, login)) {
    Statement s(c, QStringLiteral("UPDATE %1 SET 密码=?, 角色='管理员', 停用=0, 连续失败=0 WHERE 登录名=?").arg(table(c, u"操作员")));
    s.bind(1, stored);
    s.bind(2, login);
    s.step();
  } else {
    Statement s(c, QStringLiteral("INSERT INTO %1(登录名, 姓名, 角色, 密码, 停用, 连续失败) VALUES(?,?,'管理员',?,0,0)")
                       .arg(table(c, u"操作员")));
    s.bind(1, login);
    s.bind(2, login);
    s.bind(3, stored);
    s.step();
  }
  Audit::event(c, QStringLiteral("重设密码"), QStringLiteral("操作员"), login, QStringLiteral("从命令行重设为管理员"));
  tx.commit();
}

} // namespace Operators
