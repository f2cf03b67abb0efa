// Shared pieces of the recovery store, session lock and test-tool guard tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Journal/RecoveryJournal.h"
#include "Sources/DisplayCore/Journal/SessionLock.h"
#include "Sources/DisplayCore/Model/OwnDisplaySerial.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::testing {

// The case of the RecoveryError that action throws; nothing when it throws nothing.
inline std::optional<RecoveryError::Case> recoveryErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RecoveryError& error) {
    return error.errorCase();
  }
  return std::nullopt;
}

inline RecoveryJournal sampleJournal(std::uint32_t serial = 8017) {
  const RecoveryIdentity builtIn{
      .uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230", .vendor = 1552, .product = 41011, .serial = 1};
  const RecoverySnapshot snapshot{
      .identity = builtIn,
      .displayIDHint = 1,
      .mode =
          RecoveryMode{
              .width = 1512, .height = 982, .pixelWidth = 3024, .pixelHeight = 1964, .refreshRate = 120},
      .modeNumberHint = 42,
      .x = 0,
      .y = 0,
      .mirrorSource = std::nullopt,
  };
  return RecoveryJournal::create(
      *platform::UUID::parse("6A1B9F3E-0C44-4E1A-9C35-2B7D8E4F1A20"),
      RecoveryIdentity{
          .uuid = std::nullopt, .vendor = ownDisplayVendor, .product = ownDisplayProduct, .serial = serial},
      builtIn, {snapshot}, RecoveryProcessIdentity{.pid = 4242, .birthToken = "1712:250000"}, std::nullopt);
}

// A user other than the one running the tests; changing owners needs root.
inline constexpr uid_t kOtherUser = 4242;

inline bool canChangeOwners() {
  return ::geteuid() == 0;
}

enum ChildOutcome { acquired = 0, locked = 1, otherError = 2 };

// Tries to take the session lock in a separate process and reports what happened there.
inline int acquireInAnotherProcess(const std::filesystem::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    int outcome = otherError;
    try {
      const SessionLock lock = SessionLock::acquire(folder);
      outcome = acquired;
    } catch (const RecoveryError& error) {
      outcome = error.errorCase() == RecoveryError::Case::locked ? locked : otherError;
    } catch (...) {
    }
    ::_exit(outcome);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another process that holds the session lock of a folder (as a running application instance does)
// until this object kills it.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& folder) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      try {
        const SessionLock lock = SessionLock::acquire(folder);
        (void)::write(ready[1], "x", 1);
        ::pause();
      } catch (...) {
      }
      ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    holds_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool holds() const { return holds_; }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

}  // namespace korvanite::testing
