// The update coordinator over a display controller whose backend calls wait for the test's answer: the
// maintenance lease it takes and gives back on every path, the restore before an install, what an
// abandoned or failed attempt leaves behind, and the one-shot suppression of automatic activation.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Sources/AppServices/Updates/UpdateCoordinator.h"
#include "Tests/AppServices/Updates/UpdateTestSupport.h"

namespace korvanite {
namespace {

// leased() reads the controller's maintenance inhibition, the visible effect of the coordinator's
// lease.
class UpdateCoordinatorTest : public testing::UpdateWorld {
 protected:
  bool leased() const { return controller->maintenanceInhibited(); }
};

// Before the lifecycle has started, beginDeliberateInstall still takes the lease, but neither
// approval nor relaunch follows. cancelInstall gives the lease back.
TEST_F(UpdateCoordinatorTest, BeforeTheLifecycleHasStartedALeaseIsTakenButNothingIsApproved) {
  coordinator->beginDeliberateInstall();
  EXPECT_TRUE(coordinator->lease().has_value());
  EXPECT_TRUE(leased());
  EXPECT_FALSE(coordinator->approved());
  EXPECT_FALSE(coordinator->mayRelaunch());
  coordinator->cancelInstall();
  EXPECT_FALSE(leased());
}

// A second begin keeps the same lease instead of taking another. A single cancelInstall frees the
// controller and withdraws permission to relaunch.
TEST_F(UpdateCoordinatorTest, RepeatedBeginsHoldOneLeaseThatOneCancellationGivesBack) {
  started();
  coordinator->beginDeliberateInstall();
  const auto lease = coordinator->lease();
  coordinator->beginDeliberateInstall();
  EXPECT_EQ(coordinator->lease(), lease);
  EXPECT_TRUE(coordinator->mayRelaunch()) << "the display is off and idle";
  coordinator->cancelInstall();
  EXPECT_FALSE(leased()) << "a second lease would still hold the controller";
  EXPECT_FALSE(coordinator->mayRelaunch());
  EXPECT_EQ(coordinator->generation(), 1);
}

// With the display on, preparation calls the backend's "stop" and waits. Relaunch stays refused
// until that call is answered; then the preparation returns true and is approved. The lease stays
// held, and while it is held setDisplayEnabled(true) returns false.
TEST_F(UpdateCoordinatorTest, PreparingWithTheDisplayOnRestoresItBeforeRelaunchIsAllowed) {
  switchedOn();
  launch("prepare", coordinator->prepareForInstall());
  // takeCalls() drains the recorded backend calls, so later checks see only new ones.
  EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{"stop"});
  EXPECT_FALSE(coordinator->mayRelaunch()) << "not while the display is being restored";
  EXPECT_TRUE(leased());
  // Answering the pending backend call lets the preparation go on; returns.take() then collects
  // its result.
  answer("stop");
  EXPECT_EQ(returns.take(), std::vector<std::string>{"prepare → true"});
  EXPECT_TRUE(coordinator->approved());
  EXPECT_FALSE(coordinator->restoreFailed());
  EXPECT_TRUE(coordinator->mayRelaunch());
  EXPECT_TRUE(leased()) << "the lease is kept until the application quits for the update";
  // Under the lease nobody switches the display on again.
  launch("on", lifecycle->setDisplayEnabled(true));
  EXPECT_EQ(returns.take(), std::vector<std::string>{"on → false"});
  coordinator->cancelInstall();
}

// With the lifecycle not yet started, preparation first calls "initialize"; only after that answer
// does it go on to the restore.
TEST_F(UpdateCoordinatorTest, PreparingStartsTheLifecycleFirst) {
  launch("prepare", coordinator->prepareForInstall());
  EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{"initialize"});
  answer("initialize");
  // The display was off: the restore has nothing to do with the backend.
  EXPECT_EQ(returns.take(), std::vector<std::string>{"prepare → true"});
  EXPECT_TRUE(coordinator->mayRelaunch());
  coordinator->cancelInstall();
}

// After a failed restore, preparation returns false, marks restoreFailed, gives the lease back and
// refuses relaunch. The last line drains the calls the restore left recorded.
TEST_F(UpdateCoordinatorTest, AFailedRestoreRefusesTheRelaunchAndGivesTheDisplayBack) {
  switchedOn();
  launch("prepare", coordinator->prepareForInstall());
  failRestore();
  EXPECT_EQ(returns.take(), std::vector<std::string>{"prepare → false"});
  EXPECT_TRUE(coordinator->restoreFailed());
  EXPECT_FALSE(coordinator->approved());
  EXPECT_FALSE(coordinator->lease().has_value());
  EXPECT_FALSE(leased());
  EXPECT_FALSE(coordinator->mayRelaunch());
  backend->takeCalls();
}

// Cancelling during the restore frees the lease at once. The later answer then ends the
// preparation with false, neither approved nor marked as a failed restore.
TEST_F(UpdateCoordinatorTest, AnAttemptAbandonedDuringTheRestoreEndsWithoutEffect) {
  switchedOn();
  launch("prepare", coordinator->prepareForInstall());
  coordinator->cancelInstall();
  EXPECT_FALSE(leased()) << "the lease goes at once, not after the restore";
  answer("stop");
  EXPECT_EQ(returns.take(), std::vector<std::string>{"prepare → false"});
  EXPECT_FALSE(coordinator->approved());
  EXPECT_FALSE(coordinator->restoreFailed());
  EXPECT_FALSE(coordinator->lease().has_value());
}

// A token cancelled before the call returns false without taking a lease. A cancellation during
// "initialize" is seen once that call is answered: the preparation returns false and makes no
// display call. The final cancelInstall ends whatever the second attempt began.
TEST_F(UpdateCoordinatorTest, ACancelledPreparationGivesUpAtItsNextLook) {
  TaskCancellation early;
  early.cancel();
  launch("cancelled before", coordinator->prepareForInstall(early));
  EXPECT_EQ(returns.take(), std::vector<std::string>{"cancelled before → false"});
  EXPECT_FALSE(coordinator->lease().has_value()) << "nothing was begun";

  TaskCancellation duringStart;
  launch("cancelled during start", coordinator->prepareForInstall(duringStart));
  EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{"initialize"});
  duringStart.cancel();
  answer("initialize");
  EXPECT_EQ(returns.take(), std::vector<std::string>{"cancelled during start → false"});
  EXPECT_TRUE(backend->takeCalls().empty()) << "the display is not touched after the cancellation";
  coordinator->cancelInstall();
}

// cancelInstall removes the suppression only when this coordinator marked it. A suppression set by
// someone else before the begin survives the cancellation, and the mark itself is cleared in every
// case.
TEST_F(UpdateCoordinatorTest, ACancellationRemovesOnlyTheSuppressionThisCoordinatorSet) {
  struct Case {
    std::string what;
    bool suppressedBefore;
    bool marked;
    bool suppressedAfter;
  };
  const std::vector<Case> cases = {
      {"marked by the coordinator", false, true, false},
      {"set by someone else", true, false, true},
      {"never set", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears any suppression first, so each case starts from the same state.
    appPreferences->clearAutomaticActivationSuppression();
    if (c.suppressedBefore) {
      appPreferences->suppressAutomaticActivationOnNextLaunch();
    }
    coordinator->beginDeliberateInstall();
    if (c.marked) {
      coordinator->markRelaunchForAutomaticActivationSuppression();
      EXPECT_TRUE(suppressionStored());
      EXPECT_TRUE(coordinator->markedRelaunchSuppression());
    }
    coordinator->cancelInstall();
    EXPECT_EQ(suppressionStored(), c.suppressedAfter);
    EXPECT_FALSE(coordinator->markedRelaunchSuppression());
    EXPECT_FALSE(leased());
  }
}

// With null preferences, marking sets nothing and records no mark, while the lease still comes and
// goes.
TEST_F(UpdateCoordinatorTest, WithoutPreferencesNoSuppressionIsSetOrMarked) {
  UpdateCoordinator bare(*lifecycle, nullptr);
  bare.beginDeliberateInstall();
  bare.markRelaunchForAutomaticActivationSuppression();
  EXPECT_FALSE(bare.markedRelaunchSuppression());
  EXPECT_FALSE(suppressionStored());
  bare.cancelInstall();
  EXPECT_FALSE(leased());
}

// When removing the suppression fails during cancelInstall, the lease is still given back, but the
// mark stays set.
TEST_F(UpdateCoordinatorTest, ASuppressionThatCannotBeRemovedStillGivesTheLeaseBack) {
  testsupport::TemporaryFolder folder;
  const auto store = platform::UserDefaults::openUnshared(folder.path(), "settings");
  AppPreferences failing(*store);
  UpdateCoordinator guarded(*lifecycle, &failing);
  guarded.beginDeliberateInstall();
  guarded.markRelaunchForAutomaticActivationSuppression();
  ASSERT_TRUE(guarded.markedRelaunchSuppression());
  // A non-empty folder under the suite file's name makes every write fail.
  std::filesystem::remove(folder / "settings.json");
  folder.makeFolder("settings.json/blocker");
  guarded.cancelInstall();
  EXPECT_FALSE(leased());
  EXPECT_FALSE(guarded.lease().has_value());
  EXPECT_TRUE(guarded.markedRelaunchSuppression()) << "kept, so that a later cancellation tries again";
}

// The coordinator is destroyed while preparation waits on "stop". Answering afterwards still
// completes the preparation with false.
TEST_F(UpdateCoordinatorTest, APreparationOutlivingItsCoordinatorEndsWithoutTouchingIt) {
  switchedOn();
  launch("prepare", coordinator->prepareForInstall());
  coordinator.reset();
  answer("stop");
  EXPECT_EQ(returns.take(), std::vector<std::string>{"prepare → false"});
}

}  // namespace
}  // namespace korvanite
