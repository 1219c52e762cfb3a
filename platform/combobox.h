#pragma once
// A drop-down list that does not change its value when the mouse wheel
// passes over it while it is closed and without the focus: the wheel then
// scrolls what holds it, as the user meant.
#include <QComboBox>
#include <QWheelEvent>

class ComboBox : public QComboBox {
public:
  explicit ComboBox(QWidget *parent = nullptr) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
  void wheelEvent(QWheelEvent *e) override {
    if (!hasFocus()) {
      e->ignore();
      return;
    }
    QComboBox::wheelEvent(e);
  }
};
