#pragma once
// The spreadsheets the sheet import is tested on: written once a run, into a
// folder of the run's own, by the programs people make them with (see
// sheetfiles.py), and one .xlsx by libxlsxwriter with formulas and their
// stored results.
#include "importers/sheet/sheetsource.h"

#include <QString>

namespace SheetFixtures {

// The file `name` made by sheetfiles.py (the good ones and the hostile ones;
// "lo/…" the school's list as LibreOffice writes it).
QString file(const QString &name);
// An .xlsx written by libxlsxwriter: shared strings, a date format, formulas
// with their stored number and text, and a hidden second sheet.
QString formulasXlsx();

// The identity numbers the files use (their check characters right).
QString idA(); // a man born 1990-01-01
QString idB(); // a woman born 1985-03-15
QString idC(); // a man born 1992-07-20

// The cells of a Book's row `i` as text, for failure messages.
std::string rowText(const SheetImport::Book &b, int i);

} // namespace SheetFixtures
