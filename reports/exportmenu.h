#pragma once
// Export from the windows: the context menu of every list that shows
// records ("导出到Excel…", "导出为CSV…", "导出为CSV（GBK）…"), the save dialog
// (which starts in the folder used last), the progress window with 取消,
// and the message at the end.
#include "export.h"

#include <QString>
#include <functional>
#include <memory>

class DBGrid;
class QWidget;

namespace ExportMenu {

enum class Format { Xlsx, CsvUtf8, CsvGbk, CsvGb18030 };

using MakeSource = std::function<std::unique_ptr<Export::RowSource>()>;

// Asks where to, then writes the rows; every error is reported, and a
// cancel leaves nothing behind. `name` is the file's suggested name and the
// sheet's. Returns the file written, empty if none.
QString run(QWidget *parent, const QString &name, Format format, const MakeSource &make);

// The rows a grid shows, in the columns it shows, titled as it titles them.
// A query result is read once more, from its first row to its last, by its
// own statement; a table's rows are read through the dataset.
std::unique_ptr<Export::RowSource> gridRows(DBGrid *grid);

// Gives `widget` the export context menu; `make` gives the rows.
void attach(QWidget *widget, const QString &name, const MakeSource &make);
// ... a grid's, exporting what it shows.
void attach(DBGrid *grid, const QString &name);

} // namespace ExportMenu
