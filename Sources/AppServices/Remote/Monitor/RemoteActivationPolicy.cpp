/*
 * Steps the activation state machine once per snapshot. An active snapshot may request one
 * activation per connection. An inactive one clears the suppression and attempt flags and runs the
 * grace period. An unknown one only resets the grace timer. A returned action stays pending until
 * completed() reports it, and while it is pending no further action is returned.
 */
#include "Sources/AppServices/Remote/Monitor/RemoteActivationPolicy.h"

namespace korvanite {

std::optional<RemoteActivationPolicy::Action> RemoteActivationPolicy::action(
    const RemoteConnectionSnapshot& snapshot, bool displayIsOn, bool canActivate, Clock::time_point now,
    bool actionsAllowed) {
  switch (snapshot.state().kind()) {
    case RemoteSourceState::Kind::active:
      disconnectedSince_.reset();
      if (actionsAllowed && !pending_ && !suppressed_ && !attemptedActivation_ && !displayIsOn &&
          canActivate) {
        // The flag stays set until an inactive snapshot, so one connection gets one try even when
        // switching on fails.
        attemptedActivation_ = true;
        pending_ = Action::activate;
        return Action::activate;
      }
      return std::nullopt;
    case RemoteSourceState::Kind::unknown:
      // Uncertainty neither starts nor advances the grace period.
      disconnectedSince_.reset();
      return std::nullopt;
    case RemoteSourceState::Kind::inactive:
      suppressed_ = false;
      attemptedActivation_ = false;
      if (ownsActivation_ && displayIsOn && !pending_) {
        if (!disconnectedSince_) {
          // The grace period starts at the first inactive poll, even while actions are not
          // allowed. Example: inactive first seen at t=10 s gives restore at the first allowed
          // poll with t≥15 s.
          disconnectedSince_ = now;
        }
        if (actionsAllowed && now - *disconnectedSince_ >= disconnectGracePeriod) {
          pending_ = Action::restore;
          return Action::restore;
        }
      }
      return std::nullopt;
  }
  return std::nullopt;
}

void RemoteActivationPolicy::completed(Action action, bool succeeded) {
  if (pending_ != action) {
    return;
  }
  pending_.reset();
  if (action == Action::restore) {
    ownsActivation_ = false;
    disconnectedSince_.reset();
  } else {
    // A failed activation leaves ownership false, so a later disconnect never restores a display
    // the policy did not switch on.
    ownsActivation_ = succeeded;
  }
}

void RemoteActivationPolicy::suspend() {
  ownsActivation_ = false;
  pending_.reset();
  disconnectedSince_.reset();
  if (!suppressed_) {
    attemptedActivation_ = false;
  }
}

void RemoteActivationPolicy::manualIntent(bool enabled) {
  ownsActivation_ = false;
  pending_.reset();
  disconnectedSince_.reset();
  if (!enabled) {
    suppressed_ = true;
  }
}

}  // namespace korvanite
