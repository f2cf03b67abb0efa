// Recovery by fresh helpers: a helper that dies right after its commit, the restore and the verify-only
// pass that follow, and the restores a helper must refuse.
#include <gtest/gtest.h>

#include "Tests/Tandrel/TandrelTestSupport.h"

namespace korvanite::tandreltest {
namespace {

constexpr const char* stillActiveText =
    "Die ursprüngliche Displayverwaltung oder Wiederherstellung ist noch aktiv oder nicht sicher zuzuordnen.";
constexpr const char* ownDisplayPresentText =
    "Das eigene virtuelle Display ist noch aktiv oder nicht eindeutig diesem Helper zuzuordnen.";
constexpr const char* notConfirmedText =
    "Die ursprüngliche Display-Anordnung wurde noch nicht vollständig bestätigt.";

class TandrelRestoreTest : public ::testing::Test {
 protected:
  // A helper that commits a session and dies by SIGKILL before its reply; the journal it prepared.
  RecoveryJournal crashAfterCommit() {
    const auto marker = world.folder() / "marker";
    const korvanite::testing::ScopedEnvironment markerFile("KRV_TEST_CRASH_MARKER", marker.string());
    HelperRun helper(world.folder(), {"--test-fixtures", "--test-crash-after-commit"});
    const TandrelReply prepared = helper.exchange(prepareCommand(census(world.folder())));
    EXPECT_TRUE(prepared.success) << prepared.error.value_or("");
    EXPECT_TRUE(
        helper.sendLine(json::encodeText(activateCommand(census(world.folder()), *prepared.preparationID))));
    const auto exit = helper.waitForExit();
    EXPECT_TRUE(exit && !exit->exited && exit->signalNumber == SIGKILL) << "killed, not ended";
    EXPECT_EQ(helper.remainingOutput(), "") << "the activation is never answered";
    EXPECT_EQ(readFile(marker), "committed");
    return prepared.journal.value_or(RecoveryJournal{});
  }

  // A fresh helper sends one restore; its reply, and whether it ended with status 0.
  std::pair<TandrelReply, bool> restoreWithFreshHelper(const RecoveryJournal& journal,
                                                       std::optional<bool> verifyOnly) {
    HelperRun helper(world.folder(), {"--test-fixtures"});
    const TandrelReply reply =
        helper.exchange(journalCommand(Operation::restore, census(world.folder()), journal, verifyOnly));
    if (!reply.success) {
      // A failed restore keeps the helper; closing its input ends it.
      EXPECT_TRUE(helper.isRunning());
      helper.closeInput();
    }
    const auto exit = helper.waitForExit();
    return {reply, exit && exit->success()};
  }

  TestWorld world{"fixtures"};
};

TEST_F(TandrelRestoreTest, AfterACrashAFreshHelperRestoresAndASecondOneVerifies) {
  // The fixtures move, so that the restore has work to do after the crash undid the helper's own change.
  world.tool({"move", "2", "1920", "300"});
  const json::Json moved = world.arrangement();
  const RecoveryJournal journal = crashAfterCommit();
  world.waitUntilNoVirtualDisplay();
  EXPECT_EQ(world.arrangement(), moved) << "the change committed for the helper ended with it";

  world.tool({"move", "2", "1920", "0"});
  world.tool({"set-mode", "1", "960x540", "--scale", "2"});
  const json::Json changed = world.arrangement();
  const auto [verifyBefore, verifyBeforeEnded] = restoreWithFreshHelper(journal, true);
  EXPECT_FALSE(verifyBefore.success);
  EXPECT_EQ(verifyBefore.error, notConfirmedText);
  EXPECT_FALSE(verifyBefore.status);
  EXPECT_TRUE(verifyBeforeEnded);
  EXPECT_EQ(world.arrangement(), changed) << "a verify-only pass changes nothing";

  const auto [restored, restoredEnded] = restoreWithFreshHelper(journal, std::nullopt);
  EXPECT_TRUE(restored.success) << restored.error.value_or("");
  EXPECT_FALSE(restored.error);
  EXPECT_TRUE(restoredEnded);
  EXPECT_EQ(world.arrangement(), moved);

  const auto [verified, verifiedEnded] = restoreWithFreshHelper(journal, true);
  EXPECT_TRUE(verified.success) << verified.error.value_or("");
  EXPECT_TRUE(verifiedEnded);
}

TEST_F(TandrelRestoreTest, NoRestoreWhileTheOwnersDisplayLingers) {
  world.tool({"timing", "--mode-delay", "0.05", "--removal-delay", "30"});
  const RecoveryJournal journal = crashAfterCommit();
  ASSERT_EQ(world.displaysOfKind("virtual").size(), 1u);
  const auto [refused, ended] = restoreWithFreshHelper(journal, std::nullopt);
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.error, ownDisplayPresentText);
  EXPECT_TRUE(ended);
}

TEST_F(TandrelRestoreTest, RestoresThatOnlyAFreshHelperOfAGoneOwnerMayRun) {
  HelperRun owner(world.folder(), {"--test-fixtures"});
  const TandrelReply prepared = owner.exchange(prepareCommand(census(world.folder())));
  ASSERT_TRUE(prepared.success);
  const TandrelReply activated =
      owner.exchange(activateCommand(census(world.folder()), *prepared.preparationID));
  ASSERT_TRUE(activated.success) << activated.error.value_or("");
  const RecoveryJournal& journal = *prepared.journal;

  // The owner is alive: no other helper may put its displays back.
  const auto [refused, ended] = restoreWithFreshHelper(journal, std::nullopt);
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.error, stillActiveText);
  EXPECT_TRUE(ended);

  // The owner itself restores only through its stop.
  const TandrelReply own =
      owner.exchange(journalCommand(Operation::restore, census(world.folder()), journal));
  EXPECT_FALSE(own.success);
  EXPECT_EQ(own.error, "Der Befehl an die Displayverwaltung ist ungültig.");
  EXPECT_TRUE(owner.isRunning());

  // A test helper never restores a real display.
  RecoveryJournal foreign = journal;
  foreign.snapshots[0].identity = RecoveryIdentity{"7C1A3E55-0000-4000-8000-000000000001", 9741, 40995, 1};
  const auto [unsafe, unsafeEnded] = restoreWithFreshHelper(foreign, std::nullopt);
  EXPECT_FALSE(unsafe.success);
  EXPECT_EQ(unsafe.error, "Ein ursprüngliches Display fehlt oder ist nicht eindeutig zuzuordnen.");
  EXPECT_TRUE(unsafeEnded);
}

}  // namespace
}  // namespace korvanite::tandreltest
