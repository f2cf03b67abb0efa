/*
 * Default operations of the backend interface: failures are classified from a
 * DisplayBackendFailure, start-up does nothing, removal of an owned display refuses, and
 * termination goes through stop().
 */
#include "Sources/DisplayCore/Control/DisplayBackend.h"

#include "Sources/DisplayCore/Control/DisplayBackendFailure.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"

namespace korvanite {

DisplayFailure DisplayBackend::defaultFailure(const std::exception_ptr& error) {
  const DisplayFailure unknown{DisplayFailureReason::operationFailed,
                               DisplayFailureDisposition::restorationRequired};
  if (!error) {
    return unknown;
  }
  try {
    std::rethrow_exception(error);
  } catch (const DisplayBackendFailure& failure) {
    // The failure's own classification wins; a failure without one, a null error or any other
    // exception gets the unknown pair.
    return failure.failure().value_or(unknown);
  } catch (...) {
    return unknown;
  }
}

QCoro::Task<DisplayFailure> DisplayBackend::failure(std::exception_ptr error) {
  co_return defaultFailure(error);
}

QCoro::Task<void> DisplayBackend::initialize() {
  co_return;
}

QCoro::Task<void> DisplayBackend::removeOwnedDisplay() {
  // The co_return below makes this a coroutine, so the refusal reaches the caller through the
  // awaited task.
  throw RecoveryError::unsafeIdentity();
  co_return;
}

QCoro::Task<void> DisplayBackend::prepareToTerminate() {
  co_await stop();
}

}  // namespace korvanite
