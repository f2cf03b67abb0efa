// Reading and writing whole pieces of data through a descriptor: the one pair of loops every reader
// and writer of the system uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvanite::platform {

// Writes every byte, retrying after interruptions and short writes; on a non-blocking descriptor it
// waits until the descriptor takes more. 0 on success, else the errno of the failing call (EIO when
// the descriptor accepted nothing). Bytes written before a failure stay written.
int writeAll(int fd, std::string_view data);

// Reads until end of input, but never more than limit + 1 bytes, whatever the file claims to hold: a
// result longer than limit tells the caller the input is too large. Retries after interruptions;
// throws std::system_error with the errno of a failing read.
std::string readAtMost(int fd, std::size_t limit);

}  // namespace korvanite::platform
