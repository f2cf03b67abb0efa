// The lifecycle over a real display controller whose backend calls wait until the test answers them:
// single-flight start and termination, the preconditions of every switch-on, setup completion and the
// once-per-launch activation.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Log/Logger.h"
#include "Sources/AppServices/Lifecycle/AppLifecycle.h"
#include "Tests/AppServices/Lifecycle/LifecycleStage.h"
#include "Tests/AppServices/ServiceTestSupport.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/DisplayCore/ScriptedBackend.h"
#include "Tests/DisplayCore/VirtualClock.h"

namespace korvanite {
namespace {

using testing::ScriptedBackend;
using testing::settle;

// A selection that differs from the saved "pro" in "roomy", so a saved setup result can be told
// apart from the preset.
const DisplaySelection kAirNative{"air", DisplaySize::native};

class AppLifecycleTest : public testing::LifecycleStage {
 protected:
  // Every test starts from a fresh world, which TearDown ends.
  void SetUp() override { build(); }
  void TearDown() override { endLifecycle(); }

  // A new world: "pro" in "roomy" saved, setup completed only when asked.
  void build(bool setupComplete = false) {
    // A rebuild within one test first ends the current lifecycle, so it is not replaced while
    // still running.
    if (controller) {
      TearDown();
    }
    buildLifecycle(setupComplete);
    // Runs pending work so each test starts with nothing queued.
    settle();
  }
};

// As used here, launch records "label → result" in returns when a task ends, and answer completes
// the waiting backend call. Two overlapping starts share one initialize and neither returns before
// it is answered. Both then end in launch order, and a later start ends at once.
TEST_F(AppLifecycleTest, OverlappingStartsInitialiseOnceAndAllReturnAfterIt) {
  launch("first", lifecycle->start());
  launch("second", lifecycle->start());
  EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{"initialize"});
  EXPECT_FALSE(lifecycle->hasStarted());
  EXPECT_TRUE(returns.take().empty());
  answer("initialize");
  EXPECT_EQ(returns.take(), (std::vector<std::string>{"first → done", "second → done"}));
  EXPECT_TRUE(lifecycle->hasStarted());
  launch("later", lifecycle->start());
  EXPECT_EQ(returns.take(), std::vector<std::string>{"later → done"});
  EXPECT_TRUE(backend->takeCalls().empty()) << "the controller is initialised once per process";
}

// A failure whose disposition requires restoration still completes start and leaves the controller
// in recoveryRequired.
TEST_F(AppLifecycleTest, FailedInitialisationStillCountsAsStarted) {
  launch("start", lifecycle->start());
  backend->fail("initialize", testing::backendFailure(DisplayFailureReason::operationFailed,
                                                      DisplayFailureDisposition::restorationRequired));
  settle();
  EXPECT_EQ(returns.take(), std::vector<std::string>{"start → done"});
  EXPECT_TRUE(lifecycle->hasStarted());
  EXPECT_EQ(controller->phase(), DisplayPhase::recoveryRequired);
}

TEST_F(AppLifecycleTest, SwitchOnIsRefusedBeforeStartWithoutTouchingTheController) {
  launch("on", lifecycle->setDisplayEnabled(true));
  EXPECT_EQ(returns.take(), std::vector<std::string>{"on → false"});
  EXPECT_TRUE(backend->takeCalls().empty());
  // An operation generation still at 0 shows the controller was never asked to run anything.
  EXPECT_EQ(controller->operationGeneration(), 0);
}

// Activation sends the saved selection. Clearing mirroredTargetIDs makes verification fail, so the
// controller stops the display and the call answers false. The next attempt, verified as sent,
// answers true.
TEST_F(AppLifecycleTest, SwitchOnIsTrueOnlyWhenTheDisplayEndsActive) {
  started();
  launch("on", lifecycle->setDisplayEnabled(true));
  EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{"activate g-pro 1600x1200"});
  backend->answerVerified("activate", [](MirrorStatus& status) { status.mirroredTargetIDs.clear(); });
  settle();
  answer("stop");  // the controller cleans up the unverified display
  EXPECT_EQ(returns.take(), std::vector<std::string>{"on → false"});
  EXPECT_EQ(controller->phase(), DisplayPhase::inactive);
  launch("again", lifecycle->setDisplayEnabled(true));
  backend->answerVerified("activate");
  settle();
  EXPECT_EQ(returns.take(), std::vector<std::string>{"again → true"});
}

// Each refusal answers false at once with no backend call: while the display is on, while a
// maintenance lease is held, and after an approved quit.
TEST_F(AppLifecycleTest, SwitchOnIsRefusedWhileOnUnderALeaseOrAfterTermination) {
  switchedOn();
  launch("while on", lifecycle->setDisplayEnabled(true));
  EXPECT_EQ(returns.take(), std::vector<std::string>{"while on → false"});
  launch("off", lifecycle->setDisplayEnabled(false));
  answer("stop");
  EXPECT_EQ(returns.take(), std::vector<std::string>{"off → true"});

  const auto lease = controller->acquireMaintenanceLease();
  launch("under lease", lifecycle->setDisplayEnabled(true));
  EXPECT_EQ(returns.take(), std::vector<std::string>{"under lease → false"});
  controller->releaseMaintenanceLease(lease);

  launch("quit", lifecycle->requestTermination());
  answer("prepareToTerminate");
  EXPECT_EQ(returns.take(), std::vector<std::string>{"quit → true"});
  // Discards the calls made while quitting, so the final check sees only what the refused
  // switch-on would send.
  backend->takeCalls();
  launch("after quit", lifecycle->setDisplayEnabled(true));
  EXPECT_EQ(returns.take(), std::vector<std::string>{"after quit → false"});
  EXPECT_TRUE(backend->takeCalls().empty());
}

TEST_F(AppLifecycleTest, SwitchOffAlwaysAsksTheController) {
  // Before start nothing is on: the controller answers at once without a backend call.
  launch("off before start", lifecycle->setDisplayEnabled(false));
  EXPECT_EQ(returns.take(), std::vector<std::string>{"off before start → true"});
  switchedOn();
  launch("quit", lifecycle->requestTermination());
  // A switch-off during a pending quit waits for it and then answers true, after the quit's own
  // answer.
  launch("off while quitting", lifecycle->setDisplayEnabled(false));
  answer("prepareToTerminate");
  EXPECT_EQ(returns.take(), (std::vector<std::string>{"quit → true", "off while quitting → true"}));
}

TEST_F(AppLifecycleTest, OverlappingTerminationsShareOneAttemptAndAFailedOneIsDropped) {
  // Lists this lifecycle's log lines as "level: message" and leaves out every other category.
  const auto lifecycleLog = [this] {
    std::vector<std::string> lines;
    for (const auto& entry : log.entries()) {
      if (entry.category == "AppLifecycle") {
        lines.push_back(std::string(platform::logLevelName(entry.level)) + ": " + entry.message);
      }
    }
    return lines;
  };
  started();
  launch("first", lifecycle->requestTermination());
  launch("second", lifecycle->requestTermination());
  EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{"prepareToTerminate"});
  backend->fail("prepareToTerminate",
                testing::backendFailure(DisplayFailureReason::operationFailed,
                                        DisplayFailureDisposition::restorationRequired));
  settle();
  EXPECT_EQ(returns.take(), (std::vector<std::string>{"first → false", "second → false"}));
  // One attempt, one line, written before either caller hears the answer.
  EXPECT_EQ(lifecycleLog(), std::vector<std::string>{
                                "notice: Quit refused: the original display arrangement is not restored"});

  // The failed attempt was dropped, so a retry sends prepareToTerminate again. Once the quit is
  // approved, later requests answer true without asking the backend, and the log still holds only
  // the first refusal.
  launch("retry", lifecycle->requestTermination());
  EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{"prepareToTerminate"}) << "a new attempt runs";
  answer("prepareToTerminate");
  EXPECT_EQ(returns.take(), std::vector<std::string>{"retry → true"});
  launch("after success", lifecycle->requestTermination());
  EXPECT_EQ(returns.take(), std::vector<std::string>{"after success → true"});
  EXPECT_TRUE(backend->takeCalls().empty());
  EXPECT_EQ(lifecycleLog().size(), 1u) << "an approved quit is not refused";
}

// A quit before start initialises first and only then asks the backend to prepare, which leaves
// the lifecycle started.
TEST_F(AppLifecycleTest, TerminationStartsTheLifecycleFirst) {
  launch("quit", lifecycle->requestTermination());
  EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{"initialize"});
  answer("initialize");
  EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{"prepareToTerminate"});
  answer("prepareToTerminate");
  EXPECT_EQ(returns.take(), std::vector<std::string>{"quit → true"});
  EXPECT_TRUE(lifecycle->hasStarted());
}

TEST_F(AppLifecycleTest, StartupActivationOnlyOnTheFirstCallAndOnlyWhenEligible) {
  struct Case {
    std::string what;
    bool enabled;
    bool suppress;
    bool expectActivation;
  };
  const std::vector<Case> cases = {
      {"switched off in the settings", false, false, false},
      {"suppressed", true, true, false},
      {"eligible", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row rebuilds with setup complete and then starts, so no row sees another row's
    // activation.
    build(true);
    started();
    launch("launch activation", lifecycle->activateOnStartupIfEligible(c.enabled, c.suppress));
    // A second call never activates, whatever the first did.
    launch("second", lifecycle->activateOnStartupIfEligible(true, false));
    EXPECT_EQ(backend->takeCalls(), c.expectActivation ? std::vector<std::string>{"activate g-pro 1600x1200"}
                                                       : std::vector<std::string>{});
    // An expected activation is answered and settled so it ends before the next rebuild.
    if (c.expectActivation) {
      backend->answerVerified("activate");
      settle();
    }
    // Discards this row's results so the next row starts with none.
    returns.take();
  }
}

// Each block rebuilds and leaves exactly one precondition unmet, and each of them blocks the
// activation call.
TEST_F(AppLifecycleTest, StartupActivationNeedsStartSetupAndAnIdleController) {
  // Not started.
  build(true);
  launch("early", lifecycle->activateOnStartupIfEligible(true, false));
  EXPECT_TRUE(backend->takeCalls().empty());
  // Started, but setup was never completed.
  build(false);
  started();
  launch("no setup", lifecycle->activateOnStartupIfEligible(true, false));
  EXPECT_TRUE(backend->takeCalls().empty());
  // Setup complete, but a maintenance lease is held.
  build(true);
  started();
  const auto lease = controller->acquireMaintenanceLease();
  launch("lease", lifecycle->activateOnStartupIfEligible(true, false));
  EXPECT_TRUE(backend->takeCalls().empty());
  controller->releaseMaintenanceLease(lease);
  returns.take();
}

TEST_F(AppLifecycleTest, FinishSetupSelectsAndRecordsOrFailsWithoutRecording) {
  // Setup before start initialises the controller first, then saves the selection and marks
  // onboarding complete.
  launch("setup", lifecycle->finishSetup(kAirNative));
  answer("initialize");
  EXPECT_EQ(returns.take(), std::vector<std::string>{"setup → done"});
  EXPECT_TRUE(preferences->isOnboardingComplete());
  EXPECT_EQ(preferences->selection(), kAirNative);
}

TEST_F(AppLifecycleTest, FinishSetupWhileOnIsBusyAndNeverSelects) {
  switchedOn();
  launch("setup", lifecycle->finishSetup(kAirNative));
  // The text after "threw" is the message of the exception the task raised. With the display on,
  // setup neither calls the backend nor completes.
  EXPECT_EQ(returns.take(),
            std::vector<std::string>{"setup → threw The display is busy; setup cannot be completed now."});
  EXPECT_TRUE(backend->takeCalls().empty());
  EXPECT_FALSE(preferences->isOnboardingComplete());
}

// Under a lease the selection is not saved, so onboarding stays open. The lease is released
// afterwards so teardown finds none held.
TEST_F(AppLifecycleTest, FinishSetupUnderALeaseIsNotSavedAndSetupStaysOpen) {
  started();
  const auto lease = controller->acquireMaintenanceLease();
  launch("setup", lifecycle->finishSetup(kAirNative));
  EXPECT_EQ(returns.take(), std::vector<std::string>{"setup → threw The display selection was not saved."});
  EXPECT_FALSE(preferences->isOnboardingComplete());
  controller->releaseMaintenanceLease(lease);
}

// The lifecycle is destroyed while both calls wait. Once initialize is answered, the pending start
// still ends done, but the quit answers false and prepareToTerminate is never sent.
TEST_F(AppLifecycleTest, CallersOfALifecycleThatIsGoneGetNothingDone) {
  launch("start", lifecycle->start());
  launch("quit", lifecycle->requestTermination());
  lifecycle.reset();
  answer("initialize");
  EXPECT_EQ(returns.take(), (std::vector<std::string>{"start → done", "quit → false"}));
  EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{"initialize"});
}

}  // namespace
}  // namespace korvanite
