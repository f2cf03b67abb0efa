/*
 * Checks the guard that a standalone tool takes before it touches displays. On construction it
 * locks each recovery folder in the order given and refuses with activeSession when a folder is
 * locked elsewhere or is a symlink. It refuses with pendingRecovery when a folder holds a journal,
 * even one that cannot be read. After a refusal every lock already taken is let go again, and the
 * rest are let go when the guard is destroyed. The tests also pin the refusal texts, the folder
 * list derived from XDG_DATA_HOME and the display check validateDisplays.
 */
#include <gtest/gtest.h>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Sources/DisplayCore/Journal/FileRecoveryJournalStore.h"
#include "Sources/DisplayCore/Journal/KelvoxGuard.h"
#include "Tests/DisplayCore/RecoveryStorageSupport.h"

namespace korvanite {
namespace {

namespace fs = std::filesystem;
using SafetyCase = KelvoxGuard::SafetyError::Case;
using testing::acquireInAnotherProcess;
using testing::LockHolder;
using testing::sampleJournal;
using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

// Runs the action and returns the case of the KelvoxGuard::SafetyError it throws, or nullopt when
// it returns normally; any other exception passes through to the test.
std::optional<SafetyCase> safetyErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const KelvoxGuard::SafetyError& error) {
    return error.errorCase();
  }
  return std::nullopt;
}

class KelvoxGuardTest : public ::testing::Test {
 protected:
  // Three Recovery folders in separate subfolders of the temporary directory; nothing is created
  // here, so a folder the guard never reaches stays absent.
  std::vector<fs::path> folders() const {
    return {temporary_.path() / "a/Recovery", temporary_.path() / "b/Recovery",
            temporary_.path() / "c/Recovery"};
  }

  TemporaryDirectory temporary_;
};

TEST(KelvoxGuardTexts, EveryCaseHasItsGermanDescription) {
  EXPECT_STREQ(
      KelvoxGuard::SafetyError::activeSession().what(),
      "Kelvox abgebrochen: Eine Korvanite-Sitzung oder App-Instanz ist aktiv. Erst vollständig beenden.");
  EXPECT_STREQ(
      KelvoxGuard::SafetyError::pendingRecovery().what(),
      "Kelvox abgebrochen: Eine Display-Wiederherstellung ist noch offen. Erst in der App wiederherstellen.");
}

TEST(KelvoxGuardFolders, TheApplicationsFoldersUnderBothIdentifiers) {
  // The expected paths are built from this value, so the result must not depend on the real
  // environment.
  ScopedEnvironment data("XDG_DATA_HOME", "/data");
  const std::string current(platform::applicationIdentifier());
  const std::string former(platform::formerApplicationIdentifier);
  // The two identifiers must differ, or the four expected folders would be two pairs of
  // duplicates.
  EXPECT_NE(current, former);
  // Order matters: current, current.preview, former, former.preview, each with Recovery appended.
  EXPECT_EQ(
      KelvoxGuard::recoveryDirectories(),
      (std::vector<fs::path>{"/data/" + current + "/Recovery", "/data/" + current + ".preview/Recovery",
                             "/data/" + former + "/Recovery", "/data/" + former + ".preview/Recovery"}));
}

TEST_F(KelvoxGuardTest, HoldsEveryLockForItsWholeLife) {
  {
    // The guard lives only for this inner scope, so its destructor must free all three locks
    // before the loop below.
    const KelvoxGuard guard(folders());
    EXPECT_EQ(guard.locks().size(), 3u);
    for (const fs::path& folder : folders()) {
      EXPECT_EQ(acquireInAnotherProcess(folder), testing::locked) << folder;
    }
  }
  for (const fs::path& folder : folders()) {
    EXPECT_EQ(acquireInAnotherProcess(folder), testing::acquired) << folder;
  }
  // An empty folder list builds a guard that holds no locks and does not throw.
  EXPECT_TRUE(KelvoxGuard({}).locks().empty());
}

TEST_F(KelvoxGuardTest, ARunningInstanceStopsTheToolAndNoLockRemains) {
  // Holds the second folder's lock the way a running instance would.
  const LockHolder instance(folders()[1]);
  ASSERT_TRUE(instance.holds());
  EXPECT_EQ(safetyErrorOf([&] { const KelvoxGuard guard(folders()); }), SafetyCase::activeSession);
  // The first folder was locked before the guard reached the held second one; the refusal must
  // have let it go.
  EXPECT_EQ(acquireInAnotherProcess(folders()[0]), testing::acquired);
  EXPECT_FALSE(fs::exists(folders()[2]));  // never reached
}

TEST_F(KelvoxGuardTest, AnUnsafeFolderCountsAsAnActiveSession) {
  fs::create_directories(temporary_.path() / "b");
  // The second folder is a directory symlink to the temporary directory; the guard refuses it as
  // an active session instead of following it.
  fs::create_directory_symlink(temporary_.path(), folders()[1]);
  EXPECT_EQ(safetyErrorOf([&] { const KelvoxGuard guard(folders()); }), SafetyCase::activeSession);
  EXPECT_EQ(acquireInAnotherProcess(folders()[0]), testing::acquired);
}

TEST_F(KelvoxGuardTest, APendingJournalStopsTheToolAndReleasesTheLocks) {
  // A journal saved in the second folder through the application's own store.
  FileRecoveryJournalStore(folders()[1]).save(sampleJournal());
  EXPECT_EQ(safetyErrorOf([&] { const KelvoxGuard guard(folders()); }), SafetyCase::pendingRecovery);
  EXPECT_EQ(acquireInAnotherProcess(folders()[0]), testing::acquired);
  // Both folders the guard reached are free again after a pendingRecovery refusal.
  EXPECT_EQ(acquireInAnotherProcess(folders()[1]), testing::acquired);

  // Even a journal the application could not read is a pending recovery.
  fs::remove(folders()[1] / "recovery.json");
  // A dangling symlink in place of the journal file still counts as a pending recovery.
  fs::create_symlink("/nonexistent", folders()[1] / "recovery.json");
  EXPECT_EQ(safetyErrorOf([&] { const KelvoxGuard guard(folders()); }), SafetyCase::pendingRecovery);
}

TEST(KelvoxGuardDisplays, OnlyTheApplicationsOwnVirtualDisplayIsRefused) {
  // A guard with no folders, used only to call validateDisplays.
  const KelvoxGuard guard({});
  struct Case {
    const char* name;
    DisplayCensus census;
    bool refused;
  };
  // Only a display whose attributes carry both vendor 19286 and product 1 is refused; the serial
  // plays no part, as the case without one shows, while vendor or product alone, product 2 or
  // another vendor pass.
  const Case cases[] = {
      {"empty census", {}, false},
      {"test fixture", {{5, {{"vendor", 19286}, {"product", 2}, {"serial", 7}}}}, false},
      {"own display", {{5, {{"vendor", 19286}, {"product", 1}, {"serial", 8017}}}}, true},
      {"own display among others",
       {{1, {{"vendor", 1552}, {"product", 41011}}}, {9, {{"vendor", 19286}, {"product", 1}}}},
       true},
      {"vendor only", {{5, {{"vendor", 19286}}}}, false},
      {"product only", {{5, {{"product", 1}}}}, false},
      {"no attributes", {{5, {}}}, false},
      {"other vendor", {{5, {{"vendor", 1552}, {"product", 1}}}}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A refused census must throw activeSession; every other census must throw nothing.
    EXPECT_EQ(safetyErrorOf([&] { guard.validateDisplays(test.census); }),
              test.refused ? std::optional(SafetyCase::activeSession) : std::nullopt);
  }
}

}  // namespace
}  // namespace korvanite
