#include "Platform/Process/SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

namespace korvanite::platform {

namespace {

// The write end the handler writes to; -1 while no pipe is installed.
std::atomic<int> handlerWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

void onSignal(int number) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  const int descriptor = handlerWriteEnd.load();
  if (descriptor >= 0) {
    // A full pipe already holds a request: the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

std::vector<int> SignalPipe::quitSignals() {
  return {SIGTERM, SIGINT, SIGHUP};
}

SignalPipe::SignalPipe(std::vector<int> signalNumbers) : signalNumbers_(std::move(signalNumbers)) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "signal pipe");
  }
  readEnd_ = UniqueFd(ends[0]);
  writeEnd_ = UniqueFd(ends[1]);
  handlerWriteEnd.store(writeEnd_.get());
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : signalNumbers_) {
    ::sigaction(number, &action, nullptr);
  }
}

SignalPipe::~SignalPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int number : signalNumbers_) {
    ::sigaction(number, &action, nullptr);
  }
  handlerWriteEnd.store(-1);
}

int SignalPipe::takeLastSignal() {
  unsigned char bytes[64];
  int last = 0;
  ssize_t count;
  while ((count = ::read(readEnd_.get(), bytes, sizeof bytes)) > 0) {
    last = bytes[count - 1];
  }
  return last;
}

}  // namespace korvanite::platform
