/*
 * Connects the list windows to the export writers. run asks for a file in the save dialog, stores
 * its folder in the settings, and writes the rows while a LongWork progress window that can cancel
 * is open. When GBK cannot hold some text, run asks the user for another encoding and writes
 * again. gridRows turns a DBGrid's visible columns into a StatementSource that reads the query
 * again, or into a ValueSource that reads the dataset row by row. attach gives a widget a context
 * menu whose entries call run, and run calls the MakeSource again on every write attempt, so a
 * retried export reads its rows from the start.
 */
#include "exportmenu.h"

#include "controls/dbgrid.h"
#include "data/dataset.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/longwork.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include "platform/settings.h"

namespace ExportMenu {

namespace {
// The save dialog starts where the last export went, also after a restart
// (~/.config/CorvaneTessaly.conf); a folder since removed counts as none.
QString lastFolder() {
  const QString folder = AppSettings().value(QStringLiteral("export/lastFolder")).toString();
  // An empty setting falls back to the home folder.
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

QString suffixOf(Format f) { return f == Format::Xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv"); }

QString filterOf(Format f) {
  switch (f) {
  case Format::Xlsx: return QStringLiteral("Excel 工作簿 (*.xlsx)");
  case Format::CsvUtf8: return QStringLiteral("CSV 文件，UTF-8 (*.csv)");
  case Format::CsvGbk: return QStringLiteral("CSV 文件，GBK (*.csv)");
  case Format::CsvGb18030: return QStringLiteral("CSV 文件，GB18030 (*.csv)");
  }
  // Reached only for a value outside the enum, which gives an empty filter.
  return {};
}
} // namespace

namespace {
qint64 write(const QString &name, Format format, const QString &path, const MakeSource &make) {
  // The work object is created before make() runs, so the time gridRows spends refreshing a query
  // falls within the work's lifetime.
  LongWork work(QStringLiteral("正在导出到 %1……").arg(QFileInfo(path).fileName()), 500);
  std::unique_ptr<Export::RowSource> source = make();
  // This is read once, before any row. An unknown size (-1) or 0 leaves the percentage alone
  // below, which also keeps the division from dividing by zero.
  const qint64 total = source->size();
  // The source can poll the same work object while its engine still waits for a row, so 取消 also
  // reaches a query that is still searching. The KeepGoing below runs only between written rows.
  source->watch([&work] { return work.poll(); });
  const Export::KeepGoing keepGoing = [&](qint64 rows) {
    if (total > 0)
      work.setPercent(int(rows * 100 / total));
    return work.poll();
  };
  try {
    // Only the workbook uses `name`, as its sheet name.
    if (format == Format::Xlsx)
      return Export::writeXlsx(*source, path, name, keepGoing);
    // CsvUtf8 and any other value fall through to UTF-8 with a byte-order mark.
    const Export::Encoding encoding = format == Format::CsvGbk       ? Export::Encoding::Gbk
                                      : format == Format::CsvGb18030 ? Export::Encoding::Gb18030
                                                                     : Export::Encoding::Utf8Bom;
    return Export::writeCsv(*source, path, encoding, keepGoing);
  } catch (const EDatabaseError &e) {
    // Any other database error, and every EUserError including ENotInGbk, goes on unchanged to run
    // or to the caller's guard.
    if (e.kind() == ErrorKind::Interrupted) // 取消 while the engine was still looking for rows
      throw EUserError(QStringLiteral("导出已取消，没有留下文件。"));
    throw;
  }
}
} // namespace

// Returns empty when the save dialog or the encoding question is cancelled. Errors other than
// ENotInGbk leave run as exceptions.
QString run(QWidget *parent, const QString &name, Format format, const MakeSource &make) {
  const QString folder = lastFolder();
  // The suggested file is `name` plus the format's suffix, in the remembered folder.
  QString path = Dialogs::saveFileName(parent, {QStringLiteral("导出"), QDir(folder).filePath(name + u'.' + suffixOf(format)),
                                                filterOf(format), suffixOf(format), true});
  if (path.isEmpty())
    return {};
  // A name typed without a suffix gets the format's, so "名单" becomes "名单.xlsx". A name with any
  // suffix, even another one, is kept as typed.
  if (QFileInfo(path).suffix().isEmpty())
    path += u'.' + suffixOf(format);
  // The folder is stored before writing, so it is remembered even when the export then fails or is
  // cancelled.
  AppSettings().setValue(QStringLiteral("export/lastFolder"), QFileInfo(path).absolutePath());
  qint64 rows = 0;
  // Each pass calls make again and rewrites from the first row. The loop ends on success, on
  // Cancel, or when any other exception leaves it.
  for (;;) {
    try {
      rows = write(name, format, path, make);
      break;
    } catch (const Export::ENotInGbk &e) {
      // Nothing was written: the user chooses an encoding that has them.
      const Dialogs::Button b = Dialogs::message(
          parent, {Dialogs::Icon::Warning, QStringLiteral("CorvaneTessaly"),
                   QStringLiteral("有 %1 行含有 GBK 编码里没有的字，按 GBK 导出会写错这些字，所以还没有写出文件：\n%2%3\n\n"
                                  "改用 UTF-8（Excel、WPS 和新的程序都能读）或 GB18030（包含 GBK 的全部字，"
                                  "只认 GBK 的旧程序读不了这几个字）导出吗？")
                       .arg(e.rows())
                       .arg(e.examples().join(u'\n'))
                       .arg(e.rows() > e.examples().size() ? QStringLiteral("\n……") : QString()),
                   Dialogs::Yes | Dialogs::No | Dialogs::Cancel, {},
                   {{Dialogs::Yes, QStringLiteral("改用 UTF-8")}, {Dialogs::No, QStringLiteral("改用 GB18030")}}});
      if (b == Dialogs::Cancel)
        return {};
      // Yes gives UTF-8 and No gives GB18030, so the next pass is no longer a GBK export.
      format = b == Dialogs::Yes ? Format::CsvUtf8 : Format::CsvGb18030;
    }
  }
  Dialogs::information(parent, QStringLiteral("CorvaneTessaly"),
                       QStringLiteral("已导出%1行到 %2。").arg(rows).arg(QDir::toNativeSeparators(path)));
  return path;
}

std::unique_ptr<Export::RowSource> gridRows(DBGrid *grid) {
  DataSetModel *model = grid->dataModel();
  DataSet *ds = model->dataSet();
  if (!ds || !ds->active())
    throw EUserError(QStringLiteral("这个列表现在没有内容可以导出。"));
  // The columns as the grid shows them: its titles, its widths in characters.
  const int digit = grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  QList<Export::Column> columns;
  QList<int> fields;
  for (int c = 0; c < model->columnCount(); ++c) {
    // A shown column whose field the dataset lacks is skipped, so `fields` holds one dataset field
    // index per exported column.
    const int f = ds->fieldIndex(model->fieldOf(c));
    if (f < 0)
      continue;
    fields << f;
    columns << Export::Column{model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                              Export::kindFor(ds->fields()[f].name, ds->fields()[f].type),
                              std::max(4, grid->columnWidth(c) / std::max(digit, 1))};
  }
  if (auto *query = qobject_cast<QueryDataSet *>(ds)) {
    // Read once more by its own statement, on its own (read-only)
    // connection: a million rows stream from the first to the last. The
    // grid is read again first, so that what it shows and what goes out are
    // the rows of the same moment, never a result older than the file.
    query->refresh();
    // The statement is used only when the grid shows every field at its own index, so its result
    // columns line up one to one with the titled columns. A hidden or reordered column falls back
    // to reading the dataset.
    if (fields.size() == ds->fields().size()) {
      bool inOrder = true;
      for (int i = 0; i < fields.size(); ++i)
        inOrder = inOrder && fields[i] == i;
      if (inOrder)
        return std::make_unique<Export::StatementSource>(query->connection(), query->sqlText(), columns);
    }
  }
  // While the dataset is in Insert state, one row beyond recordCount is read as well.
  const qint64 rows = ds->recordCount() + (ds->state() == DataSetState::Insert ? 1 : 0);
  qint64 at = 0;
  return std::make_unique<Export::ValueSource>(
      columns,
      [ds, fields, rows, at](QVector<QVariant> &v) mutable {
        if (at >= rows)
          return false;
        for (int f : fields)
          v << ds->valueAt(int(at), f);
        ++at;
        return true;
      },
      rows);
}

void attach(QWidget *widget, const QString &name, const MakeSource &make) {
  // With CustomContextMenu the widget emits customContextMenuRequested instead of showing a menu
  // of its own.
  widget->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(widget, &QWidget::customContextMenuRequested, widget, [widget, name, make](const QPoint &at) {
    // A fresh menu is built for each right-click. exec blocks until it closes, and the menu is
    // destroyed when the lambda returns.
    QMenu menu(widget);
    menu.setObjectName(QStringLiteral("exportMenu"));
    const std::pair<QString, Format> items[] = {{QStringLiteral("导出到Excel…"), Format::Xlsx},
                                                {QStringLiteral("导出为CSV…"), Format::CsvUtf8},
                                                {QStringLiteral("导出为CSV（GBK）…"), Format::CsvGbk}};
    // The CSV entries start with UTF-8 or GBK; GB18030 is reached only through the encoding
    // question in run.
    for (const auto &[text, format] : items)
      QObject::connect(menu.addAction(text), &QAction::triggered, widget,
                       [widget, name, format, make] { guarded(widget, [&] { run(widget, name, format, make); }); });
    QWidget *viewport = widget;
    // A scroll area reports the click in its viewport's coordinates, so the point is mapped from
    // the viewport. Mapping from the widget would offset the menu by the frame and headers.
    if (auto *view = qobject_cast<QAbstractScrollArea *>(widget))
      viewport = view->viewport();
    menu.exec(viewport->mapToGlobal(at));
  });
}

void attach(DBGrid *grid, const QString &name) {
  // gridRows is called only when an entry is chosen, so the export holds the rows the grid has at
  // that moment.
  attach(grid, name, [grid] { return gridRows(grid); });
}

} // namespace ExportMenu
