/*
 * Describes the display failure the failure panel shows, read from an AppModel and its
 * DisplayController, and runs the panel's restore, quit and removal actions. setModel routes the
 * model's and the controller's signals to the single changed signal. Every key and flag is worked
 * out again from shownFailure on each read, so nothing is cached here. Actions first check busy or
 * offersRemoval; removal runs as a coroutine that holds only a guarded pointer to the model.
 */
#include "Sources/Korvanite/Settings/FailurePanelState.h"

#include "Sources/AppServices/DetachedTask.h"

namespace korvanite {

FailurePanelState::FailurePanelState(QObject* parent) : QObject(parent) {}

void FailurePanelState::setModel(AppModel* model) {
  if (model == model_) {
    return;
  }
  if (model_) {
    // Both the old model and its controller must be cut loose, or their signals would keep waking
    // this panel.
    disconnect(model_, nullptr, this, nullptr);
    disconnect(&model_->controller(), nullptr, this, nullptr);
  }
  model_ = model;
  if (model_) {
    for (const auto signal : {&AppModel::presentationChanged, &AppModel::displayStateChanged,
                              &AppModel::quitFailedChanged, &AppModel::copyChanged}) {
      connect(model_, signal, this, &FailurePanelState::changed);
    }
    // Removal can become possible without any other visible change (a recovery attempt failed).
    connect(&model_->controller(), &DisplayController::canRemoveOwnedDisplayChanged, this,
            &FailurePanelState::changed);
  }
  emit modelChanged();
  emit changed();
}

DisplayFailure FailurePanelState::shownFailure() const {
  if (!model_) {
    // Without a model the panel still has something to show: a generic failure that allows a
    // retry.
    return {DisplayFailureReason::operationFailed, DisplayFailureDisposition::retryAllowed};
  }
  const auto& controller = model_->controller();
  if (const auto failure = controller.failure()) {
    return *failure;
  }
  // With no recorded failure, pending cleanup or a restore that has not yet turned the display
  // back on still calls for restoration; for example, phase restoring with the display off gives
  // restorationRequired.
  if (controller.requiresCleanup() ||
      (controller.phase() == DisplayPhase::restoring && !model_->displayIsOn())) {
    return {DisplayFailureReason::operationFailed, DisplayFailureDisposition::restorationRequired};
  }
  return {DisplayFailureReason::operationFailed, DisplayFailureDisposition::retryAllowed};
}

QString FailurePanelState::reasonKey() const {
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
  return model_ && model_->controller().isBusy();
}

bool FailurePanelState::offersRemoval() const {
  return model_ && model_->controller().canRemoveOwnedDisplay();
}

QString FailurePanelState::removalKey() const {
  // After a refused quit the removal button also quits, as removeThenMaybeQuit does once the
  // display is removed.
  return model_ && model_->quitFailed() ? "action.removeDisplayAndQuit" : "action.removeDisplay";
}

namespace {

// Free of the panel, which may be gone (hidden with the problem) before the removal returns.
QCoro::Task<void> removeThenMaybeQuit(QPointer<AppModel> model) {
  // Read before the await, while the caller has just checked the model; after the await the
  // QPointer may be null.
  const bool quitWasRefused = model->quitFailed();
  const bool removed = co_await model->controller().removeOwnedDisplay();
  // A failed removal, or a model that is gone, leaves the quit flag as it was and requests
  // nothing.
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
  if (model_ && !busy()) {
    runDetached(model_->restoreFromMenu());
  }
}

void FailurePanelState::quit() {
  if (model_ && !busy()) {
    model_->requestQuit();
  }
}

void FailurePanelState::removeOwnedDisplay() {
  if (model_ && offersRemoval()) {
    // The returned task is not stored; the coroutine carries on without the panel.
    removeThenMaybeQuit(model_);
  }
}

}  // namespace korvanite
