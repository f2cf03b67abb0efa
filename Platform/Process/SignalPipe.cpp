#include "Platform/Process/SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace korvanite::platform {

namespace {

// The write ends the handler writes to; -1 while no pipe is installed.
std::atomic<int> handlerWriteEnd{-1};
std::atomic<int> handlerArrivalEnd{-1};
std::atomic<std::uint64_t> arrivalCount{0};
std::atomic<int> lastArrivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the signal handler counts in it");

void onSignal(int number) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  // In this order: a signal counted has its byte in the loop's pipe already, so that whoever reads the
  // count before reading that pipe takes every signal it counted.
  if (const int descriptor = handlerWriteEnd.load(); descriptor >= 0) {
    // A full pipe already holds a request: the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
  }
  lastArrivedSignal.store(number);
  arrivalCount.fetch_add(1);
  if (const int descriptor = handlerArrivalEnd.load(); descriptor >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
  }
  errno = savedErrno;
}

void makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "signal pipe");
  }
  readEnd = UniqueFd(ends[0]);
  writeEnd = UniqueFd(ends[1]);
}

}  // namespace

std::vector<int> SignalPipe::quitSignals() {
  return {SIGTERM, SIGINT, SIGHUP};
}

SignalPipe::SignalPipe(std::vector<int> signalNumbers) : signalNumbers_(std::move(signalNumbers)) {
  makePipe(readEnd_, writeEnd_);
  makePipe(arrivalReadEnd_, arrivalWriteEnd_);
  handlerWriteEnd.store(writeEnd_.get());
  handlerArrivalEnd.store(arrivalWriteEnd_.get());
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
  handlerArrivalEnd.store(-1);
}

std::uint64_t SignalPipe::arrivals() {
  return arrivalCount.load();
}

int SignalPipe::lastArrived() {
  return lastArrivedSignal.load();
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
