#pragma once
#include <QString>
#include <memory>

// A PostgreSQL 15 cluster of the tests' own (pgcluster.sh): made with initdb
// in a temporary folder, listening only on a Unix socket there, run by an
// unprivileged account (PostgreSQL refuses root: the "postgres" account runs
// it then), stopped and removed when the tests end. Started on first use; a
// test that needs it and cannot have it fails (never skips).
class PgServer {
public:
  static PgServer &instance();
  // A server of a test's own, which it may stop and start without harm to
  // the tests running beside it.
  static std::unique_ptr<PgServer> makePrivate();
  // One for measurements: it writes to disk as a real server does (the
  // tests' servers skip fsync, which a benchmark must not).
  static std::unique_ptr<PgServer> makeDurable();
  // A new, empty database on the server, as libpq takes it.
  QString newDatabase();
  // A new database with the program's tables in it, as its first desk makes them.
  QString newProgramDatabase();
  // A new program database holding the rows of the database file `path`
  // (the program's own copy), vacuumed and analysed as a server in use is.
  QString programDatabaseFrom(const QString &path);
  // As the trusted account "tessaly", or another ("fremd" must give the
  // password "richtig").
  QString conninfo(const QString &database, const QString &user = QStringLiteral("tessaly")) const;
  // A school's database set up as the README says. The owner "qiantai"
  // (a password of its own) owns the database and makes the tables by
  // connecting once as the program does; the server's administrator (the
  // superuser) then runs scripts/server-roles.sql with the gate's password.
  // The roles it makes belong to the whole cluster: use a server of the
  // test's own (makePrivate).
  struct School {
    QString database;
    QString owner, gate, superuser; // connection strings with each one's password
  };
  static constexpr const char *kOwnerPassword = "Besitzer-7";
  static constexpr const char *kGatePassword = "Pforte-3";
  School newSchool();
  // psql of the server's own version, run with `args`; its output when it fails.
  static QString psql(const QStringList &args, int *exitCode = nullptr, const QByteArray &password = {});
  QString dir() const { return m_dir; }
  // Stops the server (for the tests of a server that goes away) and starts it again.
  void stop();
  void start();
  ~PgServer();

private:
  PgServer(bool shared, bool durable);
  QString m_dir;
  int m_databases = 0;
  bool m_running = false, m_shared = false;
};
