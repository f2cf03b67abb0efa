/*
 * Tests the session lock of the recovery folder. While a SessionLock object lives, every further
 * acquire is refused, whether it comes from this process or from another. Leaving scope, moving
 * the lock on or killing the holding process passes or ends the hold. A program spawned by the
 * holder does not keep the lock. Damaged lock files and lock files owned by another user are
 * refused as unsafeStorage. Each test owns a fresh TemporaryDirectory, so folder() and lockFile()
 * point into an empty tree that acquire itself must create.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Sources/DisplayCore/Journal/SessionLock.h"
#include "Tests/DisplayCore/RecoveryStorageSupport.h"

extern char** environ;

namespace korvanite {
namespace {

namespace fs = std::filesystem;
using Case = RecoveryError::Case;
using testing::acquireInAnotherProcess;
using testing::canChangeOwners;
using testing::kOtherUser;
using testing::permissionsOf;
using testing::recoveryErrorOf;
using testing::TemporaryDirectory;
using testing::writeFile;

class SessionLockTest : public ::testing::Test {
 protected:
  // The nested folders are not created beforehand. The 0700 check in the first test shows that
  // acquire creates them owner-only.
  fs::path folder() const { return temporary_.path() / "support/id/Recovery"; }
  fs::path lockFile() const { return folder() / "session.lock"; }

  TemporaryDirectory temporary_;
};

TEST_F(SessionLockTest, OnlyOneHolderAtATimeAcrossProcesses) {
  {
    const SessionLock lock = SessionLock::acquire(folder());
    EXPECT_EQ(permissionsOf(folder()), 0700);
    EXPECT_EQ(permissionsOf(lockFile()), 0600);
    // testing::locked and testing::acquired are results reported by the helper process, not
    // RecoveryError cases.
    EXPECT_EQ(acquireInAnotherProcess(folder()), testing::locked);
    // A second acquire in this process opens the file anew and is refused as well.
    EXPECT_EQ(recoveryErrorOf([&] { (void)SessionLock::acquire(folder()); }), Case::locked);
  }
  // The lock was destroyed at the end of the scope, which releases the hold, but the file itself
  // stays for the next holder.
  EXPECT_EQ(acquireInAnotherProcess(folder()), testing::acquired);
  EXPECT_TRUE(fs::exists(lockFile()));  // the lock file is never deleted
}

TEST_F(SessionLockTest, MovingTheLockKeepsItHeldUntilTheLastOwnerGoes) {
  std::optional<SessionLock> holder;
  {
    SessionLock lock = SessionLock::acquire(folder());
    holder.emplace(std::move(lock));
    // A moved-from lock reports descriptor -1, so its destructor at the end of the scope releases
    // nothing and the hold survives in holder.
    EXPECT_EQ(lock.descriptor(), -1);
  }
  EXPECT_EQ(acquireInAnotherProcess(folder()), testing::locked);
  holder.reset();
  EXPECT_EQ(acquireInAnotherProcess(folder()), testing::acquired);
}

TEST_F(SessionLockTest, TheLockEndsWithAKilledHolder) {
  // LockHolder takes the lock in a child process, and holds() confirms this before the parent
  // tries.
  std::optional<testing::LockHolder> holder(std::in_place, folder());
  ASSERT_TRUE(holder->holds());
  EXPECT_EQ(recoveryErrorOf([&] { (void)SessionLock::acquire(folder()); }), Case::locked);
  holder.reset();  // killed with SIGKILL
  // std::nullopt means acquire threw no RecoveryError: the lock ended with the killed process,
  // with no cleanup by it.
  EXPECT_EQ(recoveryErrorOf([&] { (void)SessionLock::acquire(folder()); }), std::nullopt);
}

TEST_F(SessionLockTest, AStartedProgramDoesNotInheritTheLock) {
  std::optional<SessionLock> lock = SessionLock::acquire(folder());
  // FD_CLOEXEC must be set so that exec closes the descriptor in any started program.
  EXPECT_NE(::fcntl(lock->descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  pid_t program = 0;
  char name[] = "sleep";
  char duration[] = "30";
  char* arguments[] = {name, duration, nullptr};
  // With no file actions, posix_spawn passes every descriptor lacking close-on-exec to /bin/sleep,
  // which outlives the check by far.
  ASSERT_EQ(::posix_spawn(&program, "/bin/sleep", nullptr, nullptr, arguments, environ), 0);
  lock.reset();
  // Had the program inherited the descriptor, it would still hold the lock now.
  EXPECT_EQ(acquireInAnotherProcess(folder()), testing::acquired);
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
}

TEST_F(SessionLockTest, RefusesLockFilesThatAreNotSafelyTheUsers) {
  const fs::path outside = temporary_.path() / "outside";
  struct Damage {
    const char* name;
    std::function<void()> apply;
  };
  // Each damage is applied to a freshly recreated folder, and every one must end in unsafeStorage.
  const Damage damages[] = {
      {"mode 0644",
       [&] {
         writeFile(lockFile(), "");
         ::chmod(lockFile().c_str(), 0644);
       }},
      {"two links",
       [&] {
         writeFile(lockFile(), "");
         ::chmod(lockFile().c_str(), 0600);
         // The hard link raises the link count to two, so the lock file is reachable under a
         // second name.
         fs::create_hard_link(lockFile(), folder() / "second");
       }},
      {"link to a missing file", [&] { fs::create_symlink(outside, lockFile()); }},
      {"folder", [&] { fs::create_directory(lockFile()); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    // Clears the previous case's damage, hard links and directories included, before the folder is
    // rebuilt.
    fs::remove_all(temporary_.path() / "support");
    fs::create_directories(folder());
    damage.apply();
    EXPECT_EQ(recoveryErrorOf([&] { (void)SessionLock::acquire(folder()); }), Case::unsafeStorage);
    EXPECT_FALSE(fs::exists(outside));  // nothing is created through a link
  }
}

TEST_F(SessionLockTest, RefusesALockFileOfAnotherUser) {
  if (!canChangeOwners()) {
    GTEST_SKIP() << "giving files to another user needs root";
  }
  { const SessionLock lock = SessionLock::acquire(folder()); }
  ASSERT_EQ(::chown(lockFile().c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(recoveryErrorOf([&] { (void)SessionLock::acquire(folder()); }), Case::unsafeStorage);
}

}  // namespace
}  // namespace korvanite
