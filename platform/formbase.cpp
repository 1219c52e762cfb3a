/*
 * Builds the program's fixed-size modal dialogs and the pieces they share: a top tool strip, a
 * sunken bottom panel, flat and push buttons, a clock ticking once a second, and click handlers
 * that pass failures to guarded(). Tab order is kept as a round. tabCycle lists the controls given
 * to setTabCycle first, then the rest of the focus chain, and focusNextPrevChild steps through
 * that list, wrapping at both ends. On every show the program asks for, the onShown hook runs and
 * the window is centred on its parent's top window, kept inside the screen's free area.
 */
#include "formbase.h"

#include <QScreen>
#include <algorithm>

#include "guard.h"

#include <QPushButton>

#include <QApplication>
#include <QSet>

#include "platform/dialogs.h"
#include "platform/fonts.h"

#include <QFrame>
#include <QShowEvent>
#include <QToolBar>
#include <QToolButton>

// setFixedSize pins the minimum and maximum to `client`; with the fixed-size hint and no maximize
// button, the frame cannot be resized until setResizable lifts both.
FormBase::FormBase(const QString &name, const QString &caption, QSize client, QWidget *parent) : QDialog(parent) {
  setObjectName(name);
  setWindowTitle(caption);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  setFixedSize(client);
  setFont(Fonts::songPoints(9));
  setModal(true);
}

void FormBase::showModal() { Dialogs::execModal(this); }

void FormBase::setResizable(QSize minimum) {
  // The size is taken before the flags change, and resize(client) puts it back once the pinned
  // maximum has been lifted.
  const QSize client = size();
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
  setMinimumSize(minimum);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(client);
  setSizeGripEnabled(true);
}

namespace {
// A control Tab stops at now.
bool takesTab(const QWidget *w, const QWidget *window) {
  // A widget with a focus proxy is not a stop itself; its proxy is. Because hidden or disabled
  // state is read at call time, the round is rebuilt on every key press.
  return w && w->window() == window && !w->focusProxy() && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() &&
         w->isEnabled();
}
} // namespace

// Example: `first` = {B, A} and chain A, B, C gives the round B, A, C. An entry of m_tabFirst
// whose widget is gone is a null QPointer, fails takesTab and drops out.
QList<QWidget *> FormBase::tabCycle() const {
  QList<QWidget *> order;
  for (QWidget *w : m_tabFirst)
    if (takesTab(w, this) && !order.contains(w))
      order << w;
  // The rest in the window's own chain; a part of a control already in the
  // round (the line edit of a combo box) is no stop of its own.
  auto inside = [&](const QWidget *w) {
    return std::any_of(order.begin(), order.end(), [w](const QWidget *o) { return o == w || o->isAncestorOf(w); });
  };
  QSet<QWidget *> walked; // a chain bent into a ring of its own is walked once
  // The walk ends back at the dialog, at a null link, or at a widget already seen.
  for (QWidget *w = nextInFocusChain(); w && w != this && !walked.contains(w); w = w->nextInFocusChain()) {
    walked.insert(w);
    if (takesTab(w, this) && !inside(w))
      order << w;
  }
  return order;
}

bool FormBase::focusNextPrevChild(bool next) {
  QWidget *focus = QApplication::focusWidget();
  const QList<QWidget *> order = tabCycle();
  // With no `first` list, or with the focus outside the round, Qt's own chain decides.
  if (m_tabFirst.isEmpty() || order.isEmpty() || !focus)
    return QDialog::focusNextPrevChild(next);
  // Where the focus stands: the control itself, or the control it is part of.
  qsizetype at = -1;
  for (qsizetype i = 0; i < order.size() && at < 0; ++i)
    if (order[i] == focus || order[i]->isAncestorOf(focus) || focus->focusProxy() == order[i])
      at = i;
  if (at < 0)
    return QDialog::focusNextPrevChild(next);
  const qsizetype n = order.size();
  // Adding n - 1 instead of subtracting 1 keeps the index from going negative. With n = 3,
  // Shift+Tab from 0 gives (0 + 2) % 3 = 2, the last stop; Tab from 2 gives 0.
  QWidget *to = order[(at + (next ? 1 : n - 1)) % n];
  to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void FormBase::showEvent(QShowEvent *e) {
  // Spontaneous show events come from the window system, such as a minimised window restored, so
  // only shows the program asks for run the hook and re-centre.
  if (!e->spontaneous() && onShown)
    onShown();
  if (!e->spontaneous() && parentWidget()) {
    QWidget *top = parentWidget()->window();
    QPoint at = top->geometry().center() - rect().center();
    // A window larger than the main window still opens whole on the screen.
    if (const QScreen *screen = top->screen()) {
      const QRect free = screen->availableGeometry();
      // Example: free area 0..1919 and a frame 2000 wide. The min gives -80 and the max raises it
      // to 0, so the left edge and title bar stay on screen.
      at.setX(std::max(free.left(), std::min(at.x(), free.right() + 1 - frameGeometry().width())));
      at.setY(std::max(free.top(), std::min(at.y(), free.bottom() + 1 - frameGeometry().height())));
    }
    move(at);
  }
  QDialog::showEvent(e);
}

QTimer *FormBase::startClock(QLabel *label) {
  // The timer is parented to the form and so is deleted with it. The label is the connection's
  // context, so ticks stop if the label goes first; repaint draws at once instead of waiting for
  // the event loop.
  auto *t = new QTimer(this);
  t->setObjectName(QStringLiteral("Timer1"));
  t->setInterval(1000);
  auto tick = [label] {
    label->setText(Clock::now().toString(u"yyyy-MM-dd  hh:mm:ss"));
    label->repaint();
  };
  connect(t, &QTimer::timeout, label, tick);
  // Ticking once here shows the time at once rather than after the first second.
  tick();
  t->start();
  return t;
}

QToolBar *FormBase::toolStrip(int height) {
  auto *strip = new QFrame(this);
  strip->setObjectName(QStringLiteral("CoolBar1"));
  // Sizes are taken from the form's width at call time and are not kept up if the form is resized
  // later; the bar sits 1 pixel inside the frame's border.
  strip->setGeometry(0, 0, width(), height);
  strip->setFrameShape(QFrame::StyledPanel);
  auto *bar = new QToolBar(strip);
  bar->setObjectName(QStringLiteral("ToolBar1"));
  bar->setGeometry(1, 1, width() - 2, height - 2);
  return bar;
}

QFrame *FormBase::bottomStrip(int height) {
  auto *panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setGeometry(0, this->height() - height, width(), height);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  return panel;
}

QToolButton *FormBase::flatButton(const char *name, const QString &text, int width, int height) {
  // The button has no parent; the caller places it on a bar. A width of 0 or less leaves the width
  // to the caption.
  auto *b = new QToolButton;
  b->setObjectName(QString::fromLatin1(name));
  b->setText(text);
  b->setAutoRaise(true);
  if (width > 0)
    b->setFixedWidth(width);
  b->setFixedHeight(height);
  return b;
}

QPushButton *FormBase::pushButton(QWidget *parent, const char *name, const QString &text, const QRect &geometry) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(geometry);
  b->setAutoDefault(false);
  return b;
}

void FormBase::onClick(QAbstractButton *b, QWidget *owner, std::function<void()> command) {
  // The lambda's context is `owner`, so the connection ends with it. guarded shows any
  // std::exception in the error box parented to `owner`.
  QObject::connect(b, &QAbstractButton::clicked, owner, [owner, command = std::move(command)] { guarded(owner, command); });
}
