// The simulated display backend of the interface preview: it answers like the native backend, with
// plausible delays and a fixed simulated virtual display, without touching any display. It can simulate
// a display failure whose restore attempts keep failing until the own display is removed, so that the
// failure panel and every recovery action can be seen. Main thread only.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "Sources/AppServices/Tasks/ServiceSleep.h"
#include "Sources/DisplayCore/Control/DisplayBackend.h"

namespace korvanite {

// A mode change was asked of the simulated backend while no simulated display runs.
class UnavailableServiceError : public std::runtime_error {
 public:
  enum class Case { notConfigured };
  explicit UnavailableServiceError(Case errorCase)
      : std::runtime_error("The simulated display is not configured."), case_(errorCase) {}
  Case errorCase() const { return case_; }

 private:
  Case case_;
};

class FakeBackend : public DisplayBackend {
 public:
  static constexpr std::chrono::milliseconds activationDelay{450};
  static constexpr std::chrono::milliseconds restorationDelay{350};
  static constexpr std::uint32_t simulatedDisplayID = 999;
  static constexpr std::uint32_t simulatedTargetID = 998;
  static constexpr const char* recoveryMessage =
      "Simulierter Displayfehler – keine echten Displays betroffen.";
  static constexpr const char* restorationFailedMessage = "Simulierte Wiederherstellung fehlgeschlagen.";

  explicit FakeBackend(ServiceSleep sleep = monotonicSleep());

  EventChannel<BackendEvent>& events() override { return events_; }
  QCoro::Task<MirrorStatus> activate(DisplayConfiguration configuration) override;
  QCoro::Task<MirrorStatus> select(DisplayMode mode) override;
  QCoro::Task<std::optional<MirrorStatus>> reconcile() override;
  QCoro::Task<void> stop() override;
  QCoro::Task<void> recover() override;
  QCoro::Task<void> removeOwnedDisplay() override;
  QCoro::Task<void> prepareToTerminate() override;

  // Forgets the simulated display, blocks every restore until removeOwnedDisplay(), and reports that
  // recovery is required.
  void simulateRecovery();

  const std::optional<MirrorStatus>& status() const { return status_; }

 private:
  QCoro::Task<void> restore();

  EventChannel<BackendEvent> events_;
  ServiceSleep sleep_;
  std::optional<MirrorStatus> status_;
  bool restorationBlocked_ = false;
};

}  // namespace korvanite
