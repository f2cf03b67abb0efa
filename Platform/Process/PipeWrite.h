// Writing to a pipe whose reader may have gone away. Linux cannot switch the broken-pipe signal off for
// one descriptor, so the write holds that signal back in the calling thread only: a reader that has
// gone gives the error EPIPE, never a signal that would end the program.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace korvanite::platform {

// Like write(2), with errno set on failure; EPIPE when nobody reads the pipe any more. The signal that
// such a write raises is taken back before the calling thread's signal mask is restored; a broken-pipe
// signal that was already pending before the call is left pending.
ssize_t writeWithoutBrokenPipeSignal(int fd, const void* data, std::size_t size);

}  // namespace korvanite::platform
