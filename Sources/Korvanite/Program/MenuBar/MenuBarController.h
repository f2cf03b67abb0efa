// The status item and its menu: the application's only permanent interface. The menu holds three
// entries in this order and without separators: the display entry (the switch row, or a plain restore
// or retry entry while a cleanup is pending), the settings entry and the quit entry; once the windows
// could not be opened, a plain notice saying so stands above the settings entry. The controller
// keeps them in step with the application model and turns each user action into one call on the model.
//
// The item shows where the desktop shows status items (StatusItemPlace). A tray host on the session bus
// draws the item and its menu itself, from the entries the controller exports with the item: the switch
// row, which has no such form, as a checkable entry with its status and reason as plain lines below it.
// An X11 tray without such a host embeds the item, and the controller opens its own menu at the icon for
// any button. A host that draws no menu asks for it at a point of the screen instead (Activate,
// ContextMenu): under X11 the controller opens its menu there, wholly on the screen; Wayland gives a menu
// no place of its own, and the native-control window opens it below its button (menuNeedsWindow). Both
// follow the same sources, and an entry chosen in either runs the same action. The
// menu's colours follow the interface environment, as the windows do; the icon follows the X11 tray's own
// colour where that tray tells it, and the desktop's own scheme otherwise. Main thread only.
#pragma once

#include <QAction>
#include <QDBusConnection>
#include <QMenu>
#include <QObject>
#include <QWidgetAction>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/StatusNotifier/StatusNotifierItem.h"
#include "Platform/StatusTray/StatusTrayIcon.h"
#include "Sources/Korvanite/Program/MenuBar/DisplaySwitchMenuRow.h"
#include "Sources/Korvanite/Program/MenuBar/MenuLabel.h"
#include "Sources/Korvanite/Program/MenuBar/MenuSwitchKeyboardRouter.h"
#include "Sources/Korvanite/Program/MenuBar/StatusIcon.h"
#include "Sources/Korvanite/Program/MenuBar/StatusItemPlace.h"
#include "Sources/Korvanite/Program/Model/AppModel.h"

namespace korvanite {

namespace platform {
class StatusTray;
class UiEnvironment;
}  // namespace platform

class MenuBarController : public QObject {
  Q_OBJECT

 public:
  // iconFile: the monochrome status icon, a PNG bitmap with its "@2x" sibling for two pixels per point;
  // the theme's display icon when it cannot be read; the folder "icons" beside it, where there is one, is
  // an icon theme that holds the icon's symbolic form for tray hosts. symbolicIconName: the name by which
  // the desktop finds the icon's symbolic form, empty when it cannot. environment: the colour scheme and
  // contrast the menu follows, and those of the desktop, which the icon follows where the tray does not tell
  // its colour. Both environment and tray must outlive the controller. sessionBus: where tray hosts draw the
  // item; none for none.
  MenuBarController(AppModel& model, const std::filesystem::path& iconFile, const QString& symbolicIconName,
                    platform::UiEnvironment& environment, platform::StatusTray& tray,
                    std::optional<QDBusConnection> sessionBus = std::nullopt, QObject* parent = nullptr);
  ~MenuBarController() override;

  QMenu& menu() { return menu_; }
  // Where the item shows, once show() was called.
  StatusItemPlace place() const { return place_; }
  // The item for tray hosts on the session bus, with its menu.
  platform::StatusNotifierItem& notifierItem() { return notifierItem_; }
  // The item's icon in the X11 tray, while it is offered to that tray or held by it.
  platform::StatusTrayIcon* embeddedItem() { return embeddedItem_.get(); }
  // The icon as the place the item shows in draws it (the embedding tray's, where it is not known yet).
  const QIcon& statusIcon() const { return panelIcon_; }
  // The display entry while it shows the row; recoveryItem() takes its place during a cleanup.
  QWidgetAction& displayItem() { return *displayItem_; }
  QAction& recoveryItem() { return *recoveryItem_; }
  QAction& settingsItem() { return *settingsItem_; }
  // The notice that the windows cannot be opened; hidden until they could not be.
  QAction& windowsUnavailableItem() { return *windowsUnavailableItem_; }
  QAction& quitItem() { return *quitItem_; }
  DisplaySwitchMenuRow& switchRow() { return *switchRow_; }
  // Made on the first opening of the menu.
  MenuSwitchKeyboardRouter* keyboardRouter() { return keyboardRouter_.get(); }
  // Whether the menu currently presents the restore or retry entry.
  bool showsRecovery() const;

  // For a controller made without a session bus whose bus comes later: until it comes, the status item
  // goes to an X11 tray at once where hostShowsItems says no tray host on the bus shows items, and waits
  // otherwise. Before show().
  void awaitSessionBus(std::optional<bool> hostShowsItems) { notifierItem_.awaitBus(hostShowsItems); }
  // The session bus an awaiting controller shows its item on; none for none.
  void setSessionBus(std::optional<QDBusConnection> bus) { notifierItem_.setBus(std::move(bus)); }
  // Shows the status item wherever the desktop shows one, and follows the desktop's trays from now on.
  void show();
  // Recomputes every title, the enablement and the row from the model.
  void updateMenu();
  // The one path by which the menu switches the display.
  void requestDisplay(bool enabled);
  // The actions of the entries.
  void toggleDisplay();
  void openSettings();
  void quit();
  // Opens the menu at the status item (or the pointer when the tray host does not say where it is). On
  // Wayland, where a menu needs a window to open from, only the embedded item's click opens it; no tray
  // embeds it there.
  void popUp();
  // The windows could not be opened (the application folder is damaged): shows the notice and opens the
  // menu, so that it is seen where the window was expected.
  void showWindowsUnavailable();
  // Closes the menu and removes the status item for good.
  void tearDown();

  // What the entries read of the model (ModelSource): a change of any of them updates the menu once, on
  // the next turn of the main loop.
  static constexpr std::array<std::string_view, 8> sources{
      "model.copy",       "model.displayIsOn", "model.blockReason",          "model.displayBlockMessage",
      "controller.phase", "controller.isBusy", "controller.requiresCleanup", "controller.failure"};

 signals:
  // place() changed.
  void placeChanged();
  // A tray host asked for the menu where the desktop gives a menu no place of its own (Wayland): a window
  // of the program is to open it.
  void menuNeedsWindow();

 private:
  // Puts the item where the desktop shows it now.
  void placeItem();
  // Makes the item's icon and docks it in the X11 tray.
  void embed();
  // Whether the X11 tray holds the item's icon; none while the icon waits for the tray's answer.
  std::optional<bool> trayHoldsItem() const;
  // A tray host chose an entry of the exported menu.
  void choose(const QString& key);
  // Whether a host's choice of the display entry of key (the switch or the recovery entry) still means
  // what it meant when the host made it.
  bool displayChoiceStands(const QString& key);
  // Whether the display entry is the restore or retry entry: a cleanup is pending.
  bool recoveryPending() const;
  // A tray host asked for the menu at a point instead of drawing it: any point, even one off every screen.
  void openAt(QPoint point);
  void exportEntries(std::vector<platform::MenuEntry> displayEntries);
  // Gives the menu, the row and its switch the colours of the current scheme and contrast.
  void applyAppearance();
  // Draws the status icon for the tray's panel.
  void applyPanelAppearance();
  void scheduleUpdate();
  void menuWillOpen();
  void menuDidClose();
  void updateEntries();
  // An open menu whose entries changed takes its new size where it stands, as far as the screen allows.
  void keepOpenMenuOnScreen();
  std::string statusText() const;

  AppModel& model_;
  platform::UiEnvironment& environment_;
  platform::StatusTray& tray_;
  StatusIcon statusIcon_;
  QString symbolicIconName_;
  QIcon panelIcon_;
  QMenu menu_;
  platform::StatusNotifierItem notifierItem_;
  // Made while an X11 tray is there and no host shows the item, whether or not the tray has taken it yet.
  std::unique_ptr<platform::StatusTrayIcon> embeddedItem_;
  StatusItemPlace place_ = StatusItemPlace::unknown;
  bool shown_ = false;
  bool tornDown_ = false;
  DisplaySwitchMenuRow* switchRow_;
  QWidgetAction* displayItem_;
  QAction* recoveryItem_;
  QWidgetAction* windowsUnavailableItem_;
  // The notice's text, in the secondary colour of the status texts rather than the faded colour of a
  // disabled entry: it must be read.
  MenuLabel* windowsUnavailableLabel_;
  QAction* settingsItem_;
  QAction* quitItem_;
  std::unique_ptr<MenuSwitchKeyboardRouter> keyboardRouter_;
  bool updateScheduled_ = false;
};

}  // namespace korvanite
