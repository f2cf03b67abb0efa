#include "Sources/Korvanite/Program/MenuBar/MenuBarController.h"

#include <QCursor>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <set>

#include "Platform/StatusTray/StatusTray.h"
#include "Platform/UiEnvironment/UiEnvironment.h"
#include "Sources/AppServices/Status/DisplayControlStatus.h"
#include "Sources/AppServices/Tasks/DetachedTask.h"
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

}  // namespace

MenuBarController::MenuBarController(AppModel& model, const std::filesystem::path& iconFile,
                                     const QString& symbolicIconName, platform::UiEnvironment& environment,
                                     platform::StatusTray& tray, QObject* parent)
    : QObject(parent),
      model_(model),
      environment_(environment),
      tray_(tray),
      statusIcon_(iconFile, symbolicIconName) {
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
  connect(settingsItem_, &QAction::triggered, this, &MenuBarController::openSettings);
  connect(quitItem_, &QAction::triggered, this, &MenuBarController::quit);
  connect(&menu_, &QMenu::aboutToShow, this, &MenuBarController::menuWillOpen);
  connect(&menu_, &QMenu::aboutToHide, this, &MenuBarController::menuDidClose);
  switchRow_->change = [this](bool enabled) { requestDisplay(enabled); };

  connect(&statusItem_, &QSystemTrayIcon::activated, this, [this] { popUp(); });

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
  statusItem_.setIcon(statusIcon_.forPanel(environment_.desktopTraits(), tray_.foreground()));
}

MenuBarController::~MenuBarController() {
  tearDown();
}

void MenuBarController::show() {
  statusItem_.show();
}

void MenuBarController::showWindowsUnavailable() {
  windowsUnavailableItem_->setVisible(true);
  popUp();
}

void MenuBarController::tearDown() {
  if (keyboardRouter_) {
    keyboardRouter_->end();
  }
  menu_.hide();
  statusItem_.hide();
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
  statusItem_.setToolTip(publicName);
  menu_.setTitle(publicName);
  menu_.setAccessibleName(publicName);

  const auto reason = model_.blockReason();
  settingsItem_->setText(QString::fromStdString(copy.text(
      reason == DisplayActivationBlockReason::missingProfile ? "menu.ipadSettings" : "menu.settings")));
  quitItem_->setText(QString::fromStdString(copy.text("action.quit")));
  const QString notice = QString::fromStdString(copy.text("menu.windowsUnavailable"));
  windowsUnavailableItem_->setText(notice);
  windowsUnavailableLabel_->setText(notice);

  const bool recovery = controller.requiresCleanup() ||
                        (controller.phase() == DisplayPhase::restoring && !model_.displayIsOn());
  if (recovery) {
    const std::string action =
        controller.failure() ? controller.failure()->actionKey() : std::string("action.restore");
    recoveryItem_->setText(QString::fromStdString(copy.text(action) + " · " + statusText()));
    recoveryItem_->setEnabled(!reason);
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
  switchRow_->update(copy.text("menu.display"), copy.text("menu.display"), statusText(),
                     model_.displayBlockMessage(), model_.displayIsOn(), !reason);
}

void MenuBarController::requestDisplay(bool enabled) {
  switchRow_->showState(model_.displayIsOn());
  menu_.hide();
  runDetached(model_.setDisplayEnabled(enabled));
}

void MenuBarController::toggleDisplay() {
  menu_.hide();
  const auto& controller = model_.controller();
  if (controller.requiresCleanup() ||
      (controller.phase() == DisplayPhase::restoring && !model_.displayIsOn())) {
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
  updateMenu();
  const QRect icon = statusItem_.geometry();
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
}

void MenuBarController::menuDidClose() {
  if (keyboardRouter_) {
    keyboardRouter_->end();
  }
}

}  // namespace korvanite
