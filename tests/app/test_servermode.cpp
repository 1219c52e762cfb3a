// The server mode as a school runs it: a real school's file moved in, an
// export cancelled mid-fetch, a desk left idle through a server restart,
// desks started together on an empty database, messages that name the
// server, and typed conditions that can touch nothing on the server.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "data/datamodule.h"
#include "data/fieldvalue.h"
#include "data/schema.h"
#include "data/transfer.h"
#include "reports/export.h"
#include "students/conditiongroup.h"
#include "students/conditions.h"
#include "students/jiaofeipeixun.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QComboBox>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Runs sql and reads the first column of the first row as a 64-bit number; each query handed to it
// below is a single count or value.
qint64 count(Connection &c, const QString &sql) {
  Statement s(c, sql);
  s.step();
  return s.column(0).toLongLong();
}

// Copies a 100000-student school file into an empty PostgreSQL database with the archive tool,
// then compares every student row and the money columns on both sides. The values are built to
// vary: a birth date is NULL when i%7 is 0, the 是否自备资料 cycle i%4 gives -1, 0, 'True', NULL, and
// every thousandth 备注 carries a tab, LF, backslash and CR.
TEST(ServerMode, AHundredThousandStudentsMoveInExactly) {
  TempDb file;
  // A real school's size, with the values that trip a careless copy: tabs,
  // line ends and backslashes in texts, true stored as -1, money in cents.
  file.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
            "INSERT INTO 学员基本信息(编号,姓名,性别,出生年月,电话,参加班次,是否自备资料,备注) "
            "SELECT printf('2026%07d',i), '学员'||i, CASE i%2 WHEN 0 THEN '男' ELSE '女' END, "
            "CASE WHEN i%7=0 THEN NULL ELSE date('1980-01-01', '+'||(i%9000)||' days') END, "
            "printf('139%08d',i), '班'||(i%200), CASE i%4 WHEN 0 THEN -1 WHEN 1 THEN 0 WHEN 2 THEN 'True' ELSE NULL END, "
            "CASE WHEN i%1000=0 THEN 'a\tb'||char(10)||'c\\d'||char(13) ELSE NULL END FROM n;"
            "INSERT INTO 开班计划(班次名称,总人数,培训费,资料费) VALUES('班1',30,800.1,0.1),('班2',NULL,NULL,NULL);"
            "INSERT INTO 支出 VALUES('粉笔',35.5,'2026-12-01','王'),('电费',-12.25,'2026-12-31',NULL),('零钱',0.1,NULL,'李')"_qs);
  TempDb server(Engine::PostgreSQL);
  QByteArray said;
  // Status 0 means the copy went through; the tool's own output is shown only when it did not.
  ASSERT_EQ(runArchiveTool({u"to-server"_qs, file.path, server.conninfo}, &said), 0) << said.toStdString();

  Connection from, to;
  file.open(from);
  server.open(to);
  // Turns each row into one string: NULL as <null>, the named boolean columns as T or F through
  // FieldValue::isTrue, the rest through FieldValue::toText, joined with '|'. Comparing T/F means
  // -1 in the file and a true on the server count as the same value.
  auto rows = [](Connection &c, const QString &sql, const QStringList &booleans = {}) {
    QStringList out;
    Statement s(c, sql);
    while (s.step()) {
      QStringList cells;
      for (int i = 0; i < s.columnCount(); ++i) {
        const QVariant v = s.column(i);
        cells << (v.isNull() ? u"<null>"_qs
                             : booleans.contains(s.columnName(i)) ? (FieldValue::isTrue(v) ? u"T"_qs : u"F"_qs)
                                                                   : FieldValue::toText(v));
      }
      out << cells.join(u'|');
    }
    return out;
  };
  // Filled per connection with its own base table and key column, so both lists come out in key
  // order and line up row for row.
  const QString students = u"SELECT 编号,姓名,性别,出生年月,电话,参加班次,是否自备资料,备注 FROM %1 ORDER BY %2"_qs;
  const QStringList a = rows(from, students.arg(from.baseTable(u"学员基本信息"_qs), from.keyColumn()), {u"是否自备资料"_qs});
  const QStringList b = rows(to, students.arg(to.baseTable(u"学员基本信息"_qs), to.keyColumn()), {u"是否自备资料"_qs});
  ASSERT_EQ(a.size(), 100000);
  ASSERT_EQ(b.size(), a.size());
  // Stops at the first difference so that one shifted column reports one row, not a hundred
  // thousand.
  for (int i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) {
      ADD_FAILURE() << "row " << i << ": " << a[i].toStdString() << " became " << b[i].toStdString();
      break;
    }
  // Money exactly: no binary rounding of the cents.
  EXPECT_EQ(count(to, u"SELECT count(*) FROM 支出 WHERE 金额 IN (-12.25, 0.1, 35.5)"_qs), 3);
  // 800.1 and 0.1 compared as literals only match if the fees arrived exactly, not as the nearest
  // binary fraction.
  EXPECT_EQ(count(to, u"SELECT count(*) FROM 开班计划 WHERE 培训费=800.1 AND 资料费=0.1"_qs), 1);
}

// An export stopped in the middle of its fetch must leave the query connection with no open
// transaction, here and on the server.
TEST(ServerMode, ACancelledExportLeavesTheConnectionAsItFoundIt) {
  TempDb db(Engine::PostgreSQL);
  db.exec(u"INSERT INTO tessaly.\"学员基本信息\"(姓名) SELECT 'x'||g FROM generate_series(1,20000) g"_qs);
  Connection c;
  c.openServer(db.conninfo, true); // as the desk's query connection
  // Two rounds: the second export starts on the connection the first one abandoned.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The fetch takes seconds (a millisecond a row): 取消 comes in the middle of it.
    Export::StatementSource rows(c, u"select 姓名, pg_sleep(0.001) from 学员基本信息"_qs,
                                 {{u"姓名"_qs}, {u"等待"_qs}});
    QElapsedTimer t;
    t.start();
    // The callback stays true for the first 200 ms; 20000 rows at one millisecond each take about
    // 20 seconds, so the stop lands inside the fetch.
    rows.watch([&] { return t.elapsed() < 200; });
    QTemporaryDir dir;
    // The stop surfaces as an exception out of writeCsv; which one is not checked.
    EXPECT_ANY_THROW(Export::writeCsv(rows, dir.filePath(u"a.csv"_qs), Export::Encoding::Utf8Bom));
  }
  EXPECT_FALSE(c.inTransaction());
  Statement again(c, u"SELECT count(*) FROM 学员基本信息"_qs);
  ASSERT_TRUE(again.step()); // "数据库无法完成这一步" no more
  EXPECT_EQ(again.column(0).toInt(), 20000);
  Connection watcher;
  db.open(watcher);
  // Counts sessions of any client left idle in a transaction, so a cursor kept open on the server
  // would show here.
  EXPECT_EQ(count(watcher, u"SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in transaction%'"_qs), 0);
}

TEST(ServerMode, AnIdleDeskGoesOnAfterTheServerRestarted) {
  DialogScript dialogs;
  auto own = PgServer::makePrivate();
  const QString conninfo = own->newProgramDatabase();
  auto program = startProgram(Location::onServer(conninfo), false);
  ASSERT_TRUE(program);
  Connection idle;
  idle.openServer(conninfo);
  // The connection is used once before the stop, so it goes into the restart as an established
  // session.
  EXPECT_EQ(count(idle, u"SELECT 1"_qs), 1);
  own->stop();
  own->start();
  // The first command after the restart works, at the connection and at a desk.
  EXPECT_EQ(count(idle, u"SELECT 2"_qs), 2);
  TableDataSet &plans = *DM->kaibanjihua_table;
  plans.append();
  plans.setValue(u"班次名称"_qs, u"夜班"_qs);
  plans.setValue(u"总人数"_qs, 9);
  EXPECT_NO_THROW(plans.post());
  EXPECT_EQ(count(idle, u"SELECT count(*) FROM 开班计划"_qs), 1);
  // The reconnect happens without any message to the user.
  EXPECT_TRUE(dialogs.asked().empty()) << dialogs.texts().join(u'|').toStdString();
}

TEST(ServerMode, DesksStartedTogetherOnAnEmptyDatabaseAllGoOn) {
  // Three rounds, each on a fresh database, to repeat the race of four first starts.
  for (int round = 0; round < 3; ++round) {
    const QString conninfo = PgServer::instance().newDatabase();
    std::atomic<int> created{0}, failed{0};
    std::vector<std::thread> desks;
    for (int i = 0; i < 4; ++i)
      desks.emplace_back([&] {
        try {
          Connection c;
          // Counts the calls that report true; with four threads racing, each round expects
          // exactly one of them and no exception.
          created += Schema::openServerAndCheck(c, conninfo) ? 1 : 0;
        } catch (const std::exception &e) {
          ++failed;
          ADD_FAILURE() << e.what();
        }
      });
    for (std::thread &t : desks)
      t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(created.load(), 1); // made once, by whichever came first
  }
}

TEST(ServerMode, MessagesNameTheServerNotTheService) {
  // host=DIR user=… dbname=…: the service file says it, as a school's does.
  const QString database = PgServer::instance().newDatabase().section(u"dbname="_qs, 1);
  // The host is the text after "host=" up to the next space.
  const QString host = PgServer::instance().conninfo(database).section(u"host="_qs, 1).section(u' ', 0, 0);
  QTemporaryDir dir;
  const QString services = dir.filePath(u"pg_service.conf"_qs);
  QFile f(services);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Two services: one with a wrong password, one pointing at port 1 where nothing listens.
  f.write(QStringLiteral("[wrongpass]\nhost=%1\ndbname=%2\nuser=fremd\npassword=falsch\n"
                         "[nobody]\nhost=%1\nport=1\ndbname=%2\nuser=tessaly\n")
              .arg(host, database)
              .toUtf8());
  f.close();
  const QByteArray before = qgetenv("PGSERVICEFILE");
  qputenv("PGSERVICEFILE", QFile::encodeName(services));
  // Puts the previous PGSERVICEFILE back, or removes it when there was none.
  auto back = qScopeGuard([&] { before.isEmpty() ? qunsetenv("PGSERVICEFILE") : qputenv("PGSERVICEFILE", before); });
  for (const char *service : {"wrongpass", "nobody"}) {
    SCOPED_TRACE(service);
    Connection c;
    try {
      c.openServer(u"service="_qs + QString::fromLatin1(service));
      ADD_FAILURE() << "connected";
    } catch (const EDatabaseError &e) {
      EXPECT_FALSE(e.sentence().contains(u"service="_qs)) << e.what();
      EXPECT_TRUE(e.sentence().contains(u"/"_qs + database)) << e.what();
      // The message names host:port/database: for nobody the port given, 1, and for wrongpass the
      // default 5432, never the service.
      EXPECT_TRUE(e.sentence().contains(QString::fromLatin1(service) == u"nobody" ? u":1/"_qs : u":5432/"_qs)) << e.what();
    }
  }
}

// Two thousand random conditions built from captions, operators and values that carry SQL must
// change nothing on the server: no rows, large objects, advisory locks or sessions, and must leave
// both this desk's and another desk's session usable.
TEST(ServerMode, TypedConditionsTouchNothingOnTheServer) {
  TempDb db(Engine::PostgreSQL);
  db.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('电脑班',30);"
          "INSERT INTO 学员基本信息(姓名,编号,电话,参加班次) VALUES('张三','20261201001','1','电脑班'),"
          "('李四','20261201002','2','电脑班')"_qs);
  DialogScript dialogs;
  auto program = startProgram(db.location(), false);
  ASSERT_TRUE(program);
  Tchaxun_form *w = chaxun_form;
  Connection other; // another desk, busy with its own work
  db.open(other);
  // An open transaction on another connection, which a terminated backend or a held lock would
  // disturb.
  other.exec(u"BEGIN"_qs);
  other.exec(u"SELECT 1"_qs);
  Connection watcher;
  db.open(watcher);
  // A snapshot of the three tables, large objects, advisory locks and sessions in this database,
  // compared before and after.
  auto state = [&] {
    return QStringList{
        QString::number(count(watcher, u"SELECT count(*) FROM 学员基本信息"_qs)),
        QString::number(count(watcher, u"SELECT count(*) FROM 支出"_qs)),
        QString::number(count(watcher, u"SELECT count(*) FROM 开班计划"_qs)),
        QString::number(count(watcher, u"SELECT count(*) FROM pg_largeobject_metadata"_qs)),
        QString::number(count(watcher, u"SELECT count(*) FROM pg_locks WHERE locktype='advisory'"_qs)),
        QString::number(count(watcher, u"SELECT count(*) FROM pg_stat_activity WHERE datname=current_database()"_qs))};
  };
  const QStringList before = state();
  const QStringList fields = Conditions::captions() + QStringList{
      u"set_config('search_path','pg_catalog',false)"_qs, u"pg_advisory_lock(4242)"_qs, u"lo_from_bytea(0,'x')"_qs,
      u"(select count(pg_terminate_backend(pid)) from pg_stat_activity)"_qs, u"pg_sleep(30)"_qs,
      u"姓名::text"_qs, u"current_setting('search_path')"_qs, u"lower(姓名)"_qs, u"length(电话)"_qs, u"年龄"_qs, u""_qs};
  const QStringList ops = Conditions::operators() + QStringList{
      u">="_qs, u" like "_qs, u";select pg_advisory_lock(1);select 1 where 1="_qs,
      u" in (select pg_terminate_backend(pid) from pg_stat_activity) or "_qs, u"=(select set_config('a.b','c',false)) or "_qs};
  const QStringList values{u"张三"_qs, u""_qs, u"x' or pg_advisory_lock(7) is null or 'a'='"_qs,
                           u"x' or lo_from_bytea(0,'y')>0 or 'a'='"_qs,
                           u"x' or set_config('search_path','pg_catalog',false)='' or 'a'='"_qs,
                           u"1' or '1'='1"_qs, u"'); select pg_terminate_backend(pg_backend_pid()); --"_qs};
  // A fixed seed, so every run makes the same 2000 picks.
  QRandomGenerator rng(20261213);
  auto pick = [&](const QStringList &l) { return l[int(rng.bounded(quint32(l.size())))]; };
  ConditionGroup *g = w->GroupBox1;
  QueryDataSet &q = *DM->jiaofeistuinf_query;
  int ran = 0;
  for (int i = 0; i < 2000; ++i) {
    g->tiaojian_listbox->clear();
    // Between zero and two conditions go into the list first; the boxes then hold one more for the
    // run.
    const int n = int(rng.bounded(3u));
    for (int k = 0; k < n; ++k) {
      g->zhiduan_cb->setEditText(pick(fields));
      g->caozuofu_cb->setEditText(pick(ops));
      g->zhi_edit->setText(pick(values));
      try {
        // Adds the typed condition to the list; a rejection of the input is ignored and the round
        // goes on.
        g->BitBtn1Click();
      } catch (const EUserError &) { // a 出生年月 that is no date
      }
    }
    g->zhiduan_cb->setEditText(pick(fields));
    g->caozuofu_cb->setEditText(pick(ops));
    g->zhi_edit->setText(pick(values));
    try {
      // Counts the runs that came back without an EUserError, whether refused before the server or
      // by it.
      g->run(q, u"select *"_qs);
      ++ran;
    } catch (const EUserError &) { // refused before the server saw it, or by the server
    }
  }
  // More than 100 runs reached the server, so the unchanged state shows that the conditions ran
  // without effect, not that they were all stopped first.
  EXPECT_GT(ran, 100); // the conditions staff type do reach the server
  EXPECT_EQ(state(), before);
  EXPECT_EQ(count(other, u"SELECT 3"_qs), 3); // the other desk's session is whole
  // The desk's own session is as it was: its next query works.
  g->tiaojian_listbox->clear();
  g->zhiduan_cb->setEditText(u"姓名"_qs);
  g->caozuofu_cb->setEditText(u"="_qs);
  g->zhi_edit->setText(u"李四"_qs);
  g->run(q, u"select *"_qs);
  EXPECT_EQ(q.recordCount(), 1);
}

} // namespace
