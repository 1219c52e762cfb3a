#pragma once
// A read-only line for a path: a path longer than the line is shown with
// its middle left out ("/home/…/备份/2026-12.bck"), and the whole path is
// its tooltip. The text itself is the whole path.
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

class ElidedPathEdit : public QLineEdit {
public:
  explicit ElidedPathEdit(QWidget *parent = nullptr) : QLineEdit(parent) {
    setReadOnly(true);
    connect(this, &QLineEdit::textChanged, this, [this](const QString &t) { setToolTip(t); });
  }

protected:
  void paintEvent(QPaintEvent *e) override {
    QStyleOptionFrame o;
    initStyleOption(&o);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &o, this).adjusted(2, 0, -2, 0);
    if (hasFocus() || fontMetrics().horizontalAdvance(text()) <= r.width()) {
      QLineEdit::paintEvent(e);
      return;
    }
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &o, &p, this);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
  }

};
