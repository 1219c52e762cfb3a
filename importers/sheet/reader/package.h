#pragma once
// liborcus 0.17 looks an absolute relationship target up ("/xl/worksheets/
// sheet1.xml", as openpyxl and pandas write them) under the folder of the
// part that names it, finds nothing there and reads no sheet. Such a package
// is handed to the library from memory with those targets made relative:
// the relationship parts rewritten, every other part copied as it is packed.
#include "zipparts.h"

#include <string>

namespace Package {

// The package with relative targets; empty when none is absolute (the file
// is then read as it is).
std::string withRelativeTargets(const QString &path, const std::vector<ZipParts::Part> &parts);

} // namespace Package
