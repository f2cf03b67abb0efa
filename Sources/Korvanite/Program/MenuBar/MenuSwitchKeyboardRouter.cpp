/*
 * Lets the display row's keys be handled before the menu sees them. begin() puts an event filter
 * on the whole application. eventFilter() keeps only key presses meant for the visible menu or a
 * widget inside it, and passes them to handle() with the menu's highlighted action. handle()
 * decides whether to consume the key and call activate_. end() takes the filter off, and the
 * destructor calls end().
 */
#include "Sources/Korvanite/Program/MenuBar/MenuSwitchKeyboardRouter.h"

#include <QCoreApplication>
#include <QWidgetAction>

namespace korvanite {

MenuSwitchKeyboardRouter::MenuSwitchKeyboardRouter(QMenu* menu, QAction* item, std::function<void()> activate,
                                                   QObject* parent)
    : QObject(parent), menu_(menu), item_(item), activate_(std::move(activate)) {}

MenuSwitchKeyboardRouter::~MenuSwitchKeyboardRouter() {
  end();
}

void MenuSwitchKeyboardRouter::begin() {
  end();
  QCoreApplication::instance()->installEventFilter(this);
  routing_ = true;
}

void MenuSwitchKeyboardRouter::end() {
  // The router may be destroyed after the application object is gone, and removing a filter from a
  // null instance would crash.
  if (routing_ && QCoreApplication::instance()) {
    QCoreApplication::instance()->removeEventFilter(this);
  }
  routing_ = false;
}

bool MenuSwitchKeyboardRouter::handle(const QKeyEvent& event, const QAction* highlightedItem) {
  if (event.type() != QEvent::KeyPress) {
    return false;
  }
  const int key = event.key();
  if (key != Qt::Key_Return && key != Qt::Key_Space && key != Qt::Key_Enter) {
    return false;
  }
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    return false;
  }
  // item_ is a QPointer, so it reads null once the action is deleted. A key pressed while any
  // other entry is highlighted goes on to the menu.
  if (!item_ || item_ != highlightedItem || !item_->isEnabled() || !item_->isVisible()) {
    return false;
  }
  const auto* rowItem = qobject_cast<const QWidgetAction*>(item_.data());
  // An item that is no widget action, or has no row widget, is left to the menu's own handling.
  if (!rowItem || !rowItem->defaultWidget()) {
    return false;
  }
  // A held key is still consumed on every repeat, but it toggles only once per press.
  if (!event.isAutoRepeat() && activate_) {
    activate_();
  }
  return true;
}

bool MenuSwitchKeyboardRouter::eventFilter(QObject* watched, QEvent* event) {
  // menu_ reads null once the menu is deleted, so a closed or deleted menu never consumes a key.
  if (event->type() != QEvent::KeyPress || !menu_ || !menu_->isVisible()) {
    return false;
  }
  // Only keys meant for the menu or one of its rows; one press reaches the filter once per receiver,
  // so the menu's own delivery is the one that counts.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || (widget != menu_ && !menu_->isAncestorOf(widget))) {
    return false;
  }
  return handle(static_cast<const QKeyEvent&>(*event), menu_->activeAction());
}

}  // namespace korvanite
