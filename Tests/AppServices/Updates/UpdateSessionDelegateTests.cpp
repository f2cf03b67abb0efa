// The update engine's delegate, driven through the engine's callbacks over a display controller whose
// backend calls wait for the test's answer: which update an attempt is about, when a relaunch is
// allowed, the restore before an install, the message keys along the way, and how an attempt ends.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sources/AppServices/Updates/UpdateChannelPolicy.h"
#include "Sources/AppServices/Updates/UpdateSessionDelegate.h"
#include "Tests/AppServices/Updates/UpdateTestSupport.h"

namespace korvanite {
namespace {

using platform::UpdateCheckKind;
using platform::UpdateChoice;
using platform::UpdateStage;
using testing::item;
using testing::ShortVersionAt;

// Both items have the display version "2.0" and differ only in their build, "200" against "201",
// so the delegate must treat them as two different updates.
const platform::AppcastItem kUpdate = item("200", "2.0");
const platform::AppcastItem kOtherBuild = item("201", "2.0");

// The delegate is built with a null channel policy, so its feed address is empty and it allows no
// channels, as the policy test checks.
class UpdateSessionDelegateTest : public testing::UpdateWorld {
 protected:
  void SetUp() override {
    UpdateWorld::SetUp();
    delegate = std::make_unique<UpdateSessionDelegate>(*coordinator, nullptr);
  }
  // The delegate refers to the coordinator, which the base TearDown resets first, so the delegate
  // has to go before it.
  void TearDown() override {
    delegate.reset();
    UpdateWorld::TearDown();
  }

  // The engine's view of the delegate.
  platform::UpdaterDelegate& engine() { return *delegate; }
  // leased() reads the controller's maintenance inhibition, which these tests take as the
  // coordinator's hold on the display for an attempt.
  std::optional<std::string> key() const { return delegate->messageKey(); }
  bool leased() const { return controller->maintenanceInhibited(); }

  // A nullopt from mayProceed lets the engine go on with this update; the tests then find that
  // update as the delegate's candidate.
  void found(const platform::AppcastItem& update) {
    EXPECT_EQ(engine().mayProceed(update, UpdateCheckKind::userInitiated), std::nullopt);
  }
  // settle() lets the queued work of the choice run, so a restore has already sent its call to the
  // backend when this returns.
  void install(const platform::AppcastItem& update) {
    engine().userMadeChoice(UpdateChoice::install, update, UpdateStage::notDownloaded);
    testing::settle();
  }
  // The user chose to install while the display was on; its restore is running.
  void installingWhileOn() {
    // With the display on, the choice to install sends exactly one "stop", which stays unanswered
    // until the test calls answer("stop").
    switchedOn();
    found(kUpdate);
    install(kUpdate);
    ASSERT_EQ(backend->takeCalls(), std::vector<std::string>{"stop"});
    ASSERT_EQ(key(), "update.restoring");
  }

  std::unique_ptr<UpdateSessionDelegate> delegate;
};

// UpdateCandidate::from reads the short version only from the item's or the enclosure's
// properties. With none, item() sets displayVersionText to "200", yet the candidate's short
// version stays nullopt.
TEST_F(UpdateSessionDelegateTest, CandidatesAreTheBuildWithTheShortVersionOnlyWhereTheItemHasOne) {
  struct Case {
    std::string what;
    platform::AppcastItem item;
    UpdateCandidate expected;
  };
  const std::vector<Case> cases = {
      {"short version in the enclosure", item("200", "2.0", ShortVersionAt::enclosure), {"2.0", "200"}},
      {"short version on the item", item("200", "2.0", ShortVersionAt::item), {"2.0", "200"}},
      {"no short version", item("200", "2.0", ShortVersionAt::none), {std::nullopt, "200"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UpdateCandidate::from(c.item), c.expected);
  }
}

// The display was never switched on, so nothing needs restoring, but the attempt still takes its
// hold. postponeRelaunch returns false and must never call its resume callback.
TEST_F(UpdateSessionDelegateTest, InstallingWithTheDisplayOffAllowsTheRelaunchAtOnce) {
  started();
  found(kUpdate);
  install(kUpdate);
  EXPECT_EQ(key(), std::nullopt);
  EXPECT_FALSE(delegate->isPreparing());
  EXPECT_TRUE(backend->takeCalls().empty()) << "nothing to restore";
  EXPECT_TRUE(leased());
  EXPECT_FALSE(engine().postponeRelaunch(kUpdate, [] { ADD_FAILURE() << "resumed"; }));
  engine().willInstall(kUpdate);
  EXPECT_TRUE(delegate->installationCommitted());
  EXPECT_TRUE(suppressionStored()) << "the relaunched application does not switch the display on by itself";
  EXPECT_TRUE(engine().mayRelaunch());
  EXPECT_EQ(key(), std::nullopt);
}

// The restore is pending here. A second install of the same update adds no call, and only the
// answer to "stop" lets the relaunch through without postponing it.
TEST_F(UpdateSessionDelegateTest, InstallingWithTheDisplayOnRestoresItFirstAndOnlyOnce) {
  installingWhileOn();
  EXPECT_TRUE(delegate->isPreparing());
  EXPECT_FALSE(engine().mayRelaunch()) << "not before the display is restored";
  install(kUpdate);
  EXPECT_TRUE(backend->takeCalls().empty()) << "a second choice starts no second restore";
  answer("stop");
  EXPECT_EQ(key(), "update.readyRetry");
  EXPECT_FALSE(delegate->isPreparing());
  EXPECT_TRUE(engine().mayRelaunch());
  EXPECT_FALSE(engine().postponeRelaunch(kUpdate, {}));
}

// failRestore makes the pending "stop" fail with restorationRequired. takeCalls then drops
// whatever the backend recorded, the hold is released, and a later willInstall commits nothing and
// stores no suppression.
TEST_F(UpdateSessionDelegateTest, AFailedRestoreRefusesTheRelaunchAndGivesTheDisplayBack) {
  installingWhileOn();
  failRestore();
  backend->takeCalls();
  EXPECT_EQ(key(), "update.restoreFailed");
  EXPECT_FALSE(leased());
  EXPECT_FALSE(engine().mayRelaunch());
  EXPECT_EQ(key(), "update.restoreFailed");
  engine().willInstall(kUpdate);
  EXPECT_FALSE(delegate->installationCommitted());
  EXPECT_FALSE(suppressionStored());
}

// The relaunch is asked for build "201" while "200" was chosen. The delegate postpones it and
// never resumes it, and willInstallOnQuit returns false so the delegate does not install it
// itself. The other build then becomes the candidate, without a deliberate choice.
TEST_F(UpdateSessionDelegateTest, ARelaunchForAnotherUpdateIsRefused) {
  started();
  found(kUpdate);
  install(kUpdate);
  // Postponed: the engine asks about an update the user did not choose.
  EXPECT_TRUE(engine().postponeRelaunch(kOtherBuild, [] { ADD_FAILURE() << "resumed"; }));
  EXPECT_EQ(key(), "update.retry");
  // The engine turns to that other update on quit: the chosen one is forgotten.
  EXPECT_FALSE(engine().willInstallOnQuit(kOtherBuild, [] { ADD_FAILURE() << "installed by the delegate"; }));
  EXPECT_EQ(delegate->candidate(), UpdateCandidate::from(kOtherBuild));
  EXPECT_EQ(delegate->deliberateCandidate(), std::nullopt);
  EXPECT_FALSE(leased());
  EXPECT_FALSE(engine().mayRelaunch());
  EXPECT_EQ(key(), "update.retry");
}

// Both items are build "200"; one has the short version "2.0" and the other none. Their candidates
// differ, so finding the second ends the first attempt and its hold.
TEST_F(UpdateSessionDelegateTest, UpdatesDifferingOnlyInTheirShortVersionAreDifferentAttempts) {
  started();
  const auto withShortVersion = item("200", "2.0", ShortVersionAt::enclosure);
  const auto withoutShortVersion = item("200", "2.0", ShortVersionAt::none);
  found(withShortVersion);
  install(withShortVersion);
  ASSERT_TRUE(leased());
  found(withoutShortVersion);
  EXPECT_EQ(delegate->candidate(), UpdateCandidate::from(withoutShortVersion));
  EXPECT_EQ(delegate->deliberateCandidate(), std::nullopt);
  EXPECT_FALSE(leased());
}

// The spies are created after the first install, so they count only what the repeated offer emits.
// A sum of zero means no signal fired and the hold is still the same lease.
TEST_F(UpdateSessionDelegateTest, TheSameUpdateOfferedAgainChangesNothing) {
  started();
  found(kUpdate);
  install(kUpdate);
  const auto lease = coordinator->lease();
  QSignalSpy candidates(delegate.get(), &UpdateSessionDelegate::candidateChanged);
  QSignalSpy chosen(delegate.get(), &UpdateSessionDelegate::deliberateCandidateChanged);
  QSignalSpy keys(delegate.get(), &UpdateSessionDelegate::messageKeyChanged);
  found(kUpdate);
  EXPECT_EQ(delegate->deliberateCandidate(), UpdateCandidate::from(kUpdate));
  EXPECT_EQ(coordinator->lease(), lease);
  EXPECT_EQ(candidates.count() + chosen.count() + keys.count(), 0);
}

// Each choice gets a fresh world through rebuild() and begins with a restore pending. Skip and
// dismiss both clear the candidate, the key and the hold, and the late answer to "stop" sets no
// key.
TEST_F(UpdateSessionDelegateTest, SkippingOrDismissingEndsTheAttempt) {
  for (const auto choice : {UpdateChoice::skip, UpdateChoice::dismiss}) {
    SCOPED_TRACE(choice == UpdateChoice::skip ? "skip" : "dismiss");
    rebuild();
    installingWhileOn();
    engine().userMadeChoice(choice, kUpdate, UpdateStage::downloaded);
    EXPECT_EQ(key(), std::nullopt);
    EXPECT_EQ(delegate->candidate(), std::nullopt);
    EXPECT_FALSE(delegate->isPreparing());
    EXPECT_FALSE(leased());
    answer("stop");
    EXPECT_EQ(key(), std::nullopt) << "the abandoned restore reports nothing";
  }
}

// One world serves all four cases. endAttempt and setMessageKey(nullopt) at the end of each case
// reset the delegate for the next. Only a commit followed by a cycle without error keeps the
// commit, the stored suppression and the hold. Any error leaves "update.retry" whether or not the
// install was committed.
TEST_F(UpdateSessionDelegateTest, HowACycleEndsDecidesWhetherTheCommittedInstallStands) {
  struct Case {
    std::string what;
    bool commit;
    bool error;
    bool stands;
  };
  const std::vector<Case> cases = {
      {"committed, no error", true, false, true},
      {"committed, error", true, true, false},
      {"not committed, no error", false, false, false},
      {"not committed, error", false, true, false},
  };
  started();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    found(kUpdate);
    install(kUpdate);
    if (c.commit) {
      engine().willInstall(kUpdate);
      ASSERT_TRUE(delegate->installationCommitted());
    }
    engine().cycleFinished(UpdateCheckKind::userInitiated,
                           c.error ? std::optional(platform::UpdaterError("download failed")) : std::nullopt);
    EXPECT_EQ(delegate->installationCommitted(), c.stands);
    EXPECT_EQ(suppressionStored(), c.stands);
    EXPECT_EQ(leased(), c.stands);
    EXPECT_EQ(key(), c.error ? std::optional<std::string>("update.retry") : std::nullopt);
    delegate->endAttempt();
    delegate->setMessageKey(std::nullopt);
  }
}

// A check the user started always ends with an answer: the engine's window when it found an update,
// else "up to date" or the failure. Scheduled checks stay quiet.
TEST_F(UpdateSessionDelegateTest, ACheckTheUserStartedEndsWithAnAnswer) {
  struct Case {
    std::string what;
    UpdateCheckKind kind;
    bool foundUpdate;
    bool error;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"user, nothing newer", UpdateCheckKind::userInitiated, false, false, "update.upToDate"},
      {"user, offline", UpdateCheckKind::userInitiated, false, true, "update.checkFailed"},
      {"user, update declined", UpdateCheckKind::userInitiated, true, false, std::nullopt},
      {"scheduled, nothing newer", UpdateCheckKind::scheduled, false, false, std::nullopt},
      {"scheduled, offline", UpdateCheckKind::scheduled, false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rebuild();
    // Asking for the feed address is how the engine begins a cycle, and the delegate starts afresh
    // on it.
    engine().feedAddress();
    if (c.foundUpdate) {
      EXPECT_EQ(engine().mayProceed(kUpdate, c.kind), std::nullopt);
      // Dismissing the found update means the engine's own window was the answer, so the user's
      // check gets no key.
      engine().userMadeChoice(UpdateChoice::dismiss, kUpdate, UpdateStage::notDownloaded);
    }
    engine().cycleFinished(
        c.kind,
        c.error ? std::optional(platform::UpdaterError("Host example.invalid not found")) : std::nullopt);
    EXPECT_EQ(key(), c.expected);
  }
  // The next check starts afresh: a failure after an update was found earlier is still reported.
  rebuild();
  // The first cycle found and dismissed an update and ended quietly. The second cycle's failure
  // must still show "update.checkFailed", because the earlier find does not carry over.
  engine().feedAddress();
  EXPECT_EQ(engine().mayProceed(kUpdate, UpdateCheckKind::userInitiated), std::nullopt);
  engine().userMadeChoice(UpdateChoice::dismiss, kUpdate, UpdateStage::notDownloaded);
  engine().cycleFinished(UpdateCheckKind::userInitiated, std::nullopt);
  engine().feedAddress();
  engine().cycleFinished(UpdateCheckKind::userInitiated,
                         platform::UpdaterError("Host example.invalid not found"));
  EXPECT_EQ(key(), "update.checkFailed");
}

// An abort keeps "update.restoreFailed" when a restore has failed; in every other stage, even with
// no attempt at all, it asks for a retry. Each case must end with no hold and nothing preparing.
TEST_F(UpdateSessionDelegateTest, AnAbortedAttemptKeepsItsReasonOrAsksForARetry) {
  enum class Stage { none, restoring, restoreFailed, readyToRetry };
  struct Case {
    std::string what;
    Stage stage;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no attempt", Stage::none, "update.retry"},
      {"while restoring", Stage::restoring, "update.retry"},
      {"after a failed restore", Stage::restoreFailed, "update.restoreFailed"},
      {"ready to retry", Stage::readyToRetry, "update.retry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rebuild();
    if (c.stage != Stage::none) {
      installingWhileOn();
    }
    if (c.stage == Stage::restoreFailed) {
      failRestore();
    } else if (c.stage == Stage::readyToRetry) {
      answer("stop");
    }
    engine().attemptAborted(platform::UpdaterError("installation failed"));
    EXPECT_EQ(key(), c.expected);
    EXPECT_FALSE(leased());
    EXPECT_FALSE(delegate->isPreparing());
    // An abort during the restore leaves "stop" unanswered. Its late answer must not replace the
    // retry key.
    if (c.stage == Stage::restoring) {
      answer("stop");
      EXPECT_EQ(key(), c.expected) << "the abandoned restore reports nothing";
    }
    // takeCalls empties the backend's record before the next case rebuilds the world.
    backend->takeCalls();
  }
}

// The chosen update's relaunch is postponed while the display is being restored. When the restore
// finishes, the key becomes "update.readyRetry" and the hold stays for the user's retry.
TEST_F(UpdateSessionDelegateTest, APostponedRelaunchHoldsTheDisplayOnlyUntilTheNextCycle) {
  installingWhileOn();
  EXPECT_TRUE(engine().postponeRelaunch(kUpdate, [] { ADD_FAILURE() << "resumed"; }));
  EXPECT_EQ(key(), "update.retry");
  answer("stop");
  EXPECT_EQ(key(), "update.readyRetry");
  EXPECT_TRUE(leased()) << "ready for the user's retry";
  // The user checks again: a new cycle begins.
  EXPECT_EQ(engine().feedAddress(), std::nullopt);
  EXPECT_FALSE(leased());
  EXPECT_EQ(delegate->deliberateCandidate(), std::nullopt);
  EXPECT_EQ(key(), std::nullopt);
  // The retry itself goes through at once: the display is off now.
  found(kUpdate);
  install(kUpdate);
  EXPECT_TRUE(engine().mayRelaunch());
  // This attempt was not postponed, so the next cycle keeps its hold.
  EXPECT_EQ(engine().feedAddress(), std::nullopt);
  EXPECT_TRUE(leased()) << "a cycle ends only an attempt whose relaunch was postponed";
}

// Without a policy there is no feed and an empty channel set. A stable build's policy yields the
// stable feed and still no channels, and selecting beta switches both the feed and the allowed set
// to beta.
TEST_F(UpdateSessionDelegateTest, FeedAndChannelsComeFromThePolicyWhenThereIsOne) {
  EXPECT_EQ(engine().feedAddress(), std::nullopt);
  EXPECT_EQ(engine().allowedChannels(), std::set<std::string>{});
  const testing::ChannelTable table;
  const auto store = platform::UserDefaults::inMemory();
  const auto policy = UpdateChannelPolicy::make(testing::plist(testing::configuredBuild("stable")),
                                                store.get(), &table.bundle());
  ASSERT_NE(policy, nullptr);
  UpdateSessionDelegate withPolicy(*coordinator, policy.get());
  platform::UpdaterDelegate& channelEngine = withPolicy;
  EXPECT_EQ(channelEngine.feedAddress(), testing::publishedChannels().at("stable").feed);
  EXPECT_EQ(channelEngine.allowedChannels(), std::set<std::string>{});
  ASSERT_TRUE(policy->select(UpdateChannel::beta));
  EXPECT_EQ(channelEngine.feedAddress(), testing::publishedChannels().at("beta").feed);
  EXPECT_EQ(channelEngine.allowedChannels(), std::set<std::string>{"beta"});
}

// The restore is answered after the delegate is gone. The hold stays, and the coordinator's
// cancelInstall ends the still-held attempt before teardown.
TEST_F(UpdateSessionDelegateTest, ARestoreOutlivingItsDelegateChangesNothing) {
  installingWhileOn();
  delegate.reset();
  answer("stop");
  EXPECT_TRUE(leased()) << "a delegate that goes does not abandon the attempt";
  coordinator->cancelInstall();
}

}  // namespace
}  // namespace korvanite
