#include "Platform/Process/ExitWhileRunning.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "Platform/Process/EndingDeadline.h"

namespace korvanite::platform {

namespace {

std::atomic<bool> guarding{false};

void endAtOnce(int status, void* /*unused*/) {
  if (guarding.load()) {
    EndingDeadline::endNow(status, EndingDeadline::LeakCheck::skipped);
  }
}

bool registerEndAtOnce() {
  return ::on_exit(endAtOnce, nullptr) == 0;
}

// Ends with its thread, and on the thread that calls exit() before any teardown registered with exit():
// what is registered now runs before all of them.
struct FirstAtExit {
  ~FirstAtExit() {
    if (guarding.load()) {
      registerEndAtOnce();
    }
  }
};

}  // namespace

ExitWhileRunning::ExitWhileRunning() {
  // Once per process; it does nothing while no guard lives.
  static const bool registered = registerEndAtOnce();
  if (!registered) {
    throw std::system_error(ENOMEM, std::generic_category(), "exit() cannot be given its guard");
  }
  [[maybe_unused]] thread_local FirstAtExit first;
  guarding = true;
}

ExitWhileRunning::~ExitWhileRunning() {
  guarding = false;
}

}  // namespace korvanite::platform
