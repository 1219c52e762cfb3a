#pragma once
// Operators: who is at the desk, in which role, and what each role may do.
// Off until an administrator turns them on; then the program asks for a
// name and password at start-up. Passwords are kept only as Argon2id
// strings (libsodium's crypto_pwhash_str); wrong ones in a row make the
// next try wait longer, across restarts.
#include <QList>
#include <functional>
#include <QString>
#include <optional>

class Connection;

namespace Operators {

enum class Role { Admin, Finance, Desk };
QString roleName(Role r); // 管理员 财务 前台
std::optional<Role> roleFromName(const QString &name);

// What the program lets a role do.
enum class Action {
  EditClassPlans,   // add, change and delete class plans
  ChangeFees,       // 培训费 and 资料费 of a class plan
  EditStudents,     // enrol and change students
  DeleteStudents,
  Expenses,         // the ledger: add and change
  DeleteExpenses,
  TakePayments,
  RefundOrVoid,
  Reports,
  Print,            // the student sheet and receipts
  Query,
  Backup,
  Restore,
  Settings,         // automatic backups, the school list
  ManageOperators,
  ReadAudit,        // 操作日志
  Import,           // bring in records from outside (the old program's database), and undo an import
  ArrangeLessons,   // a class's subjects, the teachers, rooms, closed days and lessons
  TakeRoll,         // mark who came to a lesson
  ReadAttendance,   // timetables, rolls and attendance figures, read and printed
  EnterScores,      // type exam scores and print score sheets
  IssueCertificates, // completion rules, and issue, reprint and void certificates
};
bool may(Role r, Action a);
// Why a command is not offered, for its tooltip ("只有管理员可以…").
QString refusal(Action a);

struct Operator {
  QString login, name;
  Role role = Role::Desk;
  bool disabled = false;
  int failures = 0;      // wrong passwords in a row
  QString lastFailure;   // "yyyy-MM-dd hh:mm:ss"
};

// Whether the program asks for an operator at start-up.
bool enabled(Connection &c);
// Turns operators on (there must be an enabled 管理员 with a password) or off.
void setEnabled(Connection &c, bool on);

QList<Operator> list(Connection &c);
std::optional<Operator> find(Connection &c, const QString &login);
// Adds an operator; refuses (EUserError) an empty or taken login name, a
// password shorter than 6 characters.
void add(Connection &c, const Operator &o, const QString &password);
void setPassword(Connection &c, const QString &login, const QString &password);
void setRole(Connection &c, const QString &login, Role role);
void setDisabled(Connection &c, const QString &login, bool disabled);
// Refuses what would leave no enabled administrator while operators are on.
void checkAdminsRemain(Connection &c, const QString &login, std::optional<Role> newRole, bool disabling);

// The Argon2id string for a password (libsodium, interactive limits).
QString hash(const QString &password);
bool verify(const QString &stored, const QString &password);

// How long the next try must wait after `failures` wrong passwords in a row:
// none for the first two, then 1, 2, 4 … seconds, at most 60.
int delaySeconds(int failures);

enum class LoginResult { Ok, Unknown, WrongPassword, Disabled, Wait };
struct Login {
  LoginResult result = LoginResult::Unknown;
  std::optional<Operator> who;
  int waitSeconds = 0; // how long before the next try (Wait: still)
  QString text() const; // the sentence for the login window
};
// Checks a login on the file: a wrong password counts one more failure
// (kept in the database) and a right one clears them; a try before the delay
// has passed is refused without looking at the password. Every outcome is
// recorded in 操作日志 (the password never).
Login login(Connection &c, const QString &login, const QString &password);

// On a server the server checks the password: the login connects as the
// operator's own role. `via` is the connection the desk has before (the
// gate's, or the operator's at the desk now), through which the wait is
// asked and a refused password counted and recorded by the server's own
// functions. On success `conninfo` is the operator's connection string.
struct ServerLogin {
  Login login;
  QString conninfo;
};
ServerLogin serverLogin(Connection &via, const QString &base, const QString &login, const QString &password);

// Who a server connection is, for the start-up's decisions.
enum class ServerAccount {
  Gate,     // tessaly_gate: may learn whether operators are on, nothing else
  Owner,    // the database's or schema's owner, or a superuser
  Operator, // a member of one of the three groups
  Other,    // any other account (a shared one of an earlier set-up)
};
ServerAccount serverAccount(Connection &c);
// Whether operators are on, for any of the accounts above (an empty
// database: no).
bool serverOperatorsOn(Connection &c);
// The school's name for the login window, for any of the accounts above
// (the gate reads it through the server's function); empty when not set or
// not readable.
QString serverSchoolName(Connection &c);
// Why the program does not go on with this account once operators are on.
QString serverAccountRefusal(ServerAccount a, const QString &user);

// The operator logged in now; none while operators are off.
const std::optional<Operator> &current();
void setCurrent(const std::optional<Operator> &o);
// What the current operator may do (everything while nobody is logged in).
bool allowed(Action a);
// The name written as 经手人 and beside the login in the audit record: the
// operator's name, or the system's user name while operators are off.
QString actingName();
// Who the audit record names: the operator's login name, or the system's
// user name while operators are off.
QString actingLogin();

// Whether the server holds the operators' roles (its owner ran
// scripts/server-roles.sql): operators then log in as server roles.
bool serverRoles(Connection &c);

// A server's connection string made to log in as `login` with `password`
// (libpq's quoting: the values in single quotes, quotes and backslashes escaped).
QString serverConninfo(const QString &base, const QString &login, const QString &password);

// The owner's way back in, for the command line: gives `login` (made a
// 管理员, enabled) a new password, on a file the caller can write. Recorded.
void resetPassword(Connection &c, const QString &login, const QString &password);

} // namespace Operators
