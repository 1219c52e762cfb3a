#include "preview.h"

#include "platform/dialogs.h"
#include "platform/guard.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace Preview {

QSize openingSize(const QRect &available, QPageLayout::Orientation orientation) {
  // A4 at its own size on a screen of 96 dots an inch is 794 dots wide
  // upright and 1123 across; the frame and the scroll bar take some more.
  const int wanted = orientation == QPageLayout::Landscape ? 1200 : 880;
  // The height leaves room for the window's frame and title.
  return {std::min(available.width() * 96 / 100, wanted), available.height() * 90 / 100};
}

namespace {
// The preview's own command whose source text is `text`, on its tool bar.
QAction *command(QToolBar *bar, const char *text) {
  const QString shown = QCoreApplication::translate("QPrintPreviewDialog", text);
  for (QAction *a : bar->actions())
    if (a->text() == shown)
      return a;
  return nullptr;
}

// The tool bar a front desk needs, all of it in view on a screen 1024 wide:
// 打印 and 保存PDF first with their captions, then the page's width and
// zoom and the pages. The paper and its orientation are the printout's own
// and are not offered (a report laid out upright would be cut across), nor
// are views of several pages at once.
void arrange(QPrintPreviewDialog &dlg, QToolBar *bar, QAction *pdf) {
  for (const char *text : {"Page setup", "Portrait", "Landscape", "Show single page", "Show facing pages",
                           "Show overview of all pages"})
    if (QAction *a = command(bar, text))
      bar->removeAction(a);
  QAction *print = command(bar, "Print");
  if (print) {
    bar->removeAction(print);
    print->setText(QStringLiteral("打印"));
    print->setToolTip(QStringLiteral("打印 (Ctrl+P)"));
    print->setShortcut(QKeySequence::Print);
    print->setObjectName(QStringLiteral("print"));
  }
  // Separators left side by side, or at an end, go.
  bool lastWasSeparator = true;
  for (QAction *a : bar->actions()) {
    if (a->isSeparator() && lastWasSeparator)
      bar->removeAction(a);
    else
      lastWasSeparator = a->isSeparator();
  }
  if (!bar->actions().isEmpty() && bar->actions().last()->isSeparator())
    bar->removeAction(bar->actions().last());
  QAction *first = bar->actions().value(0);
  for (QAction *a : {print, pdf}) {
    if (!a)
      continue;
    bar->insertAction(first, a);
    if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a)))
      b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
  bar->insertSeparator(first);
  bar->addSeparator();
  QAction *close = bar->addAction(dlg.style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("关闭"));
  close->setObjectName(QStringLiteral("close"));
  QObject::connect(close, &QAction::triggered, &dlg, &QDialog::reject);
  if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(close)))
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}
} // namespace

void show(QWidget *owner, const QString &docName, const std::function<void(QPrinter *)> &render,
          const std::function<void(QWidget *)> &savePdf, QPageLayout::Orientation orientation) {
  show(owner, docName, render, savePdf,
       QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
}

void show(QWidget *owner, const QString &docName, const std::function<void(QPrinter *)> &render,
          const std::function<void(QWidget *)> &savePdf, const QPageLayout &paper) {
  const QPageLayout::Orientation orientation = paper.orientation();
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(paper);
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
    QAction *pdf = new QAction(dlg.style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("保存PDF"), &dlg);
    pdf->setObjectName(QStringLiteral("savePdf"));
    pdf->setToolTip(QStringLiteral("保存为PDF文件 (Ctrl+S)"));
    pdf->setShortcut(QKeySequence::Save);
    QObject::connect(pdf, &QAction::triggered, &dlg, [&dlg, savePdf] { guarded(&dlg, [&] { savePdf(&dlg); }); });
    arrange(dlg, bar, pdf);
  }
  // Large enough to read: most of the screen, the page fitted to its width.
  if (QAction *fit = dlg.findChild<QAction *>(QStringLiteral("fitWidthAction")))
    fit->trigger();
  const QScreen *screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    const QRect free = screen->availableGeometry();
    dlg.resize(openingSize(free, orientation));
    dlg.move(free.center() - QPoint(dlg.width() / 2, dlg.height() / 2));
  }
  Dialogs::execModal(&dlg);
}

void showTables(QWidget *owner, const QList<TableReport> &doc, const QString &fileName) {
  if (doc.isEmpty())
    return;
  show(
      owner, doc.first().title,
      [doc](QPrinter *printer) {
        QPainter p(printer);
        TablePrint::render(p, *printer, doc);
      },
      [owner, doc, fileName](QWidget *) { saveTablesPdf(owner, doc, fileName); },
      doc.first().landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

QString saveTablesPdf(QWidget *owner, const QList<TableReport> &doc, const QString &fileName) {
  const QString path =
      Dialogs::saveFileName(owner, {QStringLiteral("保存为PDF"), QDir::home().filePath(fileName + QStringLiteral(".pdf")),
                                    QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"), true});
  if (!path.isEmpty())
    TablePrint::writePdf(path, doc);
  return path;
}

} // namespace Preview
