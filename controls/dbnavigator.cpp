/*
 * Builds a row of push buttons from a list of definitions, each tied to one record command, and
 * keeps their enabled state in step with the bound data source's dataset. Clicks and the
 * window-wide shortcuts both go through click(), which runs the command inside guarded() and then
 * recomputes the buttons. updateButtons() also runs on every state, data or rows signal of the
 * source, on forceDisabled() and when the navigator itself is enabled or disabled. Each shortcut
 * is enabled only while its button is, so a key acts only when its button could be clicked.
 */
#include "dbnavigator.h"

#include "data/datasource.h"
#include "platform/dialogs.h"
#include "platform/guard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QShortcut>

DBNavigator::DBNavigator(const QString &name, const QList<ButtonDef> &buttons, QWidget *parent) : QWidget(parent) {
  setObjectName(name);
  auto *lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  for (const ButtonDef &d : buttons) {
    auto *b = new QPushButton(d.caption, this);
    // The object name is the navigator's name plus the definition's suffix, e.g. "nav" and
    // "Insert" give "navInsert".
    b->setObjectName(name + QString::fromLatin1(d.suffix));
    // Reached with Tab from the keyboard; a click leaves the focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    // Keeps a focused button from becoming a dialog's default, so Enter does not press it.
    b->setAutoDefault(false);
    // A width of 0 or less leaves the button's width to the layout.
    if (d.width > 0)
      b->setFixedWidth(d.width);
    lay->addWidget(b);
    // One button per kind: a repeated kind replaces the earlier map entry, though both buttons
    // stay in the layout.
    m_buttons.insert(d.kind, b);
    connect(b, &QPushButton::clicked, this, [this, k = d.kind] { click(k); });
    // The record commands have keys of their own, shown in the tooltips.
    QStringList keys;
    for (const QKeySequence &k : keysFor(d.kind)) {
      // WindowShortcut lets the key fire anywhere in the navigator's window, not only while the
      // navigator has focus.
      auto *sc = new QShortcut(k, this, nullptr, nullptr, Qt::WindowShortcut);
      connect(sc, &QShortcut::activated, this, [this, k = d.kind] {
        // The button is looked up when the key fires, so a forced-disabled or hidden button's key
        // does nothing.
        if (QPushButton *target = button(k); target && target->isEnabled() && target->isVisible())
          click(k);
      });
      m_shortcuts[d.kind] << sc;
      keys << k.toString(QKeySequence::NativeText);
    }
    // With keys, the tooltip is the caption followed by the keys' native text in brackets, several
    // keys joined by a separator.
    b->setToolTip(keys.isEmpty() ? d.caption : QStringLiteral("%1 (%2)").arg(d.caption, keys.join(QStringLiteral("，"))));
  }
  // With no data source yet, this leaves every button disabled.
  updateButtons();
}

QList<QKeySequence> DBNavigator::keysFor(Button b) {
  switch (b) {
  case First: return {QKeySequence(Qt::CTRL | Qt::Key_Home)};
  case Prior: return {QKeySequence(Qt::CTRL | Qt::Key_PageUp)};
  case Next: return {QKeySequence(Qt::CTRL | Qt::Key_PageDown)};
  case Last: return {QKeySequence(Qt::CTRL | Qt::Key_End)};
  case Insert: return {QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_N)};
  case Delete: return {QKeySequence(Qt::CTRL | Qt::Key_Delete)};
  case Edit: return {QKeySequence(Qt::CTRL | Qt::Key_E)};
  case Post: return {QKeySequence(Qt::CTRL | Qt::Key_S)};
  case Cancel: return {QKeySequence(Qt::Key_Escape)};
  }
  // Reached only for a value outside the enum.
  return {};
}

// Cancel gets one pixel less than the others: a width of 40 gives 40, 40, 40, 40 and 39, while 0
// stays 0 for every button.
QList<DBNavigator::ButtonDef> DBNavigator::editButtons(int width) {
  return {{Insert, "Insert", QStringLiteral("增加"), width},
          {Delete, "Delete", QStringLiteral("删除"), width},
          {Edit, "Edit", QStringLiteral("修改"), width},
          {Post, "Post", QStringLiteral("保存"), width},
          {Cancel, "Cancel", QStringLiteral("取消"), width > 0 ? width - 1 : width}};
}

// value() gives 0 for a missing index, so a shorter list leaves the remaining buttons sized by the
// layout.
QList<DBNavigator::ButtonDef> DBNavigator::moveButtons(const QList<int> &widths) {
  return {{First, "First", QStringLiteral("头记录"), widths.value(0)},
          {Prior, "Prior", QStringLiteral("前一条"), widths.value(1)},
          {Next, "Next", QStringLiteral("后一条"), widths.value(2)},
          {Last, "Last", QStringLiteral("尾记录"), widths.value(3)}};
}

void DBNavigator::setDataSource(DataSource *source) {
  // Every connection from the old source is dropped, so its signals stop recomputing these
  // buttons.
  if (m_source)
    disconnect(m_source, nullptr, this, nullptr);
  m_source = source;
  if (source) {
    connect(source, &DataSource::stateChanged, this, &DBNavigator::updateButtons);
    connect(source, &DataSource::dataChanged, this, &DBNavigator::updateButtons);
    connect(source, &DataSource::rowsChanged, this, &DBNavigator::updateButtons);
  }
  updateButtons();
}

void DBNavigator::setRepeating(bool on) {
  for (QPushButton *b : m_buttons) {
    b->setAutoRepeat(on);
    b->setAutoRepeatDelay(500);
    b->setAutoRepeatInterval(100);
  }
}

void DBNavigator::setButtonHeight(int h) {
  for (QPushButton *b : m_buttons)
    b->setFixedHeight(h);
}

void DBNavigator::forceDisabled(Button b, bool on) {
  // The button stays off until this is called again with false.
  m_forced[b] = on;
  updateButtons();
}

void DBNavigator::changeEvent(QEvent *e) {
  QWidget::changeEvent(e);
  // Shortcut enablement also depends on isEnabled(), so it must be recomputed here.
  if (e->type() == QEvent::EnabledChange)
    updateButtons();
}

void DBNavigator::updateButtons() {
  DataSet *ds = m_source ? m_source->dataSet() : nullptr;
  const bool active = ds && ds->active();
  const bool editing = active && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert);
  const bool modifiable = active && ds->canModify();
  // An inactive dataset counts as empty, and an empty one as being at both ends, so the row checks
  // below never touch a null dataset.
  const bool empty = !active || ds->isEmpty();
  const bool atFirst = empty || ds->isFirstRow();
  const bool atLast = empty || ds->isLastRow();
  for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it) {
    bool on = false;
    switch (it.key()) {
    case First:
    // Example: an active browsing dataset of three rows on its first row turns First and Prior off
    // and Next and Last on, with Post and Cancel off.
    case Prior: on = active && !atFirst; break;
    case Next:
    case Last: on = active && !atLast; break;
    case Insert: on = modifiable; break;
    case Delete: on = modifiable && ds->hasRows(); break;
    case Edit: on = modifiable && !editing; break;
    case Post:
    case Cancel: on = editing; break;
    }
    // A forced disable wins over any state.
    if (m_forced.value(it.key()))
      on = false;
    it.value()->setEnabled(on);
    // A key that has nothing to do lets the window have it (Escape closes
    // the window when no row is pending).
    for (QShortcut *sc : m_shortcuts.value(it.key()))
      sc->setEnabled(on && isEnabled());
  }
}

void DBNavigator::click(Button b) {
  guarded(this, [&] {
    run(b);
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    // The after-edit callback runs only if the dataset really reached insert or edit state.
    if ((b == Insert || b == Edit) && m_afterEdit && ds &&
        (ds->state() == DataSetState::Insert || ds->state() == DataSetState::Edit))
      m_afterEdit();
  });
  // Runs after guarded() returns, so the buttons show the state the command actually left.
  updateButtons();
}

void DBNavigator::run(Button b) {
  DataSet *ds = m_source ? m_source->dataSet() : nullptr;
  if (!ds)
    return;
  switch (b) {
  case First: ds->first(); break;
  case Prior: ds->prior(); break;
  case Next: ds->next(); break;
  case Last: ds->last(); break;
  case Insert: ds->insert(); break;
  case Edit: ds->edit(); break;
  case Post: ds->post(); break;
  case Cancel: ds->cancel(); break;
  case Delete:
    // A declined confirmation leaves the row in place.
    if (Dialogs::confirmDelete(this))
      ds->remove();
    break;
  }
}
