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

EndingDeadline::EndingDeadline(std::chrono::milliseconds limit, int status) {
  arm(limit, status);
}

void EndingDeadline::arm(std::chrono::milliseconds limit, int status) {
  {
    const std::lock_guard lock(mutex_);
    if (done_ || armed_) {
      return;
    }
    armed_ = Armed{std::chrono::steady_clock::now() + limit, limit, status};
    ++changes_;
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { watch(); });
    }
  }
  changed_.notify_all();
}

void EndingDeadline::disarm() {
  {
    const std::lock_guard lock(mutex_);
    armed_.reset();
    ++changes_;
  }
  changed_.notify_all();
}

void EndingDeadline::watch() {
  std::unique_lock lock(mutex_);
  while (!done_) {
    if (!armed_) {
      changed_.wait(lock);
      continue;
    }
    const Armed armed = *armed_;
    const std::uint64_t seen = changes_;
    if (!changed_.wait_until(lock, armed.end, [&] { return done_ || changes_ != seen; })) {
      endAtTheDeadline(armed.limit, armed.status);
    }
  }
}

void EndingDeadline::endNow(int status, LeakCheck leakCheck) {
  flushIfFree(stdout);
  flushIfFree(stderr);
#if defined(__SANITIZE_ADDRESS__)
  if (leakCheck == LeakCheck::run) {
    // Ends the process with the checker's own status when it finds a leak.
    __lsan_do_leak_check();
  }
#else
  static_cast<void>(leakCheck);
#endif
  ::_exit(status);
}

EndingDeadline::~EndingDeadline() {
  {
    const std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  // No arming starts a thread once done_ is set, so nothing assigns it any more.
  if (thread_.joinable()) {
    thread_.join();
  }
}

}  // namespace korvanite::platform
