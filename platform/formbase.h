#pragma once
// A window of the program: a fixed dialog frame of a given client size,
// centred on the main window when shown, and shown modally.
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <functional>

class QFrame;
class QToolBar;
class QToolButton;

#include "platform/clock.h"

class FormBase : public QDialog {
  Q_OBJECT
public:
  FormBase(const QString &name, const QString &caption, QSize client, QWidget *parent);
  // Shows the window modally; returns when it is closed.
  void showModal();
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
