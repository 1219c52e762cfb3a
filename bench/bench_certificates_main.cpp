// tessaly_bench_certificates [REGISTER]: completion and certificates at
// scale, on the file and on a PostgreSQL server of the bench's own
// (durable), side by side:
// - 结业审核 of a class of 200 with 40 lessons marked, three examined
//   subjects scored (补考 and 缺考 among them) and fees part paid, beside one
//   statement of the engine's own giving the same counts of verdicts;
// - 200 certificates issued at once and printed to a PDF, photos and all;
// - a register of REGISTER certificates (default 1,000,000): one found by
//   number and by 身份证号, beside the engine's own prepared statement.
#include "data/connection.h"
#include "data/fieldvalue.h"
#include "data/payments.h"
#include "data/schema.h"
#include "kit/pgserver.h"
#include "photos/photostore.h"
#include "teaching/certificateprint.h"
#include "teaching/scores.h"

#include <QBuffer>
#include "clocked.h"
#include "enginesql.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Pads i to at least four digits after the prefix, e.g. number("A", 7) gives "A0007"; the same i
// always yields the same number, which the callers rely on to find students again.
QString number(const QString &prefix, int i) { return prefix + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')); }

// A class of `n` students with lessons, subjects, and all complete when the
// rules ask nothing.
QStringList makeClass(Connection &c, const QString &klass, const QString &prefix, int n, int lessons,
                      const QList<Teaching::Subject> &subjects) {
  // Numbers are appended in insertion order, so index s in the returned list is the same student
  // for attendance, scores and payments later.
  QStringList numbers;
  {
    // The class row and all `n` students go in under one transaction committed once; the student
    // insert is prepared once and reset before each row.
    Transaction tx(c);
    c.exec(QStringLiteral("INSERT INTO %1(班次名称, 开始时间, 结束日期, 培训费, 资料费, 总人数) VALUES('%2', '2026-03-01', "
                          "'2026-12-31', 1000, 200, %3)")
               .arg(c.baseTable(u"开班计划"_qs), klass)
               .arg(n));
    Statement st(c, QStringLiteral("INSERT INTO %1(姓名, 编号, 参加班次, 性别, 身份证号) VALUES(?, ?, ?, ?, ?)")
                        .arg(c.baseTable(u"学员基本信息"_qs)));
    for (int i = 0; i < n; ++i) {
      st.reset();
      numbers << number(prefix, i);
      st.bind(1, QStringLiteral("%1学员%2").arg(klass).arg(i));
      st.bind(2, numbers.last());
      st.bind(3, klass);
      st.bind(4, i % 2 ? QStringLiteral("女") : QStringLiteral("男"));
      // The 身份证号 is a fixed prefix plus i padded to eight digits, e.g. i = 42 gives
      // 110101199000000042, so every student's is distinct.
      st.bind(5, QStringLiteral("1101011990%1").arg(i, 8, 10, QLatin1Char('0')));
      st.step();
    }
    tx.commit();
  }
  Teaching::setSubjects(c, klass, subjects);
  // With `lessons` at 0 no lessons are planned and no attendance is written; issueAndPrint uses
  // this.
  if (lessons > 0) {
    Teaching::Pattern p{klass, QDate(2026, 3, 2), QDate(2026, 12, 31), {1, 3, 5}, QTime(19, 0), QTime(21, 0)};
    // mid(0, lessons) keeps the first `lessons` planned lessons, or all of them if the plan yields
    // fewer.
    QList<Teaching::Lesson> l = Teaching::plan(p, {}).lessons.mid(0, lessons);
    // The lessons are added before the attendance transaction, whose rows refer to their 课号.
    Teaching::addLessons(c, l);
    Transaction tx(c);
    Statement st(c, QStringLiteral("INSERT INTO %1(课号, 编号, 状态, 时间, 经手人) VALUES(?, ?, ?, '2026-03-02 19:00:00', '小张')")
                        .arg(c.baseTable(u"考勤"_qs)));
    // Every student gets a row for every kept lesson: 200 × 40 = 8000 rows in completion.
    for (int s = 0; s < n; ++s)
      for (int k = 0; k < l.size(); ++k) {
        // A student in ten misses one lesson in four, the rest one in twenty.
        const int h = (s * 31 + k * 17) % 20;
        // Because 17 and 20 share no factor, h takes each residue once per 20 lessons, so an
        // ordinary student is absent at h == 0 and late at h == 1 twice each in 40 lessons. A
        // student with s % 10 == 3 is absent on lessons 0, 4, 8, …, 10 of 40, which is 75% against
        // the 80 the anchor below uses.
        const bool often = s % 10 == 3;
        st.reset();
        st.bind(1, l[k].number);
        st.bind(2, numbers[s]);
        st.bind(3, (often ? k % 4 == 0 : h == 0) ? QStringLiteral("缺勤") : h == 1 ? QStringLiteral("迟到") : QStringLiteral("到"));
        st.step();
      }
    tx.commit();
  }
  return numbers;
}

// 结业审核 of a class of 200 and its anchor.
void completion(Connection &c, const char *engine) {
  const QString klass = u"审核班"_qs;
  const QStringList numbers =
      makeClass(c, klass, u"A"_qs, 200, 40,
                {{u"会计基础"_qs, 40, {}, true, 60}, {u"财经法规"_qs, 24, {}, true, 60}, {u"职业道德"_qs, 8, {}, true, 60},
                 {u"上机"_qs, 16, {}, false, 60}});
  // 职业道德 is graded pass/fail, so its scores below are the words 合格 and 不合格.
  Teaching::setGrading(c, klass, u"职业道德"_qs, Teaching::Grading::PassFail);
  {
    Transaction tx(c);
    Statement st(c, QStringLiteral("INSERT INTO %1(班次名称, 科目, 编号, 补考, 成绩, 时间, 经手人) VALUES(?, ?, ?, ?, ?, "
                                   "'2026-06-20 09:00:00', '小张')")
                        .arg(c.baseTable(u"成绩"_qs)));
    auto put = [&](const QString &subject, const QString &n, int makeUp, const QString &score) {
      st.reset();
      st.bind(1, klass);
      st.bind(2, subject);
      st.bind(3, n);
      st.bind(4, makeUp);
      st.bind(5, score);
      st.step();
    };
    for (int s = 0; s < numbers.size(); ++s) {
      // a runs from 45 to 99 and b from 50 to 99; s = 1 gives a = 82 and b = 53.
      const int a = 45 + (s * 37) % 55, b = 50 + (s * 53) % 50;
      // Students with s % 17 == 5 (5, 22, 39, …) are 缺考 on the first try.
      put(u"会计基础"_qs, numbers[s], 0, s % 17 == 5 ? u"缺考"_qs : QString::number(a));
      // The 补考 goes only to odd s whose a is below 60, scored a + 15 with ".5", e.g. a = 50 gives
      // "65.5"; it is decided on a even when the first try was 缺考.
      if (a < 60 && s % 2)
        put(u"会计基础"_qs, numbers[s], 1, QString::number(a + 15) + u".5"_qs);
      // A student with no 财经法规 row has no passing result, which the anchor counts as a failure
      // through NOT EXISTS.
      if (s % 23 != 7) // a few have no score at all
        put(u"财经法规"_qs, numbers[s], 0, QString::number(b));
      put(u"职业道德"_qs, numbers[s], 0, s % 19 == 4 ? u"不合格"_qs : u"合格"_qs);
    }
    tx.commit();
  }
  for (int s = 0; s < numbers.size(); ++s) {
    Payments::Entry e;
    e.student = numbers[s];
    e.item = u"培训费"_qs;
    e.method = u"现金"_qs;
    e.person = u"小张"_qs;
    // Amounts are in fen: 100000 is the whole 1000 培训费, and s % 7 == 2 pays 80000, leaving 20000
    // owed.
    e.amount = s % 7 == 2 ? 80000 : 100000;
    Payments::record(c, e);
    // The same entry is reused with only item and amount changed; students with s % 5 == 1 pay no
    // 资料费.
    if (s % 5 != 1) {
      e.item = u"资料费"_qs;
      e.amount = 20000;
      Payments::record(c, e);
    }
  }
  Teaching::setCompletionRules(c, klass, {80, true, true});
  c.exec(c.isServer() ? u"ANALYZE"_qs : u"ANALYZE"_qs);

  // Four tallies compared field by field, so the library's verdicts and the anchor's single row
  // can be checked for equality.
  struct Counts {
    qint64 complete = 0, attendance = 0, scores = 0, fees = 0;
    bool operator==(const Counts &o) const {
      return complete == o.complete && attendance == o.attendance && scores == o.scores && fees == o.fees;
    }
  };
  QList<double> lib, anchor;
  Counts got, want;
  // Nine runs of each; the medians are printed, and got and want hold the last run's counts.
  for (int k = 0; k < 9; ++k) {
    lib << ms([&] {
      // Reset at each run so the nine runs do not add up.
      got = {};
      for (const Teaching::Verdict &v : Teaching::completion(c, klass)) {
        got.complete += v.completes();
        bool a = false, s = false, f = false;
        // Reasons are classed by their text: a 出勤率 prefix or exactly 没有考勤记录 is attendance, a 欠
        // prefix is fees, anything else is scores; a student counts once per class however many
        // reasons it has.
        for (const QString &r : v.reasons) {
          if (r.startsWith(u"出勤率") || r == u"没有考勤记录")
            a = true;
          else if (r.startsWith(u"欠"))
            f = true;
          else
            s = true;
        }
        got.attendance += a;
        got.scores += s;
        got.fees += f;
      }
    });
    // One statement: each student's attendance on the class's lessons held,
    // whether an examined subject has no passing result (the better of the
    // first try and the 补考 passes when either does), and what each fee
    // still lacks; then the counts.
    anchor << ms([&] {
      // SQL for the 是否自备资料 flag; when it is 1 the 资料费 owed is taken as 0.
      const QString own = FieldValue::trueSql(u"s.是否自备资料"_qs, c.isServer());
      // A score's numeric value, or NULL for text: on the server a regex admits digits with at
      // most one decimal, e.g. "65.5"; on the file anything but the three words is cast to REAL.
      // NULL never compares >=, so only 合格 passes as text.
      const QString num = c.isServer() ? u"CASE WHEN r.成绩 ~ '^[0-9]+(\\.[0-9])?$' THEN r.成绩::numeric END"_qs
                                       : u"CASE WHEN r.成绩 NOT IN ('合格', '不合格', '缺考') THEN CAST(r.成绩 AS REAL) END"_qs;
      // s is the class's students, a their attendance on lessons not 停课 with 到 and 迟到 both
      // counting as came, f the examined subjects without any passing row on either try, k the
      // class's fees, v one row of flags per student; a student with no attendance is short.
      Statement st(
          c, QStringLiteral(
                 "WITH s AS (SELECT s.编号, %9 AS own FROM %1 s WHERE s.参加班次 = ?1 AND s.编号 IS NOT NULL AND s.编号 <> ''), "
                 "a AS (SELECT k.编号, count(*) AS n, sum(CASE WHEN k.状态 IN ('到', '迟到') THEN 1 ELSE 0 END) AS came "
                 "FROM %2 l JOIN %3 k ON k.课号 = l.课号 WHERE l.班次名称 = ?1 AND coalesce(l.停课, 0) = 0 GROUP BY k.编号), "
                 "f AS (SELECT s.编号, (SELECT count(*) FROM %4 j WHERE j.班次名称 = ?1 AND coalesce(j.是否考试, 0) <> 0 AND NOT EXISTS ("
                 "SELECT 1 FROM %5 r WHERE r.班次名称 = ?1 AND r.科目 = j.科目 AND r.编号 = s.编号 AND (r.成绩 = '合格' OR "
                 "%10 >= coalesce(j.及格分, 60)))) AS failed FROM s), "
                 "k AS (SELECT %6 AS t, %7 AS m FROM %8 WHERE 班次名称 = ?1 LIMIT 1), "
                 "v AS (SELECT CASE WHEN coalesce(a.n, 0) = 0 OR a.came * 100 < 80 * a.n THEN 1 ELSE 0 END AS short, "
                 "CASE WHEN f.failed > 0 THEN 1 ELSE 0 END AS fail, "
                 "CASE WHEN %11 > 0 THEN 1 ELSE 0 END AS owes "
                 "FROM s JOIN f ON f.编号 = s.编号 LEFT JOIN a ON a.编号 = s.编号 CROSS JOIN k LEFT JOIN %12 p ON p.编号 = s.编号) "
                 "SELECT sum(CASE WHEN short + fail + owes = 0 THEN 1 ELSE 0 END), sum(short), sum(fail), sum(owes) FROM v")
                 .arg(c.baseTable(u"学员基本信息"_qs), c.baseTable(u"课程"_qs), c.baseTable(u"考勤"_qs),
                      c.baseTable(u"课程科目"_qs), c.baseTable(u"成绩"_qs), Money::fenSql(u"培训费"_qs),
                      Money::fenSql(u"资料费"_qs), c.baseTable(u"开班计划"_qs), own)
                 .arg(num,
                      Payments::owedSql(c, u"k.t"_qs, u"coalesce(p.t, 0)"_qs, u"CASE WHEN s.own = 1 THEN 0 ELSE k.m END"_qs,
                                        u"coalesce(p.m, 0)"_qs),
                      Payments::paidByStudentSql(c))
                 .replace(u"?1"_qs, u"'"_qs + klass + u"'"_qs)); // the bench's own name, written in once
      // The statement returns one aggregate row, so one step reads it.
      st.step();
      want = {st.column(0).toLongLong(), st.column(1).toLongLong(), st.column(2).toLongLong(), st.column(3).toLongLong()};
    });
  }
  std::printf("%-6s 结业审核, class of 200: %.1f ms (anchor %.1f ms, ratio %.2f); 可结业 %lld, 出勤 %lld, 成绩 %lld, 欠费 %lld (%s)\n",
              engine, median(lib), median(anchor), median(lib) / median(anchor), qlonglong(got.complete), qlonglong(got.attendance),
              qlonglong(got.scores), qlonglong(got.fees), got == want ? "anchor agrees" : "ANCHOR DIFFERS");
  if (!(got == want))
    std::printf("       anchor: 可结业 %lld, 出勤 %lld, 成绩 %lld, 欠费 %lld\n", qlonglong(want.complete), qlonglong(want.attendance),
                qlonglong(want.scores), qlonglong(want.fees));
}

// A passport photo as a camera's file would give it, read as any photo is.
Photos::Photo portrait() {
  // The drawn 780 × 1134 picture is saved as a JPEG at quality 92 and read back through
  // Photos::fromBytes, the path a camera file would take.
  QImage img(780, 1134, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 0, img.height());
  g.setColorAt(0, QColor(135, 206, 235));
  g.setColorAt(1, QColor(245, 222, 179));
  p.fillRect(img.rect(), g);
  p.setBrush(QColor(210, 180, 140));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(390, 420), 170, 220);
  p.drawRoundedRect(QRect(150, 700, 480, 500), 120, 120);
  p.end();
  QByteArray jpeg;
  QBuffer b(&jpeg);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "JPEG", 92);
  return Photos::fromBytes(jpeg, u"portrait.jpg"_qs).photo;
}

// No lessons and completion rules of {0, false, false} leave all 200 students able to be issued
// certificates.
void issueAndPrint(Connection &c, const char *engine, const QString &dir) {
  const QString klass = u"证书班"_qs;
  QList<Teaching::Subject> subjects;
  for (int i = 1; i <= 8; ++i)
    subjects << Teaching::Subject{u"课程%1"_qs.arg(i), 8 * i, {}, false, 60};
  const QStringList numbers = makeClass(c, klass, u"C"_qs, 200, 0, subjects);
  Teaching::setCompletionRules(c, klass, {0, false, false});
  // One photo is paired with every student number and all are saved in one call.
  const Photos::Photo photo = portrait();
  QList<QPair<QString, Photos::Photo>> photos;
  for (const QString &n : numbers)
    photos << qMakePair(n, photo);
  Photos::saveAll(c, photos);
  QList<Teaching::Certificate> issued;
  const double issuing = ms([&] { issued = Teaching::issue(c, klass, numbers, QDate(2026, 12, 30)); });
  // The engine's name in the file name keeps the file run's PDF from being overwritten by the
  // server run's.
  const QString pdf = dir + QStringLiteral("/certificates-%1.pdf").arg(QString::fromLatin1(engine));
  const double printing = ms([&] { Teaching::saveCertificatesPdf(c, issued, pdf); });
  std::printf("%-6s 200 certificates: issued in %.0f ms, printed to PDF in %.0f ms (%.1f MB), together %.2f s\n", engine, issuing,
              printing, QFileInfo(pdf).size() / 1048576.0, (issuing + printing) / 1000);
}

// The register at scale, made by the engine itself: ten years of serials,
// names that repeat, a 身份证号 each.
void registerOf(Connection &c, const char *engine, qint64 size) {
  const bool pg = c.isServer();
  // The ceiling of size / 10, e.g. 1,000,000 gives 100,000 per year and 15 gives 2.
  const qint64 perYear = (size + 9) / 10;
  auto series = [pg](qint64 n) { return BenchSql::series(pg, n); };
  auto pad = [pg](const QString &e, int w) { return BenchSql::pad(pg, e, w); };
  // Year is 2007 plus i divided by perYear; the server uses div() for whole-number division, the
  // file integer `/`.
  const QString year = u"(2007 + "_qs + (pg ? u"div(i, "_qs + QString::number(perYear) + u")"_qs
                                           : u"(i / "_qs + QString::number(perYear) + u")"_qs) + u")"_qs;
  const QString serial = u"(i % "_qs + QString::number(perYear) + u" + 1)"_qs;
  QElapsedTimer t;
  t.start();
  {
    Transaction tx(c);
    // The engine builds every row from its series of i: 证书号 is TS, year, '-' and the serial padded
    // to six; 编号 and 身份证号 end in i padded to eight; names repeat every 50000 and classes every
    // 1000.
    c.exec(QStringLiteral("INSERT INTO %1(证书号, 年份, 序号, 编号, 姓名, 性别, 身份证号, 班次名称, 发证日期, 发证人, 作废, 补发次数) "
                          "SELECT 'TS' || %2 || '-' || %3, %2, %4, 'R' || %5, '学员' || (i % 50000), '男', '3201021980' || %5, "
                          "'班' || (i % 1000), '2026-06-30', '王校长', 0, 0 FROM %6")
               .arg(c.baseTable(u"证书"_qs), year, pad(serial, 6), serial, pad(u"i"_qs, 8), series(size)));
    tx.commit();
  }
  c.exec(pg ? u"VACUUM ANALYZE tessaly.\"证书\""_qs : u"ANALYZE"_qs);
  std::printf("%-6s register of %lld certificates made in %.0f s\n", engine, qlonglong(size), t.elapsed() / 1000.0);

  // The same certificates each way: numbers and 身份证号 spread over the register.
  QStringList byNumber, byId;
  for (int k = 0; k < 200; ++k) {
    // 7919 × 131 = 1,037,389, so with size 1,000,000 k = 1 gives i = 37389, hence TS2007-037390
    // and 320102198000037389, the same formulas as the generated rows, so each key names an
    // existing certificate.
    const qint64 i = (k * 7919LL * 131) % size;
    byNumber << QStringLiteral("TS%1-%2").arg(2007 + i / perYear).arg(i % perYear + 1, 6, 10, QLatin1Char('0'));
    byId << QStringLiteral("3201021980%1").arg(i, 8, 10, QLatin1Char('0'));
  }
  for (const auto &[what, keys, column] : {std::tuple{"number", byNumber, u"证书号"_qs}, std::tuple{"身份证号", byId, u"身份证号"_qs}}) {
    QList<double> lib, anchor;
    qint64 found = 0, anchorFound = 0;
    // Each lookup is timed on its own; found adds up the certificates returned.
    for (const QString &key : keys)
      lib << ms([&] { found += Teaching::findCertificates(c, key).size(); });
    // The engine's own: one statement prepared once, bound and run for each.
    Statement st(c, QStringLiteral("SELECT 证书号, 编号, 姓名, 性别, 身份证号, 班次名称, 发证日期, 发证人, 作废, 作废原因, 作废人, 补发次数 "
                                   "FROM %1 WHERE %2 = ?")
                        .arg(c.baseTable(u"证书"_qs), column));
    // The statement is prepared outside the timing, so each anchor measurement covers only reset,
    // bind and stepping through the rows.
    for (const QString &key : keys)
      anchor << ms([&] {
        st.reset();
        st.bind(1, key);
        while (st.step())
          ++anchorFound;
      });
    std::printf("%-6s found by %s in a register of %lld: %.2f ms median, %.2f ms worst (anchor %.2f ms, ratio %.2f); %lld found "
                "(anchor %lld)\n",
                engine, what, qlonglong(size), median(lib), *std::max_element(lib.begin(), lib.end()), median(anchor),
                median(lib) / median(anchor), qlonglong(found), qlonglong(anchorFound));
  }
}

// Each step runs on one connection after the previous one, so the classes made by completion and
// issueAndPrint share the database with the register.
void measure(Connection &c, const char *engine, const QString &dir, qint64 size) {
  completion(c, engine);
  issueAndPrint(c, engine, dir);
  registerOf(c, engine, size);
}

} // namespace

int main(int argc, char **argv) {
  // Fonts and pictures need a GUI application; no screen is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // The register's size comes from the first argument, 1,000,000 without one.
  const qint64 size = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
  QTemporaryDir dir;
  {
    // The file database lives in its own scope, so its connection closes before the server run
    // starts.
    const QString path = dir.filePath(u"school.mdb"_qs);
    Schema::createDatabase(path);
    Connection c;
    Schema::openAndCheck(c, path);
    measure(c, "file", dir.path(), size);
  }
  {
    // The server is declared before the connection, so at the end of the scope the connection is
    // destroyed first.
    std::unique_ptr<PgServer> server = PgServer::makeDurable();
    Connection c;
    c.openServer(server->newProgramDatabase());
    measure(c, "server", dir.path(), size);
  }
  return 0;
}
