#include "Platform/Process/EndingDeadline.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace korvanite::platform {

namespace {

// A stream another thread holds (the hung one, perhaps) is left as it is: waiting for it would hang here too.
void flushIfFree(std::FILE* stream) {
  if (::ftrylockfile(stream) == 0) {
    std::fflush(stream);
    ::funlockfile(stream);
  }
}

void endAtTheDeadline(std::chrono::milliseconds limit, int status) {
  flushIfFree(stdout);
  flushIfFree(stderr);
  const std::string line = "The program's teardown did not end within " + std::to_string(limit.count()) +
                           " ms; it ends now with status " + std::to_string(status) + ".\n";
  // Unbuffered and without locks, whatever state the streams are in.
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(status);
}

}  // namespace

EndingDeadline::EndingDeadline(std::chrono::milliseconds limit, int status)
    : thread_([this, limit, status] {
        std::unique_lock lock(mutex_);
        if (!disarmed_.wait_for(lock, limit, [this] { return done_; })) {
          endAtTheDeadline(limit, status);
        }
      }) {}

void EndingDeadline::endNow(int status) {
  flushIfFree(stdout);
  flushIfFree(stderr);
#if defined(__SANITIZE_ADDRESS__)
  // Ends the process with the checker's own status when it finds a leak.
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

EndingDeadline::~EndingDeadline() {
  {
    const std::lock_guard lock(mutex_);
    done_ = true;
  }
  disarmed_.notify_all();
  thread_.join();
}

}  // namespace korvanite::platform
