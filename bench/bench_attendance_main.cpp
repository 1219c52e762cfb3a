// tessaly_bench_attendance [STUDENTS [MARKS_PER_STUDENT]]: the teaching side
// at scale, on the file and on a PostgreSQL server of the bench's own
// (durable), side by side, each figure beside an anchor doing the same work
// in the engine's own tuned SQL, checked to give the same totals:
// - a class of 200 students and 120 lessons: its roll read, a mark stored,
//   the class's 出勤统计 (lessons × students with each 出勤率);
// - the school (default 1,000,000 students, 20 marks each, classes of 50 with
//   20 lessons over the year): 出勤率 by month of the year, and 连续缺勤 (3 or
//   more in a row) over every class.
#include "data/connection.h"
#include "data/marksummary.h"
#include "data/schema.h"
#include "kit/pgserver.h"
#include "teaching/lessons.h"

#include <QCoreApplication>
#include "clocked.h"
#include "enginesql.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

qint64 scalar(Connection &c, const QString &sql) {
  Statement s(c, sql);
  s.step();
  return s.column(0).toLongLong();
}

// The school's rows made by the engine itself: students numbered in order,
// classes of 50, each class's 20 lessons spread over 2026, every student
// marked on each lesson of their class (about one in ten 缺勤, one in twenty
// 迟到, one in twenty 请假, by a hash of student and lesson). Then a class of 200
// with 120 lessons and the first 60 marked.
void fill(Connection &c, qint64 students, int perStudent) {
  const bool pg = c.isServer();
  const qint64 classes = (students + 49) / 50;
  // Every statement's pieces go in with one pass of arg(), so that the '%'
  // of a format or a modulo is never read as a place for the next one.
  auto series = [pg](qint64 n) { return BenchSql::series(pg, n); };
  auto pad = [pg](const QString &e, int w) { return BenchSql::pad(pg, e, w); };
  auto div = [pg](const QString &e, qint64 n) {
    return pg ? u"div("_qs + e + u", "_qs + QString::number(n) + u")"_qs : u"("_qs + e + u" / "_qs + QString::number(n) + u")"_qs;
  };
  auto mod = [](const QString &e, qint64 n) { return u"(("_qs + e + u") % "_qs + QString::number(n) + u")"_qs; };
  auto day = [pg](const QString &offset) {
    return pg ? u"(date '2026-01-05' + ("_qs + offset + u")::integer)"_qs
              : u"date('2026-01-05', '+' || ("_qs + offset + u") || ' days')"_qs;
  };
  const QString n = QString::number(perStudent);
  Transaction tx(c);
  // As a whole school is copied in: a server counts each statement's
  // marks at once, a file's triggers stand aside and everything is counted
  // once at the end.
  if (pg)
    c.exec(QStringLiteral("SELECT set_config('tessaly.bulk', 'on', true)"));
  else
    MarkSummary::suspend(c);
  c.exec(QStringLiteral("INSERT INTO %1(班次名称, 开始时间, 结束日期, 总人数) SELECT '班' || %2, '2026-01-01', '2026-12-31', 50 FROM %3")
             .arg(c.baseTable(u"开班计划"_qs), pad(u"i"_qs, 5), series(classes)));
  c.exec(QStringLiteral("INSERT INTO %1(姓名, 编号, 参加班次, 电话) SELECT '学员' || i, 'S' || %2, '班' || %3, '138' || %4 FROM %5")
             .arg(c.baseTable(u"学员基本信息"_qs), pad(u"i"_qs, 7), pad(div(u"i"_qs, 50), 5), pad(u"i"_qs, 8), series(students)));
  // Class k's lesson j on the 5th of January and every 360/n days after,
  // moved by a day for every class of the week.
  const QString offset = mod(u"i"_qs, perStudent) + u" * "_qs + QString::number(360 / perStudent) + u" + "_qs +
                         mod(div(u"i"_qs, perStudent), 7);
  c.exec(QStringLiteral("INSERT INTO %1(课号, 班次名称, 日期, 开始, 结束, 停课) SELECT i + 1, '班' || %2, %3, '19:00', '21:00', 0 FROM %4")
             .arg(c.baseTable(u"课程"_qs), pad(div(u"i"_qs, perStudent), 5), day(offset), series(classes * perStudent)));
  // Student s's mark on lesson j of the student's class.
  const QString status = QStringLiteral("CASE WHEN h < 10 THEN '缺勤' WHEN h < 15 THEN '迟到' WHEN h < 20 THEN '请假' ELSE '到' END");
  c.exec(QStringLiteral("INSERT INTO %1(课号, 编号, 状态, 时间, 经手人) SELECT %2 * %3 + j + 1, 'S' || %4, %5, '2026-01-05 19:00:00', '小张' "
                        "FROM (SELECT s, j, %6 AS h FROM (SELECT %7 AS s, %8 AS j FROM %9) x) y")
             .arg(c.baseTable(u"考勤"_qs), div(u"s"_qs, 50), n, pad(u"s"_qs, 7), status, mod(u"(s * 20 + j) * (s * 20 + j) % 1000003 + (s * 20 + j) * 7"_qs, 100),
                  div(u"i"_qs, perStudent), mod(u"i"_qs, perStudent), series(students * perStudent)));
  if (!pg)
    MarkSummary::rebuild(c);
  tx.commit();
  c.exec(pg ? QStringLiteral("VACUUM ANALYZE") : QStringLiteral("ANALYZE"));
}

QList<Teaching::Lesson> bigClass(Connection &c) {
  Transaction tx(c);
  c.exec(QStringLiteral("INSERT INTO %1(班次名称, 开始时间, 结束日期, 总人数) VALUES('大班', '2026-01-01', '2026-12-31', 200)")
             .arg(c.baseTable(u"开班计划"_qs)));
  Statement st(c, QStringLiteral("INSERT INTO %1(姓名, 编号, 参加班次) VALUES(?, ?, '大班')").arg(c.baseTable(u"学员基本信息"_qs)));
  for (int i = 0; i < 200; ++i) {
    st.reset();
    st.bind(1, QStringLiteral("大班学员%1").arg(i));
    st.bind(2, QStringLiteral("B%1").arg(i, 4, 10, QLatin1Char('0')));
    st.step();
  }
  tx.commit();
  Teaching::Pattern p{u"大班"_qs, QDate(2026, 1, 5), QDate(2026, 12, 31), {1, 2, 3, 4, 5, 6, 7}, QTime(7, 0), QTime(8, 0)};
  Teaching::Plan plan = Teaching::plan(p, {});
  QList<Teaching::Lesson> lessons = plan.lessons.mid(0, 120);
  Teaching::addLessons(c, lessons);
  for (int k = 0; k < 60; ++k)
    Teaching::markRest(c, lessons[k].number);
  return lessons;
}

void measure(Connection &c, const char *engine) {
  // A class of 200.
  const QList<Teaching::Lesson> lessons = bigClass(c);
  QList<double> roll, rollAnchor, marks, markAnchor, sheet, sheetAnchor;
  for (int k = 0; k < 9; ++k) {
    const qint64 n = lessons[60 + k].number;
    roll << ms([&] { Teaching::roll(c, n); });
    rollAnchor << ms([&] {
      Statement s(c, QStringLiteral("SELECT s.编号, s.姓名, k.状态 FROM %1 s LEFT JOIN %2 k ON k.课号 = ? AND k.编号 = s.编号 "
                                    "WHERE s.参加班次 = '大班' ORDER BY s.编号")
                         .arg(c.baseTable(u"学员基本信息"_qs), c.baseTable(u"考勤"_qs)));
      s.bind(1, n);
      while (s.step()) {
      }
    });
    marks << ms([&] {
      Teaching::mark(c, n, QStringLiteral("B%1").arg(k, 4, 10, QLatin1Char('0')), Teaching::Mark::Absent, {}, Teaching::Mark::None);
    });
    // The same mark alone: one upsert in a transaction of its own, through
    // the table's indexes and triggers, as durable as the program's.
    markAnchor << ms([&] {
      Transaction tx(c);
      Statement s(c, QStringLiteral("INSERT INTO %1(课号, 编号, 状态, 时间, 经手人) VALUES(?, ?, '缺勤', '2026-03-01 08:00:00', '小张') "
                                    "ON CONFLICT (课号, 编号) DO UPDATE SET 状态 = excluded.状态")
                         .arg(c.baseTable(u"考勤"_qs)));
      s.bind(1, n);
      s.bind(2, QStringLiteral("B%1").arg(100 + k, 4, 10, QLatin1Char('0')));
      s.step();
      tx.commit();
    });
    sheet << ms([&] { Teaching::classSheet(c, u"大班"_qs); });
    sheetAnchor << ms([&] {
      Statement s(c, QStringLiteral("SELECT k.编号, k.课号, k.状态 FROM %1 l JOIN %2 k ON k.课号 = l.课号 WHERE l.班次名称 = '大班' "
                                    "ORDER BY k.编号, l.日期")
                         .arg(c.baseTable(u"课程"_qs), c.baseTable(u"考勤"_qs)));
      while (s.step()) {
      }
    });
  }
  std::printf("%-6s class of 200 × 120: roll %.1f ms (anchor %.1f), a mark %.1f ms (anchor %.1f), 出勤统计 %.1f ms (anchor %.1f)\n",
              engine, median(roll), median(rollAnchor), median(marks), median(markAnchor), median(sheet), median(sheetAnchor));

  // The school.
  QList<Teaching::Rate> rates;
  const double monthly = ms([&] { rates = Teaching::monthlyRates(c, 2026); });
  qint64 anchorMarked = 0;
  const QString month = c.isServer() ? QStringLiteral("extract(month FROM l.日期)") : QStringLiteral("substr(l.日期, 6, 2)");
  const double monthlyAnchor = ms([&] {
    Statement s(c, QStringLiteral("SELECT %3, count(*), sum(CASE WHEN k.状态 IN ('到', '迟到') THEN 1 ELSE 0 END) FROM %1 l "
                                  "JOIN %2 k ON k.课号 = l.课号 WHERE l.日期 BETWEEN '2026-01-01' AND '2026-12-31' GROUP BY 1")
                       .arg(c.baseTable(u"课程"_qs), c.baseTable(u"考勤"_qs), month));
    while (s.step())
      anchorMarked += s.column(1).toLongLong();
  });
  qint64 marked = 0;
  for (const Teaching::Rate &r : rates)
    marked += r.marked();
  std::printf("%-6s 出勤率 by month: %.0f ms (anchor %.0f, ratio %.2f), %lld marks (anchor %lld)\n", engine, monthly, monthlyAnchor,
              monthly / monthlyAnchor, qlonglong(marked), qlonglong(anchorMarked));

  QList<Teaching::Absentee> absent;
  const double runs = ms([&] { absent = Teaching::consecutiveAbsences(c, 3); });
  qint64 anchorCount = 0;
  const double runsAnchor = ms([&] {
    // Gaps and islands in one window: a run of 缺勤 is the 缺勤 marks with
    // as many other marks before them.
    Statement s(c, QStringLiteral(
                       "SELECT count(*) FROM (SELECT 编号, 班次名称 FROM (SELECT 编号, 班次名称, g, count(*) AS n FROM ("
                       "SELECT k.编号, l.班次名称, k.状态, sum(CASE WHEN k.状态 = '缺勤' THEN 0 ELSE 1 END) OVER (PARTITION BY k.编号, "
                       "l.班次名称 ORDER BY l.日期, l.开始, l.课号 ROWS UNBOUNDED PRECEDING) AS g "
                       "FROM %1 k JOIN %2 l ON l.课号 = k.课号 WHERE coalesce(l.停课, 0) = 0) x WHERE 状态 = '缺勤' "
                       "GROUP BY 编号, 班次名称, g) y WHERE n >= 3 GROUP BY 编号, 班次名称) z")
                       .arg(c.baseTable(u"考勤"_qs), c.baseTable(u"课程"_qs)));
    s.step();
    anchorCount = s.column(0).toLongLong();
  });
  std::printf("%-6s 连续缺勤 ≥ 3: %.0f ms (anchor %.0f, ratio %.2f), %lld students (anchor %lld)\n", engine, runs, runsAnchor,
              runs / runsAnchor, qlonglong(absent.size()), qlonglong(anchorCount));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const qint64 students = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
  const int perStudent = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
  QTemporaryDir dir;
  {
    const QString path = dir.filePath(u"school.mdb"_qs);
    Schema::createDatabase(path);
    Connection c;
    Schema::openAndCheck(c, path);
    QElapsedTimer t;
    t.start();
    fill(c, students, perStudent);
    std::printf("file   %lld students, %lld marks made in %.0f s\n", qlonglong(scalar(c, u"SELECT count(*) FROM 学员基本信息"_qs)),
                qlonglong(scalar(c, u"SELECT count(*) FROM 考勤"_qs)), t.elapsed() / 1000.0);
    measure(c, "file");
  }
  {
    std::unique_ptr<PgServer> server = PgServer::makeDurable();
    Connection c;
    c.openServer(server->newProgramDatabase());
    QElapsedTimer t;
    t.start();
    fill(c, students, perStudent);
    std::printf("server %lld students, %lld marks made in %.0f s\n",
                qlonglong(scalar(c, u"SELECT count(*) FROM tessaly.\"学员基本信息\""_qs)),
                qlonglong(scalar(c, u"SELECT count(*) FROM tessaly.\"考勤\""_qs)), t.elapsed() / 1000.0);
    measure(c, "server");
  }
  return 0;
}
