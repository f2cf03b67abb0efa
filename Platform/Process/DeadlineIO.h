// Reading from and writing to a pipe without waiting past a deadline on the monotonic clock. The
// deadline is checked before every wait, so once it has passed nothing more is read or written, even
// when the pipe is ready; a wait or read interrupted by a signal is repeated.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace korvanite::platform {

struct DeadlineRead {
  enum class Outcome {
    data,        // count bytes were read
    endOfInput,  // the writer has gone and everything it wrote has been read
    timedOut,    // the deadline passed before anything could be read
    waitFailed,  // waiting for the pipe failed
    readFailed,  // the pipe was ready but the read failed
  };
  Outcome outcome = Outcome::timedOut;
  std::size_t count = 0;
  int error = 0;  // the errno of a failed wait or read
};

// Waits until fd (a blocking descriptor) has something to read, then reads once, at most size bytes.
// A pipe whose writer has gone reports hang-up rather than readable data; the read that follows tells
// end of input (0 bytes) and an error apart, so hang-up is never mistaken for silence.
DeadlineRead readBefore(int fd, char* buffer, std::size_t size,
                        std::chrono::steady_clock::time_point deadline);

struct DeadlineWrite {
  enum class Outcome {
    written,   // all of the data
    timedOut,  // the deadline passed before the pipe took everything
    failed,    // waiting or writing failed, or the pipe took nothing
  };
  Outcome outcome = Outcome::written;
  std::size_t count = 0;  // bytes written before the outcome; a part of the data stays written
  int error = 0;  // for failed: the errno (EPIPE when nobody reads any more), EIO when nothing was taken
};

// Writes all of data to fd (a non-blocking descriptor, see setNonBlocking), waiting for room until the
// deadline; the deadline is checked again once there is room, before each write. A reader that has
// gone fails the write, never raises the broken-pipe signal (writeWithoutBrokenPipeSignal).
DeadlineWrite writeBefore(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline);

// Makes reads and writes on fd return at once instead of waiting, so that a full pipe cannot hold a
// writer past its deadline. False when the descriptor's flags cannot be changed.
bool setNonBlocking(int fd);

}  // namespace korvanite::platform
