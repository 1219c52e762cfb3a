#pragma once
// The print preview every printed page of the program goes through: A4,
// the preview window in its normal size, printing from it, and its
// "保存PDF" command.
#include <QPageLayout>
#include <QString>
#include <functional>

class QPrinter;
class QWidget;

namespace Preview {
// Shows the preview of what `render` draws on the printer (full page, A4,
// portrait unless told); returns when it is closed. `savePdf` is its
// 保存PDF command.
void show(QWidget *owner, const QString &docName, const std::function<void(QPrinter *)> &render,
          const std::function<void(QWidget *dialog)> &savePdf,
          QPageLayout::Orientation orientation = QPageLayout::Portrait);
} // namespace Preview
