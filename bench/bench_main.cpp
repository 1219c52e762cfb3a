// tessaly_bench PATH [--server]: start-up, moving to another class, one
// enrolment and the checks per keystroke on the database at PATH (a copy is
// made first, so PATH is not changed). With --server the same database is
// also copied into a PostgreSQL server of the bench's own (started here,
// durable like a real one) and everything runs on both, side by side; then
// four desk processes enrol 500 students each at once, on the file and on
// the server.
//
// Each measurement runs in a process of its own, so that neither engine
// finds the other's fonts, caches and libraries already warm.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "controls/dbcontrols.h"
#include "data/datamodule.h"
#include "data/integritycheck.h"
#include "data/transfer.h"
#include "kit/desk.h"
#include "kit/pgserver.h"
#include "platform/dialogs.h"
#include "students/stuinf.h"
#include "memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One line of results: "name<TAB>median<TAB>max<TAB>runs".
void report(const char *what, std::vector<double> ms) {
  if (ms.empty())
    return;
  std::sort(ms.begin(), ms.end());
  std::printf("%s\t%.2f\t%.2f\t%zu\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

Location locationOf(const QString &where) {
  return where.startsWith(u"host=") ? Location::onServer(where) : Location::file(where);
}

// The measurements on one database, in this process.
int measure(const QString &where) {
  Dialogs::setAnswerer([](const Dialogs::Request &r) {
    return r.buttons & Dialogs::Yes ? Dialogs::Yes : (r.buttons & Dialogs::Ok ? Dialogs::Ok : Dialogs::Cancel);
  });
  const double before = BenchMemory::peakMb();
  QElapsedTimer t;
  t.start();
  auto program = startProgram(locationOf(where));
  QApplication::processEvents();
  const double startMs = t.nsecsElapsed() / 1e6;
  if (!program)
    return 1;
  TDM &dm = *program->dm;
  report("start-up (data module + main window shown)", {startMs});
  std::printf("#memory\t%.1f MB (%.1f MB before)\n", BenchMemory::peakMb(), before);
  std::printf("#size\t%d classes, %d students in the first\n", dm.kaibanjihua_table->recordCount(),
              dm.stuinf_table->recordCount());

  // The file is checked page by page once the window is up; a save made
  // meanwhile waits for the check's read lock. One enrolment at once, then
  // the check's end awaited before the rest.
  bool checked = true;
  double checkMs = 0;
  if (auto *check = program->form1->findChild<IntegrityCheck *>()) {
    checked = false;
    QObject::connect(check, &IntegrityCheck::finished, [&] {
      checkMs = t.nsecsElapsed() / 1e6;
      checked = true;
    });
  }
  const qint64 firstAt = t.nsecsElapsed();
  dm.stuinf_table->append();
  dm.stuinf_table->setValue(QStringLiteral("姓名"), QStringLiteral("开门第一位"));
  dm.stuinf_table->post();
  report("first enrolment right after start-up", {(t.nsecsElapsed() - firstAt) / 1e6});
  while (!checked)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  if (program->form1->findChild<IntegrityCheck *>())
    report("whole-file check (from start-up)", {checkMs});
  else
    std::printf("#whole-file check (from start-up)\tnone: the server checks its own pages\n");

  std::vector<double> moves;
  const int classes = dm.kaibanjihua_table->recordCount();
  for (int i = 1; i <= 40 && i < classes; ++i) {
    t.restart();
    dm.kaibanjihua_table->moveTo((i * 7919) % classes);
    // What the student window runs on every change of class: the count
    // statement, its label and the main window's status bar.
    stuinf_form->fcDBTreeView1Change();
    moves.push_back(t.nsecsElapsed() / 1e6);
  }
  report("move to another class (with count)", moves);

  std::vector<double> lasts;
  for (int i = 1; i <= 20 && i < classes; ++i) {
    dm.kaibanjihua_table->moveTo((i * 104729) % classes);
    t.restart();
    dm.stuinf_table->last();
    lasts.push_back(t.nsecsElapsed() / 1e6);
  }
  report("move to the class's last student", lasts);

  std::vector<double> enrols;
  for (int i = 0; i < 20; ++i) {
    t.restart();
    dm.stuinf_table->append();
    dm.stuinf_table->setValue(QStringLiteral("姓名"), QStringLiteral("测试%1").arg(i));
    dm.stuinf_table->setValue(QStringLiteral("电话"), QStringLiteral("025%1").arg(i));
    dm.stuinf_table->post();
    enrols.push_back(t.nsecsElapsed() / 1e6);
  }
  report("one enrolment (insert, number, commit)", enrols);

  // The edit page's checks as a clerk types an identity number, a name and
  // a telephone: the check character and birth date, and the look-up of a
  // stored student with the same number, or the same name and telephone.
  std::vector<double> keys;
  Connection &c = dm.ADOConnection1;
  Statement someone(c, QStringLiteral("SELECT 身份证号, 姓名, 电话 FROM %1 WHERE %2=?")
                           .arg(c.baseTable(QStringLiteral("学员基本信息")), c.keyColumn()));
  for (int i = 0; i < 10; ++i) {
    someone.reset();
    someone.bind(1, qint64(1 + i * 99991));
    if (!someone.step())
      continue; // a small database
    const QString id = someone.column(0).toString(), name = someone.column(1).toString(),
                  phone = someone.column(2).toString();
    dm.stuinf_table->append();
    for (auto [box, text] : {std::pair{stuinf_form->DBEdit3, id}, std::pair{stuinf_form->DBEdit2, name},
                             std::pair{stuinf_form->DBEdit4, phone}})
      for (int k = 1; k <= text.size(); ++k) {
        t.restart();
        box->setText(text.left(k)); // the identity check runs on every change
        stuinf_form->updateDuplicates();
        keys.push_back(t.nsecsElapsed() / 1e6);
      }
    dm.stuinf_table->cancel();
  }
  report("checks per keystroke (id, duplicates)", keys);
  std::printf("#memory at the end\t%.1f MB\n", BenchMemory::peakMb());
  return 0;
}

QProcess *child(const QString &variable, const QString &value,
                QProcess::ProcessChannelMode mode = QProcess::SeparateChannels) {
  auto *p = new QProcess;
  p->setProcessChannelMode(mode);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(variable, value);
  p->setProcessEnvironment(env);
  p->start(QCoreApplication::applicationFilePath(), {});
  return p;
}

// "name -> median | max | runs" from a measuring child's output.
QList<QPair<QString, QStringList>> runMeasure(const QString &where) {
  std::unique_ptr<QProcess> p(child(QStringLiteral("TESSALY_BENCH_MEASURE"), where, QProcess::ForwardedErrorChannel));
  p->waitForFinished(-1);
  if (p->exitCode() != 0)
    std::fprintf(stderr, "measuring %s failed\n", qPrintable(where));
  QList<QPair<QString, QStringList>> rows;
  for (const QString &line : QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
    QStringList f = line.split(u'\t');
    rows << qMakePair(f.takeFirst(), f);
  }
  return rows;
}

// Four desks enrolling `each` students at once on `where`.
void desks(const char *label, const QString &where, int each) {
  Connection c;
  const Location l = locationOf(where);
  l.server ? c.openServer(l.conninfo) : c.open(l.path);
  const QString table = c.baseTable(QStringLiteral("学员基本信息"));
  auto count = [&] {
    Statement s(c, QStringLiteral("SELECT count(*) FROM %1").arg(table));
    s.step();
    return s.column(0).toLongLong();
  };
  const qint64 rowsBefore = count();
  QList<QProcess *> ps;
  for (int i = 0; i < 4; ++i)
    ps << child(QStringLiteral("TESSALY_TEST_DESK"), QStringLiteral("%1|%2").arg(each).arg(where));
  QStringList numbers;
  qint64 from = std::numeric_limits<qint64>::max(), to = 0;
  int again = 0, failed = 0;
  for (QProcess *p : ps) {
    p->waitForFinished(-1);
    numbers << QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QString err = QString::fromUtf8(p->readAllStandardError());
    const QStringList last = err.trimmed().section(u'\n', -1).split(u' ');
    if (p->exitCode() != 0 || last.size() != 4 || last[0] != u"desk") {
      ++failed;
      std::fprintf(stderr, "%s", qPrintable(err));
    } else {
      from = std::min(from, last[1].toLongLong());
      to = std::max(to, last[2].toLongLong());
      again += last[3].toInt();
    }
    delete p;
  }
  const qint64 added = count() - rowsBefore;
  Statement dup(c, QStringLiteral("SELECT count(*) - count(DISTINCT 编号) FROM %1").arg(table));
  dup.step();
  const int distinct = int(QSet<QString>(numbers.begin(), numbers.end()).size());
  std::printf("%-8s 4 desks x %d: %lld rows added, %d numbers told, %d duplicate numbers told, %lld duplicate "
              "numbers stored, %lld posts lost, %d saves made again, %d desks failed; %.0f enrolments/s (%lld ms)\n",
              label, each, added, int(numbers.size()), int(numbers.size()) - distinct, dup.column(0).toLongLong(),
              4LL * each - added, again, failed, to > from ? 4000.0 * each / (to - from) : 0.0, to - from);
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("TESSALY_TEST_DESK"))
    return runDesk(qEnvironmentVariable("TESSALY_TEST_DESK"));
  if (qEnvironmentVariableIsSet("TESSALY_BENCH_MEASURE")) {
    prepareApplication(app); // as the program starts: its locale and fonts
    return measure(qEnvironmentVariable("TESSALY_BENCH_MEASURE"));
  }
  const QStringList args = QCoreApplication::arguments().mid(1);
  if (args.isEmpty() || args.size() > 2 || (args.size() == 2 && args[1] != u"--server")) {
    std::fprintf(stderr, "usage: tessaly_bench PATH [--server]\n");
    return 2;
  }
  const bool withServer = args.size() == 2;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("vindero.mdb"));
  if (!QFile::copy(args[0], path)) {
    std::fprintf(stderr, "cannot copy %s\n", qPrintable(args[0]));
    return 1;
  }
  // Read the copy once so the first start is not a cold disk read.
  {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    while (!f.read(1 << 20).isEmpty()) {
    }
  }
  std::unique_ptr<PgServer> server;
  QString conninfo;
  if (withServer) {
    QElapsedTimer t;
    t.start();
    server = PgServer::makeDurable();
    conninfo = server->newDatabase();
    Connection c;
    Schema::openServerAndCheck(c, conninfo);
    const double started = t.elapsed() / 1000.0;
    t.restart();
    const qint64 rows = Transfer::fileToServer(path, c, true);
    const double copied = t.elapsed() / 1000.0;
    // The steady state of a server in use: the vacuum that autovacuum would
    // otherwise run after the load, in the middle of the measurements.
    t.restart();
    c.exec(QStringLiteral("VACUUM"));
    std::printf("server started in %.1f s; %lld rows copied into it in %.1f s, vacuumed in %.1f s\n", started, rows,
                copied, t.elapsed() / 1000.0);
  }
  const auto file = runMeasure(path);
  const auto onServer = withServer ? runMeasure(conninfo) : decltype(file){};
  std::printf("\n%-44s %21s", "", "file (median / max)");
  if (withServer)
    std::printf(" %23s", "server (median / max)");
  std::printf("\n");
  // A figure "median / max ms", or a note (a line whose name starts with #).
  auto cell = [](const QPair<QString, QStringList> &row, int width) {
    const QString text = row.first.startsWith(u'#')
                             ? row.second.value(0)
                             : QStringLiteral("%1 / %2 ms").arg(row.second.value(0), 9).arg(row.second.value(1), 8);
    return text.size() >= width ? text : QString(width - text.size(), u' ') + text;
  };
  QStringList notes;
  for (int i = 0; i < file.size(); ++i) {
    const QString name = file[i].first.startsWith(u'#') ? file[i].first.mid(1) : file[i].first;
    const QPair<QString, QStringList> server = onServer.value(i);
    if (file[i].first.startsWith(u'#') || server.first.startsWith(u'#')) {
      notes << QStringLiteral("%1: file %2").arg(name, cell(file[i], 0).simplified()) +
                   (withServer ? QStringLiteral("; server %1").arg(cell(server, 0).simplified()) : QString());
      continue;
    }
    std::printf("%-44s %21s", qPrintable(name), qPrintable(cell(file[i], 21)));
    if (withServer)
      std::printf(" %23s", qPrintable(cell(server, 23)));
    std::printf("\n");
  }
  for (const QString &n : notes)
    std::printf("%s\n", qPrintable(n));
  if (withServer) {
    std::printf("\n");
    desks("file", path, 500);
    desks("server", conninfo, 500);
  }
  return 0;
}
