// Decides, per snapshot of remote connections, whether the application switches the iPad display on or
// off by itself: on once per incoming connection, never against the user's manual choice, and off only
// what it switched on itself, after 5 s without any connection. A plain value: the caller passes the
// time and the facts about the display, performs the action and reports how it ended.
#pragma once

#include <chrono>
#include <optional>

#include "Sources/AppServices/Remote/Monitor/RemoteConnectionSnapshot.h"

namespace korvanite {

class RemoteActivationPolicy {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Action { activate, restore };

  static constexpr std::chrono::seconds disconnectGracePeriod{5};

  explicit RemoteActivationPolicy(bool suppressUntilDisconnect) : suppressed_(suppressUntilDisconnect) {}

  // displayIsOn: the display is on now; canActivate: switching on is possible at all; actionsAllowed:
  // the display machinery is idle and may be driven now.
  std::optional<Action> action(const RemoteConnectionSnapshot& snapshot, bool displayIsOn, bool canActivate,
                               Clock::time_point now, bool actionsAllowed);
  // The outcome of the pending action; a completion for any other action changes nothing.
  void completed(Action action, bool succeeded);
  // Observation stops for sleep or quitting.
  void suspend();
  // The user switched the display by hand (or asked for a restore): the policy no longer owns it, and
  // after switching off an open connection must not switch it straight back on.
  void manualIntent(bool enabled);

  bool ownsActivation() const { return ownsActivation_; }
  bool attemptedActivation() const { return attemptedActivation_; }
  bool suppressed() const { return suppressed_; }
  std::optional<Clock::time_point> disconnectedSince() const { return disconnectedSince_; }
  std::optional<Action> pending() const { return pending_; }

 private:
  bool ownsActivation_ = false;
  bool attemptedActivation_ = false;
  bool suppressed_;
  std::optional<Clock::time_point> disconnectedSince_;
  std::optional<Action> pending_;
};

}  // namespace korvanite
