/*
 * Simulates the display backend without touching a display. Activation and restoration each wait
 * through the injected sleep before they change the one optional status. Selection and
 * reconciliation act on that status at once. stop, recover and prepareToTerminate all share
 * restore, which throws while simulateRecovery's block is set and otherwise clears the status.
 */
#include "Sources/AppServices/Preview/FakeBackend.h"

#include "Sources/DisplayCore/Control/DisplayBackendFailure.h"

namespace korvanite {

// An empty sleep function falls back to the monotonic sleep, so sleep_ is never empty when it is
// awaited.
FakeBackend::FakeBackend(ServiceSleep sleep) : sleep_(sleep ? std::move(sleep) : monotonicSleep()) {}

QCoro::Task<MirrorStatus> FakeBackend::activate(DisplayConfiguration configuration) {
  // A sleep that ends by an error changes nothing.
  co_await sleep_(activationDelay);
  status_ = MirrorStatus(simulatedDisplayID, configuration.geometryID(), configuration.selectedMode(),
                         {simulatedTargetID}, platform::UUID::random());
  co_return *status_;
}

QCoro::Task<MirrorStatus> FakeBackend::select(DisplayMode mode) {
  // This throws before any activation, and also after a restore or a simulated recovery has
  // cleared the status.
  if (!status_) {
    throw UnavailableServiceError(UnavailableServiceError::Case::notConfigured);
  }
  status_->mode = mode;
  co_return *status_;
}

QCoro::Task<std::optional<MirrorStatus>> FakeBackend::reconcile() {
  co_return status_;
}

QCoro::Task<void> FakeBackend::restore() {
  co_await sleep_(restorationDelay);
  if (restorationBlocked_) {
    throw DisplayBackendFailure(restorationFailedMessage, std::nullopt, std::nullopt);
  }
  status_.reset();
}

QCoro::Task<void> FakeBackend::stop() {
  return restore();
}
QCoro::Task<void> FakeBackend::recover() {
  return restore();
}
QCoro::Task<void> FakeBackend::prepareToTerminate() {
  return restore();
}

QCoro::Task<void> FakeBackend::removeOwnedDisplay() {
  restorationBlocked_ = false;
  return restore();
}

void FakeBackend::simulateRecovery() {
  status_.reset();
  restorationBlocked_ = true;
  events_.send(BackendEvent::recoveryRequired(recoveryMessage));
}

}  // namespace korvanite
