// The interface the display controller drives: the native backend (which drives the display helper) and
// the simulated backend of the interface preview implement it. It is called from the main thread; every
// operation but events() is asynchronous and resumes its caller on the Qt main loop.
#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>

#include "Sources/DisplayCore/Control/BackendEvent.h"
#include "Sources/DisplayCore/Control/EventChannel.h"
#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Model/DisplayFailure.h"
#include "Sources/DisplayCore/Model/DisplayMode.h"
#include "Sources/DisplayCore/Model/MirrorStatus.h"

namespace korvanite {

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;

  // The backend's events, one stream for its whole life, unbounded; the display controller consumes it.
  virtual EventChannel<BackendEvent>& events() = 0;

  // Classifies an error thrown by the other operations; never fails. The default: the failure a
  // DisplayBackendFailure carries, else (operationFailed, restorationRequired).
  virtual QCoro::Task<DisplayFailure> failure(std::exception_ptr error);

  // Start-of-run work: take ownership of the recovery state and restore what a previous run left
  // behind. The default does nothing.
  virtual QCoro::Task<void> initialize();

  // Switch the virtual display on with the configuration and make the attached displays mirror it.
  virtual QCoro::Task<MirrorStatus> activate(DisplayConfiguration configuration) = 0;
  // Switch the running virtual display to another mode of its configuration.
  virtual QCoro::Task<MirrorStatus> select(DisplayMode mode) = 0;
  // Re-check and repair the mirroring after a change of the displays; nothing when no display runs.
  virtual QCoro::Task<std::optional<MirrorStatus>> reconcile() = 0;
  // Switch the virtual display off and put the earlier arrangement back.
  virtual QCoro::Task<void> stop() = 0;
  // Put the earlier arrangement back after a failure, from the stored recovery journal.
  virtual QCoro::Task<void> recover() = 0;
  // Emergency path: take down a virtual display the system still owns, and restore. The default
  // refuses with RecoveryError::unsafeIdentity.
  virtual QCoro::Task<void> removeOwnedDisplay();
  // Bring everything back before the application quits. The default is stop().
  virtual QCoro::Task<void> prepareToTerminate();

  // The default classification, for backends that refine failure() but fall back on it.
  static DisplayFailure defaultFailure(const std::exception_ptr& error);
};

}  // namespace korvanite
