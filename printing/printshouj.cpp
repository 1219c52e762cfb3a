/*
 * Builds the student information sheet from the data module and sends it either to the shared
 * preview or to a PDF file. Both paths go through QuickRep1StartPage, which throws when no class
 * name is set. So preview calls it once before any window opens, and the render callback calls it
 * again on each page. The form puts itself in the global printshouj_form while it lives.
 */
#include "printshouj.h"

#include "data/datamodule.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "preview.h"
#include "sheet.h"
#include "sheetdata.h"

#include <QAction>
#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>

Tprintshouj_form *printshouj_form = nullptr;

Tprintshouj_form::Tprintshouj_form(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("printshouj_form"));
  setWindowFlags(Qt::Window);
  hide(); // only holds the report; never shown itself
  // Only the first form built becomes the global one; a later form leaves it alone.
  if (!printshouj_form)
    printshouj_form = this;
}

Tprintshouj_form::~Tprintshouj_form() {
  if (printshouj_form == this)
    printshouj_form = nullptr;
}

void Tprintshouj_form::savePdf(QWidget *owner) {
  const SheetData d = QuickRep1StartPage(*DM);
  const QString name = d.name.isEmpty() ? d.className : d.name;
  const QString path = Dialogs::saveFileName(
      owner, {QStringLiteral("保存为PDF"), QDir::home().filePath(name + QStringLiteral("-收据.pdf")),
              QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"), true});
  // A cancelled dialog gives an empty path, and then nothing is written.
  if (!path.isEmpty())
    Sheet::writePdf(path, d);
}

void Tprintshouj_form::preview(QWidget *owner) {
  QuickRep1StartPage(*DM); // refuses before any window opens when there is nothing to print
  Preview::show(
      owner, QStringLiteral("学员基本信息表"),
      [](QPrinter *pr) {
        // Every page start reads the rows of that moment.
        const SheetData d = QuickRep1StartPage(*DM);
        QPainter p(pr);
        Sheet::render(p, d);
      },
      [this](QWidget *dialog) { savePdf(dialog); });
}
