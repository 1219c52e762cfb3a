#pragma once
// Reads an .xls (the binary workbook of Excel 97 to 2003) with FreeXL.
#include "collector.h"

#include <string>

namespace Xls {
void read(const std::string &path, Collector &out);
}
