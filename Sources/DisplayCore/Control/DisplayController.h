// The application's state machine for the iPad display. It drives one display backend from the Qt main
// thread and never throws to its callers: every operation ends by publishing a phase, an optional
// mirror status, an optional failure and an optional interface-text key as observable properties, and
// reports what happened as DisplayEvent values to one handler.
//
// Operations never overlap: switching on and changing the selection are ignored while an operation runs
// or a restore is requested; restore requests wait until the running operation has finished; backend
// events that arrive meanwhile are examined when it finishes.
//
// Lifetime: destroying the controller ends every coroutine of its own that is suspended at that moment
// (running operations, restore requests waiting for their turn, the debounce before a reconciliation,
// the reading of backend events). They unwind without touching the controller, and a caller awaiting
// one of the public operations is resumed from inside the destructor with the "nothing done" result
// (false for the restore family). A backend call still in flight keeps running on the backend, which
// is kept alive until that call ends; its result is then dropped. The controller must not be deleted
// from inside one of its own signals or its event handler (use deleteLater()).
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/UUID.h"
#include "Product/ProductCatalog.h"
#include "Sources/DisplayCore/Control/BackendEvent.h"
#include "Sources/DisplayCore/Control/ControllerWaits.h"
#include "Sources/DisplayCore/Control/DisplayBackend.h"
#include "Sources/DisplayCore/Control/DisplayEvent.h"
#include "Sources/DisplayCore/Control/DisplayPhase.h"
#include "Sources/DisplayCore/Control/DisplayPreferences.h"
#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Model/DisplayFailure.h"
#include "Sources/DisplayCore/Model/DisplaySelection.h"
#include "Sources/DisplayCore/Model/MirrorStatus.h"

namespace korvanite {

class DisplayController : public QObject {
  Q_OBJECT
  // Every property notifies only when its value really changes; operationGeneration changes (and
  // notifies) with every operation that begins.
  Q_PROPERTY(std::int64_t operationGeneration READ operationGeneration NOTIFY operationGenerationChanged)
  Q_PROPERTY(std::optional<korvanite::DisplaySelection> selectedSelection READ selectedSelection NOTIFY
                 selectedSelectionChanged)
  Q_PROPERTY(std::optional<korvanite::MirrorStatus> status READ status NOTIFY statusChanged)
  Q_PROPERTY(std::optional<korvanite::DisplayFailure> failure READ failure NOTIFY failureChanged)
  Q_PROPERTY(std::optional<std::string> errorMessage READ errorMessage NOTIFY errorMessageChanged)
  Q_PROPERTY(korvanite::DisplayPhase phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
  Q_PROPERTY(bool maintenanceInhibited READ maintenanceInhibited NOTIFY maintenanceInhibitedChanged)
  Q_PROPERTY(bool recoveryRetryFailed READ recoveryRetryFailed NOTIFY recoveryRetryFailedChanged)
  Q_PROPERTY(bool requiresCleanup READ requiresCleanup NOTIFY requiresCleanupChanged)
  Q_PROPERTY(bool canRemoveOwnedDisplay READ canRemoveOwnedDisplay NOTIFY canRemoveOwnedDisplayChanged)

 public:
  // Awaited before a reconciliation after a screen change; a failure skips that reconciliation.
  using Debounce = std::function<QCoro::Task<void>()>;
  // Called on the main thread with every event, inside the operation that emits it.
  using EventHandler = std::function<void(const DisplayEvent&)>;
  // Obtains the catalog when none is given; an exception leaves the controller without one.
  using CatalogLoader = std::function<ProductCatalog()>;

  static constexpr std::chrono::milliseconds defaultDebounceInterval{350};
  // Sleeps defaultDebounceInterval on the monotonic clock.
  static Debounce defaultDebounce();

  // preferences: when absent and a catalog exists, built over defaults (which must then outlive the
  // controller). catalog: when absent, loadCatalog() (by default the product's own catalog).
  DisplayController(std::shared_ptr<DisplayBackend> backend, platform::UserDefaults& defaults,
                    std::shared_ptr<DisplayPreferences> preferences, std::optional<ProductCatalog> catalog,
                    Debounce debounce = {}, EventHandler onEvent = {}, CatalogLoader loadCatalog = {},
                    QObject* parent = nullptr);
  ~DisplayController() override;

  std::int64_t operationGeneration() const { return operationGeneration_; }
  const std::optional<DisplaySelection>& selectedSelection() const { return selectedSelection_; }
  const std::optional<MirrorStatus>& status() const { return status_; }
  const std::optional<DisplayFailure>& failure() const { return failure_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  DisplayPhase phase() const { return phase_; }
  bool isBusy() const { return isBusy_; }
  bool maintenanceInhibited() const { return maintenanceInhibited_; }
  bool recoveryRetryFailed() const { return recoveryRetryFailed_; }
  // The phase is recoveryRequired.
  bool requiresCleanup() const;
  // A failed recovery left a restoration-required failure and nothing runs: the last resort of
  // removing the own virtual display is open.
  bool canRemoveOwnedDisplay() const;

  // The model with its stored size (native when none is stored); nothing without preferences or for a
  // model the preferences do not know.
  std::optional<DisplaySelection> selection(std::string_view modelID) const;

  // Switches the display on with the saved selection, or off (the plain restore) when a display is on
  // or a cleanup is pending.
  QCoro::Task<void> toggle();
  // Stores another model or size and applies it to a display that is on.
  QCoro::Task<void> select(DisplaySelection selection);

  // Start-up work of the backend (restores what an earlier run left behind). Ignored while busy.
  QCoro::Task<void> initialize();
  // The restore family: each waits until no operation runs, then restores; true when the arrangement
  // is restored and the phase ended inactive.
  QCoro::Task<bool> stop();
  QCoro::Task<bool> recover();
  // The last resort after failed recoveries; false at once unless canRemoveOwnedDisplay(). When it
  // fails, the error message is "error.display.removalFailed" beside the backend's failure.
  QCoro::Task<bool> removeOwnedDisplay();
  // The restore before the application quits; false means the application must not quit yet.
  QCoro::Task<bool> prepareToTerminate();

  // To be called on every change of the screen configuration: reconciles the running display one
  // debounce interval after the last of a burst of calls.
  void screenParametersChanged();

  // While a lease is held the display is not switched on and the selection is not changed.
  platform::UUID acquireMaintenanceLease();
  // Releasing an unknown or already released lease has no effect.
  void releaseMaintenanceLease(const platform::UUID& lease);

 signals:
  void operationGenerationChanged();
  void selectedSelectionChanged();
  void statusChanged();
  void failureChanged();
  void errorMessageChanged();
  void phaseChanged();
  void isBusyChanged();
  void maintenanceInhibitedChanged();
  void recoveryRetryFailedChanged();
  void requiresCleanupChanged();
  void canRemoveOwnedDisplayChanged();

 private:
  using RestorationSource = DisplayEvent::RestorationSource;
  struct ReconciliationTicket;

  // The operation bodies; the public operations wrap them so that a destroyed controller ends them.
  QCoro::Task<void> runToggle();
  QCoro::Task<void> runSelect(DisplaySelection selection);
  QCoro::Task<void> runInitialize();
  // The restore family; failureCleanup is not one of its sources (it stops like switchOff).
  QCoro::Task<bool> restore(RestorationSource source);
  QCoro::Task<void> reconcileAfterDebounce(std::shared_ptr<ReconciliationTicket> ticket);
  QCoro::Task<void> consumeEvents();

  // The frame of every operation.
  void begin(DisplayPhase phase);
  QCoro::Task<void> finishOperation();
  QCoro::Task<void> reconcileRunning();
  void applyPendingEvents();
  void take(const BackendEvent& event);

  DisplayConfiguration configuration(const DisplaySelection& selection) const;
  void checkActivationAllowed(std::int64_t rememberedMaintenanceGeneration) const;
  void saveSelection(const DisplaySelection& selection);
  QCoro::Task<void> failAndRestore(std::exception_ptr error);
  // Runs one backend operation that has no result and returns its error, or none. The operation is
  // started inside, so one that throws before handing out its task is reported the same way. The
  // controller's own end passes through.
  QCoro::Task<ControllerWaits::Attempt> backendError(std::function<QCoro::Task<void>()> operation);
  QCoro::Task<DisplayFailure> mappedFailure(std::exception_ptr error);
  void showActive(const MirrorStatus& status, const DisplayConfiguration& configuration,
                  const DisplaySelection& selection);
  QCoro::Task<void> showFailure(std::exception_ptr error);
  void emitEvent(const DisplayEvent& event);

  void cancelReconciliation();

  void setOperationGeneration(std::int64_t value);
  void setSelectedSelection(const std::optional<DisplaySelection>& value);
  void setStatus(const std::optional<MirrorStatus>& value);
  void setFailure(const std::optional<DisplayFailure>& value);
  void setErrorMessage(const std::optional<std::string>& value);
  void setPhase(DisplayPhase value);
  void setBusy(bool value);
  void setMaintenanceInhibited(bool value);
  void setRecoveryRetryFailed(bool value);
  void notifyDerivedChanges();

  // Observable.
  std::int64_t operationGeneration_ = 0;
  std::optional<DisplaySelection> selectedSelection_;
  std::optional<MirrorStatus> status_;
  std::optional<DisplayFailure> failure_;
  std::optional<std::string> errorMessage_;
  DisplayPhase phase_ = DisplayPhase::inactive;
  bool isBusy_ = false;
  bool maintenanceInhibited_ = false;
  bool recoveryRetryFailed_ = false;
  // The derived values as last notified.
  bool notifiedRequiresCleanup_ = false;
  bool notifiedCanRemoveOwnedDisplay_ = false;

  std::int64_t maintenanceGeneration_ = 0;
  std::set<platform::UUID> maintenanceLeases_;
  std::shared_ptr<DisplayBackend> backend_;
  std::shared_ptr<DisplayPreferences> preferences_;
  std::optional<ProductCatalog> catalog_;
  // Shared with a debounce in flight, which may outlive the controller.
  std::shared_ptr<const Debounce> debounce_;
  EventHandler onEvent_;
  QCoro::Task<void> reconciliationTask_;
  std::shared_ptr<ReconciliationTicket> reconciliationTicket_;
  QCoro::Task<void> eventTask_;
  bool pendingReconcile_ = false;
  std::set<platform::UUID> exitedSessions_;
  std::optional<std::string> pendingRecoveryMessage_;
  std::int64_t stopRequests_ = 0;

  // Every suspension of the controller's own coroutines, so that destruction can end them.
  ControllerWaits waits_{*this};
};

}  // namespace korvanite
