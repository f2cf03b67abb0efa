#include "Sources/DisplayCore/Control/DisplayController.h"

#include <QCoro/QCoroTimer>
#include <QMetaObject>
#include <QTimer>
#include <stdexcept>
#include <utility>

#include "Platform/Log/Logger.h"
#include "Sources/DisplayCore/Control/DisplayBackendFailure.h"

namespace korvanite {

namespace {

constexpr std::string_view kOperationFailedKey = "error.display.operationFailed";
// A failed removal usually leaves the same failure as the recovery before it, so the person would see
// nothing change: its own key says that the last resort was tried and did not work.
constexpr std::string_view kRemovalFailedKey = "error.display.removalFailed";

const platform::Logger& logger() {
  static const platform::Logger instance = platform::appLogger("DisplayController");
  return instance;
}

// Why the controller itself ended an attempt. Backends classify it like any unknown error.
class ControllerError : public std::runtime_error {
 public:
  enum class Case {
    unverified,            // no status, a status that does not match the request, or no selection to check
    activationNotAllowed,  // a maintenance lease refused switching on
  };
  explicit ControllerError(Case errorCase)
      : std::runtime_error(errorCase == Case::unverified ? "display controller: unverified status"
                                                         : "display controller: activation not allowed"),
        case_(errorCase) {}
  Case errorCase() const { return case_; }

 private:
  Case case_;
};

bool isActivationRefusal(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ControllerError& controllerError) {
    return controllerError.errorCase() == ControllerError::Case::activationNotAllowed;
  } catch (...) {
    return false;
  }
}

// The status a backend verified before it failed, when it says the display still runs in that state.
std::optional<MirrorStatus> verifiedStatusOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DisplayBackendFailure& failure) {
    return failure.verifiedStatus();
  } catch (...) {
    return std::nullopt;
  }
}

// The verification rule for every status the backend returns for a configuration.
bool isVerified(const MirrorStatus& status, const DisplayConfiguration& configuration) {
  const std::set<std::uint32_t> targets(status.mirroredTargetIDs.begin(), status.mirroredTargetIDs.end());
  return status.matches(configuration, configuration.selectedMode(), targets);
}

QCoro::Task<bool> refused() {
  co_return false;
}

}  // namespace

struct DisplayController::ReconciliationTicket {
  bool cancelled = false;
  ControllerWaits::Wait* debounceWait = nullptr;  // while the debounce is awaited
};

// --- Construction and destruction -----------------------------------------------------------------

namespace {

// A precise timer never fires before its deadline.
QCoro::Task<void> sleepOnMonotonicClock(std::chrono::milliseconds duration) {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  timer.start(duration);
  co_await timer;
}

}  // namespace

DisplayController::Debounce DisplayController::defaultDebounce() {
  return [] { return sleepOnMonotonicClock(defaultDebounceInterval); };
}

DisplayController::DisplayController(std::shared_ptr<DisplayBackend> backend,
                                     platform::UserDefaults& defaults,
                                     std::shared_ptr<DisplayPreferences> preferences,
                                     std::optional<ProductCatalog> catalog, Debounce debounce,
                                     EventHandler onEvent, CatalogLoader loadCatalog, QObject* parent)
    : QObject(parent),
      backend_(std::move(backend)),
      debounce_(std::make_shared<const Debounce>(debounce ? std::move(debounce) : defaultDebounce())),
      onEvent_(std::move(onEvent)) {
  if (!backend_) {
    throw std::invalid_argument("a display controller needs a backend");
  }
  if (catalog) {
    catalog_ = std::move(catalog);
  } else {
    try {
      catalog_ = loadCatalog ? loadCatalog() : ProductCatalog::load();
    } catch (const std::exception& error) {
      logger().error(std::string("catalog unavailable: ") + error.what());
    } catch (...) {
      logger().error("catalog unavailable");
    }
  }
  if (preferences) {
    preferences_ = std::move(preferences);
  } else if (catalog_) {
    preferences_ = std::make_shared<DisplayPreferences>(defaults, *catalog_);
  }
  if (preferences_) {
    selectedSelection_ = preferences_->selection();
  }
  if (!catalog_) {
    errorMessage_ = std::string(kOperationFailedKey);
  }
  // The intake starts from the event loop, like any task, so that what it changes is seen by the
  // observers connected after construction.
  QMetaObject::invokeMethod(
      this, [this] { eventTask_ = ControllerWaits::endedByClosing(consumeEvents()); }, Qt::QueuedConnection);
}

DisplayController::~DisplayController() {
  if (reconciliationTicket_) {
    reconciliationTicket_->cancelled = true;
  }
  waits_.close();
}

// --- Observable state ------------------------------------------------------------------------------

namespace {

// Stores the value unless the field holds it already; true when the field changed, so that the setter
// announces the change.
template <class T>
bool assignChanged(T& field, const T& value) {
  if (field == value) {
    return false;
  }
  field = value;
  return true;
}

}  // namespace

bool DisplayController::requiresCleanup() const {
  return phase_ == DisplayPhase::recoveryRequired;
}

bool DisplayController::canRemoveOwnedDisplay() const {
  return phase_ == DisplayPhase::recoveryRequired && recoveryRetryFailed_ && !isBusy_ && failure_ &&
         failure_->disposition == DisplayFailureDisposition::restorationRequired;
}

std::optional<DisplaySelection> DisplayController::selection(std::string_view modelID) const {
  if (!preferences_) {
    return std::nullopt;
  }
  return preferences_->selection(modelID);
}

void DisplayController::setOperationGeneration(std::int64_t value) {
  if (assignChanged(operationGeneration_, value)) {
    emit operationGenerationChanged();
  }
}

void DisplayController::setSelectedSelection(const std::optional<DisplaySelection>& value) {
  if (assignChanged(selectedSelection_, value)) {
    emit selectedSelectionChanged();
  }
}

void DisplayController::setStatus(const std::optional<MirrorStatus>& value) {
  if (assignChanged(status_, value)) {
    emit statusChanged();
  }
}

void DisplayController::setFailure(const std::optional<DisplayFailure>& value) {
  if (assignChanged(failure_, value)) {
    emit failureChanged();
    notifyDerivedChanges();
  }
}

void DisplayController::setErrorMessage(const std::optional<std::string>& value) {
  if (assignChanged(errorMessage_, value)) {
    emit errorMessageChanged();
  }
}

void DisplayController::setPhase(DisplayPhase value) {
  if (assignChanged(phase_, value)) {
    emit phaseChanged();
    notifyDerivedChanges();
  }
}

void DisplayController::setBusy(bool value) {
  if (assignChanged(isBusy_, value)) {
    emit isBusyChanged();
    notifyDerivedChanges();
  }
}

void DisplayController::setMaintenanceInhibited(bool value) {
  if (assignChanged(maintenanceInhibited_, value)) {
    emit maintenanceInhibitedChanged();
  }
}

void DisplayController::setRecoveryRetryFailed(bool value) {
  if (assignChanged(recoveryRetryFailed_, value)) {
    emit recoveryRetryFailedChanged();
    notifyDerivedChanges();
  }
}

void DisplayController::notifyDerivedChanges() {
  if (const bool value = requiresCleanup(); value != notifiedRequiresCleanup_) {
    notifiedRequiresCleanup_ = value;
    emit requiresCleanupChanged();
  }
  if (const bool value = canRemoveOwnedDisplay(); value != notifiedCanRemoveOwnedDisplay_) {
    notifiedCanRemoveOwnedDisplay_ = value;
    emit canRemoveOwnedDisplayChanged();
  }
}

void DisplayController::emitEvent(const DisplayEvent& event) {
  if (onEvent_) {
    onEvent_(event);
  }
}

// --- The operation frame ---------------------------------------------------------------------------

void DisplayController::begin(DisplayPhase phase) {
  setOperationGeneration(operationGeneration_ + 1);
  setBusy(true);
  setPhase(phase);
  setErrorMessage(std::nullopt);
  setFailure(std::nullopt);
}

QCoro::Task<void> DisplayController::finishOperation() {
  applyPendingEvents();
  // Screen changes during the operation (or during an earlier round) are served here, unless a
  // restore has been asked for.
  while (pendingReconcile_ && stopRequests_ == 0 && phase_ == DisplayPhase::active) {
    pendingReconcile_ = false;
    const std::exception_ptr error =
        (co_await ControllerWaits::attempt([this] { return reconcileRunning(); })).error;
    if (error) {
      co_await failAndRestore(error);
      applyPendingEvents();
    }
  }
  if (phase_ != DisplayPhase::active) {
    pendingReconcile_ = false;
  }
  setBusy(false);
  waits_.releaseIdle();
}

void DisplayController::applyPendingEvents() {
  const bool currentSessionExited =
      status_ && status_->sessionID && exitedSessions_.contains(*status_->sessionID);
  if (currentSessionExited || pendingRecoveryMessage_) {
    setStatus(std::nullopt);
    setPhase(DisplayPhase::recoveryRequired);
    setFailure(DisplayFailure{DisplayFailureReason::operationFailed,
                              DisplayFailureDisposition::restorationRequired});
    setErrorMessage(std::string(kOperationFailedKey));
  }
  // Reports of other sessions (older helpers, or any report while no display is on) are dropped.
  exitedSessions_.clear();
  pendingRecoveryMessage_.reset();
}

// The reconciliation of the running display, verified against the selection.
QCoro::Task<void> DisplayController::reconcileRunning() {
  if (!selectedSelection_) {
    throw ControllerError(ControllerError::Case::unverified);
  }
  const DisplaySelection selection = *selectedSelection_;
  const std::optional<MirrorStatus> reconciled = co_await waits_.awaitTask(backend_->reconcile(), backend_);
  if (!reconciled) {
    throw ControllerError(ControllerError::Case::unverified);
  }
  const DisplayConfiguration configuration = this->configuration(selection);
  if (!isVerified(*reconciled, configuration)) {
    throw ControllerError(ControllerError::Case::unverified);
  }
  setStatus(*reconciled);
  applyPendingEvents();
}

// --- Backend events --------------------------------------------------------------------------------

QCoro::Task<void> DisplayController::consumeEvents() {
  try {
    while (true) {
      // The stream keeps what it needs by itself; holding the backend here would keep a backend
      // alive for ever once the controller is gone (its stream ends only with the backend).
      const std::optional<BackendEvent> event =
          co_await waits_.awaitTask(backend_->events().receive(), nullptr);
      if (!event) {
        break;
      }
      take(*event);
    }
  } catch (const std::exception& error) {
    logger().error(std::string("backend events no longer read: ") + error.what());
  }
}

void DisplayController::take(const BackendEvent& event) {
  if (const auto* exited = std::get_if<BackendEvent::HelperExited>(&event.value)) {
    exitedSessions_.insert(exited->sessionID);
  } else if (const auto* recovery = std::get_if<BackendEvent::RecoveryRequired>(&event.value)) {
    pendingRecoveryMessage_ = recovery->message;
  }
  if (!isBusy_) {
    applyPendingEvents();
  }
}

// --- Switching on and selecting --------------------------------------------------------------------

DisplayConfiguration DisplayController::configuration(const DisplaySelection& selection) const {
  if (!catalog_) {
    throw DisplayPreferencesError::unknownModel();
  }
  const IPadGeometry* geometry = catalog_->geometryOfModel(selection.modelID);
  if (!geometry) {
    throw DisplayPreferencesError::unknownModel();
  }
  return DisplayConfiguration::make(*geometry, selection.size, catalog_->metadata.publicName);
}

// Right before the backend is asked to switch a display on: a lease taken since the operation began
// (even one taken and released again) refuses it.
void DisplayController::checkActivationAllowed(std::int64_t rememberedMaintenanceGeneration) const {
  if (maintenanceInhibited_ || maintenanceGeneration_ != rememberedMaintenanceGeneration) {
    throw ControllerError(ControllerError::Case::activationNotAllowed);
  }
}

void DisplayController::saveSelection(const DisplaySelection& selection) {
  if (!preferences_) {
    throw DisplayPreferencesError::unknownModel();
  }
  preferences_->saveConfirmed(selection);
  setSelectedSelection(selection);
}

QCoro::Task<void> DisplayController::toggle() {
  return ControllerWaits::endedByClosing(runToggle());
}

QCoro::Task<void> DisplayController::runToggle() {
  waits_.throwIfClosed();
  if (isBusy_ || stopRequests_ != 0) {
    co_return;
  }
  if (status_ || phase_ == DisplayPhase::recoveryRequired) {
    co_await restore(RestorationSource::switchOff);
    co_return;
  }
  if (maintenanceInhibited_) {
    co_return;
  }
  if (!selectedSelection_) {
    setErrorMessage(std::string(kOperationFailedKey));
    co_return;
  }
  const DisplaySelection selection = *selectedSelection_;
  const std::int64_t maintenanceGeneration = maintenanceGeneration_;
  begin(DisplayPhase::activating);

  const std::exception_ptr error =
      (co_await ControllerWaits::attempt([&]() -> QCoro::Task<void> {
        const DisplayConfiguration configuration = this->configuration(selection);
        checkActivationAllowed(maintenanceGeneration);
        const MirrorStatus activated = co_await waits_.awaitTask(backend_->activate(configuration), backend_);
        showActive(activated, configuration, selection);
      })).error;
  if (error) {
    if (isActivationRefusal(error)) {
      setPhase(DisplayPhase::inactive);
      setErrorMessage(std::string(kOperationFailedKey));
    } else {
      // Also after a verified activation whose selection could not be saved: the display goes down.
      co_await failAndRestore(error);
    }
  }

  co_await finishOperation();
  emitEvent(DisplayEvent::activationFinished(selection, phase_ == DisplayPhase::active && !errorMessage_,
                                             failure_));
}

QCoro::Task<void> DisplayController::select(DisplaySelection selection) {
  return ControllerWaits::endedByClosing(runSelect(std::move(selection)));
}

QCoro::Task<void> DisplayController::runSelect(DisplaySelection selection) {
  waits_.throwIfClosed();
  if (isBusy_ || stopRequests_ != 0 || maintenanceInhibited_ || phase_ == DisplayPhase::recoveryRequired ||
      selectedSelection_ == selection) {
    co_return;
  }
  const std::int64_t maintenanceGeneration = maintenanceGeneration_;
  const bool wasOn = status_.has_value();
  bool activationAttempted = false;
  begin(wasOn ? DisplayPhase::activating : DisplayPhase::inactive);

  const std::exception_ptr error =
      (co_await ControllerWaits::attempt([&]() -> QCoro::Task<void> {
        // Also with the display off, so that an unknown model is refused here.
        const DisplayConfiguration configuration = this->configuration(selection);
        if (!status_) {
          setPhase(DisplayPhase::inactive);
          saveSelection(selection);
        } else if (selectedSelection_ && selectedSelection_->modelID == selection.modelID) {
          // Another size of the running model: a mode change of the same virtual display.
          const MirrorStatus changed =
              co_await waits_.awaitTask(backend_->select(configuration.selectedMode()), backend_);
          showActive(changed, configuration, selection);
        } else {
          // Another model: a new virtual display.
          checkActivationAllowed(maintenanceGeneration);
          activationAttempted = true;
          const MirrorStatus activated =
              co_await waits_.awaitTask(backend_->activate(configuration), backend_);
          showActive(activated, configuration, selection);
        }
      })).error;
  if (error) {
    if (isActivationRefusal(error)) {
      // The display that was on stays on.
      setPhase(wasOn ? DisplayPhase::active : DisplayPhase::inactive);
      setErrorMessage(std::string(kOperationFailedKey));
    } else if (const std::optional<MirrorStatus> kept = verifiedStatusOf(error)) {
      // The backend left the display as it was, and that state is verified.
      setStatus(*kept);
      setPhase(DisplayPhase::active);
      co_await showFailure(error);
    } else if (wasOn) {
      co_await failAndRestore(error);
    } else {
      setPhase(DisplayPhase::inactive);
      co_await showFailure(error);
    }
  }

  co_await finishOperation();
  const bool saved = !errorMessage_ && selectedSelection_ == selection;
  if (activationAttempted) {
    emitEvent(DisplayEvent::activationFinished(selection, saved && phase_ == DisplayPhase::active, failure_));
  }
  emitEvent(saved ? DisplayEvent::selectionSaved(selection)
                  : DisplayEvent::selectionFailed(selection, failure_));
}

// A status the backend returned for the selection: once verified, it is the running display and the
// selection is kept.
void DisplayController::showActive(const MirrorStatus& status, const DisplayConfiguration& configuration,
                                   const DisplaySelection& selection) {
  if (!isVerified(status, configuration)) {
    throw ControllerError(ControllerError::Case::unverified);
  }
  setStatus(status);
  setPhase(DisplayPhase::active);
  saveSelection(selection);
}

// The backend's classification of the error becomes the failure shown and its message.
QCoro::Task<void> DisplayController::showFailure(std::exception_ptr error) {
  const DisplayFailure failure = co_await mappedFailure(error);
  setFailure(failure);
  setErrorMessage(failure.reasonKey());
}

QCoro::Task<DisplayFailure> DisplayController::mappedFailure(std::exception_ptr error) {
  std::optional<DisplayFailure> mapped;
  // failure(for:) is not supposed to fail; when it does, the interface's own classification stands in.
  co_await ControllerWaits::attempt(
      [&]() -> QCoro::Task<void> { mapped = co_await waits_.awaitTask(backend_->failure(error), backend_); });
  co_return mapped.value_or(DisplayBackend::defaultFailure(error));
}

QCoro::Task<ControllerWaits::Attempt> DisplayController::backendError(
    std::function<QCoro::Task<void>()> operation) {
  return ControllerWaits::attempt([this, operation = std::move(operation)]() -> QCoro::Task<void> {
    co_await waits_.awaitTask(operation(), backend_);
  });
}

// The cleanup after a failed activation, selection change or reconciliation, inside the caller's
// operation.
QCoro::Task<void> DisplayController::failAndRestore(std::exception_ptr error) {
  const DisplayFailure failure = co_await mappedFailure(error);
  setStatus(std::nullopt);
  setPhase(DisplayPhase::restoring);
  setErrorMessage(failure.reasonKey());

  const std::exception_ptr stopError = (co_await backendError([this] { return backend_->stop(); })).error;
  if (!stopError) {
    setPhase(DisplayPhase::inactive);
    // Nothing is left to restore, so the user is offered a retry whatever the first failure said.
    setFailure(DisplayFailure{failure.reason, DisplayFailureDisposition::retryAllowed});
  } else {
    setPhase(DisplayPhase::recoveryRequired);
    co_await showFailure(stopError);
  }
  const bool succeeded = phase_ == DisplayPhase::inactive;
  emitEvent(DisplayEvent::restorationFinished(succeeded, DisplayEvent::RestorationSource::failureCleanup,
                                              succeeded ? std::nullopt : failure_));
}

// --- Start-up and the restore family ---------------------------------------------------------------

QCoro::Task<void> DisplayController::initialize() {
  return ControllerWaits::endedByClosing(runInitialize());
}

QCoro::Task<void> DisplayController::runInitialize() {
  waits_.throwIfClosed();
  if (isBusy_) {
    co_return;  // ignored, not queued
  }
  begin(DisplayPhase::restoring);
  const std::exception_ptr error = (co_await backendError([this] { return backend_->initialize(); })).error;
  if (!error) {
    setPhase(DisplayPhase::inactive);
  } else {
    setStatus(std::nullopt);
    setPhase(DisplayPhase::recoveryRequired);
    co_await showFailure(error);
  }
  co_await finishOperation();
}

QCoro::Task<bool> DisplayController::stop() {
  return ControllerWaits::endedByClosing(restore(RestorationSource::switchOff), false);
}

QCoro::Task<bool> DisplayController::recover() {
  return ControllerWaits::endedByClosing(restore(RestorationSource::recovery), false);
}

QCoro::Task<bool> DisplayController::prepareToTerminate() {
  return ControllerWaits::endedByClosing(restore(RestorationSource::termination), false);
}

QCoro::Task<bool> DisplayController::removeOwnedDisplay() {
  if (!canRemoveOwnedDisplay()) {
    return refused();
  }
  return ControllerWaits::endedByClosing(restore(RestorationSource::removeOwnedDisplay), false);
}

QCoro::Task<bool> DisplayController::restore(RestorationSource source) {
  waits_.throwIfClosed();
  ++stopRequests_;
  // No reconciliation may begin between this request and its restore.
  cancelReconciliation();
  reconciliationTask_ = QCoro::Task<void>();
  pendingReconcile_ = false;

  while (isBusy_) {
    co_await waits_.untilIdle();
  }

  if (source == RestorationSource::switchOff && !status_ && phase_ != DisplayPhase::recoveryRequired) {
    --stopRequests_;
    co_return true;  // nothing is on: no operation, no backend call, no event
  }
  // Terminating alone is no work to report: quitting with nothing on stays silent.
  const bool hadWork = status_.has_value() || source == RestorationSource::recovery ||
                       source == RestorationSource::removeOwnedDisplay ||
                       phase_ == DisplayPhase::recoveryRequired;
  begin(DisplayPhase::restoring);

  const std::exception_ptr error = (co_await backendError([&]() -> QCoro::Task<void> {
                                     switch (source) {
                                       case RestorationSource::removeOwnedDisplay:
                                         return backend_->removeOwnedDisplay();
                                       case RestorationSource::termination:
                                         return backend_->prepareToTerminate();
                                       case RestorationSource::recovery:
                                         return backend_->recover();
                                       case RestorationSource::switchOff:
                                       case RestorationSource::failureCleanup:
                                         break;
                                     }
                                     return backend_->stop();
                                   })).error;
  if (!error) {
    setStatus(std::nullopt);
    setPhase(DisplayPhase::inactive);
    setRecoveryRetryFailed(false);
  } else {
    setStatus(std::nullopt);
    setPhase(DisplayPhase::recoveryRequired);
    co_await showFailure(error);
    if (source == RestorationSource::removeOwnedDisplay) {
      setErrorMessage(std::string(kRemovalFailedKey));
    }
    // Every restore but the plain switch-off is an attempt to recover, and its failure is recorded.
    if (source != RestorationSource::switchOff) {
      setRecoveryRetryFailed(true);
    }
  }

  co_await finishOperation();
  // A recovery report examined by the finish step turns a successful restore into a failure.
  const bool succeeded = !error && phase_ == DisplayPhase::inactive;
  if (!succeeded || hadWork) {
    emitEvent(DisplayEvent::restorationFinished(succeeded, source, succeeded ? std::nullopt : failure_));
  }
  --stopRequests_;
  co_return succeeded;
}

// --- Reconciliation after screen changes -----------------------------------------------------------

void DisplayController::screenParametersChanged() {
  if (waits_.isClosed()) {
    return;
  }
  if (!status_ && phase_ != DisplayPhase::activating) {
    return;  // no display is on or being switched on
  }
  pendingReconcile_ = true;
  if (isBusy_) {
    return;  // the running operation's finish step reconciles
  }
  cancelReconciliation();
  reconciliationTicket_ = std::make_shared<ReconciliationTicket>();
  reconciliationTask_ = ControllerWaits::endedByClosing(reconcileAfterDebounce(reconciliationTicket_));
}

void DisplayController::cancelReconciliation() {
  const std::shared_ptr<ReconciliationTicket> ticket = std::exchange(reconciliationTicket_, nullptr);
  if (!ticket) {
    return;
  }
  ticket->cancelled = true;
  if (ticket->debounceWait != nullptr) {
    ticket->debounceWait->cancel();
  }
}

QCoro::Task<void> DisplayController::reconcileAfterDebounce(std::shared_ptr<ReconciliationTicket> ticket) {
  if (ticket->cancelled) {
    co_return;
  }
  // A failed or cancelled debounce skips this reconciliation.
  const std::exception_ptr debounceError = (co_await ControllerWaits::attempt([&]() -> QCoro::Task<void> {
                                             auto wait = waits_.awaitTask((*debounce_)(), debounce_);
                                             wait.exposeTo(&ticket->debounceWait);
                                             co_await std::move(wait);
                                           })).error;
  if (debounceError || ticket->cancelled) {
    co_return;
  }
  if (!isBusy_ && pendingReconcile_ && status_) {
    begin(DisplayPhase::active);
    co_await finishOperation();
  }
}

// --- Maintenance leases ----------------------------------------------------------------------------

platform::UUID DisplayController::acquireMaintenanceLease() {
  ++maintenanceGeneration_;
  const platform::UUID lease = platform::UUID::random();
  maintenanceLeases_.insert(lease);
  setMaintenanceInhibited(true);
  return lease;
}

void DisplayController::releaseMaintenanceLease(const platform::UUID& lease) {
  maintenanceLeases_.erase(lease);
  setMaintenanceInhibited(!maintenanceLeases_.empty());
}

}  // namespace korvanite
