#pragma once
// The print preview every printed page of the program goes through: A4,
// the preview window in its normal size, printing from it, and its
// "保存PDF" command.
#include "tablereport.h"

#include <QPageLayout>
#include <QString>
#include <functional>

class QPrinter;
class QRect;
class QSize;
class QWidget;

namespace Preview {
// Shows the preview of what `render` draws on the printer (full page, A4,
// portrait unless told); returns when it is closed. `savePdf` is its
// 保存PDF command. It opens over most of the screen, the page fitted to its
// width, with 打印 and 保存PDF first on its tool bar.
void show(QWidget *owner, const QString &docName, const std::function<void(QPrinter *)> &render,
          const std::function<void(QWidget *dialog)> &savePdf,
          QPageLayout::Orientation orientation = QPageLayout::Portrait);
// The same on a paper of the printout's own (a certificate's), full page.
void show(QWidget *owner, const QString &docName, const std::function<void(QPrinter *)> &render,
          const std::function<void(QWidget *dialog)> &savePdf, const QPageLayout &paper);

// A printed list (reports/…, 签到表) in the preview, across when its first
// table is; its 保存PDF asks where, starting at `fileName`.pdf in the home
// folder.
void showTables(QWidget *owner, const QList<TableReport> &doc, const QString &fileName);
// Asks where and writes the PDF; the path written, empty when cancelled.
QString saveTablesPdf(QWidget *owner, const QList<TableReport> &doc, const QString &fileName);

// The size the preview opens at on a screen whose free area is `available`:
// most of its height, and wide enough to read a page fitted to the width
// (about the page's own size), never wider than the screen.
QSize openingSize(const QRect &available, QPageLayout::Orientation orientation);
} // namespace Preview
