// tessaly_bench_payments FILE: the payments at scale, on the file and on a
// PostgreSQL server of the bench's own (durable, the file copied into it),
// side by side. FILE is made by "tessaly_gen FILE 1000000 2000 2" (two
// payments a student). Each figure stands beside an anchor doing the same
// reading with less around it:
// - the fees panel of the student window, from moving to another student of
//   the class (the dataset's move, the tree and the class summary included)
//   to the page drawn; the page's own reading and drawing; against
//   Payments::account alone (its statement);
// - 收款日报 of the busiest day, against the engine summing that day's rows;
// - 欠费名单 of the whole school, against the engine listing the same rows;
// - 班次统计 (now with 实收 and 欠费);
// - four desk processes taking 500 payments each at once.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "data/datamodule.h"
#include "data/fieldvalue.h"
#include "data/payments.h"
#include "data/transfer.h"
#include "kit/desk.h"
#include "kit/pgserver.h"
#include "platform/dialogs.h"
#include "reports/paymentreports.h"
#include "reports/reportdata.h"
#include "students/paymentpage.h"
#include "students/shoukuan.h"
#include "students/stuinf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

struct Spread {
  double median = 0, worst = 0;
};
Spread spread(QList<double> v) {
  std::sort(v.begin(), v.end());
  return v.isEmpty() ? Spread{} : Spread{v[v.size() / 2], v.last()};
}

template <class F> double ms(F &&f) {
  QElapsedTimer t;
  t.start();
  f();
  return t.nsecsElapsed() / 1e6;
}

struct Figures {
  Spread panel, refresh, account;
  double daily = 0, dailyAnchor = 0, arrears = 0, arrearsAnchor = 0, classStats = 0;
  int dailyRows = 0, owing = 0, owingAnchor = 0;
  qint64 owed = 0, owedAnchor = 0;
  double desks = 0;
  QList<double> anchorWays; // each way of the anchor, its best
  int receipts = 0, distinct = 0;
};

Figures measure(const Location &where, const QDate &busiest, const QString &payer) {
  Figures f;
  auto program = startProgram(where, false);
  if (!program)
    return f;
  program->form1->show();
  Dialogs::setModalRunner([](QDialog *d) {
    d->show();
    QApplication::processEvents();
    return 0;
  });
  program->form1->Image5Click();
  QApplication::processEvents();
  Tstuinf_form *w = stuinf_form;
  w->SpeedButton7Click();
  QApplication::processEvents();
  // The busiest class (the first: 5,000 students), moving a student at a time.
  TableDataSet &students = *DM->stuinf_table;
  QList<double> panel, refresh, account;
  auto *rng = QRandomGenerator::global();
  for (int i = 0; i < 200; ++i) {
    const int to = rng->bounded(std::max(1, students.recordCount()));
    panel << ms([&] {
      students.moveTo(to);
      QApplication::processEvents();
    });
    const QString number = students.asString(QStringLiteral("编号"));
    // The 收款 window (opened by 缴费 above) turned to that student.
    refresh << ms([&] {
      shoukuan_form->page->setStudent(number);
      QApplication::processEvents();
    });
    account << ms([&] { Payments::account(DM->ADOConnection1, number); });
    if (!shoukuan_form->page->account().found)
      std::fprintf(stderr, "panel shows no student at %d\n", to);
  }
  f.panel = spread(panel);
  f.refresh = spread(refresh);
  f.account = spread(account);

  Connection &q = DM->queryConnection;
  QList<double> daily, dailyAnchor;
  for (int i = 0; i < 5; ++i) {
    daily << ms([&] { f.dailyRows = int(DailyReport::compute(q, busiest, busiest).lines.size()); });
    dailyAnchor << ms([&] {
      Statement s(q, QStringLiteral("SELECT count(*), sum(金额分) FROM %1 WHERE 日期=?").arg(q.baseTable(QStringLiteral("缴费记录"))));
      s.bind(1, busiest);
      s.step();
    });
  }
  f.daily = spread(daily).median;
  f.dailyAnchor = spread(dailyAnchor).median;
  QList<double> arrears, arrearsAnchor, stats;
  // The anchor lists what 欠费名单 lists, in one statement as each engine
  // does it best, its cells read through the engine's own calls: each owing
  // student's class, 编号, name and telephone with what is due and paid on
  // 培训费 and 资料费, by class (in the order of their first plans) and
  // 编号. Each class is weighed by its first plan, the materials of those
  // who bring their own owed by nobody. On the file the students are read in
  // their order (CROSS JOIN keeps them outside, so the grouping needs no
  // sort), each one's payments through the index on 编号; two ways: the
  // grouping weighs alone and those who owe are read again by key, or the
  // grouping carries their cells; the faster is the anchor. On a server one
  // grouped pass over the payments joined by hash.
  const QString own = FieldValue::trueSql(QStringLiteral("s.是否自备资料"), q.isServer());
  const QString tuitionFen = Money::fenSql(QStringLiteral("培训费")), materialsFen = Money::fenSql(QStringLiteral("资料费"));
  const QString materials = QStringLiteral("CASE WHEN %1 = 1 THEN 0 ELSE k.m END").arg(own);
  const QString phone = QStringLiteral("coalesce(nullif(s.手机,''), s.电话)");
  QStringList listings;
  if (q.isServer()) {
    listings << QStringLiteral("SELECT s.参加班次, %1, k.t, %2, coalesce(p.t,0), coalesce(p.m,0), s.编号, s.姓名, %3 "
                               "FROM 学员基本信息 s JOIN (SELECT DISTINCT ON (班次名称) 班次名称, %4 AS t, %5 AS m, %6 AS r "
                               "FROM %7 ORDER BY 班次名称, %6) k ON k.班次名称=s.参加班次 LEFT JOIN %8 p ON p.编号=s.编号 "
                               "WHERE %9 > 0 ORDER BY k.r, s.编号")
                    .arg(own, materials, phone, tuitionFen, materialsFen, q.keyColumn(), q.baseTable(QStringLiteral("开班计划")),
                         Payments::paidByStudentSql(q),
                         Payments::owedSql(q, QStringLiteral("k.t"), QStringLiteral("coalesce(p.t,0)"), materials,
                                           QStringLiteral("coalesce(p.m,0)")));
  } else {
    const QStringList sums = Payments::sumsByFeeSql(QStringLiteral("p."));
    // SQLite takes the other columns from the row of min().
    const QString plans = QStringLiteral("(SELECT 班次名称, %1 AS t, %2 AS m, min(rowid) AS r FROM 开班计划 GROUP BY 班次名称)")
                              .arg(tuitionFen, materialsFen);
    const QString owed = Payments::owedSql(q, QStringLiteral("k.t"), sums[0], materials, sums[1]);
    const QString joins = QStringLiteral("FROM 学员基本信息 s CROSS JOIN %1 k ON k.班次名称=s.参加班次 "
                                         "LEFT JOIN 缴费记录 p ON p.编号=s.编号 AND p.作废=0 GROUP BY s.rowid HAVING %2 > 0")
                              .arg(plans, owed);
    const QString wOwn = FieldValue::trueSql(QStringLiteral("w.是否自备资料"), false);
    listings << QStringLiteral("SELECT w.参加班次, %1, g.kt, CASE WHEN %2 = 1 THEN 0 ELSE g.km END, g.t, g.m, w.编号, w.姓名, "
                               "coalesce(nullif(w.手机,''), w.电话) FROM (SELECT s.rowid AS n, k.r AS r, k.t AS kt, k.m AS km, "
                               "%3 AS t, %4 AS m %5) g JOIN 学员基本信息 w ON w.rowid = g.n ORDER BY g.r, w.编号")
                    .arg(wOwn, wOwn, sums[0], sums[1], joins)
             << QStringLiteral("SELECT s.参加班次, %1, k.t, %2, %3, %4, s.编号, s.姓名, %5 %6 ORDER BY k.r, s.编号")
                    .arg(own, materials, sums[0], sums[1], phone, joins);
  }
  QList<double> byWay(listings.size(), 1e12);
  for (int i = 0; i < 3; ++i) {
    arrears << ms([&] {
      const Arrears::Result r = Arrears::compute(q);
      f.owing = int(r.rows.size());
      f.owed = r.owed;
    });
    double best = 1e12;
    for (int way = 0; way < listings.size(); ++way) {
      const double took = ms([&] {
        Statement s(q, listings[way]);
        int n = 0;
        qint64 owed = 0;
        qint64 chars = 0;
        while (s.step()) {
          int len = 0;
          for (int text : {0, 6, 7, 8})
            if (s.cellText(text, &len))
              chars += len;
          owed += std::max<qint64>(s.cellInteger(2) - s.cellInteger(4), 0) +
                  std::max<qint64>(s.cellInteger(3) - s.cellInteger(5), 0);
          ++n;
        }
        f.owingAnchor = n;
        f.owedAnchor = owed;
        Q_UNUSED(chars)
      });
      byWay[way] = std::min(byWay[way], took);
      best = std::min(best, took);
    }
    arrearsAnchor << best;
    stats << ms([&] { ClassStats::compute(q); });
  }
  f.anchorWays = byWay;
  f.arrears = spread(arrears).median;
  f.arrearsAnchor = spread(arrearsAnchor).median;
  f.classStats = spread(stats).median;
  Dialogs::setModalRunner(nullptr);
  program.reset();

  // Four desks at once, each a process of its own.
  const QString spec = where.server ? where.conninfo : where.path;
  QList<QProcess *> desks;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < 4; ++i) {
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSALY_TEST_DESK"), QStringLiteral("500|%1|pay:%2").arg(spec, payer));
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(), {});
    desks << p;
  }
  QSet<QString> seen;
  for (QProcess *p : desks) {
    p->waitForFinished(600000);
    if (p->exitCode() != 0)
      std::fprintf(stderr, "%s", p->readAllStandardError().constData());
    for (const QString &r : QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
      ++f.receipts;
      seen.insert(r);
    }
    delete p;
  }
  f.desks = t.nsecsElapsed() / 1e6;
  f.distinct = int(seen.size());
  return f;
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsSet("TESSALY_TEST_DESK")) {
    QCoreApplication app(argc, argv);
    return runDesk(qEnvironmentVariable("TESSALY_TEST_DESK"));
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessaly_bench_payments FILE\n");
    return 2;
  }
  Dialogs::setAnswerer([](const Dialogs::Request &) { return Dialogs::Ok; });
  // A copy, so the file given is never changed.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("vindero.mdb"));
  QFile::copy(QString::fromLocal8Bit(argv[1]), path);
  QDate busiest;
  QString payer;
  qint64 students = 0, payments = 0;
  {
    Connection c;
    c.open(path);
    Statement day(c, QStringLiteral("SELECT 日期, count(*) FROM 缴费记录 GROUP BY 日期 ORDER BY 2 DESC LIMIT 1"));
    if (day.step())
      busiest = QDate::fromString(day.column(0).toString(), u"yyyy-MM-dd");
    Statement counts(c, QStringLiteral("SELECT (SELECT count(*) FROM 学员基本信息), (SELECT count(*) FROM 缴费记录), "
                                       "(SELECT min(编号) FROM 学员基本信息)"));
    counts.step();
    students = counts.column(0).toLongLong();
    payments = counts.column(1).toLongLong();
    payer = counts.column(2).toString();
  }
  auto server = PgServer::makeDurable();
  const QString conninfo = server->programDatabaseFrom(path);
  const Figures file = measure(Location::file(path), busiest, payer);
  const Figures onServer = measure(Location::onServer(conninfo), busiest, payer);
  std::printf("%lld students, %lld payments; busiest day %s\n", students, payments,
              qPrintable(busiest.toString(u"yyyy-MM-dd")));
  std::printf("                                              file            server\n");
  std::printf("fees panel after a move (median / worst)   %5.1f / %5.1f ms   %5.1f / %5.1f ms   target 10 ms\n",
              file.panel.median, file.panel.worst, onServer.panel.median, onServer.panel.worst);
  std::printf("  of it the page read and drawn again      %5.1f / %5.1f ms   %5.1f / %5.1f ms\n", file.refresh.median,
              file.refresh.worst, onServer.refresh.median, onServer.refresh.worst);
  std::printf("  anchor: Payments::account alone          %5.1f / %5.1f ms   %5.1f / %5.1f ms\n", file.account.median,
              file.account.worst, onServer.account.median, onServer.account.worst);
  std::printf("收款日报 of the busiest day (%d rows)     %7.1f ms        %7.1f ms     target 100 ms\n", file.dailyRows,
              file.daily, onServer.daily);
  std::printf("  anchor: the engine sums that day         %7.1f ms        %7.1f ms\n", file.dailyAnchor,
              onServer.dailyAnchor);
  std::printf("欠费名单 of the school (%d owe)          %7.0f ms        %7.0f ms     target 2000 ms\n", file.owing,
              file.arrears, onServer.arrears);
  std::printf("  anchor: the engine lists the same rows   %7.0f ms        %7.0f ms     target: at most 1.10x\n",
              file.arrearsAnchor, onServer.arrearsAnchor);
  std::printf("    (file: read again by key %.0f ms, carried by the grouping %.0f ms)\n", file.anchorWays.value(0),
              file.anchorWays.value(1));
  std::printf("  ratio                                    %7.2f          %7.2f\n", file.arrears / file.arrearsAnchor,
              onServer.arrears / onServer.arrearsAnchor);
  // The anchor must find the same students and sums, or it measures other work.
  if (file.owingAnchor != file.owing || onServer.owingAnchor != onServer.owing || file.owedAnchor != file.owed ||
      onServer.owedAnchor != onServer.owed)
    std::printf("  ANCHOR DIFFERS: it lists %d and %d owing %lld and %lld, the program %d and %d owing %lld and %lld\n",
                file.owingAnchor, onServer.owingAnchor, file.owedAnchor, onServer.owedAnchor, file.owing, onServer.owing,
                file.owed, onServer.owed);
  else
    std::printf("  the same %d and %d students, owing %lld and %lld fen, as the program\n", file.owing, onServer.owing,
                file.owed, onServer.owed);
  std::printf("班次统计 with 实收 and 欠费                 %7.0f ms        %7.0f ms\n", file.classStats, onServer.classStats);
  std::printf("4 desks x 500 payments at once             %7.0f ms        %7.0f ms\n", file.desks, onServer.desks);
  std::printf("  receipts printed / distinct              %5d / %5d     %5d / %5d\n", file.receipts, file.distinct,
              onServer.receipts, onServer.distinct);
  return 0;
}
