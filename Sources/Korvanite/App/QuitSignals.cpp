/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal. The handler writes the signal's number as one
 * byte into a non-blocking pipe, a notifier on the read end wakes the event loop, and drain()
 * emits quitRequested. The write end lives in a namespace-wide atomic so the handler can reach it
 * without an object.
 */
#include "Sources/Korvanite/App/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace korvanite {

namespace {

std::atomic<int> writeEnd{-1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number) {
  // A handler interrupts arbitrary code, so errno is left as it was found.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  const int descriptor = writeEnd.load();
  if (descriptor >= 0) {
    // A full pipe already holds a request: the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "signal pipe");
  }
  readEnd_ = ends[0];
  writeEnd.store(ends[1]);
  notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::drain);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals) {
    ::sigaction(number, &action, nullptr);
  }
}

QuitSignals::~QuitSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int number : kSignals) {
    ::sigaction(number, &action, nullptr);
  }
  notifier_.reset();
  const int descriptor = writeEnd.exchange(-1);
  ::close(descriptor);
  ::close(readEnd_);
}

void QuitSignals::drain() {
  unsigned char bytes[64];
  int last = 0;
  ssize_t count;
  // Reads until the non-blocking pipe is empty; several queued signals collapse into one emission
  // that carries the last number.
  while ((count = ::read(readEnd_, bytes, sizeof bytes)) > 0) {
    last = bytes[count - 1];
  }
  if (last != 0) {
    emit quitRequested(last);
  }
}

}  // namespace korvanite
