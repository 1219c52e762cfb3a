#pragma once
// Runs a command and shows any error it raises in the application's error
// box; the window that ran it stays usable.
#include "dialogs.h"
#include "usererror.h"

#include <exception>

class QWidget;

// The error box for an error that escaped a command: the user's sentence,
// with the detail (an engine's own text) behind the box's details button.
inline void reportError(QWidget *parent, const std::exception &e) {
  if (auto *u = dynamic_cast<const EUserError *>(&e))
    Dialogs::error(parent, u->text(), u->detail());
  else
    Dialogs::error(parent, QString::fromUtf8(e.what()));
}

template <class F> bool guarded(QWidget *parent, F &&f) {
  try {
    f();
    return true;
  } catch (const std::exception &e) {
    reportError(parent, e);
    return false;
  }
}
