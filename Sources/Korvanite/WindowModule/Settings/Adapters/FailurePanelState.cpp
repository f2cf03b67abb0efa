/*
 * Derives everything the failure panel shows from the application model's controller, recomputing
 * on each read rather than caching. shownFailure is the hub: reasonKey, guidanceKey, actionKey and
 * offersQuit all read their answer from the failure it picks. The actions check for a model, and
 * for no busy operation, before handing off to the model or controller. Removal runs in a free
 * coroutine that holds the model through a QPointer, so it can finish after the panel is gone.
 */
#include "Sources/Korvanite/WindowModule/Settings/Adapters/FailurePanelState.h"

#include "Sources/AppServices/Tasks/DetachedTask.h"

namespace korvanite {

FailurePanelState::FailurePanelState(QObject* parent) : QObject(parent) {
  // Registers with the binding before any model is attached.
  binding_.remember();
}

void FailurePanelState::setModel(AppModel* model) {
  // The signal and refresh follow only when attach reports the model was taken, so setting the
  // same model twice notifies nothing.
  if (binding_.attach(model)) {
    emit modelChanged();
    binding_.refresh();
  }
}

DisplayFailure FailurePanelState::shownFailure() const {
  // Without a model the panel shows the plain retry case rather than a restore it cannot perform.
  if (!model()) {
    return {DisplayFailureReason::operationFailed, DisplayFailureDisposition::retryAllowed};
  }
  const auto& controller = model()->controller();
  if (const auto failure = controller.failure()) {
    return *failure;
  }
  // Same condition as the section's recovery button: a pending cleanup, or a restore under way
  // while the display is already off, means a restore is still owed.
  if (controller.requiresCleanup() ||
      (controller.phase() == DisplayPhase::restoring && !model()->displayIsOn())) {
    return {DisplayFailureReason::operationFailed, DisplayFailureDisposition::restorationRequired};
  }
  return {DisplayFailureReason::operationFailed, DisplayFailureDisposition::retryAllowed};
}

QString FailurePanelState::reasonKey() const {
  if (model()) {
    // The controller's message is used directly as the reason key and takes precedence over the
    // key of the derived failure.
    if (const auto& message = model()->controller().errorMessage()) {
      return QString::fromStdString(*message);
    }
  }
  return QString::fromStdString(shownFailure().reasonKey());
}

QString FailurePanelState::guidanceKey() const {
  return QString::fromStdString(shownFailure().guidanceKey());
}

QString FailurePanelState::actionKey() const {
  return QString::fromStdString(shownFailure().actionKey());
}

bool FailurePanelState::offersQuit() const {
  return shownFailure().disposition == DisplayFailureDisposition::observerMayQuit;
}

bool FailurePanelState::busy() const {
  return model() && model()->controller().isBusy();
}

bool FailurePanelState::offersRemoval() const {
  return model() && model()->controller().canRemoveOwnedDisplay();
}

QString FailurePanelState::removalKey() const {
  // The label promises the quit that removeThenMaybeQuit performs when quitFailed was set.
  return model() && model()->quitFailed() ? "action.removeDisplayAndQuit" : "action.removeDisplay";
}

namespace {

// Free of the panel, which may be gone (hidden with the problem) before the removal returns.
QCoro::Task<void> removeThenMaybeQuit(QPointer<AppModel> model) {
  // Read before awaiting, because a successful removal clears quitFailed below; the caller
  // guarantees the model is non-null here.
  const bool quitWasRefused = model->quitFailed();
  const bool removed = co_await model->controller().removeOwnedDisplay();
  // The QPointer becomes null if the model is destroyed during the await, so it is checked again
  // before any further use.
  if (!removed || !model) {
    co_return;
  }
  model->setQuitFailed(false);
  if (quitWasRefused) {
    model->requestQuit();
  }
}

}  // namespace

void FailurePanelState::restore() {
  if (model() && !busy()) {
    runDetached(model()->restoreFromMenu());
  }
}

void FailurePanelState::quit() {
  if (model() && !busy()) {
    model()->requestQuit();
  }
}

void FailurePanelState::removeOwnedDisplay() {
  if (model() && offersRemoval()) {
    // Guarded by offersRemoval, so removal is only attempted when the controller says it can
    // remove its own display.
    removeThenMaybeQuit(model());
  }
}

}  // namespace korvanite
