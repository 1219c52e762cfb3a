/*
 * OutlookBar stacks, for each group, a checkable caption button above an icon list that takes the
 * spare height. Its constructor installs, once per process, an accessibility factory. For a
 * QListWidget whose parent is an OutlookBar, the factory returns SideListAccessible, which hands
 * out one SideItemAccessible per row, registering each on first request and caching its id. An
 * item reports itself disabled from its ItemIsEnabled flag or the list's state and gives its
 * tooltip as its description. Its press action emits itemClicked, as a mouse click would.
 */
#include "outlookbar.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QListWidget>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// An item of a side bar, as accessibility tools meet it: a list item that
// says whether it can be chosen (a command the operator may not use is
// disabled, its reason the description), chosen by its press action.
class SideItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
  // The list is held by QPointer and the row by number, not the item. Once the list is gone or the
  // row lies past the end, item() is null, and the interface turns invalid and empty.
  SideItemAccessible(QListWidget *list, int row) : m_list(list), m_row(row) {}
  bool isValid() const override { return item() != nullptr; }
  QObject *object() const override { return nullptr; }
  QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
  QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
  QAccessibleInterface *child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface *) const override { return -1; }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    const QListWidgetItem *i = item();
    if (!i)
      return {};
    switch (t) {
    case QAccessible::Name: return i->text();
    case QAccessible::Description: return i->toolTip();
    default: return {};
    }
  }
  void setText(QAccessible::Text, const QString &) override {}
  QRect rect() const override {
    const QListWidgetItem *i = item();
    if (!i)
      return {};
    const QRect r = m_list->visualItemRect(i);
    // visualItemRect is in viewport coordinates, and accessibility rectangles are screen ones, so
    // the corner is mapped to global.
    return QRect(m_list->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State st;
    // Visibility follows the list as a whole.
    if (!m_list || !m_list->isVisible())
      st.invisible = true;
    st.disabled = !enabled();
    return st;
  }
  void *interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
  }
  // A disabled item offers no action, so assistive tools cannot press it.
  QStringList actionNames() const override { return enabled() ? QStringList{pressAction()} : QStringList{}; }
  void doAction(const QString &name) override {
    // enabled() is tested again because a tool may call with an action name it got before the item
    // was disabled.
    if (name == pressAction() && enabled())
      emit m_list->itemClicked(item());
  }
  QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
  QListWidgetItem *item() const { return m_list && m_row < m_list->count() ? m_list->item(m_row) : nullptr; }
  bool enabled() const {
    const QListWidgetItem *i = item();
    return i && (i->flags() & Qt::ItemIsEnabled) && m_list->isEnabled();
  }
  QPointer<QListWidget> m_list;
  int m_row;
};

// A side bar's list: its items as above (an item view's own interface does
// not tell a disabled item from the others).
class SideListAccessible : public QAccessibleWidget {
public:
  explicit SideListAccessible(QListWidget *list) : QAccessibleWidget(list, QAccessible::List) {}
  ~SideListAccessible() override {
    // Each registered interface belongs to QAccessible's registry by id; they are released here
    // along with the list's own interface.
    for (QAccessible::Id id : std::as_const(m_items))
      QAccessible::deleteAccessibleInterface(id);
  }
  int childCount() const override { return list()->count(); }
  QAccessibleInterface *child(int i) const override {
    if (i < 0 || i >= list()->count())
      return nullptr;
    auto it = m_items.constFind(i);
    // m_items is mutable because child() is const. Caching keeps one interface per row, so the
    // pointer comparison in indexOfChild finds it again.
    if (it == m_items.cend())
      it = m_items.insert(i, QAccessible::registerAccessibleInterface(new SideItemAccessible(list(), i)));
    return QAccessible::accessibleInterface(*it);
  }
  int indexOfChild(const QAccessibleInterface *c) const override {
    // Only rows already handed out by child() can be found; any other interface gives -1.
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
      if (QAccessible::accessibleInterface(*it) == c)
        return it.key();
    return -1;
  }
  QAccessibleInterface *childAt(int x, int y) const override {
    const QListWidgetItem *i = list()->itemAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
    return i ? child(list()->row(i)) : nullptr;
  }

private:
  QListWidget *list() const { return static_cast<QListWidget *>(widget()); }
  mutable QHash<int, QAccessible::Id> m_items;
};

QAccessibleInterface *sideBarAccessible(const QString &key, QObject *o) {
  // Matching on both class name and parent leaves every other QListWidget with Qt's default
  // interface; returning nullptr lets the next factory answer.
  if (key == QLatin1String("QListWidget") && o && qobject_cast<OutlookBar *>(o->parent()))
    return new SideListAccessible(static_cast<QListWidget *>(o));
  return nullptr;
}
} // namespace

OutlookBar::OutlookBar(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  // The static initialiser runs once however many bars are built, so the factory is installed a
  // single time.
  static const bool installed = [] {
    QAccessible::installFactory(sideBarAccessible);
    return true;
  }();
  Q_UNUSED(installed)
}

QListWidget *OutlookBar::addGroup(const QString &caption, const QString &objectName) {
  auto *button = new QToolButton(this);
  button->setText(caption);
  button->setCheckable(true);
  button->setChecked(true);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setMinimumHeight(24);
  auto *list = new QListWidget(this);
  list->setObjectName(objectName);
  list->setViewMode(QListView::IconMode);
  list->setFlow(QListView::TopToBottom);
  list->setMovement(QListView::Static);
  list->setIconSize(QSize(32, 32));
  list->setSpacing(10); // items 20 pixels apart
  list->setWrapping(false);
  list->setFrameShape(QFrame::NoFrame);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  // With NoFocus the list never takes Tab, so FormBase's tab round passes over it.
  list->setFocusPolicy(Qt::NoFocus);
  QPalette pal = list->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::Dark));
  pal.setColor(QPalette::Text, Qt::white);
  list->setPalette(pal);
  // Clicking the caption checks it again, so it always shows pressed; the list is the connection's
  // context.
  connect(button, &QToolButton::clicked, list, [button] { button->setChecked(true); });
  m_layout->addWidget(button);
  m_layout->addWidget(list, 1);
  m_buttons << button;
  return list;
}

// QList::value gives nullptr for an index out of range.
QToolButton *OutlookBar::groupButton(int i) const { return m_buttons.value(i); }
