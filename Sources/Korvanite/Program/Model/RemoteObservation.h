// The application's remote observation: a polling loop that asks a connection monitor for a snapshot
// every two seconds, publishes it, feeds it to the activation policy and performs the action the policy
// returns. Every loop belongs to one run (see RemoteObservationRun): a stop, a restart, sleep or a quit
// ends the run, so an old loop or an old result never acts. The application model owns it and hands it
// out; it reads the model's switch and state through the conditions the model gives it. Main thread
// only; only the poll runs on the worker queue.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "Platform/Dispatch/SerialQueue.h"
#include "Sources/AppServices/Lifecycle/AppLifecycle.h"
#include "Sources/AppServices/Remote/Monitor/RemoteActivationPolicy.h"
#include "Sources/AppServices/Remote/Monitor/RemoteConnectionSnapshot.h"
#include "Sources/AppServices/Remote/Monitor/RemoteMonitorPlatform.h"
#include "Sources/DisplayCore/Control/DisplayController.h"
#include "Sources/Korvanite/Program/Model/RemoteObservationRun.h"

namespace korvanite {

class RemoteObservation : public QObject {
  Q_OBJECT

 public:
  // What observation is built from. Tests hand in a scripted system and a virtual clock.
  struct Parts {
    // The system each run's connection monitor reads, asked anew for every run; nothing is observed
    // without it (or when it has no platform for this user).
    std::function<std::optional<RemoteMonitorPlatform>()> monitorPlatform;
    // The pause between two polls, which ends early once the stop token is triggered, and the time the
    // activation policy is given; the monotonic clock's when empty.
    std::function<QCoro::Task<void>(std::chrono::milliseconds, std::stop_token)> pollWait;
    std::function<RemoteActivationPolicy::Clock::time_point()> clock;
  };

  // What observation reads of the application and asks of it, each asked anew at every use.
  struct Conditions {
    // The user's switch: observation runs only while it is on.
    std::function<bool()> switchedOn;
    std::function<bool()> displayIsOn;
    // The display may be switched on without the user: the setup is complete, nothing blocks it and the
    // controller did not let go of an arrangement changed from outside.
    std::function<bool()> canActivate;
    // Shows the problem a failed automatic switch left behind.
    std::function<void()> showProblem;
  };

  // From the end of one poll's handling to the start of the next.
  static constexpr std::chrono::seconds pollInterval{2};

  // Nothing is ever observed in the interface preview.
  RemoteObservation(Parts parts, bool isUIPreview, DisplayController& controller, AppLifecycle& lifecycle,
                    Conditions conditions, QObject* parent = nullptr);
  // Ends the running loop; a poll still running gives its result back (to be dropped) first.
  ~RemoteObservation() override;

  // Ends the running loop: its poll and display action in flight are dropped when they end.
  void stop();
  // Stops, replaces the policy unless it is preserved without a new suppression, publishes the unknown
  // snapshot and starts a new loop when the switch is on, the lifecycle has started, this is not the
  // interface preview and observation is not suspended.
  void restart(bool suppressUntilDisconnect, bool preservingPolicy);
  // Before sleep and when a quit begins: stops and lets the policy forget its attempt.
  void suspend();
  // After wake, or after a refused quit (which holds activation back until every connection ended).
  void resume(bool suppressUntilDisconnect);

  bool suspended() const { return suspended_; }
  RemoteActivationPolicy& policy() { return policy_; }
  // The last snapshot of the running observation; the unknown snapshot while not observing.
  const RemoteConnectionSnapshot& snapshot() const { return snapshot_; }
  std::int64_t generation() const { return generation_; }
  // A polling loop runs.
  bool running() const { return run_ != nullptr; }

 signals:
  void snapshotChanged();

 private:
  QCoro::Task<void> poll(std::shared_ptr<RemoteObservationRun> run);
  QCoro::Task<void> apply(RemoteConnectionSnapshot snapshot, std::shared_ptr<const RemoteObservationRun> run);
  void setSnapshot(const RemoteConnectionSnapshot& snapshot);

  std::function<std::optional<RemoteMonitorPlatform>()> monitorPlatform_;
  std::function<QCoro::Task<void>(std::chrono::milliseconds, std::stop_token)> pollWait_;
  std::function<RemoteActivationPolicy::Clock::time_point()> clock_;
  bool isUIPreview_;
  DisplayController& controller_;
  AppLifecycle& lifecycle_;
  Conditions conditions_;

  RemoteActivationPolicy policy_{false};
  std::int64_t generation_ = 0;
  bool suspended_ = false;
  RemoteConnectionSnapshot snapshot_ = RemoteConnectionSnapshot::unknown();
  // The running loop's run; ended and let go by every stop.
  std::shared_ptr<RemoteObservationRun> run_;
  // The polls of every run, one at a time; made with the first run.
  std::shared_ptr<platform::SerialQueue> queue_;
};

}  // namespace korvanite
