// The application model's remote observation: the polling loop on the worker queue and what each
// snapshot switches.
#include <exception>
#include <utility>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Sources/DisplayCore/Control/QueueJob.h"
#include "Sources/Korvanite/App/AppModel.h"

namespace korvanite {

void AppModel::stopRemoteObservation() {
  ++remoteObservationGeneration_;
  if (const auto run = std::exchange(remoteActivationTask_, nullptr)) {
    run->end();
  }
}

void AppModel::restartRemoteObservation(bool suppressUntilDisconnect, bool preservingPolicy) {
  stopRemoteObservation();
  // A request to hold activation back always starts from a new policy, even when preserving was asked.
  if (!preservingPolicy || suppressUntilDisconnect) {
    remoteActivationPolicy_ = RemoteActivationPolicy(suppressUntilDisconnect);
  }
  setRemoteConnectionSnapshot(RemoteConnectionSnapshot::unknown());
  if (!autoActivateOnRemoteConnection_ || !lifecycle_->hasStarted() || isUIPreview_ ||
      remoteObservationSuspended_ || !remoteMonitorPlatform_) {
    return;
  }
  auto platform = remoteMonitorPlatform_();
  if (!platform) {
    return;
  }
  if (!remoteQueue_) {
    remoteQueue_ =
        std::make_shared<platform::SerialQueue>(std::string(platform::applicationIdentifier()) + ".remote");
  }
  remoteActivationTask_ = std::make_shared<RemoteObservationRun>(
      remoteObservationGeneration_, std::make_shared<RemoteConnectionMonitor>(std::move(*platform)),
      remoteQueue_);
  pollRemoteConnections(remoteActivationTask_);
}

// Runs until its run ends. The poll runs on the worker queue; everything else here on the main thread.
// Once the run has ended nothing of the model is touched: the model may be gone by then. Each awaited
// task is a named local: g++ 12 destroys temporaries of a co_await expression twice when they own
// memory, so nothing that owns memory is made inside the expression itself.
QCoro::Task<void> AppModel::pollRemoteConnections(std::shared_ptr<RemoteObservationRun> run) {
  const std::shared_ptr<const RemoteObservationRun> current = run;
  while (!run->ended()) {
    RemoteConnectionSnapshot snapshot = RemoteConnectionSnapshot::unknown();
    try {
      auto poll = onQueue(run->queue(), [monitor = run->monitor(), stop = run->stopToken()] {
        return monitor->snapshot(stop);
      });
      snapshot = co_await std::move(poll);
    } catch (const std::exception&) {
      // The monitor answers every failure with unknown parts; anything else it meets is unknown too.
    }
    if (run->ended()) {
      co_return;
    }
    auto handling = applyRemoteSnapshot(std::move(snapshot), current);
    co_await std::move(handling);
    if (run->ended()) {
      co_return;
    }
    try {
      auto pause = remotePollWait_(remotePollInterval, run->stopToken());
      co_await std::move(pause);
    } catch (const std::exception&) {
      co_return;
    }
  }
}

QCoro::Task<void> AppModel::applyRemoteSnapshot(RemoteConnectionSnapshot snapshot,
                                                std::shared_ptr<const RemoteObservationRun> run) {
  if (run->ended() || run->generation() != remoteObservationGeneration_ || remoteObservationSuspended_ ||
      !autoActivateOnRemoteConnection_) {
    co_return;
  }
  setRemoteConnectionSnapshot(snapshot);
  const bool canActivate = setupComplete_ && !blockReason() && !displayControlReleased();
  const bool actionsAllowed =
      !controller_->isBusy() && !controller_->requiresCleanup() && !controller_->maintenanceInhibited();
  const auto action =
      remoteActivationPolicy_.action(snapshot, displayIsOn(), canActivate, remoteClock_(), actionsAllowed);
  if (!action) {
    co_return;
  }
  auto switching = *action == RemoteActivationPolicy::Action::activate ? lifecycle_->setDisplayEnabled(true)
                                                                       : controller_->stop();
  const bool succeeded = co_await std::move(switching);
  // An outcome that arrives after its run ended belongs to no policy and shows nothing.
  if (run->ended()) {
    co_return;
  }
  remoteActivationPolicy_.completed(*action, succeeded);
  if (controller_->errorMessage()) {
    showSettings_();
  }
}

void AppModel::setRemoteConnectionSnapshot(const RemoteConnectionSnapshot& snapshot) {
  if (snapshot != remoteConnectionSnapshot_) {
    remoteConnectionSnapshot_ = snapshot;
    emit remoteConnectionSnapshotChanged();
  }
}
}  // namespace korvanite
