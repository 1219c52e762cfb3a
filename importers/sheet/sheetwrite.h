#pragma once
// The rows of a sheet's preview written as new students: one import (a
// batch, undone as a whole), in the sheet's order, each student with a
// number from the daily counter; what was not written is said row by row
// (refused, and why, or not chosen). No widgets.
#include "importers/core/batch.h"
#include "importers/sheet/preview.h"

#include <QVector>

namespace SheetImport {

// What became of one row of the preview.
struct Outcome {
  int sheetRow = -1; // the sheet's own row, from 0 (shown + 1)
  QString name;      // 姓名 as it would be stored
  QString number;    // the 编号 given; empty when not imported
  QString reason;    // why it was not imported
  bool imported() const { return !number.isEmpty(); }
};

struct Written {
  qint64 batch = 0;
  int added = 0, refused = 0, unchosen = 0;
  QVector<Outcome> outcomes; // every row of the preview, in the sheet's order
  QString summary;           // one sentence for the window
};

// Imports the rows of `p` whose `chosen` is true (one a row of p.rows; a
// refused row is never written, whatever `chosen` says) into 学员基本信息 as
// one import from `source`. `progress(done, total)` now and then; it or
// `cancel` stops the import (an interrupted EDatabaseError), and then
// nothing is written. Refusals of the operator and the engine's errors are
// thrown as the batch throws them.
Written write(Connection &c, const Preview &p, const QVector<bool> &chosen, const QString &source,
              const std::atomic<bool> *cancel = nullptr, const Import::Progress &progress = {});

} // namespace SheetImport
