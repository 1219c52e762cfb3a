// tessaly_bench_export DB: a query result of every student exported from the
// student query window to an Excel workbook and to CSV, as the window's
// menu does, side by side with the anchors doing the same work: a bare
// program that writes the same cells with libxlsxwriter from a plain sqlite3
// loop, and `sqlite3 -csv` on the same statement. Also the program's memory
// above its resting size during the workbook export.
#include "app/startup.h"
#include "controls/dbgrid.h"
#include "data/datamodule.h"
#include "platform/dialogs.h"
#include "reports/export.h"
#include "reports/exportmenu.h"
#include "students/jiaofeipeixun.h"
#include "memory.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <xlsxwriter.h>

namespace {
const char *kStatement = "select * from 学员基本信息";

// The anchor: the same cells with libxlsxwriter from a plain sqlite3 loop,
// typed as the program types them (codes as text, dates as dates, money as
// numbers in a ￥ format).
double anchorXlsxMs(const QByteArray &db, const QByteArray &out) {
  QElapsedTimer t;
  t.start();
  sqlite3 *c = nullptr;
  sqlite3_open_v2(db.constData(), &c, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *s = nullptr;
  sqlite3_prepare_v2(c, kStatement, -1, &s, nullptr);
  lxw_workbook_options o{};
  o.constant_memory = LXW_TRUE;
  lxw_workbook *book = workbook_new_opt(out.constData(), &o);
  lxw_worksheet *sheet = workbook_add_worksheet(book, "学员");
  lxw_format *bold = workbook_add_format(book), *text = workbook_add_format(book), *date = workbook_add_format(book);
  format_set_bold(bold);
  format_set_num_format(text, "@");
  format_set_num_format(date, "yyyy-mm-dd");
  const int n = sqlite3_column_count(s);
  std::vector<int> kinds(static_cast<size_t>(n)); // 0 text, 1 code, 2 date
  for (int i = 0; i < n; ++i) {
    const char *name = sqlite3_column_name(s, i);
    const char *type = sqlite3_column_decltype(s, i);
    kinds[size_t(i)] = type && std::strcmp(type, "DATE") == 0 ? 2
                      : (std::strcmp(name, "编号") == 0 || std::strcmp(name, "身份证号") == 0 ||
                         std::strcmp(name, "电话") == 0 || std::strcmp(name, "手机") == 0 || std::strcmp(name, "邮编") == 0)
                          ? 1
                          : 0;
    worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), 12, kinds[size_t(i)] == 1 ? text : nullptr);
    worksheet_write_string(sheet, 0, lxw_col_t(i), name, bold);
  }
  worksheet_freeze_panes(sheet, 1, 0);
  lxw_row_t row = 1;
  while (sqlite3_step(s) == SQLITE_ROW) {
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(s, i)) {
      case SQLITE_NULL: break;
      case SQLITE_INTEGER:
      case SQLITE_FLOAT: worksheet_write_number(sheet, row, lxw_col_t(i), sqlite3_column_double(s, i), nullptr); break;
      default: {
        const char *v = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
        if (kinds[size_t(i)] == 2) {
          int y = 0, m = 0, d = 0;
          if (std::sscanf(v, "%d-%d-%d", &y, &m, &d) == 3) {
            worksheet_write_number(sheet, row, lxw_col_t(i), double(QDate(y, m, d).toJulianDay() - 2415019), date);
            break;
          }
        }
        worksheet_write_string(sheet, row, lxw_col_t(i), v, kinds[size_t(i)] == 1 ? text : nullptr);
      }
      }
    }
    ++row;
  }
  workbook_close(book);
  sqlite3_finalize(s);
  sqlite3_close(c);
  return t.nsecsElapsed() / 1e6;
}

double anchorCsvMs(const QString &db, const QString &out) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.setStandardOutputFile(out);
  p.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), QStringLiteral("-header"), db, QString::fromUtf8(kStatement)});
  p.waitForFinished(-1);
  return t.nsecsElapsed() / 1e6;
}
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessaly_bench_export DB\n");
    return 2;
  }
  Dialogs::setAnswerer([](const Dialogs::Request &r) { return r.buttons & Dialogs::Ok ? Dialogs::Ok : Dialogs::Cancel; });
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("vindero.mdb"));
  if (!QFile::copy(QString::fromLocal8Bit(argv[1]), db))
    return 1;
  auto program = startProgram(db, false);
  if (!program)
    return 1;
  // The query window's result of every student, as the user sees it.
  chaxun_form->show();
  chaxun_form->BitBtn3Click();
  QApplication::processEvents();
  const double resting = BenchMemory::residentMb();
  const QString xlsx = dir.filePath(QStringLiteral("学员.xlsx")), csv = dir.filePath(QStringLiteral("学员.csv"));
  const QString anchorXlsx = dir.filePath(QStringLiteral("anchor.xlsx")), anchorCsv = dir.filePath(QStringLiteral("anchor.csv"));
  double ours = 1e12, anchor = 1e12, oursCsv = 1e12, sqliteCsv = 1e12;
  qint64 rows = 0;
  double peakAbove = 0;
  for (int i = 0; i < 2; ++i) {
    QElapsedTimer t;
    t.start();
    auto source = ExportMenu::gridRows(chaxun_form->DBGrid1);
    double highest = 0;
    rows = Export::writeXlsx(*source, xlsx, QStringLiteral("学员"), [&](qint64) {
      highest = std::max(highest, BenchMemory::residentMb());
      return true;
    });
    ours = std::min(ours, t.nsecsElapsed() / 1e6);
    peakAbove = std::max(peakAbove, highest - resting);
    anchor = std::min(anchor, anchorXlsxMs(QFile::encodeName(db), QFile::encodeName(anchorXlsx)));
    t.restart();
    auto rowsCsv = ExportMenu::gridRows(chaxun_form->DBGrid1);
    Export::writeCsv(*rowsCsv, csv, Export::Encoding::Utf8Bom);
    oursCsv = std::min(oursCsv, t.nsecsElapsed() / 1e6);
    sqliteCsv = std::min(sqliteCsv, anchorCsvMs(db, anchorCsv));
  }
  std::printf("%lld students to XLSX: %.0f ms, bare libxlsxwriter loop %.0f ms (%.2fx); memory at most %.1f MB above "
              "the resting %.1f MB (peak of the process %.1f MB)\n",
              static_cast<long long>(rows), ours, anchor, ours / anchor, peakAbove, resting, BenchMemory::peakMb());
  std::printf("to CSV: %.0f ms, sqlite3 -csv %.0f ms (%.2fx); files %.0f MB and %.0f MB\n", oursCsv, sqliteCsv,
              oursCsv / sqliteCsv, QFile(csv).size() / 1e6, QFile(anchorCsv).size() / 1e6);
  return 0;
}
