/*
 * A watcher thread polls SignalPipe's arrival descriptor and the stop eventfd. On each wake it
 * drains the arrivals, reads the arrival count, and waits under mutex_ until one of three things
 * happens: taken() reports that count, a quit path runs, or limit_ passes. On expiry expired()
 * gets the last signal, and settled() reports every outcome. The destructor sets stopping_, wakes
 * the wait and writes the eventfd so that poll returns, then joins the thread.
 */
#include "Platform/Process/QuitSignalGuard.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace korvanite::platform {

namespace {

// Reads until the non-blocking pipe is empty, so poll stops reporting it readable until a new
// signal writes again.
void drain(int descriptor) {
  unsigned char bytes[64];
  while (::read(descriptor, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

QuitSignalGuard::QuitSignalGuard(const SignalPipe& pipe, std::chrono::milliseconds limit, Expired expired,
                                 Settled settled)
    : pipe_(pipe), limit_(limit), expired_(std::move(expired)), settled_(std::move(settled)) {
  stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop_) {
    throw std::system_error(errno, std::generic_category(), "quit signal guard");
  }
  {
    // Signals caught before the guard began count as taken: the loop reads them on its first turn.
    const std::lock_guard lock(mutex_);
    taken_ = SignalPipe::arrivals();
  }
  thread_ = std::thread([this] { watch(); });
}

QuitSignalGuard::~QuitSignalGuard() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one);
  thread_.join();
}

void QuitSignalGuard::taken(std::uint64_t arrivalsSeen) {
  {
    const std::lock_guard lock(mutex_);
    // max keeps the count from going back: taken(3) followed by a late taken(2) leaves 3.
    taken_ = std::max(taken_, arrivalsSeen);
  }
  changed_.notify_all();
}

void QuitSignalGuard::setQuitPathRunning(bool running) {
  {
    const std::lock_guard lock(mutex_);
    quitPathRunning_ = running;
  }
  changed_.notify_all();
}

void QuitSignalGuard::endAsSignalled(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signalNumber, &action, nullptr);
  // Unblocks the signal in this thread so that raise delivers it at once, with the default action
  // set above.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signalNumber);
  // A signal whose default action does not end the process ends it all the same.
  ::_exit(128 + signalNumber);
}

bool QuitSignalGuard::waitUntilTaken(std::uint64_t target) {
  std::unique_lock lock(mutex_);
  // stopping_ ends the wait early, so the destructor's join is not held for the whole limit.
  return changed_.wait_for(lock, limit_, [&] { return stopping_ || quitPathRunning_ || taken_ >= target; });
}

void QuitSignalGuard::watch() {
  pollfd waiting[2] = {{pipe_.arrivalDescriptor(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (waiting[1].revents != 0) {
      return;
    }
    drain(pipe_.arrivalDescriptor());
    // Counted after the byte was drained: a signal that comes later wakes the thread again.
    const std::uint64_t target = SignalPipe::arrivals();
    const bool inTime = waitUntilTaken(target);
    {
      const std::lock_guard lock(mutex_);
      // A guard being destroyed returns here without calling expired().
      if (stopping_) {
        return;
      }
    }
    if (!inTime) {
      expired_(SignalPipe::lastArrived());
    }
    if (settled_) {
      settled_(inTime ? Outcome::taken : Outcome::expired);
    }
  }
}

}  // namespace korvanite::platform
