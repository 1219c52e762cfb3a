#pragma once
// A window of the program: a fixed dialog frame of a given client size,
// centred on the main window when shown, and shown modally.
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <functional>

class QAbstractButton;
class QFrame;
class QPushButton;
class QToolBar;
class QToolButton;

#include "platform/clock.h"

class FormBase : public QDialog {
  Q_OBJECT
public:
  FormBase(const QString &name, const QString &caption, QSize client, QWidget *parent);
  // Shows the window modally; returns when it is closed.
  void showModal();
  // A window of the program's own whose content grows with it: resizable
  // down to `minimum`, with a maximize button, at the client size given.
  void setResizable(QSize minimum);
  // Run as any window of the program is shown (on a server: read again what
  // other desks changed).
  static inline std::function<void()> onShown;

  // Tab goes through `first` in its order, then through every other control
  // of the window that takes Tab (in the window's focus chain), and comes
  // round to the start; Shift+Tab the same way back. Controls hidden or
  // disabled at the moment are passed over.
  void setTabCycle(const QList<QWidget *> &first) { m_tabFirst = QList<QPointer<QWidget>>(first.begin(), first.end()); }
  // The round as it stands now.
  QList<QWidget *> tabCycle() const;

  // A push button at its place that Enter in a field does not press.
  static QPushButton *pushButton(QWidget *parent, const char *name, const QString &text, const QRect &geometry);
  // Runs `command` when `b` is clicked; an error it raises is said in the
  // error box and the window goes on.
  static void onClick(QAbstractButton *b, QWidget *owner, std::function<void()> command);

protected:
  void showEvent(QShowEvent *e) override;
  bool focusNextPrevChild(bool next) override;
  // The strip across the top ("CoolBar1") holding the tool bar ("ToolBar1").
  QToolBar *toolStrip(int height);
  // The lowered strip along the bottom ("Panel1").
  QFrame *bottomStrip(int height);
  // A flat button with its caption, as the tool bars carry them.
  static QToolButton *flatButton(const char *name, const QString &text, int width, int height);
  // A clock label rewritten every second ("yyyy-mm-dd  hh:mm:ss").
  QTimer *startClock(QLabel *label);

private:
  QList<QPointer<QWidget>> m_tabFirst;
};
