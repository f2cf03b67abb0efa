/*
 * Guards an install attempt through three steps. beginDeliberateInstall takes the display
 * controller's lease and approves only a display that is already idle and off. prepareForInstall
 * waits for the lifecycle to start and the controller to stop, and after each wait it checks again
 * that the coordinator is alive, that the attempt is current and that the lease is held.
 * cancelInstall voids the attempt by raising the generation, clearing what this coordinator set
 * and releasing the lease. Every setter emits its signal only when the value actually changes.
 */
#include "Sources/AppServices/Updates/UpdateCoordinator.h"

#include <string>

#include "Platform/Log/Logger.h"

namespace korvanite {

namespace {

// A function-local static, so the logger is made once, on first use.
const platform::Logger& updatesLog() {
  static const platform::Logger logger = platform::appLogger("Updates");
  return logger;
}

}  // namespace

UpdateCoordinator::UpdateCoordinator(AppLifecycle& lifecycle, AppPreferences* appPreferences, QObject* parent)
    : QObject(parent), lifecycle_(lifecycle), appPreferences_(appPreferences) {}

// Preparations hold their own reference to this shared flag, so they can still read it after the
// coordinator is destroyed.
UpdateCoordinator::~UpdateCoordinator() {
  *alive_ = false;
}

bool UpdateCoordinator::displayIsIdleAndOff() const {
  return !controller().isBusy() && controller().phase() == DisplayPhase::inactive;
}

bool UpdateCoordinator::mayRelaunch() const {
  // All three must hold. For example, a failed restore releases the lease, so mayRelaunch() is
  // false even if approved_ was true earlier.
  return approved_ && lease_.has_value() && displayIsIdleAndOff();
}

void UpdateCoordinator::beginDeliberateInstall() {
  // An existing lease is kept, so choosing install again in the same attempt does not take a
  // second one.
  if (!lease_) {
    setLease(controller().acquireMaintenanceLease());
  }
  setRestoreFailed(false);
  // This is false while the display is on or busy, and prepareForInstall settles it after the
  // restore.
  setApproved(lifecycle_.hasStarted() && displayIsIdleAndOff());
}

QCoro::Task<bool> UpdateCoordinator::prepareForInstall(TaskCancellation cancellation) {
  if (cancellation.isCancelled()) {
    co_return false;
  }
  beginDeliberateInstall();
  // Both values are taken before the first suspension and compared after it. If cancelInstall runs
  // during start(), generation_ moves from 3 to 4 while attempt stays 3, and the task returns
  // false.
  const std::shared_ptr<const bool> alive = alive_;
  const std::int64_t attempt = generation_;
  co_await lifecycle_.start();
  if (!*alive || generation_ != attempt || !lease_ || cancellation.isCancelled()) {
    co_return false;
  }
  const bool restored = co_await controller().stop();
  // An attempt abandoned while the display was being restored changes nothing here.
  if (!*alive || generation_ != attempt || !lease_) {
    co_return false;
  }
  // The approval follows the restore's outcome, and restoreFailed is its inverse.
  setApproved(restored);
  setRestoreFailed(!restored);
  if (!restored) {
    // The user must be able to use the display again.
    releaseLease();
  }
  // The controller's state is read again, so a successful restore still yields false if the
  // controller is busy at this moment.
  co_return mayRelaunch();
}

void UpdateCoordinator::cancelInstall() {
  // Raising the generation is what makes a suspended prepareForInstall give up at its next check.
  setGeneration(generation_ + 1);
  setApproved(false);
  if (markedRelaunchSuppression_) {
    try {
      if (appPreferences_ != nullptr) {
        appPreferences_->clearAutomaticActivationSuppression();
      }
      setMarkedRelaunchSuppression(false);
    } catch (const platform::DefaultsError& error) {
      // Kept marked, so that a later cancellation tries again; the lease goes regardless.
      updatesLog().error(std::string("relaunchSuppressionNotCleared reason=") + error.what());
    }
  }
  // The lease is released even when clearing the suppression threw.
  releaseLease();
}

void UpdateCoordinator::markRelaunchForAutomaticActivationSuppression() {
  if (appPreferences_ == nullptr) {
    // With no preferences nothing was set, so cancelInstall has nothing to clear.
    setMarkedRelaunchSuppression(false);
    return;
  }
  try {
    appPreferences_->suppressAutomaticActivationOnNextLaunch();
    // The mark is set only after the write succeeds. On a throw it keeps its previous value.
    setMarkedRelaunchSuppression(true);
  } catch (const platform::DefaultsError& error) {
    // The update still installs; the relaunched application may then switch the display on by itself.
    updatesLog().error(std::string("relaunchSuppressionNotSet reason=") + error.what());
  }
}

// The controller is called only for a lease that is held, and setLease then emits only if a lease
// was dropped.
void UpdateCoordinator::releaseLease() {
  if (lease_) {
    controller().releaseMaintenanceLease(*lease_);
  }
  setLease(std::nullopt);
}

void UpdateCoordinator::setLease(std::optional<platform::UUID> lease) {
  if (lease != lease_) {
    lease_ = lease;
    emit leaseChanged();
  }
}

void UpdateCoordinator::setGeneration(std::int64_t value) {
  if (value != generation_) {
    generation_ = value;
    emit generationChanged();
  }
}

void UpdateCoordinator::setRestoreFailed(bool value) {
  if (value != restoreFailed_) {
    restoreFailed_ = value;
    emit restoreFailedChanged();
  }
}

void UpdateCoordinator::setApproved(bool value) {
  if (value != approved_) {
    approved_ = value;
    emit approvedChanged();
  }
}

void UpdateCoordinator::setMarkedRelaunchSuppression(bool value) {
  if (value != markedRelaunchSuppression_) {
    markedRelaunchSuppression_ = value;
    emit markedRelaunchSuppressionChanged();
  }
}

}  // namespace korvanite
