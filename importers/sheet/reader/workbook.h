#pragma once
// Reads an .xlsx, .ods or CSV text through liborcus's import interfaces into
// a Collector: the library parses, these classes keep only what the desk
// needs (texts, numbers, the formats that make a number a date, merged
// ranges of the chosen sheet) and stop the library at the first limit.
#include "collector.h"
#include "zipparts.h"

#include <string>

namespace Workbook {

// A workbook packed as a zip (after its parts' sizes were checked).
void readXlsx(const QString &path, const std::vector<ZipParts::Part> &parts, Collector &out);
void readOds(const QString &path, Collector &out);
// CSV already decoded to UTF-8; `name` names its one sheet.
void readCsv(const std::string &utf8, const QString &name, Collector &out);

// Whether a number format makes a number a date (built-in ids of the
// spreadsheet's own, or a format code with days, months or years in it).
bool isDateFormat(std::size_t id, std::string_view code);

} // namespace Workbook
