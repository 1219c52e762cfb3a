/*
 * Builds one ListSheet from a list of columns and rows, feeding two views of the same data. report
 * holds captions, widths and each row as strings for printing, while columns and values keep the
 * raw QVariants for export.
 */
#include "listsheet.h"

#include "platform/usererror.h"

namespace Teaching {

ListSheet::ListSheet(const QString &title, const QString &subtitle, const QList<Col> &cols) {
  report.title = title;
  report.subtitle = subtitle;
  for (const Col &c : cols) {
    // A column is right-aligned in print when it is marked right or when its export kind is
    // Integer or Number.
    const bool figure = c.right || c.kind == Export::Kind::Integer || c.kind == Export::Kind::Number;
    report.columns << TableReport::Column{c.title, c.mm, figure};
    columns << Export::Column{c.title, c.kind, 0};
  }
}

void ListSheet::addRow(const QVariantList &v) {
  values << v;
  QStringList cells;
  for (const QVariant &x : v)
    cells << x.toString();
  report.rows << cells;
}

std::unique_ptr<Export::RowSource> ListSheet::rows() const {
  if (columns.isEmpty())
    throw EUserError(QStringLiteral("这个列表现在没有内容可以导出。"));
  int at = 0;
  return std::make_unique<Export::ValueSource>(
      columns,
      [values = values, at](QVector<QVariant> &v) mutable {
        if (at >= values.size())
          return false;
        v = QVector<QVariant>(values[at].begin(), values[at].end());
        ++at;
        return true;
      },
      values.size());
}

} // namespace Teaching
