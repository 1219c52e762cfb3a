#pragma once
// The database file: its seven tables, the delivered rows, the access check
// that stands for the database password, and the checks made on opening.
#include <QString>
#include <QStringList>

class Connection;

// Where the school's data is: the single file (the default), or a
// PostgreSQL server that several front desks share.
struct Location {
  bool server = false;
  QString path;     // the file
  QString conninfo; // the server, as libpq takes it ("service=tessaly")
  static Location file(const QString &path) { return {false, path, {}}; }
  static Location onServer(const QString &conninfo) { return {true, {}, conninfo}; }
};

namespace Schema {

// The libpq service the program looks for, in the user's service file
// (~/.pg_service.conf, or the file $PGSERVICEFILE names).
inline constexpr const char *kService = "tessaly";
bool serviceDefined();
// The server when the service is defined, else the file at its fixed place.
Location defaultLocation();

// The file's fixed place: Tessadb/vindero.mdb under the user's home folder.
QString defaultPath();

// A temporary name beside the database (".vindero.mdb.0a1b2c3d.tmp") for a
// file that is made whole before it is renamed into place; one left behind
// by a killed program is removed at the next start.
QString temporaryPathFor(const QString &path);

// The columns of 学员基本信息 in table order.
const QStringList &studentColumns();
// Names delivered into 显示字段 (shown) and 可选字段 (the rest).
const QStringList &deliveredShownFields();
QStringList deliveredChoosableFields();

// Creates the delivered file at `path` (the folder is made if needed). Fails
// with EDatabaseError, naming the file and the reason, if the file already
// exists or cannot be written; nothing existing is ever overwritten.
void createDatabase(const QString &path);

// Creates the file if there is none at `path`; returns true if it did.
// Removes what a first start that was killed half-way left beside it.
bool ensureDatabase(const QString &path);
void removeLeftovers(const QString &path);

// Opens an existing file and checks it: a database, ours (the password
// check), writable (its folder too), with every table and column the program
// uses and none that it would leave empty against a NOT NULL. Throws
// EDatabaseError naming the file and the reason in the user's words.
void openAndCheck(Connection &c, const QString &path);

// On a file: the one index of an import's rows (by batch, then by the
// record's key read from each row), made in place of earlier versions'
// two, once; nothing when another program holds the file.
void keepImportIndex(Connection &c);

// Connects to the server and checks its database as the file is checked:
// ours, with every table and column. An empty database gets the delivered
// tables (in a schema "tessaly", each with a key column of its own, and a
// view without it in "public" by the table's name); returns true then.
// Throws EDatabaseError naming the server and the reason.
bool openServerAndCheck(Connection &c, const QString &conninfo);
void createServerDatabase(Connection &c);
// The program's functions on a server (scripts/server-functions.sql): the
// record's trigger and events, and what a login needs. Run as the owner.
const char *serverFunctionsSql();
// The columns of one of the program's tables, in their order (columns are
// only ever added at the end, so this is every version's order as far as
// that version had them); empty for a table that is not the program's.
QStringList columnNames(const QString &table);
// Every table's name, in the order they are created (the seven first,
// then those later versions added).
QStringList tableNames();

// A certificate stays in the register (a file's own rule; on a server the
// server's functions hold it).
inline constexpr const char16_t *kCertificateKept =
    u"CREATE TRIGGER IF NOT EXISTS 证书_不删 BEFORE DELETE ON 证书 "
    u"BEGIN SELECT RAISE(ABORT, 'tessaly: a certificate stays in the register'); END";

// The documented database password; kept in the file only as a salted hash.
inline constexpr const char *kPassword = "705918";

} // namespace Schema
