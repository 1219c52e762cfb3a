#pragma once
// What a file really is, told by its bytes and never by its name: an .xlsx
// renamed .xls is read as the .xlsx it is; a text, a picture, a Word file or
// a zip of something else under a spreadsheet's name is refused with a
// sentence that says what it is. A zip is checked part by part against the
// sizes it declares before anything is inflated.
#include "collector.h"
#include "zipparts.h"

#include <QString>

namespace Sniff {

enum class Kind { Xlsx, Ods, Xls, Csv };

struct Found {
  Kind kind = Kind::Csv;
  std::vector<ZipParts::Part> parts; // of a zip, sizes checked
};

// Throws Refusal for every file the reader will not read.
Found identify(const QString &path);

} // namespace Sniff
