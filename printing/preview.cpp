#include "preview.h"

#include "platform/dialogs.h"
#include "platform/guard.h"

#include <QAction>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>

namespace Preview {

void show(QWidget *owner, const QString &docName, const std::function<void(QPrinter *)> &render,
          const std::function<void(QWidget *)> &savePdf, QPageLayout::Orientation orientation) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(10, 10, 10, 10),
                                    QPageLayout::Millimeter));
  printer.setFullPage(true);
  printer.setCopyCount(1);
  printer.setDuplex(QPrinter::DuplexNone);
  printer.setDocName(docName);
  QPrintPreviewDialog dlg(&printer, owner);
  dlg.setObjectName(QStringLiteral("QRPreview"));
  dlg.setWindowTitle(QStringLiteral("打印预览 - ") + docName);
  dlg.setWindowFlags(dlg.windowFlags() & ~Qt::WindowStaysOnTopHint);
  QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg,
                   [&dlg, render](QPrinter *pr) { guarded(&dlg, [&] { render(pr); }); });
  if (QToolBar *bar = dlg.findChild<QToolBar *>()) {
    QAction *pdf = bar->addAction(QStringLiteral("保存PDF"));
    pdf->setObjectName(QStringLiteral("savePdf"));
    QObject::connect(pdf, &QAction::triggered, &dlg, [&dlg, savePdf] { guarded(&dlg, [&] { savePdf(&dlg); }); });
  }
  Dialogs::execModal(&dlg);
}

} // namespace Preview
