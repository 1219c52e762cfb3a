#pragma once
// Runs a command and shows any error it raises in the application's error
// box; the window that ran it stays usable.
#include "dialogs.h"
#include "usererror.h"

#include <QStringList>
#include <exception>

class QWidget;

namespace Guard {
// One command, however many handlers it sets off, tells one failure once:
// a command that runs inside another (a window refreshed because a row
// could not be started) does not repeat the box its outer command shows.
struct Action {
  static inline int depth = 0;
  static inline QStringList told; // sentences shown during the outermost command
  Action() { ++depth; }
  ~Action() {
    if (--depth == 0)
      told.clear();
  }
};

// A window shown modally from inside a command (the main window's command
// that opens it lasts until it closes): each key press or click in it is a
// command of its own again, whose failure is told for it, however often the
// same one was told before. What the outer command told is kept for it.
class ModalScope {
public:
  ModalScope() : m_depth(Action::depth), m_told(std::move(Action::told)) {
    Action::depth = 0;
    Action::told.clear();
  }
  ~ModalScope() {
    Action::depth = m_depth;
    Action::told = std::move(m_told);
  }
  ModalScope(const ModalScope &) = delete;
  ModalScope &operator=(const ModalScope &) = delete;

private:
  int m_depth;
  QStringList m_told;
};
} // namespace Guard

// The error box for an error that escaped a command: the user's sentence,
// with the detail (an engine's own text) behind the box's details button.
inline void reportError(QWidget *parent, const std::exception &e) {
  const auto *u = dynamic_cast<const EUserError *>(&e);
  const QString text = u ? u->text() : QString::fromUtf8(e.what());
  if (Guard::Action::depth > 0) {
    if (Guard::Action::told.contains(text))
      return;
    Guard::Action::told << text;
  }
  if (u)
    Dialogs::error(parent, u->text(), u->detail());
  else
    Dialogs::error(parent, text);
}

template <class F> bool guarded(QWidget *parent, F &&f) {
  Guard::Action action;
  try {
    f();
    return true;
  } catch (const std::exception &e) {
    reportError(parent, e);
    return false;
  }
}
