#pragma once
// A list a teaching window shows, prints and exports from one set of rows:
// the printed table (texts) and the values exported as they are (numbers
// stay numbers, 编号 stays text).
#include "printing/tablereport.h"
#include "reports/export.h"

#include <QVariantList>
#include <memory>

namespace Teaching {

struct ListSheet {
  TableReport report;
  QList<Export::Column> columns;
  QList<QVariantList> values;
  QString summary, file;

  // A column: as printed (width, figures right) and as exported.
  struct Col {
    QString title;
    double mm;
    Export::Kind kind = Export::Kind::Text;
    bool right = false; // a figure kept as text (出勤率)
  };
  ListSheet() = default;
  ListSheet(const QString &title, const QString &subtitle, const QList<Col> &cols);
  // A row: its values exported as they are, printed as texts.
  void addRow(const QVariantList &values);
  // The rows to export; refused when the list has nothing to export.
  std::unique_ptr<Export::RowSource> rows() const;
};

} // namespace Teaching
