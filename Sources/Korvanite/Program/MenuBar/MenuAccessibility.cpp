/*
 * Gives screen readers their own descriptions of the status menu through a factory that Qt asks by
 * class name. The switch row becomes one check box with no children, and a QMenu becomes a popup
 * menu that lists its actions one for one. At the row's index it lists the row itself; at every
 * other index it lists a menu item, made on first request and kept by Qt. Any other object, or a
 * menu without a switch row, gets nullptr, so Qt's own descriptions apply.
 */
#include "Sources/Korvanite/Program/MenuBar/MenuAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QWidgetAction>
#include <algorithm>

#include "Sources/Korvanite/Program/MenuBar/DisplaySwitchMenuRow.h"

namespace korvanite {

namespace {

// The switch row an entry shows; none for any other entry.
DisplaySwitchMenuRow* switchRowOf(QAction* action) {
  // Only a widget entry whose default widget is the row counts; a plain action or any other widget
  // gives null.
  auto* entry = qobject_cast<QWidgetAction*>(action);
  return entry ? qobject_cast<DisplaySwitchMenuRow*>(entry->defaultWidget()) : nullptr;
}

// The entry of the menu that shows the row; none when the row is in no menu.
QAction* entryOf(const QMenu& menu, const DisplaySwitchMenuRow& row) {
  const auto actions = menu.actions();
  const auto found = std::find_if(actions.begin(), actions.end(),
                                  [&row](QAction* action) { return switchRowOf(action) == &row; });
  // The first entry that shows the row.
  return found == actions.end() ? nullptr : *found;
}

bool holdsASwitchRow(const QMenu& menu) {
  const auto actions = menu.actions();
  // A non-null row pointer converts to true.
  return std::any_of(actions.begin(), actions.end(), [](QAction* action) { return switchRowOf(action); });
}

// An entry's text as read aloud: "&&" is an ampersand, any other "&" only marks the mnemonic.
QString withoutMnemonic(const QString& text) {
  QString read;
  read.reserve(text.size());
  for (qsizetype at = 0; at < text.size(); ++at) {
    // A trailing lone "&" is kept. For example, "A&&B" reads "A&B" and "&File" reads "File".
    if (text.at(at) == u'&' && at + 1 < text.size()) {
      ++at;
    }
    read.append(text.at(at));
  }
  return read;
}

// A plain entry of the menu, described as Qt's own menus describe theirs.
class MenuEntryInterface : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  MenuEntryInterface(QMenu* menu, QAction* action) : menu_(menu), action_(action) {}

  // The QPointers turn null once the menu or the action is destroyed, so a stale description
  // reports itself invalid.
  bool isValid() const override { return menu_ && action_; }
  QObject* object() const override { return action_; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_); }
  QAccessibleInterface* child(int index) const override {
    // Only an entry with a submenu has a child: that submenu, at index 0.
    return index == 0 && action_->menu() ? QAccessible::queryAccessibleInterface(action_->menu()) : nullptr;
  }
  int childCount() const override { return action_->menu() ? 1 : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && action_->menu() && child->object() == action_->menu() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QAccessibleInterface* submenu = child(0);
    return submenu && submenu->rect().contains(x, y) ? submenu : nullptr;
  }
  QRect rect() const override {
    // actionGeometry is in the menu's coordinates; moving it by the menu's global origin gives
    // screen coordinates.
    return menu_->actionGeometry(action_).translated(menu_->mapToGlobal(QPoint(0, 0)));
  }
  QAccessible::Role role() const override {
    return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = !menu_->isVisible() || !action_->isVisible();
    state.focused = menu_->activeAction() == action_;
    state.hotTracked = menu_->style()->styleHint(QStyle::SH_Menu_MouseTracking, nullptr, menu_);
    // Separators read as disabled, whatever their action's enabled flag says.
    state.disabled = action_->isSeparator() || !action_->isEnabled();
    state.checked = action_->isChecked();
    return state;
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) {
      return withoutMnemonic(action_->text());
    }
    if (kind == QAccessible::Accelerator) {
      const QKeySequence key =
          action_->shortcut().isEmpty() ? QKeySequence::mnemonic(action_->text()) : action_->shortcut();
      return key.toString(QKeySequence::NativeText);
    }
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  void* interface_cast(QAccessible::InterfaceType type) override {
    // Only the action interface is offered; asking for any other gives null.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override {
    if (action_->isSeparator()) {
      return {};
    }
    // An entry with a submenu offers the show-menu action; any other entry offers press.
    return {action_->menu() ? showMenuAction() : pressAction()};
  }
  void doAction(const QString& name) override {
    // A disabled entry ignores both actions.
    if (!action_->isEnabled()) {
      return;
    }
    if (name == pressAction()) {
      action_->trigger();
    } else if (name == showMenuAction()) {
      menu_->setActiveAction(action_);
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QMenu> menu_;
  QPointer<QAction> action_;
};

// The switch row: a check box without parts, focused while the menu highlights it.
class SwitchRowInterface : public QAccessibleWidget {
 public:
  explicit SwitchRowInterface(DisplaySwitchMenuRow* row) : QAccessibleWidget(row, QAccessible::CheckBox) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    const auto& shown = row();
    state.checkable = true;
    state.checked = shown.isOn();
    // The same test as actionNames, so a disabled check box never offers toggle.
    state.disabled = !shown.acceptsInput();
    state.focusable = true;
    // Focus follows the menu's active entry, since the row never takes keyboard focus itself.
    state.focused = shown.isActiveEntry();
    return state;
  }
  // No children, so the labels and the switch inside the row are never reported as objects of
  // their own.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QStringList actionNames() const override {
    return row().acceptsInput() ? QStringList{toggleAction()} : QStringList{};
  }
  void doAction(const QString& name) override {
    if (name == toggleAction()) {
      // The answer of whether the row accepted the press is dropped; doAction reports nothing.
      row().performAccessibilityPress();
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // widget() is the row given to the constructor, so the cast holds.
  DisplaySwitchMenuRow& row() const { return *static_cast<DisplaySwitchMenuRow*>(widget()); }
};

// A menu that holds a switch row: its entries, with the row in the place of its own.
class StatusMenuInterface : public QAccessibleWidget {
 public:
  explicit StatusMenuInterface(QMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

  QString text(QAccessible::Text kind) const override {
    const QString text = QAccessibleWidget::text(kind);
    // With no accessible name set, the menu's window title names it.
    return text.isEmpty() && kind == QAccessible::Name ? menu().windowTitle() : text;
  }
  // Every action counts, separators and hidden ones too, so a child's index equals its action's
  // index.
  int childCount() const override { return static_cast<int>(menu().actions().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto actions = menu().actions();
    return index >= 0 && index < actions.size() ? entry(actions.at(index)) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) {
      return -1;
    }
    if (auto* row = qobject_cast<DisplaySwitchMenuRow*>(child->object())) {
      // A row maps to the index of the entry that shows it.
      return static_cast<int>(menu().actions().indexOf(entryOf(menu(), *row)));
    }
    // Anything that is not an action casts to null, and indexOf gives -1 for it.
    return static_cast<int>(menu().actions().indexOf(qobject_cast<QAction*>(child->object())));
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // x and y are global; they are mapped into the menu before looking up the entry.
    QAction* action = menu().actionAt(menu().mapFromGlobal(QPoint(x, y)));
    return action && !action->isSeparator() ? entry(action) : nullptr;
  }

 private:
  QMenu& menu() const { return *static_cast<QMenu*>(widget()); }

  // The row for its entry; for any other entry its menu item, made once and kept in Qt's cache of
  // descriptions.
  QAccessibleInterface* entry(QAction* action) const {
    if (DisplaySwitchMenuRow* row = switchRowOf(action)) {
      // The row's own description comes from this same factory: a SwitchRowInterface.
      return QAccessible::queryAccessibleInterface(row);
    }
    if (QAccessibleInterface* known = QAccessible::queryAccessibleInterface(action)) {
      return known;
    }
    auto* made = new MenuEntryInterface(&menu(), action);
    // Once registered, the description is found by the lookup above for the same action, so each
    // entry is made only once.
    QAccessible::registerAccessibleInterface(made);
    return made;
  }
};

QAccessibleInterface* describe(const QString& className, QObject* object) {
  // Qt passes the object's most derived class name, so the row is matched by its meta-object's
  // name.
  if (className == QLatin1String(DisplaySwitchMenuRow::staticMetaObject.className())) {
    return new SwitchRowInterface(static_cast<DisplaySwitchMenuRow*>(object));
  }
  if (className == QLatin1String("QMenu")) {
    auto* menu = qobject_cast<QMenu*>(object);
    // A menu without a switch row gets nullptr here, so Qt's standard menu description applies.
    if (menu && holdsASwitchRow(*menu)) {
      return new StatusMenuInterface(menu);
    }
  }
  return nullptr;
}

}  // namespace

void MenuAccessibility::install() {
  // describe is a free function with no state, so each installation adds the same factory.
  QAccessible::installFactory(&describe);
}

}  // namespace korvanite
