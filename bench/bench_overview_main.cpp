// tessaly_bench_overview FILE: how long 经营概况 takes to open on the
// year with the most enrolments of the database FILE, from the menu command
// to the window shown with its four charts drawn, on the file and on a
// PostgreSQL server of the bench's own (durable, the file copied into it),
// side by side; against the same figures read by Overview::compute alone
// (the statements, without the window and its charts).
#include "app/mainwindow.h"
#include "app/startup.h"
#include "data/datamodule.h"
#include "data/transfer.h"
#include "kit/pgserver.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "reports/overview.h"
#include "reports/overviewform.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  return v.isEmpty() ? 0 : v[v.size() / 2];
}

struct Figures {
  double window = 0, compute = 0;
};

Figures measure(const Location &where, int year) {
  Clock::setFixed(QDateTime(QDate(year, 12, 31), QTime(9, 0)));
  auto program = startProgram(where, false);
  if (!program)
    return {};
  program->form1->show();
  QApplication::processEvents();
  Dialogs::setModalRunner([](QDialog *d) {
    d->show();
    QApplication::processEvents();
    return 0;
  });
  QList<double> window, compute;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer t;
    t.start();
    program->form1->findChild<QAction *>(QStringLiteral("N15"))->trigger();
    window << t.nsecsElapsed() / 1e6;
    jingyinggaikuang_form->hide();
    t.restart();
    Overview::compute(DM->queryConnection, year, Overview::defaultDay(year, Clock::today()));
    compute << t.nsecsElapsed() / 1e6;
  }
  Dialogs::setModalRunner(nullptr);
  return {median(window), median(compute)};
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessaly_bench_overview FILE\n");
    return 2;
  }
  Dialogs::setAnswerer([](const Dialogs::Request &) { return Dialogs::Ok; });
  // A copy, so the file given is never changed.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("vindero.mdb"));
  QFile::copy(QString::fromLocal8Bit(argv[1]), path);
  int year = 0;
  {
    Connection c;
    c.open(path);
    Statement busiest(c, QStringLiteral("SELECT substr(编号,1,4), count(*) FROM 学员基本信息 GROUP BY 1 ORDER BY 2 DESC LIMIT 1"));
    if (busiest.step())
      year = busiest.column(0).toString().toInt();
  }
  auto server = PgServer::makeDurable();
  const QString conninfo = server->programDatabaseFrom(path);
  const Figures file = measure(Location::file(path), year);
  const Figures onServer = measure(Location::onServer(conninfo), year);
  std::printf("经营概况 on %d (median of 5)       file      server\n", year);
  std::printf("window opened, four charts drawn   %7.0f ms %8.0f ms\n", file.window, onServer.window);
  std::printf("the figures alone (Overview)       %7.0f ms %8.0f ms\n", file.compute, onServer.compute);
  return 0;
}
