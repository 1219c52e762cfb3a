// tessaly_bench_audit FILE: what the record of changes costs, on the file
// and on a PostgreSQL server of the bench's own (durable, the file copied
// into it), side by side. FILE is made by "tessaly_gen FILE 1000000 2000 2";
// the bench first gives the record 5,000,000 rows. Side by side in one run:
// - a student's change saved (edit, post, commit) with the record and,
//   as the anchor, the same save with the record switched off;
// - 操作日志 of one student (the window's statement), against the engine
//   counting that student's rows by the same index.
#include "data/audit.h"
#include "data/datamodule.h"
#include "data/transfer.h"
#include "kit/pgserver.h"
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  return v.isEmpty() ? 0 : v[v.size() / 2];
}

template <class F> double ms(F &&f) {
  QElapsedTimer t;
  t.start();
  f();
  return t.nsecsElapsed() / 1e6;
}

// 5,000,000 rows of the record, shaped as the program writes them: most
// for students (their numbers), the rest for payments.
const char *kFill = "INSERT INTO %1(时间, 操作员, 电脑, 表名, 键, 操作, 修改前, 修改后) "
                    "SELECT %2, '小王', 'desk1', CASE WHEN n % 5 = 0 THEN '缴费记录' ELSE '学员基本信息' END, "
                    "CASE WHEN n % 5 = 0 THEN 'R' || n ELSE (SELECT 编号 FROM 学员基本信息 WHERE %3 = 1 + n % 1000000) END, "
                    "'修改', '{\"电话\":\"025' || n || '\"}', '{\"电话\":\"026' || n || '\"}' FROM %4";

struct Figures {
  double saveWith = 0, saveWithout = 0, history = 0, historyAnchor = 0;
  int historyRows = 0;
};

Figures measure(const Location &where) {
  Figures f;
  TDM dm(where);
  Connection &c = dm.ADOConnection1;
  TableDataSet &students = *dm.stuinf_table;
  auto *rng = QRandomGenerator::global();
  auto saves = [&](int n) {
    QList<double> t;
    for (int i = 0; i < n; ++i) {
      t << ms([&] {
        students.edit();
        students.setValue(QStringLiteral("手机"), QStringLiteral("13%1").arg(rng->bounded(100000000, 999999999)));
        students.post();
      });
    }
    return median(t);
  };
  saves(20); // warm
  f.saveWith = saves(200);
  // The anchor: the same saves with the record switched off.
  if (where.server) {
    c.exec(QStringLiteral("ALTER TABLE tessaly.\"学员基本信息\" DISABLE TRIGGER audit"));
  } else {
    for (const char *op : {"ins", "upd", "del"})
      c.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.tessaly_audit_0_%1").arg(QLatin1String(op)));
  }
  saves(20);
  f.saveWithout = saves(200);
  if (where.server)
    c.exec(QStringLiteral("ALTER TABLE tessaly.\"学员基本信息\" ENABLE TRIGGER audit"));

  const QString number = students.asString(QStringLiteral("编号"));
  QList<double> history, anchor;
  for (int i = 0; i < 5; ++i) {
    Audit::Filter filter;
    filter.key = number;
    history << ms([&] { f.historyRows = int(Audit::read(dm.queryConnection, filter).size()); });
    anchor << ms([&] {
      Statement s(dm.queryConnection, QStringLiteral("SELECT count(*) FROM %1 WHERE 表名='学员基本信息' AND 键=?")
                                          .arg(dm.queryConnection.baseTable(QStringLiteral("操作日志"))));
      s.bind(1, number);
      s.step();
    });
  }
  f.history = median(history);
  f.historyAnchor = median(anchor);
  return f;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessaly_bench_audit FILE\n");
    return 2;
  }
  Dialogs::setAnswerer([](const Dialogs::Request &) { return Dialogs::Ok; });
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("vindero.mdb"));
  QFile::copy(QString::fromLocal8Bit(argv[1]), path);
  const int rows = 5000000;
  double filled = 0;
  {
    Connection c;
    Schema::openAndCheck(c, path);
    c.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    filled = ms([&] {
      c.exec(QString::fromUtf8(kFill)
                 .arg(QStringLiteral("操作日志"), QStringLiteral("strftime('%Y-%m-%d %H:%M:%f','2025-01-01', '+' || (n / 10) || ' seconds')"),
                      QStringLiteral("rowid"),
                      QStringLiteral("(WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < %1) SELECT n FROM s)")
                          .arg(rows)));
    });
  }
  auto server = PgServer::makeDurable();
  const QString conninfo = server->programDatabaseFrom(path);
  std::fprintf(stderr, "record filled in %.0f s\n", filled / 1000);
  const Figures file = measure(Location::file(path));
  const Figures onServer = measure(Location::onServer(conninfo));
  std::printf("1,000,000 students, %d rows in the record   file        server\n", rows);
  std::printf("a student's change saved, recorded        %6.2f ms   %6.2f ms\n", file.saveWith, onServer.saveWith);
  std::printf("  anchor: the same save, not recorded     %6.2f ms   %6.2f ms\n", file.saveWithout, onServer.saveWithout);
  std::printf("  the record's cost                       %6.2f ms   %6.2f ms   target 1 ms\n",
              file.saveWith - file.saveWithout, onServer.saveWith - onServer.saveWithout);
  std::printf("操作日志 of one student (%d rows)        %6.2f ms   %6.2f ms   target 100 ms\n", file.historyRows,
              file.history, onServer.history);
  std::printf("  anchor: the engine counts them          %6.2f ms   %6.2f ms\n", file.historyAnchor,
              onServer.historyAnchor);
  return 0;
}
