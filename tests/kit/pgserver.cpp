/*
 * Runs the PostgreSQL servers the tests use through the pgcluster.sh script: one shared instance
 * (or the server CTest's fixture started, named by TESSALY_TEST_PG), or private and durable
 * servers a test owns. Each server lives in a folder whose path is the host of every conninfo, so
 * clients connect through the Unix socket there. newDatabase() and newProgramDatabase() make fresh
 * UTF8 databases named by process id and a counter, programDatabaseFrom() fills one from a file
 * through Transfer, and newSchool() makes a database owned by the qiantai role and runs
 * server-roles.sql on it.
 */
#include "pgserver.h"

#include "data/transfer.h"

#include "data/connection.h"
#include "data/schema.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <stdexcept>
#include <unistd.h>

namespace {
// pgcluster.sh ACTION DIR [durable], its output when it fails.
void cluster(const QStringList &args) {
  // Merged channels so the error carries the script's stderr too; a run longer than three minutes,
  // a crash or a non-zero exit throws.
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("bash"), QStringList{QStringLiteral(TESSALY_PGCLUSTER)} + args);
  const bool done = p.waitForFinished(180000);
  if (!done || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    throw std::runtime_error(("pgcluster.sh " + args.join(u' ') + " failed: " + QString::fromLocal8Bit(p.readAll()))
                                 .toStdString());
}
} // namespace

PgServer &PgServer::instance() {
  // Made on first use and destroyed at program exit.
  static PgServer server(true, false);
  return server;
}

std::unique_ptr<PgServer> PgServer::makePrivate() { return std::unique_ptr<PgServer>(new PgServer(false, false)); }

std::unique_ptr<PgServer> PgServer::makeDurable() { return std::unique_ptr<PgServer>(new PgServer(false, true)); }

PgServer::PgServer(bool useShared, bool durable) {
  // Under CTest one server serves every test of the run (the fixture starts it).
  const QString shared = useShared ? qEnvironmentVariable("TESSALY_TEST_PG") : QString();
  // The shared server is neither started nor later stopped here; its postmaster.pid only has to
  // exist.
  if (!shared.isEmpty()) {
    m_dir = shared;
    m_shared = true;
    m_running = true;
    if (!QFileInfo::exists(m_dir + QStringLiteral("/data/postmaster.pid")))
      throw std::runtime_error(("the tests' server is not running in " + m_dir).toStdString());
    return;
  }
  // A short path: the socket's name must fit in 107 bytes.
  QByteArray dir = QFile::encodeName(QStringLiteral("/tmp/tessaly-pg-XXXXXX"));
  // mkdtemp() replaces the XXXXXX in place, so `dir` then holds the folder it made.
  if (!mkdtemp(dir.data()))
    throw std::runtime_error("cannot make a folder for the server");
  m_dir = QFile::decodeName(dir);
  cluster(durable ? QStringList{QStringLiteral("start"), m_dir, QStringLiteral("durable")}
                  : QStringList{QStringLiteral("start"), m_dir});
  m_running = true;
}

void PgServer::start() {
  // Brings a stopped server back in its folder, after stop().
  cluster({QStringLiteral("up"), m_dir});
  m_running = true;
}

void PgServer::stop() {
  // Takes the server down but keeps its folder, so start() can bring it back.
  cluster({QStringLiteral("down"), m_dir});
  m_running = false;
}

PgServer::~PgServer() {
  // A test may have stopped the shared server; it is started again so later tests find it running.
  if (m_shared) {
    if (!m_running)
      start();
    return;
  }
  try {
    // A destructor must not throw, so a failed stop is swallowed and the folder is removed
    // directly.
    cluster({QStringLiteral("stop"), m_dir});
  } catch (const std::exception &) {
    QDir(m_dir).removeRecursively();
  }
}

QString PgServer::conninfo(const QString &database, const QString &user) const {
  // %1 is the folder, %2 the database, %3 the user: conninfo("x", "qiantai") gives host=<folder>
  // user=qiantai dbname=x.
  return QStringLiteral("host=%1 user=%3 dbname=%2").arg(m_dir, database, user);
}

QString PgServer::programDatabaseFrom(const QString &path) {
  const QString conninfo = newProgramDatabase();
  Connection c;
  c.openServer(conninfo);
  Transfer::fileToServer(path, c, true);
  // Updates the planner's statistics after the load.
  c.exec(QStringLiteral("VACUUM ANALYZE"));
  return conninfo;
}

QString PgServer::newProgramDatabase() {
  const QString conninfo = newDatabase();
  Connection c;
  Schema::openServerAndCheck(c, conninfo);
  return conninfo;
}

QString PgServer::psql(const QStringList &args, int *exitCode, const QByteArray &password) {
  // The PostgreSQL 15 client when installed, else psql from PATH.
  const QString own = QStringLiteral("/usr/lib/postgresql/15/bin/psql");
  QProcess p;
  if (!password.isEmpty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), QString::fromUtf8(password));
    p.setProcessEnvironment(env);
  }
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QFileInfo::exists(own) ? own : QStringLiteral("psql"), args);
  const bool done = p.waitForFinished(120000);
  const QString out = QString::fromUtf8(p.readAll());
  // A timeout or crash counts as -1; with `exitCode` given the caller judges the code, without it
  // anything but 0 throws.
  const int code = done && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  if (exitCode)
    *exitCode = code;
  else if (code != 0)
    throw std::runtime_error(("psql " + args.join(u' ') + " failed: " + out).toStdString());
  return out;
}

PgServer::School PgServer::newSchool() {
  School school;
  {
    // As the administrator: the owner (once per cluster) and its database.
    Connection admin;
    admin.openServer(conninfo(QStringLiteral("postgres")));
    // Roles belong to the whole cluster, so the second school on a server finds qiantai and skips
    // creating it.
    Statement has(admin, QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname='qiantai'"));
    has.step();
    if (has.column(0).toInt() == 0)
      admin.exec(QStringLiteral("CREATE ROLE qiantai LOGIN PASSWORD '%1'").arg(QLatin1String(kOwnerPassword)));
    // Process id and counter keep names apart between test processes sharing one server; the
    // counter is shared with newDatabase(), which uses the prefix t.
    school.database = QStringLiteral("s%1_%2").arg(getpid()).arg(++m_databases);
    admin.exec(QStringLiteral("CREATE DATABASE %1 OWNER qiantai TEMPLATE template0 ENCODING 'UTF8'").arg(school.database));
  }
  school.superuser = conninfo(school.database);
  school.owner = conninfo(school.database, QStringLiteral("qiantai")) + QStringLiteral(" password=") + QLatin1String(kOwnerPassword);
  school.gate = conninfo(school.database, QStringLiteral("tessaly_gate")) + QStringLiteral(" password=") + QLatin1String(kGatePassword);
  {
    // The owner starts the program once: the tables are made.
    Connection owner;
    Schema::openServerAndCheck(owner, school.owner);
  }
  // ON_ERROR_STOP makes any failing statement end psql with an error, so psql() throws.
  psql({QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-v"),
        QStringLiteral("gate_password=") + QLatin1String(kGatePassword), QStringLiteral("-d"), school.superuser,
        QStringLiteral("-f"), QStringLiteral(TESSALY_SCRIPTS "/server-roles.sql")});
  return school;
}

QString PgServer::newDatabase() {
  const QString name = QStringLiteral("t%1_%2").arg(getpid()).arg(++m_databases);
  Connection c;
  c.openServer(conninfo(QStringLiteral("postgres")));
  // template0 because a database whose encoding differs from template1's must be made from it.
  c.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name));
  return conninfo(name);
}
