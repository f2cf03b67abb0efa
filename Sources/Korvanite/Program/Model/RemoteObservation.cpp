#include "Sources/Korvanite/Program/Model/RemoteObservation.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <exception>
#include <utility>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Sources/DisplayCore/Control/QueueJob.h"

namespace korvanite {

namespace {

// The pause between two polls on the monotonic clock; a stop ends it on the next turn of the loop. The
// stop is only ever requested on the main thread, where the timer lives.
QCoro::Task<void> waitUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  timer.start(duration);
  const std::stop_callback onStop(stop, [&timer] { timer.start(0); });
  co_await timer;
}

}  // namespace

RemoteObservation::RemoteObservation(Parts parts, bool isUIPreview, DisplayController& controller,
                                     AppLifecycle& lifecycle, Conditions conditions, QObject* parent)
    : QObject(parent),
      monitorPlatform_(std::move(parts.monitorPlatform)),
      pollWait_(parts.pollWait ? std::move(parts.pollWait) : waitUnlessStopped),
      clock_(parts.clock ? std::move(parts.clock) : [] { return RemoteActivationPolicy::Clock::now(); }),
      isUIPreview_(isUIPreview),
      controller_(controller),
      lifecycle_(lifecycle),
      conditions_(std::move(conditions)) {}

RemoteObservation::~RemoteObservation() {
  stop();
  if (queue_) {
    queue_->sync([] {});
  }
}

void RemoteObservation::stop() {
  ++generation_;
  if (const auto run = std::exchange(run_, nullptr)) {
    run->end();
  }
}

void RemoteObservation::restart(bool suppressUntilDisconnect, bool preservingPolicy) {
  stop();
  // A request to hold activation back always starts from a new policy, even when preserving was asked.
  if (!preservingPolicy || suppressUntilDisconnect) {
    policy_ = RemoteActivationPolicy(suppressUntilDisconnect);
  }
  setSnapshot(RemoteConnectionSnapshot::unknown());
  if (!conditions_.switchedOn() || !lifecycle_.hasStarted() || isUIPreview_ || suspended_ ||
      !monitorPlatform_) {
    return;
  }
  auto platform = monitorPlatform_();
  if (!platform) {
    return;
  }
  if (!queue_) {
    queue_ =
        std::make_shared<platform::SerialQueue>(std::string(platform::applicationIdentifier()) + ".remote");
  }
  run_ = std::make_shared<RemoteObservationRun>(
      generation_, std::make_shared<RemoteConnectionMonitor>(std::move(*platform)), queue_);
  poll(run_);
}

void RemoteObservation::suspend() {
  suspended_ = true;
  stop();
  policy_.suspend();
}

void RemoteObservation::resume(bool suppressUntilDisconnect) {
  suspended_ = false;
  restart(suppressUntilDisconnect, true);
}

// Runs until its run ends. The poll runs on the worker queue; everything else here on the main thread.
// Once the run has ended nothing of this object is touched: it may be gone by then. Each awaited task is
// a named local: g++ 12 destroys temporaries of a co_await expression twice when they own memory, so
// nothing that owns memory is made inside the expression itself.
QCoro::Task<void> RemoteObservation::poll(std::shared_ptr<RemoteObservationRun> run) {
  const std::shared_ptr<const RemoteObservationRun> current = run;
  while (!run->ended()) {
    RemoteConnectionSnapshot snapshot = RemoteConnectionSnapshot::unknown();
    try {
      auto polling = onQueue(run->queue(), [monitor = run->monitor(), stop = run->stopToken()] {
        return monitor->snapshot(stop);
      });
      snapshot = co_await std::move(polling);
    } catch (const std::exception&) {
      // The monitor answers every failure with unknown parts; anything else it meets is unknown too.
    }
    if (run->ended()) {
      co_return;
    }
    auto handling = apply(std::move(snapshot), current);
    co_await std::move(handling);
    if (run->ended()) {
      co_return;
    }
    try {
      auto pause = pollWait_(pollInterval, run->stopToken());
      co_await std::move(pause);
    } catch (const std::exception&) {
      co_return;
    }
  }
}

QCoro::Task<void> RemoteObservation::apply(RemoteConnectionSnapshot snapshot,
                                           std::shared_ptr<const RemoteObservationRun> run) {
  if (run->ended() || run->generation() != generation_ || suspended_ || !conditions_.switchedOn()) {
    co_return;
  }
  setSnapshot(snapshot);
  const bool canActivate = conditions_.canActivate();
  const bool actionsAllowed =
      !controller_.isBusy() && !controller_.requiresCleanup() && !controller_.maintenanceInhibited();
  const auto action =
      policy_.action(snapshot, conditions_.displayIsOn(), canActivate, clock_(), actionsAllowed);
  if (!action) {
    co_return;
  }
  auto switching = *action == RemoteActivationPolicy::Action::activate ? lifecycle_.setDisplayEnabled(true)
                                                                       : controller_.stop();
  const bool succeeded = co_await std::move(switching);
  // An outcome that arrives after its run ended belongs to no policy and shows nothing.
  if (run->ended()) {
    co_return;
  }
  policy_.completed(*action, succeeded);
  if (controller_.errorMessage()) {
    conditions_.showProblem();
  }
}

void RemoteObservation::setSnapshot(const RemoteConnectionSnapshot& snapshot) {
  if (snapshot != snapshot_) {
    snapshot_ = snapshot;
    emit snapshotChanged();
  }
}

}  // namespace korvanite
