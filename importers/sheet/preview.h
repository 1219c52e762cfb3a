#pragma once
// The verdict on every row of a sheet before anything is written: the values
// as they would be stored (by field, and by the column names of 学员基本信息
// for the import's statement), whether the
// row is refused, and what is wrong or doubtful about it, by the same rules
// as typing a student at the front desk: the identity number's check
// character, the sex and birth date it carries, look-alikes already stored
// or earlier in the same sheet, a class that would be over its places, the
// required 姓名 and 联系电话; and a class that does not exist, which is never
// made. The import writes the rows that are not refused (or those staff
// tick) and gives them their numbers; none is given here.
#include "importers/sheet/mapping.h"
#include "importers/sheet/values.h"

#include <QVariantMap>

#include <array>

class Connection;

namespace SheetImport {

struct Target {
  // The class chosen in the window: every row goes there, but for a row
  // whose class column (when one is mapped) names another.
  QString className;
};

struct RowVerdict {
  int row = -1;      // index into Book's rows
  int sheetRow = -1; // the sheet's own row, from 0 (shown + 1)
  // Each field's value as stored, by Field: QString, QDate (出生年月),
  // bool (是否自备资料), or null. 参加班次 is the class as 开班计划 names
  // it, null when the row is refused for its class.
  std::array<QVariant, kFieldCount> values;
  Notes notes;
  QVariant value(Field f) const { return f == Field::None ? QVariant() : values[size_t(f)]; }
  // By the column names of 学员基本信息, nulls left out (an INSERT's columns).
  QVariantMap columns() const;
  bool refused() const;
  bool doubtful() const; // not refused, but with something to look at
  // The notes' sentences, refusals first, joined for the preview's column.
  QString text() const;
};

struct PreviewOptions {
  // Look-alikes in the database: asked row by row (students/duplicates)
  // while the sheet is small beside the table, read through once otherwise.
  enum class LookUp { Automatic, RowByRow, ReadThrough };
  LookUp lookUp = LookUp::Automatic;
  // Threads the rows are read on; 0: as many as the processor has cores (up
  // to four) for a large sheet, one for a small one.
  int threads = 0;
};

struct Preview {
  QVector<RowVerdict> rows;   // every row of students, in the sheet's order
  QStringList problems;       // of the whole sheet, in Chinese: the mapping's, classes that do not exist
  QStringList missingClasses; // named in the sheet (or chosen), not in 开班计划
  int refused = 0, doubtful = 0;
  bool cancelled = false;
  // The rows to import when staff import "all good rows": not refused.
  QVector<int> importable() const;
};

// `progress(done, total)` is called now and then; returning false stops the
// preview (cancelled set). Database errors are thrown (EDatabaseError) as
// the engine reports them.
Preview buildPreview(const Book &book, const Mapping &mapping, const Target &target, Connection &c,
                     const std::function<bool(qint64 done, qint64 total)> &progress = {},
                     const PreviewOptions &options = {});

} // namespace SheetImport
