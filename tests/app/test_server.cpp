// Several front desks on one PostgreSQL server: chosen by the service file,
// refusing a database that is not ours, four desks enrolling at once,
// another desk's change told at 保存, a server that goes away and comes back,
// and the way in and out of the single file, the backup's included.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "backup/archivereader.h"
#include "backup/backupform.h"
#include "backup/restoreform.h"
#include "data/datamodule.h"
#include "data/transfer.h"
#include "platform/fileservices.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2026, 12, 12), QTime(9, 0));

class ServerTest : public ::testing::Test {
protected:
  TempDb db{Engine::PostgreSQL};
  DialogScript dialogs;
  FixedClock clock{kNow};
};

TEST_F(ServerTest, TheServiceFileChoosesTheServerAndAnEmptyDatabaseGetsTheTables) {
  QTemporaryDir home;
  const QString service = home.filePath(u"pg_service.conf"_qs);
  qputenv("PGSERVICEFILE", QFile::encodeName(service));
  EXPECT_FALSE(Schema::serviceDefined());
  EXPECT_FALSE(Schema::defaultLocation().server); // no service: the file at its place
  // An administrator's three lines.
  const QString empty = PgServer::instance().newDatabase();
  {
    QFile f(service);
    f.open(QIODevice::WriteOnly);
    f.write(("[tessaly]\n" + QString(empty).replace(u' ', u'\n') + u'\n').toUtf8());
  }
  const Location where = Schema::defaultLocation();
  ASSERT_TRUE(where.server);
  EXPECT_EQ(where.conninfo, u"service=tessaly"_qs);
  auto program = startProgram(where, false);
  qunsetenv("PGSERVICEFILE");
  ASSERT_TRUE(program) << dialogs.texts().join(u'|').toStdString();
  ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(u'|').toStdString();
  EXPECT_TRUE(dialogs.texts()[0].startsWith(u"首次使用：已在服务器"_qs)) << dialogs.texts()[0].toStdString();
  EXPECT_TRUE(program->form1->windowTitle().startsWith(u"TessalyV2.5 - 服务器"_qs));
  EXPECT_EQ(DM->xianshifield_table->recordCount(), 5); // the delivered display fields
}

TEST_F(ServerTest, ADatabaseThatIsNotOursOrLacksATableIsRefused) {
  struct Case {
    const char *what;
    const char16_t *sql;
    const char16_t *reason;
  };
  const Case cases[] = {
      {"someone else's tables", u"CREATE TABLE 订单 (号 text)", u"不是本系统的数据库"},
      {"a table missing", u"DROP VIEW public.\"支出\"", u"缺少表“支出”"},
      {"a column missing", u"DROP VIEW public.\"开班计划\"; ALTER TABLE tessaly.\"开班计划\" DROP COLUMN \"总人数\";"
                           "CREATE VIEW public.\"开班计划\" AS SELECT 班次名称 FROM tessaly.\"开班计划\"",
       u"缺少字段“总人数”"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QString conninfo = PgServer::instance().newDatabase();
    Connection setup;
    setup.openServer(conninfo);
    if (QString::fromLatin1(c.what) != u"someone else's tables") {
      Connection made;
      Schema::openServerAndCheck(made, conninfo);
    }
    setup.exec(QString::fromUtf16(c.sql));
    try {
      TDM dm(Location::onServer(conninfo));
      ADD_FAILURE() << "opened";
    } catch (const EDatabaseError &e) {
      EXPECT_TRUE(e.sentence().startsWith(u"无法使用服务器"_qs)) << e.what();
      EXPECT_TRUE(e.sentence().contains(QString::fromUtf16(c.reason))) << e.what();
    }
  }
}

TEST_F(ServerTest, ARefusedLoginIsToldAsSuchNotAsAServerThatIsDown) {
  const PgServer &server = PgServer::instance();
  const QString database = db.conninfo.section(u"dbname="_qs, 1);
  struct Case {
    const char *what;
    QString conninfo;
    const char16_t *said;
  };
  const Case cases[] = {
      {"no password given", server.conninfo(database, u"fremd"_qs), u"拒绝了登录：用户名或密码不对"},
      {"a wrong password", server.conninfo(database, u"fremd"_qs) + u" password=falsch"_qs, u"拒绝了登录：用户名或密码不对"},
      {"an unknown user", server.conninfo(database, u"niemand"_qs), u"拒绝了登录：用户名或密码不对"},
      {"no such database", server.conninfo(u"gibtsnicht"_qs), u"上没有这个数据库"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.clearAsked();
    EXPECT_FALSE(startProgram(Location::onServer(c.conninfo), false));
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_TRUE(dialogs.texts()[0].contains(QString::fromUtf16(c.said))) << dialogs.texts()[0].toStdString();
    EXPECT_TRUE(dialogs.texts()[0].contains(u"服务器"_qs)) << dialogs.texts()[0].toStdString();
  }
  // The right password gets in, but the tables belong to another account:
  // told as what it is.
  dialogs.clearAsked();
  EXPECT_FALSE(startProgram(Location::onServer(server.conninfo(database, u"fremd"_qs) + u" password=richtig"_qs), false));
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_TRUE(dialogs.texts()[0].contains(u"账户没有相应的权限"_qs)) << dialogs.texts()[0].toStdString();
}

TEST_F(ServerTest, FourDesksEnrollingAtOnceNeverShareANumber) {
  db.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('电脑班',30)"_qs);
  QList<QProcess *> desks;
  for (int i = 0; i < 4; ++i) {
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TESSALY_TEST_DESK"_qs, u"40|"_qs + db.conninfo);
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(), {});
    desks << p;
  }
  QStringList numbers;
  for (QProcess *p : desks) {
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    numbers << QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    delete p;
  }
  EXPECT_EQ(numbers.size(), 160);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 160); // no post lost
  EXPECT_EQ(db.scalar(u"SELECT count(DISTINCT 编号) FROM 学员基本信息"_qs).toInt(), 160);
  numbers.removeDuplicates();
  EXPECT_EQ(numbers.size(), 160);
}

TEST_F(ServerTest, FourDesksTakingPaymentsAtOnceNeverShareAReceiptNumber) {
  db.exec(u"INSERT INTO 学员基本信息(姓名,编号) VALUES('张三','20261213001')"_qs);
  QList<QProcess *> desks;
  for (int i = 0; i < 4; ++i) {
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TESSALY_TEST_DESK"_qs, u"500|"_qs + db.conninfo + u"|pay:20261213001"_qs);
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(), {});
    desks << p;
  }
  QStringList receipts;
  for (QProcess *p : desks) {
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    receipts << QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    delete p;
  }
  EXPECT_EQ(receipts.size(), 2000);
  EXPECT_EQ(db.scalar(u"SELECT count(DISTINCT 收据号) FROM 缴费记录"_qs).toInt(), 2000); // none lost
  EXPECT_EQ(db.scalar(u"SELECT sum(金额分) FROM 缴费记录"_qs).toInt(), 200000);
  receipts.removeDuplicates();
  EXPECT_EQ(receipts.size(), 2000);
}

TEST_F(ServerTest, AnotherDesksChangeOrDeleteIsToldAtSave) {
  db.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('电脑班',30),('会计班',20)"_qs);
  TDM here(db.location());
  TDM there(db.location()); // another front desk
  TableDataSet &mine = *here.kaibanjihua_table;
  TableDataSet &theirs = *there.kaibanjihua_table;
  mine.edit();
  mine.setValue(u"总人数"_qs, 35);
  theirs.edit();
  theirs.setValue(u"总人数"_qs, 40);
  theirs.post();
  try {
    mine.post();
    ADD_FAILURE() << "overwrote the other desk's change";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.sentence().contains(u"另一台电脑"_qs)) << e.what();
    EXPECT_TRUE(e.sentence().contains(u"总人数"_qs));
  }
  EXPECT_EQ(mine.state(), DataSetState::Edit);
  EXPECT_EQ(db.scalar(u"SELECT 总人数 FROM 开班计划 WHERE 班次名称='电脑班'"_qs).toInt(), 40);
  mine.cancel();
  mine.refresh();
  EXPECT_EQ(mine.asInteger(u"总人数"_qs), 40);
  // A change of another column is no clash: both stay.
  mine.edit();
  mine.setValue(u"班次名称"_qs, u"电脑一班"_qs);
  theirs.edit();
  theirs.setValue(u"总人数"_qs, 45);
  theirs.post();
  mine.post();
  EXPECT_EQ(db.row(u"SELECT 班次名称, 总人数 FROM 开班计划 ORDER BY 总人数 DESC"_qs), u"电脑一班|45"_qs);
  // A row deleted at the other desk is not written again.
  mine.moveTo(1);
  mine.edit();
  mine.setValue(u"总人数"_qs, 1);
  theirs.moveTo(1);
  theirs.remove();
  try {
    mine.post();
    ADD_FAILURE() << "saved a row that is gone";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.sentence().contains(u"删除"_qs)) << e.what();
  }
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 开班计划"_qs).toInt(), 1);
}

TEST_F(ServerTest, AServerThatGoesAwayIsSaidAndTheNextCommandWorksWhenItReturns) {
  auto own = PgServer::makePrivate();
  const QString conninfo = own->newProgramDatabase();
  auto program = startProgram(Location::onServer(conninfo), false);
  ASSERT_TRUE(program);
  dialogs.clearAsked();
  TableDataSet &plans = *DM->kaibanjihua_table;
  own->stop();
  plans.append();
  plans.setValue(u"班次名称"_qs, u"夜班"_qs);
  plans.setValue(u"总人数"_qs, 9);
  try {
    plans.post();
    ADD_FAILURE() << "reported as saved with the server gone";
  } catch (const EDatabaseError &e) {
    EXPECT_EQ(e.kind(), ErrorKind::Connection);
    EXPECT_TRUE(e.sentence().contains(u"无法连接服务器"_qs)) << e.what();
  }
  EXPECT_EQ(plans.state(), DataSetState::Insert); // nothing typed is lost
  own->start();
  plans.post(); // no restart of the program
  EXPECT_EQ(plans.state(), DataSetState::Browse);
  Connection check;
  check.openServer(conninfo);
  Statement s(check, u"SELECT count(*) FROM 开班计划 WHERE 班次名称='夜班'"_qs);
  s.step();
  EXPECT_EQ(s.column(0).toInt(), 1);
  program.reset();
  // Down at start-up: the server and the reason, and no main window.
  own->stop();
  dialogs.clearAsked();
  EXPECT_FALSE(startProgram(Location::onServer(conninfo), false));
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_TRUE(dialogs.texts()[0].contains(u"无法连接服务器"_qs)) << dialogs.texts()[0].toStdString();
  EXPECT_FALSE(dialogs.asked()[0].detail.isEmpty());
}

TEST_F(ServerTest, AConnectionLostInsideATransactionNeverCommitsItsRest) {
  auto own = PgServer::makePrivate();
  const QString conninfo = own->newDatabase();
  Connection c;
  Schema::openServerAndCheck(c, conninfo);
  {
    Transaction tx(c);
    c.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('早班',1)"_qs);
    own->stop();
    own->start();
    // The drop is met by the next command; a caller that goes on after it
    // reconnects, but the transaction's first half is gone: the rest is
    // refused, not run (and committed) on its own.
    EXPECT_THROW(c.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('午班',1)"_qs), EDatabaseError);
    try {
      c.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('晚班',1)"_qs);
      tx.commit();
      ADD_FAILURE() << "half a transaction reported as done";
    } catch (const EDatabaseError &e) {
      EXPECT_EQ(e.kind(), ErrorKind::Connection);
    }
  }
  // Saved again, it is saved whole, at the first try.
  Transaction again(c);
  c.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('晚班',1)"_qs);
  again.commit();
  Statement s(c, u"SELECT string_agg(班次名称, ',') FROM 开班计划"_qs);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column(0).toString(), u"晚班"_qs);
}

TEST_F(ServerTest, InAndOutOfTheFileAndTheBackupAsTheFile) {
  FileServices::setArchiveRegister(db.dir.filePath(u"marks"_qs));
  // The fixed path (where the safety copy of a restore goes) under a home of the test's own.
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(db.dir.filePath(u"home"_qs)));
  auto restoreHome = qScopeGuard([&] { qputenv("HOME", home); });
  // A school that outgrew one computer: its file into the empty server.
  TempDb file;
  file.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('电脑班',30),('会计班',20);"
            "INSERT INTO 学员基本信息(姓名,编号,参加班次,是否自备资料,出生年月) VALUES('张三','20261201001','电脑班',1,'1990-05-06'),"
            "('李四','20261201002','会计班',0,NULL);"
            "INSERT INTO 支出 VALUES('房租',3000.5,'2026-12-01','李')"_qs);
  // Through the restore window's own buttons, which only server mode shows.
  auto program = startProgram(db.location(), false);
  ASSERT_TRUE(program);
  WindowSeams seams;
  seams.answers = QStringList{file.path, file.path}; // copied in, and refused the second time
  Trestore_form *w = restore_form;
  w->show();
  ASSERT_TRUE(w->copyin_button->isVisible());
  EXPECT_EQ(DM->kaibanjihua_table->recordCount(), 0);
  w->copyin_button->click();
  EXPECT_TRUE(dialogs.texts().last().startsWith(u"已把"_qs)) << dialogs.texts().join(u'|').toStdString();
  EXPECT_TRUE(dialogs.texts().last().contains(u" %1 行"_qs.arg(2 + 2 + 1 + 10 + 5))) // with the chooser's rows
      << dialogs.texts().last().toStdString();
  EXPECT_EQ(DM->kaibanjihua_table->recordCount(), 2); // the windows read the server again
  EXPECT_EQ(db.list(u"SELECT 班次名称 FROM %1 ORDER BY %2"_qs.arg(db.table(u"开班计划"_qs), db.key())),
            (QStringList{u"电脑班"_qs, u"会计班"_qs}));
  EXPECT_EQ(db.row(u"SELECT 姓名, 是否自备资料, 出生年月 FROM 学员基本信息 WHERE 编号='20261201001'"_qs), u"张三|1|1990-05-06"_qs);
  // A second copy would mix two schools: refused, the server as it was.
  dialogs.clearAsked();
  w->copyin_button->click();
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_EQ(dialogs.asked()[0].icon, Dialogs::Icon::Critical) << dialogs.texts()[0].toStdString();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 2);
  // And back to one computer.
  const QString back = db.dir.filePath(u"back.mdb"_qs);
  seams.answers = QStringList{back};
  w->copyout_button->click();
  EXPECT_TRUE(dialogs.texts().last().startsWith(u"已把服务器上的"_qs)) << dialogs.texts().join(u'|').toStdString();
  w->close();
  Connection c;
  Schema::openAndCheck(c, back);
  Statement s(c, u"SELECT 姓名||'|'||金额 FROM 学员基本信息, 支出 WHERE 编号='20261201002'"_qs);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column(0).toString(), u"李四|3000.5"_qs);
  Connection server;
  server.openServer(db.conninfo);

  // The backup window archives the server's data as the database file,
  // under its fixed name; the archive is whole and restores into the server.
  const QString archive = db.dir.filePath(u"server.bck"_qs);
  seams.answers = QStringList{archive, archive}; // the backup's target, the restore's archive
  backup_form->show();
  backup_form->ToolButton1Click();
  dialogs.clearAsked();
  backup_form->BitBtn1Click();
  ASSERT_TRUE(dialogs.texts().last().startsWith(u"数据备份成功!"_qs)) << dialogs.texts().join(u'|').toStdString();
  ArchiveReader r(archive);
  ASSERT_TRUE(r.read());
  ASSERT_EQ(r.entries().size(), 1);
  EXPECT_EQ(r.entries()[0].name, QFileInfo(Schema::defaultPath()).absoluteFilePath().toLower());
  server.exec(u"DELETE FROM 开班计划 WHERE 班次名称='会计班'"_qs);
  w->show();
  w->ToolButton1Click();
  ASSERT_TRUE(w->database_button->isEnabled()) << w->result_label->text().toStdString();
  dialogs.answer(Dialogs::Yes);
  w->databaseClick();
  EXPECT_TRUE(dialogs.texts().last().startsWith(u"数据库已从备份恢复!"_qs)) << dialogs.texts().join(u'|').toStdString();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 开班计划"_qs).toInt(), 2) << dialogs.texts().join(u'|').toStdString();
  EXPECT_EQ(DM->kaibanjihua_table->recordCount(), 2);
}

TEST_F(ServerTest, TheCommandLineToolCopiesBothWays) {
  TempDb file;
  file.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('电脑班',30)"_qs);
  auto run = [](const QStringList &args, QString *output) {
    QByteArray bytes;
    const int status = runArchiveTool(args, &bytes);
    *output = QString::fromUtf8(bytes);
    return status;
  };
  QString text;
  EXPECT_EQ(run({u"to-server"_qs, file.path, db.conninfo}, &text), 0) << text.toStdString();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 开班计划"_qs).toInt(), 1);
  EXPECT_EQ(run({u"to-server"_qs, file.path, db.conninfo}, &text), 1); // no longer empty
  EXPECT_TRUE(text.contains(u"不是空的"_qs)) << text.toStdString();
  const QString back = db.dir.filePath(u"back.mdb"_qs);
  EXPECT_EQ(run({u"to-file"_qs, back, db.conninfo}, &text), 0) << text.toStdString();
  EXPECT_EQ(run({u"to-file"_qs, back, db.conninfo}, &text), 1); // an existing file is never overwritten
  Connection c;
  Schema::openAndCheck(c, back);
  Statement s(c, u"SELECT 班次名称 FROM 开班计划"_qs);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column(0).toString(), u"电脑班"_qs);
}

} // namespace
