/*
 * Builds the spreadsheet fixtures on demand in one temporary folder for the whole test run. A
 * Python script writes each set of files, and each set is made at most once per process through
 * static initialisers: the good set on first use, the hostile and LibreOffice sets only when a
 * test asks for such a file. formulasXlsx() writes one more workbook with libxlsxwriter, and the
 * helpers that remain build identity numbers with correct check characters and format rows for
 * failure messages.
 */
#include "sheetfixtures.h"

#include "students/idnumber.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

namespace SheetFixtures {

namespace {
QTemporaryDir &dir() {
  // Lives until the process exits, so every file stays on disk for the whole run.
  static QTemporaryDir d;
  return d;
}

bool make(const char *which) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TESSALY_SHEETFILES), dir().path(), QString::fromLatin1(which)});
  const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  // ADD_FAILURE marks the test failed but lets it go on; the caller gets false.
  if (!ok) ADD_FAILURE() << "sheetfiles.py " << which << " failed: " << p.readAllStandardError().toStdString();
  return ok;
}

// The good files at once (half a second); the hostile ones (seconds: a
// gigabyte's checksum, a million rows deflated) only for a test that reads one.
QString folder(bool hostile = false) {
  // A static initialiser runs make() once per process, so a failed run is not retried later.
  static bool good = make("good");
  (void)good;
  if (hostile) {
    static bool bad = make("bad");
    (void)bad;
  }
  return dir().path();
}

QString id18(const QString &first17) { return first17 + IdNumber::checkCharacter(first17); }
} // namespace

QString file(const QString &name) {
  if (name.startsWith(u"lo/")) {
    // Written again by LibreOffice (seconds): only for a test that reads one.
    static bool converted = make("libreoffice");
    (void)converted;
  }
  const QString good = folder() + u'/' + name;
  // A name not in the good set is looked for in the hostile set, and making that set is what
  // creates it; the returned path can still name a missing file.
  return QFile::exists(good) ? good : folder(true) + u'/' + name;
}

QString idA() { return id18(QStringLiteral("11010519900101123")); }
QString idB() { return id18(QStringLiteral("32010219850315002")); }
QString idC() { return id18(QStringLiteral("44030619920720351")); }

QString formulasXlsx() {
  const QString path = folder() + QStringLiteral("/formulas.xlsx");
  // Written once per process, on the first call; later calls only repeat the check and return the
  // path.
  static bool made = [&] {
    lxw_workbook *wb = workbook_new(path.toUtf8().constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "学员");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy\"年\"m\"月\"d\"日\"");
    const char *titles[] = {"姓名", "出生日期", "联系电话", "班次", "身份证号码"};
    for (int c = 0; c < 5; ++c) worksheet_write_string(ws, 0, lxw_col_t(c), titles[c], nullptr);
    worksheet_write_string(ws, 1, 0, "张三", nullptr);
    worksheet_write_number(ws, 1, 1, 32874, date); // 1990-01-01
    // Formulas are stored with their results, so a reader that does not evaluate formulas still
    // finds the number and the text.
    worksheet_write_formula_num(ws, 1, 2, "=13800138000", nullptr, 13800138000.0);
    worksheet_write_formula_str(ws, 1, 3, "=\"电脑\"&\"1期班\"", nullptr, "电脑1期班");
    worksheet_write_string(ws, 1, 4, idA().toUtf8().constData(), nullptr);
    lxw_worksheet *old = workbook_add_worksheet(wb, "旧名单");
    worksheet_write_string(old, 0, 0, "不要", nullptr);
    // A hidden sheet, with the first sheet left active, so the import has to skip a sheet the user
    // cannot see.
    worksheet_hide(old);
    worksheet_activate(ws);
    return workbook_close(wb) == LXW_NO_ERROR;
  }();
  EXPECT_TRUE(made);
  return path;
}

std::string rowText(const SheetImport::Book &b, int i) {
  QStringList t;
  for (const auto &c : b.cells(i)) t << SheetImport::Book::displayText(c);
  // Cells are joined with '|'; a cell with no display text leaves an empty slot between
  // separators.
  return t.join(u'|').toStdString();
}

} // namespace SheetFixtures
