/*
 * Drives RemoteActivationPolicy through scripted timelines. run feeds each Timeline's Steps in
 * order to one policy, checks the action every poll returns, and passes completions, suspends and
 * manual switches between polls. snapshot turns the three Seen values into two-source connection
 * snapshots. The timelines pin down when the display is activated, when it is restored after 5 s
 * without a connection, and how failures, manual switches, suspend and the
 * suppress-until-disconnect flag change both.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Sources/AppServices/Remote/Monitor/RemoteActivationPolicy.h"

namespace korvanite {
namespace {

using Action = RemoteActivationPolicy::Action;
using std::chrono::milliseconds;

// unsure means no source reports a connection, but one source cannot rule one out.
enum class Seen { connection, nothing, unsure };

// One step of a timeline: a poll at a time with the display's facts, or an event between polls.
struct Step {
  // Chooses which policy call run makes. Only poll steps use the time, display, expectation and
  // permission fields.
  enum class Kind { poll, completed, suspend, manual } kind = Kind::poll;
  // Offset from run's origin. Only the differences between steps matter to the policy.
  int atMilliseconds = 0;
  Seen seen = Seen::nothing;
  bool displayIsOn = false;
  // nullopt means the poll must return no action at all.
  std::optional<Action> expected;
  // Both flags pass straight into action. Only the timeline about being not allowed or blocked
  // sets them false.
  bool allowed = true;
  bool canActivate = true;
  // completed: the action and whether it succeeded; manual: whether the user switched on.
  Action action = Action::activate;
  bool flag = true;
};

// The designated initializers leave kind at poll, and allowed and canActivate default to true, so
// most steps name only time, what was seen, the display state and the expected action.
Step poll(int at, Seen seen, bool displayIsOn, std::optional<Action> expected = std::nullopt,
          bool allowed = true, bool canActivate = true) {
  return Step{.atMilliseconds = at,
              .seen = seen,
              .displayIsOn = displayIsOn,
              .expected = expected,
              .allowed = allowed,
              .canActivate = canActivate};
}
// Builds a non-poll step. Its time and expectation keep their defaults, and run never reads them.
Step event(Step::Kind kind, Action action = Action::activate, bool flag = true) {
  Step step;
  step.kind = kind;
  step.action = action;
  step.flag = flag;
  return step;
}
Step completed(Action action, bool succeeded) {
  return event(Step::Kind::completed, action, succeeded);
}
Step suspended() {
  return event(Step::Kind::suspend);
}
Step manual(bool enabled) {
  return event(Step::Kind::manual, Action::activate, enabled);
}

// The first source carries the connection. For unsure, the first source says inactive and the
// second says unknown, so the snapshot holds no connection but cannot exclude one. The third
// member stays empty. The final return is reached only for a value outside the enum.
RemoteConnectionSnapshot snapshot(Seen seen) {
  switch (seen) {
    case Seen::connection:
      return {RemoteSourceState::active(1), RemoteSourceState::inactive(), {}};
    case Seen::nothing:
      return {RemoteSourceState::inactive(), RemoteSourceState::inactive(), {}};
    case Seen::unsure:
      return {RemoteSourceState::inactive(), RemoteSourceState::unknown(), {}};
  }
  return {};
}

struct Timeline {
  const char* name;
  bool suppressUntilDisconnect;
  std::vector<Step> steps;
};

// Each timeline gets a fresh policy, so ownership or suppression cannot leak from one timeline
// into the next.
void run(const Timeline& timeline) {
  RemoteActivationPolicy policy(timeline.suppressUntilDisconnect);
  // Step times are added to a base one hour past the clock's zero point, so a step at 0 ms is
  // never the default-constructed time point.
  const auto origin = RemoteActivationPolicy::Clock::time_point() + std::chrono::hours(1);
  for (std::size_t i = 0; i < timeline.steps.size(); ++i) {
    const Step& step = timeline.steps[i];
    switch (step.kind) {
      case Step::Kind::poll:
        // The message names the timeline and the step index, so a failure points at the exact
        // step.
        EXPECT_EQ(policy.action(snapshot(step.seen), step.displayIsOn, step.canActivate,
                                origin + milliseconds(step.atMilliseconds), step.allowed),
                  step.expected)
            << timeline.name << ", step " << i;
        break;
      case Step::Kind::completed:
        // Reports the outcome of an action. The timelines show that a completion for a different
        // action than the pending one changes nothing.
        policy.completed(step.action, step.flag);
        break;
      case Step::Kind::suspend:
        policy.suspend();
        break;
      case Step::Kind::manual:
        // true means the user switched the display on, false off. Either one drops the pending
        // action.
        policy.manualIntent(step.flag);
        break;
    }
  }
}

// First timeline, worked: activation at 0 completes, and a connection is still seen at 4000. The
// first empty poll at 6000 starts the grace, so 10900 returns nothing and 11000 (6000 + 5000)
// restores. After the restore completes, nothing more happens, even at 30000 with the display on.
TEST(RemoteActivationPolicy, FollowsTimelines) {
  // Short aliases keep each timeline on a few lines.
  const auto connection = Seen::connection;
  const auto nothing = Seen::nothing;
  const auto unsure = Seen::unsure;
  // Third timeline, worked: unsure at 4000 ends the grace started at 1000. The next empty poll at
  // 7000 starts a new one, so 11900 returns nothing and restore comes at 12000. In the suppression
  // timeline, unsure at 2000 does not lift the suppression; only the empty poll at 6000 does, and
  // the connection at 8000 then activates.
  const Timeline timelines[] = {
      {"activates once, restores once after 5 s without a connection",
       false,
       {poll(0, connection, false, Action::activate), poll(2000, connection, false),
        completed(Action::activate, true), poll(4000, connection, true), poll(6000, nothing, true),
        poll(10900, nothing, true), poll(11000, nothing, true, Action::restore), poll(12000, nothing, true),
        completed(Action::restore, true), poll(13000, nothing, false), poll(30000, nothing, true)}},
      {"a failed activation is not retried for the same connection",
       false,
       {poll(0, connection, false, Action::activate), completed(Action::activate, false),
        poll(2000, connection, false), poll(4000, nothing, false),
        poll(6000, connection, false, Action::activate)}},
      {"unknown restarts the grace period",
       false,
       {poll(0, connection, false, Action::activate), completed(Action::activate, true),
        poll(1000, nothing, true), poll(4000, unsure, true), poll(7000, nothing, true),
        poll(11900, nothing, true), poll(12000, nothing, true, Action::restore)}},
      {"a returning connection ends the grace period",
       false,
       {poll(0, connection, false, Action::activate), completed(Action::activate, true),
        poll(1000, nothing, true), poll(3000, connection, true), poll(5000, nothing, true),
        poll(9900, nothing, true), poll(10000, nothing, true, Action::restore)}},
      {"a restore waits until actions are allowed",
       false,
       {poll(0, connection, false, Action::activate), completed(Action::activate, true),
        poll(1000, nothing, true, std::nullopt, false), poll(6500, nothing, true, std::nullopt, false),
        poll(8000, nothing, true, Action::restore)}},
      {"no activation while not allowed, blocked, or the display is already on",
       false,
       {poll(0, connection, false, std::nullopt, false),
        poll(1000, connection, false, std::nullopt, true, false), poll(2000, connection, true),
        poll(3000, connection, false, Action::activate)}},
      {"a display switched on by hand is never restored",
       false,
       {poll(0, nothing, true), poll(6000, nothing, true), poll(60000, nothing, true)}},
      {"suppressed until one snapshot without any connection",
       true,
       {poll(0, connection, false), poll(2000, unsure, false), poll(4000, connection, false),
        poll(6000, nothing, false), poll(8000, connection, false, Action::activate)}},
      {"switching off by hand suppresses the open connection",
       false,
       {poll(0, connection, false, Action::activate), completed(Action::activate, true), manual(false),
        poll(2000, connection, false), poll(4000, nothing, false),
        poll(6000, connection, false, Action::activate)}},
      {"switching on by hand ends the policy's ownership",
       false,
       {poll(0, connection, false, Action::activate), completed(Action::activate, true), manual(true),
        poll(2000, nothing, true), poll(9000, nothing, true), poll(20000, nothing, true)}},
      {"a manual switch drops the pending action and its completion",
       false,
       {poll(0, connection, false, Action::activate), manual(true), completed(Action::activate, true),
        poll(2000, nothing, true), poll(9000, nothing, true)}},
      {"suspend forgets ownership; after resume the open connection activates again",
       false,
       {poll(0, connection, false, Action::activate), completed(Action::activate, true), suspended(),
        poll(2000, nothing, true), poll(9000, nothing, true),
        poll(11000, connection, false, Action::activate)}},
      {"suspend while the connection stays: a new attempt after resume",
       false,
       {poll(0, connection, false, Action::activate), completed(Action::activate, false), suspended(),
        poll(2000, connection, false, Action::activate)}},
      {"suspend keeps a suppression",
       true,
       {suspended(), poll(0, connection, false), poll(2000, nothing, false),
        poll(4000, connection, false, Action::activate)}},
      {"a completion for another action changes nothing",
       false,
       {poll(0, connection, false, Action::activate), completed(Action::restore, true),
        poll(1000, connection, false), completed(Action::activate, true), poll(2000, nothing, true),
        poll(7000, nothing, true, Action::restore)}},
      {"a failed restore still gives up ownership",
       false,
       {poll(0, connection, false, Action::activate), completed(Action::activate, true),
        poll(1000, nothing, true), poll(6000, nothing, true, Action::restore),
        completed(Action::restore, false), poll(7000, nothing, true), poll(20000, nothing, true)}},
  };
  // All timelines run in one test. A failing step still lets the remaining timelines run, because
  // EXPECT_EQ does not stop the test.
  for (const Timeline& timeline : timelines) {
    run(timeline);
  }
}

}  // namespace
}  // namespace korvanite
