#include "Platform/Process/DeadlineIO.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "Platform/Process/PipeWrite.h"

namespace korvanite::platform {

namespace {

using Clock = std::chrono::steady_clock;

bool hasPassed(Clock::time_point deadline) {
  return Clock::now() >= deadline;
}

// The time left until the deadline as a poll timeout, rounded up: a wait that returns while the
// deadline is still ahead goes back to the deadline check, and one rounded down would give up a moment
// early.
int pollMilliseconds(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() < 1) {
    return 1;
  }
  if (left.count() >= INT_MAX) {
    return INT_MAX;
  }
  return static_cast<int>(left.count());
}

}  // namespace

DeadlineRead readBefore(int fd, char* buffer, std::size_t size, Clock::time_point deadline) {
  using Outcome = DeadlineRead::Outcome;
  while (true) {
    if (hasPassed(deadline)) {
      return DeadlineRead{Outcome::timedOut, 0, 0};
    }
    pollfd descriptor{fd, POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, pollMilliseconds(deadline));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return DeadlineRead{Outcome::waitFailed, 0, errno};
    }
    if (ready == 0) {
      continue;  // the deadline check above decides whether the limit is reached
    }
    const ssize_t count = ::read(fd, buffer, size);
    if (count > 0) {
      return DeadlineRead{Outcome::data, static_cast<std::size_t>(count), 0};
    }
    if (count == 0) {
      return DeadlineRead{Outcome::endOfInput, 0, 0};
    }
    if (errno == EINTR) {
      continue;
    }
    // EAGAIN cannot come from a blocking pipe that poll reported; it is still a failed read.
    return DeadlineRead{Outcome::readFailed, 0, errno};
  }
}

DeadlineWrite writeBefore(int fd, std::string_view data, Clock::time_point deadline) {
  using Outcome = DeadlineWrite::Outcome;
  std::size_t written = 0;
  while (written < data.size()) {
    if (hasPassed(deadline)) {
      return DeadlineWrite{Outcome::timedOut, written, 0};
    }
    pollfd descriptor{fd, POLLOUT, 0};
    const int ready = ::poll(&descriptor, 1, pollMilliseconds(deadline));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return DeadlineWrite{Outcome::failed, written, errno};
    }
    if (ready == 0) {
      continue;  // the deadline check above decides whether the limit is reached
    }
    if (hasPassed(deadline)) {
      return DeadlineWrite{Outcome::timedOut, written, 0};
    }
    const ssize_t count = writeWithoutBrokenPipeSignal(fd, data.data() + written, data.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    return DeadlineWrite{Outcome::failed, written, count == 0 ? EIO : errno};
  }
  return DeadlineWrite{Outcome::written, written, 0};
}

bool setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) >= 0;
}

}  // namespace korvanite::platform
