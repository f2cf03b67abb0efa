// Reading and writing whole pieces of data through a descriptor: the one pair of loops every reader
// and writer of the system uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

// Writes every byte, retrying after interruptions and short writes; on a non-blocking descriptor it
// waits until the descriptor takes more. 0 on success, else the errno of the failing call (EIO when
// the descriptor accepted nothing). Bytes written before a failure stay written.
int writeAll(int fd, std::string_view data);

// Reads until end of input, but never more than limit + 1 bytes, whatever the file claims to hold: a
// result longer than limit tells the caller the input is too large. Retries after interruptions;
// throws std::system_error with the errno of a failing read.
std::string readAtMost(int fd, std::size_t limit);

// One read of at most size bytes, repeated after interruptions: the number of bytes read, 0 at the end
// of input, or -1 with errno set when the read fails.
std::ptrdiff_t readSome(int fd, char* buffer, std::size_t size);

enum class StandardStream { input, output, error };

// An owned, close-on-exec copy of one of this process's standard streams: it reads and writes the same
// open file, and closing it leaves the stream itself open. Invalid when the stream is not open.
UniqueFd standardStream(StandardStream stream);

}  // namespace korvanite::platform
