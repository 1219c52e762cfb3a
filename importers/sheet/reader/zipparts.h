#pragma once
// The parts a zip file lists in its central directory, with the sizes it
// declares for them. Read before the spreadsheet library inflates anything,
// so that a part that would inflate to gigabytes is refused unread.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace ZipParts {

struct Part {
  std::string name;
  std::uint64_t packed = 0; // bytes in the file
  std::uint64_t size = 0;   // bytes once inflated, as declared
  int method = 0;           // 0 stored, 8 deflated
  int flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t offset = 0; // of its local header
};

// False (and `why` in English, for the details) when the file has no
// central directory that can be read.
bool list(const QString &path, std::vector<Part> &parts, std::string *why);
// The part named `name` (OPC part names compare without regard to case).
const Part *find(const std::vector<Part> &parts, const std::string &name);

} // namespace ZipParts
