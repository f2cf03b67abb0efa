#include "Sources/Korvanite/Program/MenuBar/MenuBarController.h"

#include <QCursor>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <set>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/StatusTray/StatusTray.h"
#include "Platform/UiEnvironment/UiEnvironment.h"
#include "Platform/WindowSystem/WindowActivation.h"
#include "Platform/WindowSystem/WindowSystem.h"
#include "Sources/AppServices/Status/DisplayControlStatus.h"
#include "Sources/AppServices/Tasks/DetachedTask.h"
#include "Sources/Korvanite/Program/MenuBar/MenuPlacement.h"
#include "Sources/Korvanite/Program/Model/ModelSource.h"
#include "Sources/Korvanite/Program/Palette/Palette.h"

namespace korvanite {

namespace {

// The menu's entries in the design's colours: its surface, its text, and the filled accent with white
// text for the highlighted entry, as the windows' own menus show them.
QPalette menuPalette(const Palette& colours) {
  QPalette palette;
  for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button}) {
    palette.setColor(role, colours.surface);
  }
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, colours.text);
  }
  palette.setColor(QPalette::Highlight, colours.filledAccent());
  palette.setColor(QPalette::HighlightedText, Qt::white);
  QColor disabledText = colours.muted;
  disabledText.setAlphaF(0.6F);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, disabledText);
  }
  return palette;
}

// The icon theme shipped beside the icon's bitmap, for tray hosts that look the icon's name up there.
QString iconThemeBeside(const std::filesystem::path& iconFile) {
  std::error_code error;
  const auto folder = iconFile.parent_path() / "icons";
  return std::filesystem::is_directory(folder, error) ? QString::fromStdString(folder.string()) : QString();
}

}  // namespace

MenuBarController::MenuBarController(AppModel& model, const std::filesystem::path& iconFile,
                                     const QString& symbolicIconName, platform::UiEnvironment& environment,
                                     platform::StatusTray& tray, std::optional<QDBusConnection> sessionBus,
                                     QObject* parent)
    : QObject(parent),
      model_(model),
      environment_(environment),
      tray_(tray),
      statusIcon_(iconFile, symbolicIconName),
      symbolicIconName_(symbolicIconName),
      notifierItem_(QString::fromUtf8(platform::applicationIdentifier().data(),
                                      static_cast<qsizetype>(platform::applicationIdentifier().size())),
                    std::move(sessionBus)) {
  notifierItem_.setIconThemePath(iconThemeBeside(iconFile));
  switchRow_ = new DisplaySwitchMenuRow();
  displayItem_ = new QWidgetAction(&menu_);
  displayItem_->setDefaultWidget(switchRow_);
  recoveryItem_ = new QAction(&menu_);
  windowsUnavailableLabel_ = new MenuLabel();
  windowsUnavailableLabel_->setContentsMargins(DisplaySwitchMenuRow::leadingInset, 4,
                                               DisplaySwitchMenuRow::trailingInset, 6);
  windowsUnavailableLabel_->colour = [this] { return switchRow_->colours().muted; };
  windowsUnavailableItem_ = new QWidgetAction(&menu_);
  windowsUnavailableItem_->setDefaultWidget(windowsUnavailableLabel_);
  settingsItem_ = new QAction(&menu_);
  quitItem_ = new QAction(&menu_);
  menu_.setSeparatorsCollapsible(true);
  menu_.addAction(displayItem_);
  menu_.addAction(recoveryItem_);
  menu_.addAction(windowsUnavailableItem_);
  menu_.addAction(settingsItem_);
  menu_.addAction(quitItem_);
  recoveryItem_->setVisible(false);
  // Plain text: nothing to choose.
  windowsUnavailableItem_->setEnabled(false);
  windowsUnavailableItem_->setVisible(false);

  connect(displayItem_, &QAction::triggered, this, &MenuBarController::toggleDisplay);
  connect(recoveryItem_, &QAction::triggered, this, &MenuBarController::toggleDisplay);
  connect(settingsItem_, &QAction::triggered, this, [this] {
    // Chosen in the program's own menu: the settings window may take the focus for it.
    platform::WindowActivation::choiceMade();
    openSettings();
  });
  connect(quitItem_, &QAction::triggered, this, &MenuBarController::quit);
  connect(&menu_, &QMenu::aboutToShow, this, &MenuBarController::menuWillOpen);
  connect(&menu_, &QMenu::aboutToHide, this, &MenuBarController::menuDidClose);
  // The row draws its highlight itself: it is drawn anew whenever the highlighted entry changes, whatever
  // part of the menu the menu itself repaints.
  connect(&menu_, &QMenu::hovered, switchRow_, qOverload<>(&QWidget::update));
  switchRow_->change = [this](bool enabled) { requestDisplay(enabled); };

  connect(&notifierItem_, &platform::StatusNotifierItem::presenceChanged, this,
          &MenuBarController::placeItem);
  connect(&tray_, &platform::StatusTray::presenceChanged, this, &MenuBarController::placeItem);
  connect(&tray_, &platform::StatusTray::replaced, this, [this] {
    if (embeddedItem_) {
      embeddedItem_.reset();
      placeItem();
    }
  });
  connect(&notifierItem_.menu(), &platform::DBusMenuExporter::chosen, this, &MenuBarController::choose);
  connect(&notifierItem_, &platform::StatusNotifierItem::activationRequested, this,
          &MenuBarController::openAt);

  std::set<const ModelSource*> followed;
  for (const auto name : sources) {
    const ModelSource* source = ModelSource::named(name);
    if (!source) {
      qFatal("MenuBarController: \"%.*s\" is no source", static_cast<int>(name.size()), name.data());
    }
    for (const ModelSource* signal : source->signalSources()) {
      if (followed.insert(signal).second) {
        signal->connect(model_, this, [this] { scheduleUpdate(); });
      }
    }
  }
  connect(&environment_, &platform::UiEnvironment::traitsChanged, this, &MenuBarController::applyAppearance);
  connect(&environment_, &platform::UiEnvironment::desktopTraitsChanged, this,
          &MenuBarController::applyPanelAppearance);
  connect(&tray_, &platform::StatusTray::foregroundChanged, this, &MenuBarController::applyPanelAppearance);
  applyAppearance();
  applyPanelAppearance();
  updateMenu();
}

void MenuBarController::applyAppearance() {
  const auto traits = environment_.traits();
  const Palette colours = Palette::current(traits.colorScheme, traits.contrast);
  menu_.setPalette(menuPalette(colours));
  switchRow_->setColours(colours);
  windowsUnavailableLabel_->update();
}

void MenuBarController::applyPanelAppearance() {
  // A host's panel is not the X11 tray's, whose colours therefore say nothing about it.
  const QIcon forAnyPanel = statusIcon_.forPanel(environment_.desktopTraits());
  panelIcon_ = place_ == StatusItemPlace::hostPanel
                   ? forAnyPanel
                   : statusIcon_.forPanel(environment_.desktopTraits(), tray_.foreground());
  if (embeddedItem_) {
    embeddedItem_->setIcon(panelIcon_);
  }
  notifierItem_.setIcon(symbolicIconName_, forAnyPanel);
}

MenuBarController::~MenuBarController() {
  tearDown();
}

void MenuBarController::show() {
  if (shown_ || tornDown_) {
    return;
  }
  shown_ = true;
  notifierItem_.start();
  placeItem();
}

void MenuBarController::placeItem() {
  if (!shown_ || tornDown_) {
    return;
  }
  const auto presence = notifierItem_.presence();
  const std::optional<bool> hostShowsItem =
      presence == platform::StatusNotifierItem::Presence::unknown
          ? std::nullopt
          : std::optional(presence == platform::StatusNotifierItem::Presence::shown);
  // The icon is offered to an X11 tray while one is there and no host shows the item, and it stays
  // offered while the tray has not taken it: a tray that takes it late still shows it.
  const bool offerToTray = hostShowsItem == false && tray_.isPresent();
  if (offerToTray && !embeddedItem_) {
    embed();
  }
  if (!offerToTray && embeddedItem_) {
    embeddedItem_->hide();
    embeddedItem_.reset();
  }
  const StatusItemPlace place = chooseStatusItemPlace(hostShowsItem, trayHoldsItem());
  if (place == place_) {
    return;
  }
  place_ = place;
  applyPanelAppearance();
  emit placeChanged();
}

std::optional<bool> MenuBarController::trayHoldsItem() const {
  using Hold = platform::StatusTrayIcon::Hold;
  if (!embeddedItem_) {
    return false;
  }
  switch (embeddedItem_->hold()) {
    case Hold::held:
      return true;
    case Hold::awaited:
      return std::nullopt;
    case Hold::notTaken:
      return false;
    case Hold::notAsked:
      // An icon that could not ask has no answer to wait for (the application does not run on X): the
      // tray's presence is all there is to go by.
      return tray_.isPresent();
  }
  return false;
}

void MenuBarController::embed() {
  const QString publicName = QString::fromStdString(model_.catalog().metadata.publicName);
  embeddedItem_ = std::make_unique<platform::StatusTrayIcon>();
  embeddedItem_->setName(publicName);
  embeddedItem_->setToolTip(publicName);
  embeddedItem_->setIcon(statusIcon_.forPanel(environment_.desktopTraits(), tray_.foreground()));
  connect(embeddedItem_.get(), &platform::StatusTrayIcon::activated, this, [this] { popUp(); });
  embeddedItem_->dock();
  // Placed anew at each answer of the tray: an icon not taken in time leaves the item nowhere, and one
  // taken later, or made again and docked again, places it in the tray.
  connect(embeddedItem_.get(), &platform::StatusTrayIcon::holdChanged, this, &MenuBarController::placeItem);
}

void MenuBarController::choose(const QString& key) {
  if (tornDown_) {
    return;
  }
  if (key == QLatin1String("display") || key == QLatin1String("recovery")) {
    if (displayChoiceStands(key)) {
      toggleDisplay();
    }
  } else if (key == QLatin1String("settings")) {
    openSettings();
  } else if (key == QLatin1String("quit")) {
    quit();
  }
}

bool MenuBarController::displayChoiceStands(const QString& key) {
  // The exported entries follow the model only on the loop's next turn, so the model may have moved on
  // since the host chose: the choice stands while the model still shows the entry chosen, enabled, with
  // the switch in the state the host showed.
  const bool recovery = key == QLatin1String("recovery");
  if (model_.blockReason() || recoveryPending() != recovery) {
    return false;
  }
  if (recovery) {
    return true;
  }
  const auto& exported = notifierItem_.menu().menu().entries();
  const auto shown = std::find_if(exported.begin(), exported.end(),
                                  [](const platform::MenuEntry& entry) { return entry.key == "display"; });
  return shown != exported.end() && shown->checked == model_.displayIsOn();
}

void MenuBarController::openAt(QPoint point) {
  if (tornDown_) {
    return;
  }
  if (platform::onWayland()) {
    emit menuNeedsWindow();
    return;
  }
  updateMenu();
  std::vector<MenuScreen> screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    screens.push_back({screen->geometry(), screen->availableGeometry()});
  }
  menu_.popup(menuPosition(point, menu_.sizeHint(), screens));
}

void MenuBarController::showWindowsUnavailable() {
  windowsUnavailableItem_->setVisible(true);
  // A host's menu shows the notice from now on, also where no menu can be opened here.
  updateMenu();
  popUp();
}

void MenuBarController::tearDown() {
  if (keyboardRouter_) {
    keyboardRouter_->end();
  }
  menu_.hide();
  tornDown_ = true;
  notifierItem_.stop();
  if (embeddedItem_) {
    embeddedItem_->hide();
    embeddedItem_.reset();
  }
}

bool MenuBarController::showsRecovery() const {
  return recoveryItem_->isVisible();
}

void MenuBarController::scheduleUpdate() {
  if (updateScheduled_) {
    return;
  }
  updateScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    updateScheduled_ = false;
    updateMenu();
  });
}

std::string MenuBarController::statusText() const {
  const auto& controller = model_.controller();
  std::optional<DisplayFailureDisposition> disposition;
  if (controller.failure()) {
    disposition = controller.failure()->disposition;
  }
  return model_.copy().text(
      std::string(DisplayControlStatus::key(controller.phase(), controller.isBusy(), disposition)));
}

void MenuBarController::updateMenu() {
  updateEntries();
  keepOpenMenuOnScreen();
}

void MenuBarController::keepOpenMenuOnScreen() {
  if (!menu_.isVisible()) {
    return;
  }
  QRect frame(menu_.pos(), menu_.sizeHint());
  const QRect area = menu_.screen()->availableGeometry();
  frame.moveRight(std::min(frame.right(), area.right()));
  frame.moveBottom(std::min(frame.bottom(), area.bottom()));
  frame.moveLeft(std::max(frame.left(), area.left()));
  frame.moveTop(std::max(frame.top(), area.top()));
  if (frame != menu_.geometry()) {
    menu_.setGeometry(frame);
  }
}

void MenuBarController::updateEntries() {
  const auto& copy = model_.copy();
  const auto& controller = model_.controller();
  const QString publicName = QString::fromStdString(model_.catalog().metadata.publicName);
  if (embeddedItem_) {
    embeddedItem_->setToolTip(publicName);
  }
  notifierItem_.setTitle(publicName);
  menu_.setTitle(publicName);
  // Each setting is told to assistive technologies as a change of the menu's name.
  if (menu_.accessibleName() != publicName) {
    menu_.setAccessibleName(publicName);
  }

  const auto reason = model_.blockReason();
  settingsItem_->setText(QString::fromStdString(copy.text(
      reason == DisplayActivationBlockReason::missingProfile ? "menu.ipadSettings" : "menu.settings")));
  quitItem_->setText(QString::fromStdString(copy.text("action.quit")));
  const QString notice = QString::fromStdString(copy.text("menu.windowsUnavailable"));
  windowsUnavailableItem_->setText(notice);
  windowsUnavailableLabel_->setText(notice);

  if (recoveryPending()) {
    const std::string action =
        controller.failure() ? controller.failure()->actionKey() : std::string("action.restore");
    recoveryItem_->setText(QString::fromStdString(copy.text(action) + " · " + statusText()));
    recoveryItem_->setEnabled(!reason);
    exportEntries({{"recovery", recoveryItem_->text().toStdString(), !reason, std::nullopt}});
    recoveryItem_->setVisible(true);
    displayItem_->setVisible(false);
    // The menu leaves the widget of a hidden entry where it was, painted over the entries and taking
    // their pointer; it shows it again, in its new place, with the entry.
    switchRow_->hide();
    return;
  }
  recoveryItem_->setVisible(false);
  displayItem_->setVisible(true);
  displayItem_->setEnabled(!reason);
  displayItem_->setText(QString::fromStdString(copy.text("menu.display")));
  const auto blockMessage = model_.displayBlockMessage();
  switchRow_->update(copy.text("menu.display"), copy.text("menu.display"), statusText(), blockMessage,
                     model_.displayIsOn(), !reason);
  // The row's title with the switch's state, then its status and its reason as lines of their own.
  std::vector<platform::MenuEntry> row{{"display", copy.text("menu.display"), !reason, model_.displayIsOn()},
                                       {"displayStatus", statusText(), false, std::nullopt}};
  if (blockMessage) {
    row.push_back({"displayReason", *blockMessage, false, std::nullopt});
  }
  exportEntries(std::move(row));
}

void MenuBarController::exportEntries(std::vector<platform::MenuEntry> displayEntries) {
  std::vector<platform::MenuEntry> entries = std::move(displayEntries);
  if (windowsUnavailableItem_->isVisible()) {
    entries.push_back(
        {"windowsUnavailable", windowsUnavailableItem_->text().toStdString(), false, std::nullopt});
  }
  entries.push_back({"settings", settingsItem_->text().toStdString(), true, std::nullopt});
  entries.push_back({"quit", quitItem_->text().toStdString(), true, std::nullopt});
  notifierItem_.menu().setEntries(std::move(entries));
}

void MenuBarController::requestDisplay(bool enabled) {
  switchRow_->showState(model_.displayIsOn());
  menu_.hide();
  runDetached(model_.setDisplayEnabled(enabled));
}

bool MenuBarController::recoveryPending() const {
  const auto& controller = model_.controller();
  return controller.requiresCleanup() ||
         (controller.phase() == DisplayPhase::restoring && !model_.displayIsOn());
}

void MenuBarController::toggleDisplay() {
  menu_.hide();
  if (recoveryPending()) {
    runDetached(model_.restoreFromMenu());
    return;
  }
  requestDisplay(!model_.displayIsOn());
}

void MenuBarController::openSettings() {
  menu_.hide();
  // After the menu's own event handling has ended, so that no window opens under an open menu.
  QTimer::singleShot(0, this, [this] { model_.openRelevantSettings(); });
}

void MenuBarController::quit() {
  menu_.hide();
  model_.requestQuit();
}

void MenuBarController::popUp() {
  if (!embeddedItem_ && platform::onWayland()) {
    return;
  }
  updateMenu();
  const QRect icon = embeddedItem_ ? embeddedItem_->placeOnScreen() : QRect();
  menu_.popup(icon.isValid() && !icon.isEmpty() ? icon.bottomLeft() : QCursor::pos());
}

void MenuBarController::menuWillOpen() {
  // Measured with the menu's font only now, before the menu takes its size: a program whose menu never
  // opens sets up no fonts at all.
  windowsUnavailableLabel_->setContentsMargins(switchRow_->textInset(), 4,
                                               DisplaySwitchMenuRow::trailingInset, 6);
  if (!keyboardRouter_) {
    keyboardRouter_ = std::make_unique<MenuSwitchKeyboardRouter>(
        &menu_, displayItem_, [this] { requestDisplay(!model_.displayIsOn()); });
  }
  keyboardRouter_->begin();
  // Only a key of this opening highlights an entry.
  menu_.setActiveAction(nullptr);
}

void MenuBarController::menuDidClose() {
  if (keyboardRouter_) {
    keyboardRouter_->end();
  }
}

}  // namespace korvanite
