// tessaly_bench_sheetimport [FILE]: a sign-up sheet of 100,000 students
// (.xlsx written by libxlsxwriter: a merged title above the titles, dates,
// identity numbers as text and now and then one Excel turned into a number,
// students already stored and rows twice in the sheet) read and previewed
// (mapping and the verdict on every row, look-alikes against the database
// included) on the database file FILE (a copy of it; without FILE one of
// 200,000 students made for the run) and on a server of the bench's own
// holding the same rows; beside `xlsx2csv` of the same file, in one run,
// the best of three of each. The reader's peak memory is read apart. Then
// every good row imported on both, each held to an anchor (at most 2×):
// on the file `xlsx2csv | sqlite3 .import` of the sheet into a copy of the
// same database, in a table with the program's six indexes on the
// students' columns (time, and what the file grew by); on the server psql
// \copy of the same students, as the server stores them, into a copy of
// the same database's students with its indexes and trigger.
#include "data/connection.h"
#include "generator.h"
#include "importers/common/childprocess.h"
#include "importers/sheet/preview.h"
#include "importers/sheet/sheetwrite.h"
#include "students/idnumber.h"
#include "kit/pgserver.h"
#include "shell.h"
#include "timed.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <xlsxwriter.h>

using namespace SheetImport;

namespace {

constexpr int kRows = 100000;

struct Stored {
  QString id, name, phone;
};

// The sheet, with some of the stored students in it.
void writeSheet(const QString &path, const QList<Stored> &stored, int classes) {
  lxw_workbook *wb = workbook_new(path.toUtf8().constData());
  lxw_worksheet *ws = workbook_add_worksheet(wb, "报名表");
  lxw_format *date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy-mm-dd");
  worksheet_merge_range(ws, 0, 0, 0, 13, "2026年秋季班报名表", nullptr);
  const char *titles[] = {"序号", "姓名", "性别", "出生日期", "身份证号码", "联系电话", "手机",
                          "家庭住址", "邮编", "学历", "毕业院校", "备注", "是否自备资料", "班次"};
  for (int c = 0; c < 14; ++c) worksheet_write_string(ws, 1, lxw_col_t(c), titles[c], nullptr);
  const QStringList surnames = QString::fromUtf8("王 李 张 刘 陈 杨 黄 赵 吴 周 徐 孙 马 朱 胡 郭 何 高 林 罗").split(u' ');
  const QStringList given = QString::fromUtf8("子涵 浩然 宇轩 梓萱 俊杰 雨涵 思远 嘉怡 一诺 欣然 晨曦 博文 诗琪 天佑 若曦").split(u' ');
  const QStringList schooling = QString::fromUtf8("高中 大专 本科 中专 初中").split(u' ');
  for (int i = 0; i < kRows; ++i) {
    const lxw_row_t r = lxw_row_t(i + 2);
    const QDate birth = QDate(1975, 1, 1).addDays((i * 7919) % 12000);
    QString name = surnames[i % surnames.size()] + given[(i / surnames.size()) % given.size()] + QString::number(i % 97);
    QString first17 = QStringLiteral("3201%1%2%3").arg(10 + i % 89).arg(birth.toString(u"yyyyMMdd")).arg(i % 1000, 3, 10, QLatin1Char('0'));
    QString id = first17 + IdNumber::checkCharacter(first17);
    QString phone = QStringLiteral("0258%1").arg(1000000 + i);
    if (i % 100 == 7 && !stored.isEmpty()) { // a student already stored
      const Stored &s = stored[(i / 100) % stored.size()];
      id = s.id, name = s.name, phone = s.phone;
    }
    if (i % 1000 == 999) id = QStringLiteral("3201051990010112%1").arg(i % 100, 2, 10, QLatin1Char('0')); // twice in the sheet
    worksheet_write_number(ws, r, 0, i + 1, nullptr);
    worksheet_write_string(ws, r, 1, name.toUtf8().constData(), nullptr);
    worksheet_write_string(ws, r, 2, i % 2 ? "男" : "女", nullptr);
    worksheet_write_number(ws, r, 3, double(QDate(1899, 12, 30).daysTo(birth)), date);
    if (i % 500 == 250)
      worksheet_write_number(ws, r, 4, QString(id).replace(u'X', u'0').toDouble(), nullptr); // digits lost, as in Excel
    else
      worksheet_write_string(ws, r, 4, id.toUtf8().constData(), nullptr);
    worksheet_write_string(ws, r, 5, phone.toUtf8().constData(), nullptr);
    worksheet_write_number(ws, r, 6, 13800000000.0 + i, nullptr);
    worksheet_write_string(ws, r, 7, QStringLiteral("人民路%1号").arg(i % 300 + 1).toUtf8().constData(), nullptr);
    worksheet_write_number(ws, r, 8, 210000 + i % 100, nullptr);
    worksheet_write_string(ws, r, 9, schooling[i % schooling.size()].toUtf8().constData(), nullptr);
    worksheet_write_string(ws, r, 10, "市第一中学", nullptr);
    if (i % 10 == 0) worksheet_write_string(ws, r, 11, "老学员介绍", nullptr);
    worksheet_write_string(ws, r, 12, i % 3 ? "否" : "是", nullptr);
    worksheet_write_string(ws, r, 13, BenchData::className(i % classes).toUtf8().constData(), nullptr);
  }
  workbook_close(wb);
}

// Processor time of this process and of its finished children, in seconds:
// what the work costs, whatever else the machine is doing.
double cpuSelf() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
double cpuChildren() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Figures {
  double read = 0, mapping = 0, verdicts = 0;
  double cpu = 0; // the desk's and the reader's processor time
  int rows = 0, refused = 0, doubtful = 0, lostDigits = 0, lookAlikes = 0;
  double total() const { return read + mapping + verdicts; }
};

Figures preview(const QString &sheet, Connection &c) {
  Figures f;
  const double cpu0 = cpuSelf() + cpuChildren();
  QElapsedTimer t;
  t.start();
  const Book book = SheetImport::read(sheet);
  f.read = double(t.nsecsElapsed()) / 1e9;
  if (!book.ok()) {
    std::fprintf(stderr, "reading failed: %s\n", qPrintable(book.result.sentence));
    return f;
  }
  t.restart();
  const Mapping m = proposeMapping(book);
  f.mapping = double(t.nsecsElapsed()) / 1e9;
  t.restart();
  const Preview p = buildPreview(book, m, Target{}, c);
  f.verdicts = double(t.nsecsElapsed()) / 1e9;
  f.cpu = cpuSelf() + cpuChildren() - cpu0;
  f.rows = int(p.rows.size());
  f.refused = p.refused;
  f.doubtful = p.doubtful;
  for (const RowVerdict &v : p.rows) {
    for (const Note &n : v.notes) {
      if (n.kind == Note::Refusal && n.field == Field::Identity) ++f.lostDigits;
      if (n.text.contains(QStringLiteral("相同"))) ++f.lookAlikes;
    }
  }
  return f;
}

// The import itself, after a preview: every row that is not refused
// written as one import (numbers from the daily counter, the batch, its
// rows for an undo and the record), as 导入全部可导入的行 does.
struct ImportRun {
  double previewSeconds = 0, writeSeconds = 0;
  int added = 0, refused = 0;
};
ImportRun importAll(const QString &sheet, Connection &c) {
  ImportRun r;
  QElapsedTimer t;
  t.start();
  const Book book = SheetImport::read(sheet);
  const Preview p = buildPreview(book, proposeMapping(book), Target{}, c);
  r.previewSeconds = double(t.nsecsElapsed()) / 1e9;
  t.restart();
  const Written w = SheetImport::write(c, p, QVector<bool>(p.rows.size(), true), sheet);
  r.writeSeconds = double(t.nsecsElapsed()) / 1e9;
  r.added = w.added;
  r.refused = w.refused;
  return r;
}

Figures best(const QList<Figures> &runs) {
  Figures b = runs.value(0);
  for (const Figures &f : runs)
    if (f.total() < b.total()) b = f;
  return b;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("vindero.mdb"));
  int classes = 1000;
  if (argc > 1) {
    QFile::copy(QString::fromLocal8Bit(argv[1]), db);
    Connection c;
    c.open(db);
    Statement s(c, QStringLiteral("SELECT count(*) FROM 开班计划"));
    classes = s.step() ? std::max(1, s.column(0).toInt()) : 1;
  } else {
    std::printf("making a database of 200,000 students in %d classes...\n", classes);
    BenchData::generate(db, 200000, classes);
  }
  QList<Stored> stored;
  qint64 students = 0;
  {
    Connection c;
    c.open(db);
    Statement n(c, QStringLiteral("SELECT count(*) FROM 学员基本信息"));
    students = n.step() ? n.column(0).toLongLong() : 0;
    Statement s(c, QStringLiteral("SELECT 身份证号, 姓名, 电话 FROM 学员基本信息 WHERE 身份证号 IS NOT NULL LIMIT 1000"));
    while (s.step()) stored << Stored{s.column(0).toString(), s.column(1).toString(), s.column(2).toString()};
  }
  QFile::copy(db, dir.filePath(QStringLiteral("base.mdb"))); // the database as it was, for the server's anchor
  const QString sheet = dir.filePath(QStringLiteral("报名表.xlsx"));
  writeSheet(sheet, stored, classes);
  std::printf("sheet: %d rows, %.1f MB; database: %lld students, %d classes\n", kRows, double(QFile(sheet).size()) / (1 << 20),
              students, classes);

  auto server = PgServer::makeDurable();
  const QString conninfo = server->programDatabaseFrom(db);
  Connection file, onServer;
  file.open(db);
  onServer.openServer(conninfo);

  QList<Figures> onFile, viaServer;
  double csv = 1e12;
  const QString reader = ChildProcess::locate(QStringLiteral("tessaly-sheetread"));
  for (int run = 0; run < 3; ++run) {
    csv = std::min(csv, BenchTimed::timed(QStringLiteral("xlsx2csv"), {sheet}, QStringLiteral("/dev/null")).seconds);
    onFile << preview(sheet, file);
    viaServer << preview(sheet, onServer);
  }
  const BenchTimed::Run alone = BenchTimed::timed(reader, {sheet}, QStringLiteral("/dev/null"));
  const Figures f = best(onFile), s = best(viaServer);
  // Last, as it changes the database: the import of every good row.
  const qint64 sizeBefore = QFileInfo(db).size();
  const QString anchorDb = dir.filePath(QStringLiteral("anchor.mdb"));
  QFile::copy(db, anchorDb);
  const ImportRun fileImport = importAll(sheet, file), serverImport = importAll(sheet, onServer);
  const qint64 grown = QFileInfo(db).size() - sizeBefore;
  // The file's anchor: the sheet as CSV into a table of its columns with
  // the students' six indexes, in a copy of the same database.
  const QString table = QStringLiteral("CREATE TABLE 报名(序号, 姓名, 性别, 出生日期, 身份证号, 联系电话, 手机, 家庭住址, 邮编, 学历, "
                                       "毕业院校, 备注, 是否自备资料, 班次); CREATE INDEX a1 ON 报名(班次); CREATE INDEX a2 ON 报名(姓名); "
                                       "CREATE INDEX a3 ON 报名(序号); CREATE INDEX a4 ON 报名(身份证号); CREATE INDEX a5 ON 报名(联系电话); "
                                       "CREATE INDEX a6 ON 报名(手机);");
  const BenchShell::Timed anchor = BenchShell::run(QStringLiteral("xlsx2csv %1 | tail -n +3 | sqlite3 -cmd %2 %3 \".import --csv /dev/stdin 报名\"")
                                                       .arg(BenchShell::quoted(sheet), BenchShell::quoted(table), BenchShell::quoted(anchorDb)));
  const qint64 anchorGrown = QFileInfo(anchorDb).size() - sizeBefore;
  // The server's anchor: the students this import added, as the server
  // keeps them, copied into a copy of the database it started from.
  QStringList columns;
  for (const auto &col : onServer.tableColumns(QStringLiteral("学员基本信息")))
    columns << Connection::quoted(col.first);
  const QString addedCsv = dir.filePath(QStringLiteral("added.csv"));
  const QString psql = QStringLiteral("psql -X -q -v ON_ERROR_STOP=1");
  BenchShell::run(QStringLiteral("%1 %2 -c %3").arg(psql, BenchShell::quoted(conninfo),
                                                      BenchShell::quoted(QStringLiteral("\\copy (SELECT %1 FROM tessaly.\"学员基本信息\" WHERE tessaly_key IN "
                                                                                        "(SELECT 行 FROM tessaly.\"导入行\" WHERE 表名 = '学员基本信息') "
                                                                                        "ORDER BY tessaly_key) TO %2 WITH (FORMAT csv)")
                                                                         .arg(columns.join(u", "), BenchShell::quoted(addedCsv)))));
  const QString copyInto = server->programDatabaseFrom(dir.filePath(QStringLiteral("base.mdb")));
  const BenchShell::Timed copy = BenchShell::run(QStringLiteral("%1 %2 -c %3").arg(psql, BenchShell::quoted(copyInto),
                                                                                   BenchShell::quoted(QStringLiteral("\\copy tessaly.\"学员基本信息\"(%1) FROM %2 WITH (FORMAT csv)")
                                                                                                          .arg(columns.join(u", "), BenchShell::quoted(addedCsv)))));

  std::printf("\n100,000-row .xlsx, best of 3                 file      server\n");
  std::printf("read (tessaly-sheetread, its cells on the desk) %6.2f s %8.2f s\n", f.read, s.read);
  std::printf("mapping (title row, titles to fields)           %6.2f s %8.2f s\n", f.mapping, s.mapping);
  std::printf("verdicts (values, checks, look-alikes, classes)  %6.2f s %8.2f s\n", f.verdicts, s.verdicts);
  std::printf("preview in all (target 5 s)                     %6.2f s %8.2f s\n", f.total(), s.total());
  std::printf("  its processor time (desk and reader; not the server's) %5.2f s %8.2f s\n", f.cpu, s.cpu);
  std::printf("  rows %d: refused %d (%d identity numbers Excel made numbers), doubtful %d (%d look-alikes); server: %d, %d\n",
              f.rows, f.refused, f.lostDigits, f.doubtful, f.lookAlikes, s.refused, s.doubtful);
  std::printf("import of the good rows (target 10 s)           %6.2f s %8.2f s\n", fileImport.writeSeconds,
              serverImport.writeSeconds);
  std::printf("  preview and import together                   %6.2f s %8.2f s\n",
              fileImport.previewSeconds + fileImport.writeSeconds, serverImport.previewSeconds + serverImport.writeSeconds);
  std::printf("  students added %d and %d, rows refused %d and %d\n", fileImport.added, serverImport.added,
              fileImport.refused, serverImport.refused);
  std::printf("xlsx2csv of the same file, to /dev/null          %6.2f s\n", csv);
  std::printf("tessaly-sheetread alone: %.2f s, peak memory %.0f MB (limit 500 MB)\n", alone.seconds, alone.peakMb);
  const double fileTotal = fileImport.previewSeconds + fileImport.writeSeconds;
  std::printf("\nagainst the anchors the import is held to (target: each at most 2.00)\n");
  std::printf("  file: preview and import / xlsx2csv | sqlite3 .import with 6 indexes  %5.2f  (%.2f s / %.2f s)\n",
              fileTotal / anchor.seconds, fileTotal, anchor.seconds);
  std::printf("  file: what the file grew by / what the anchor's grew by               %5.2f  (%.1f MB / %.1f MB)\n",
              double(grown) / double(std::max<qint64>(1, anchorGrown)), grown / 1048576.0, anchorGrown / 1048576.0);
  std::printf("  server: import / psql \\copy with indexes and trigger                  %5.2f  (%.2f s / %.2f s)\n",
              serverImport.writeSeconds / copy.seconds, serverImport.writeSeconds, copy.seconds);
  return 0;
}
