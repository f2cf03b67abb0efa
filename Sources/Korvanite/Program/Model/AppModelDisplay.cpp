// The application model's display: the state derived from the controller, the user's actions, the
// presentation of display problems and the values of the iPad page.
#include <QMetaObject>
#include <QTimer>
#include <exception>

#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"
#include "Sources/Korvanite/Program/Model/AppModel.h"

namespace korvanite {

// The display counts as on whenever the controller reports a status, whatever its phase.
bool AppModel::displayIsOn() const {
  return controller_->status().has_value();
}

// True only when the controller is inactive and idle and its failure is exactly a configuration
// change with retry allowed. In that case statusTint shows off instead of problem.
bool AppModel::displayControlReleased() const {
  return controller_->phase() == DisplayPhase::inactive && !controller_->isBusy() &&
         controller_->failure() == DisplayFailure{DisplayFailureReason::configurationChanged,
                                                  DisplayFailureDisposition::retryAllowed};
}

// Feeds five controller conditions to DisplayActivationBlock::evaluate. An empty result means
// activation may go ahead; startApplication and setDisplayEnabled test it as a truth value.
std::optional<DisplayActivationBlockReason> AppModel::blockReason() const {
  return DisplayActivationBlock::evaluate(
      controller_->isBusy(), displayIsOn(), controller_->requiresCleanup(),
      controller_->selectedSelection().has_value(), controller_->maintenanceInhibited());
}

// Only maintenance and a missing profile have menu text. Any other reason, or none, gives no
// message.
std::optional<std::string> AppModel::displayBlockMessage() const {
  const auto reason = blockReason();
  if (reason == DisplayActivationBlockReason::maintenance) {
    return copy_.text("menu.blockedMaintenance");
  }
  if (reason == DisplayActivationBlockReason::missingProfile) {
    return copy_.text("menu.blockedProfile");
  }
  return std::nullopt;
}

// The lifecycle starts before activation is considered, and remote observation restarts last with
// the same suppression flag. A recovery pending at launch suppresses activation even when
// auto-activation is enabled.
QCoro::Task<void> AppModel::startApplication() {
  co_await lifecycle_->start();
  const bool suppress = recoveryWasPendingAtLaunch_ || automaticActivationSuppressedAtLaunch_;
  const bool enabled = autoActivateOnLaunch_ && !blockReason();
  co_await lifecycle_->activateOnStartupIfEligible(enabled, suppress);
  remoteObservation_->restart(suppress, false);
}

QCoro::Task<void> AppModel::setDisplayEnabled(bool enabled) {
  // The manual intent is recorded first, even when the request is ignored below.
  remoteObservation_->policy().manualIntent(enabled);
  if (enabled) {
    // A request to turn on is dropped while blocked, while cleanup is owed, or when the display is
    // already on; nothing after it runs then.
    if (blockReason() || controller_->requiresCleanup() || displayIsOn()) {
      co_return;
    }
    setSettingsSection(SettingsSection::ipad);
    showSettings_();
    co_await lifecycle_->setDisplayEnabled(true);
  } else {
    co_await lifecycle_->setDisplayEnabled(false);
  }
  // A quit failure stays flagged for as long as the controller still needs cleanup.
  if (!controller_->requiresCleanup()) {
    setQuitFailed(false);
  }
  // Runs after either direction, so a failure of this operation can open the iPad page.
  presentDisplayProblemIfNeeded();
}

QCoro::Task<void> AppModel::restoreFromMenu() {
  remoteObservation_->policy().manualIntent(false);
  // Recovery is not started while another operation runs, but the manual intent has already been
  // withdrawn.
  if (controller_->isBusy()) {
    co_return;
  }
  co_await controller_->recover();
  if (!controller_->requiresCleanup()) {
    setQuitFailed(false);
  }
  presentDisplayProblemIfNeeded();
}

QCoro::Task<bool> AppModel::finishSetup(DisplaySelection selection) {
  // Any exception from the lifecycle sets the setup error and returns false, leaving
  // setupComplete_ as it was. Success also clears an earlier error.
  try {
    co_await lifecycle_->finishSetup(selection);
  } catch (const std::exception&) {
    setSetupError(true);
    co_return false;
  }
  setSetupComplete(true);
  setSetupError(false);
  co_return true;
}

void AppModel::requestQuit() {
  // Queued: a quit asked for from an open menu runs once the menu has closed.
  QMetaObject::invokeMethod(
      this, [this] { requestQuit_(); }, Qt::QueuedConnection);
}

// Only the two reasons that have menu text switch settings to the iPad page. Otherwise settings
// open on the current section.
void AppModel::openRelevantSettings() {
  const auto reason = blockReason();
  if (reason == DisplayActivationBlockReason::maintenance ||
      reason == DisplayActivationBlockReason::missingProfile) {
    setSettingsSection(SettingsSection::ipad);
  }
  showSettings_();
}

void AppModel::presentDisplayProblemIfNeeded() {
  // consume gets the generation, phase, busy flag, failure and message, and decides whether to
  // present. A true answer opens the iPad page.
  if (displayProblemPresentation_.consume(controller_->operationGeneration(), controller_->phase(),
                                          controller_->isBusy(), controller_->failure(),
                                          controller_->errorMessage())) {
    setSettingsSection(SettingsSection::ipad);
    showSettings_();
  }
}

void AppModel::observeDisplayProblems() {
  // observingProblems_ only gates the scheduled look. Direct calls to
  // presentDisplayProblemIfNeeded ignore it.
  observingProblems_ = true;
  presentDisplayProblemIfNeeded();
}

void AppModel::stopObservingDisplayProblems() {
  observingProblems_ = false;
}

void AppModel::scheduleProblemLook() {
  // Coalesces calls: any number made before the event loop turns give one look. The flag is
  // cleared inside the callback before the look, so a later call can schedule again.
  if (problemLookScheduled_) {
    return;
  }
  problemLookScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    problemLookScheduled_ = false;
    if (observingProblems_) {
      presentDisplayProblemIfNeeded();
    }
  });
}

void AppModel::reopenApplication() {
  // While the display is on, busy or owed cleanup, reopening shows the iPad page. Otherwise it
  // shows settings once setup is complete, and setup before that.
  if (displayIsOn() || controller_->isBusy() || controller_->requiresCleanup()) {
    setSettingsSection(SettingsSection::ipad);
    showSettings_();
  } else if (setupComplete_) {
    showSettings_();
  } else {
    showSetup_();
  }
}

// iPad settings.

std::string AppModel::modelName(const std::optional<std::string>& id) const {
  // Both a missing id and an unknown id give the noSelection text. Otherwise the name is found by
  // the current locale, then "en", then the raw model id.
  const IPadModel* model = id ? catalog_.model(*id) : nullptr;
  if (!model) {
    return copy_.text("settings.noSelection");
  }
  if (const auto name = model->names.find(copy_.locale()); name != model->names.end()) {
    return name->second;
  }
  if (const auto name = model->names.find("en"); name != model->names.end()) {
    return name->second;
  }
  return model->id;
}

std::optional<DisplayMode> AppModel::mode(const std::string& modelID, DisplaySize size) const {
  // Returns an empty result for a model with no geometry. Otherwise it builds a configuration from
  // the geometry, the size and the public name, and takes its selected mode.
  const IPadGeometry* geometry = catalog_.geometryOfModel(modelID);
  if (!geometry) {
    return std::nullopt;
  }
  try {
    return DisplayConfiguration::make(*geometry, size, catalog_.metadata.publicName).selectedMode();
  } catch (const DisplayConfigurationError&) {
    // A geometry from which no valid modes follow has no caption; the page shows the sizes without.
    return std::nullopt;
  }
}

StatusTint AppModel::statusTint() const {
  const auto& controller = *controller_;
  // Released by a change from outside: nothing is wrong with the application's own display.
  if (displayControlReleased()) {
    return StatusTint::off;
  }
  if (controller.requiresCleanup() || controller.errorMessage()) {
    return StatusTint::problem;
  }
  // Busy comes after problems, so a busy controller with an error or owed cleanup shows problem.
  if (controller.isBusy()) {
    return StatusTint::busy;
  }
  return displayIsOn() ? StatusTint::on : StatusTint::off;
}
}  // namespace korvanite
