#include "operators.h"

#include "audit.h"
#include "connection.h"
#include "platform/clock.h"
#include "platform/usererror.h"

#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

namespace Operators {

QString roleName(Role r) {
  switch (r) {
  case Role::Admin: return QStringLiteral("管理员");
  case Role::Finance: return QStringLiteral("财务");
  case Role::Desk: return QStringLiteral("前台");
  }
  return {};
}

std::optional<Role> roleFromName(const QString &name) {
  for (Role r : {Role::Admin, Role::Finance, Role::Desk})
    if (roleName(r) == name)
      return r;
  return std::nullopt;
}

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
  case Action::TakePayments:
  case Action::Print:
  case Action::Backup: return true;
  case Action::EditClassPlans:
  case Action::ChangeFees:
  case Action::DeleteStudents:
  case Action::DeleteExpenses:
  case Action::Restore:
  case Action::Settings:
  case Action::ManageOperators: return false;
  }
  return false;
}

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
  }
  return {};
}

namespace {
std::optional<Operator> g_current;

QString table(Connection &c, const char16_t *name) { return c.baseTable(QString::fromUtf16(name)); }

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

void checkPassword(const QString &password) {
  if (password.size() < 6)
    throw EUserError(QStringLiteral("密码至少要有6个字符。"));
}

// On a server whose owner ran scripts/server-roles.sql each operator is a
// login role of the server in one of three groups.
bool serverGroups(Connection &c) {
  if (!c.isServer())
    return false;
  Statement s(c, QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname IN ('tessaly_admin','tessaly_finance','tessaly_desk')"));
  s.step();
  return s.column(0).toLongLong() == 3;
}

QString groupOf(Role r) {
  switch (r) {
  case Role::Admin: return QStringLiteral("tessaly_admin");
  case Role::Finance: return QStringLiteral("tessaly_finance");
  case Role::Desk: return QStringLiteral("tessaly_desk");
  }
  return {};
}

// The server's side of an operator: its login role, its group, its password
// (as a verifier computed here) and whether it may log in.
void serverRole(Connection &c, const QString &login, std::optional<Role> role, const QString *password,
                std::optional<bool> disabled) {
  if (!serverGroups(c))
    return;
  const QString name = Connection::quoted(login);
  Statement exists(c, QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname=?"));
  exists.bind(1, login);
  exists.step();
  if (exists.column(0).toLongLong() == 0)
    c.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(name));
  if (password)
    c.exec(QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(name, QString::fromLatin1(c.passwordVerifier(login, *password))));
  if (role) {
    for (Role r : {Role::Admin, Role::Finance, Role::Desk})
      if (r != *role)
        c.exec(QStringLiteral("REVOKE %1 FROM %2").arg(groupOf(r), name));
    c.exec(QStringLiteral("GRANT %1 TO %2").arg(groupOf(*role), name));
    // An administrator manages the other operators' roles.
    c.exec(QStringLiteral("ALTER ROLE %1 %2").arg(name, *role == Role::Admin ? QStringLiteral("CREATEROLE")
                                                                              : QStringLiteral("NOCREATEROLE")));
  }
  if (disabled)
    c.exec(QStringLiteral("ALTER ROLE %1 %2").arg(name, *disabled ? QStringLiteral("NOLOGIN") : QStringLiteral("LOGIN")));
}

void ensureSodium() {
  if (sodium_init() < 0)
    throw EUserError(QStringLiteral("无法初始化密码库（libsodium）。"));
}
} // namespace

QString hash(const QString &password) {
  ensureSodium();
  const QByteArray utf8 = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw EUserError(QStringLiteral("内存不足，无法计算密码的散列值。"));
  return QString::fromLatin1(out);
}

bool verify(const QString &stored, const QString &password) {
  ensureSodium();
  const QByteArray s = stored.toLatin1(), p = password.toUtf8();
  if (!s.startsWith("$argon2id$"))
    return false;
  return crypto_pwhash_str_verify(s.constData(), p.constData(), quint64(p.size())) == 0;
}

int delaySeconds(int failures) {
  if (failures < 3)
    return 0;
  return std::min(60, 1 << std::min(failures - 3, 6));
}

bool enabled(Connection &c) {
  Statement s(c, QStringLiteral("SELECT 值 FROM %1 WHERE 名称='启用操作员'").arg(table(c, u"系统参数")));
  return s.step() && s.column(0).toString() == u"1";
}

void setEnabled(Connection &c, bool on) {
  Transaction tx(c);
  if (on) {
    Statement admins(c, QStringLiteral("SELECT count(*) FROM %1 WHERE 角色='管理员' AND coalesce(停用,0)=0 AND 密码 IS NOT NULL")
                            .arg(table(c, u"操作员")));
    admins.step();
    if (admins.column(0).toLongLong() == 0)
      throw EUserError(QStringLiteral("请先建立一个管理员（有密码、没有停用），再启用操作员。"));
  }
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

std::optional<Operator> find(Connection &c, const QString &login) {
  Statement s(c, QStringLiteral("SELECT %1 FROM %2 WHERE 登录名=?").arg(kColumns, table(c, u"操作员")));
  s.bind(1, login);
  if (!s.step())
    return std::nullopt;
  return readOperator(s);
}

void add(Connection &c, const Operator &o, const QString &password) {
  const QString login = o.login.trimmed();
  if (login.isEmpty())
    throw EUserError(QStringLiteral("请填写登录名。"));
  checkPassword(password);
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
  serverRole(c, login, o.role, &password, false);
  tx.commit();
}

void setPassword(Connection &c, const QString &login, const QString &password) {
  checkPassword(password);
  const QString stored = hash(password);
  Transaction tx(c);
  Statement s(c, QStringLiteral("UPDATE %1 SET 密码=?, 连续失败=0 WHERE 登录名=?").arg(table(c, u"操作员")));
  s.bind(1, stored);
  s.bind(2, login);
  s.step();
  if (c.changes() == 0)
    throw EUserError(QStringLiteral("没有登录名为“%1”的操作员。").arg(login));
  serverRole(c, login, std::nullopt, &password, std::nullopt);
  Audit::event(c, QStringLiteral("修改密码"), QStringLiteral("操作员"), login);
  tx.commit();
}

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
  checkAdminsRemain(c, login, role, false);
  Statement s(c, QStringLiteral("UPDATE %1 SET 角色=? WHERE 登录名=?").arg(table(c, u"操作员")));
  s.bind(1, roleName(role));
  s.bind(2, login);
  s.step();
  serverRole(c, login, role, nullptr, std::nullopt);
  tx.commit();
}

void setDisabled(Connection &c, const QString &login, bool disabled) {
  Transaction tx(c);
  if (disabled)
    checkAdminsRemain(c, login, std::nullopt, true);
  Statement s(c, QStringLiteral("UPDATE %1 SET 停用=? WHERE 登录名=?").arg(table(c, u"操作员")));
  s.bind(1, disabled ? 1 : 0);
  s.bind(2, login);
  s.step();
  serverRole(c, login, std::nullopt, nullptr, disabled);
  tx.commit();
}

QString Login::text() const {
  switch (result) {
  case LoginResult::Ok: return {};
  case LoginResult::Unknown:
  case LoginResult::WrongPassword:
    return waitSeconds > 0 ? QStringLiteral("操作员或密码不对。请等 %1 秒再试。").arg(waitSeconds)
                           : QStringLiteral("操作员或密码不对。");
  case LoginResult::Disabled: return QStringLiteral("这个操作员已经停用，请找管理员。");
  case LoginResult::Wait: return QStringLiteral("密码连续输错了几次，请等 %1 秒再试。").arg(waitSeconds);
  }
  return {};
}

Login login(Connection &c, const QString &name, const QString &password,
            const std::function<bool(const QString &stored)> &accepts) {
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
  const QDateTime last = QDateTime::fromString(o.lastFailure, u"yyyy-MM-dd hh:mm:ss");
  const int wait = delaySeconds(o.failures);
  if (wait > 0 && last.isValid() && last.secsTo(now) < wait && last <= now) {
    r.result = LoginResult::Wait;
    r.waitSeconds = int(wait - last.secsTo(now));
    return r;
  }
  if (!(accepts ? accepts(stored) : verify(stored, password))) {
    r.result = LoginResult::WrongPassword;
    r.waitSeconds = delaySeconds(o.failures + 1);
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

bool allowed(Action a) { return !g_current || may(g_current->role, a); }

QString actingName() {
  if (g_current)
    return g_current->name.isEmpty() ? g_current->login : g_current->name;
  // Nobody logged in: the account the program runs under.
  QString user = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
  if (user.isEmpty())
    if (const passwd *pw = getpwuid(geteuid()))
      user = QString::fromLocal8Bit(pw->pw_name);
  return user;
}

bool serverRoles(Connection &c) { return serverGroups(c); }

QString serverConninfo(const QString &base, const QString &login, const QString &password) {
  auto quoted = [](QString v) { return u'\'' + v.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'")) + u'\''; };
  return base + QStringLiteral(" user=") + quoted(login) + QStringLiteral(" password=") + quoted(password);
}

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
