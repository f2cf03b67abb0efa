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

#include "Platform/Json/StrictJson.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Journal/RecoveryJournal.h"
#include "Sources/DisplayCore/Journal/SessionLock.h"
#include "Sources/DisplayCore/Model/OwnDisplaySerial.h"
#include "Tests/Support/Fixtures.h"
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

// One session over the built-in panel alone, its own display with the given serial.
inline RecoveryJournal sampleJournal(std::uint32_t serial = 8017) {
  auto journal =
      platform::json::decodeText<RecoveryJournal>(testsupport::fixtureText("journals/built-in-panel.json"));
  journal.ownDisplay.serial = serial;
  return journal;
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
