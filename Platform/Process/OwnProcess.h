// This process as the kernel sees it: its number and its user, the broken-pipe signal it may switch
// off, and an end as sudden as a crash.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace korvanite::platform {

// The number of the calling process.
pid_t ownProcessID();

// The real user id of the calling process.
std::uint32_t ownUserID();

// Ends the calling process by SIGKILL, as a crash would: nothing is flushed, no handler runs, and its
// parent sees a process killed by that signal.
[[noreturn]] void killOwnProcess();

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE instead of ending the process.
// Children started later get the default disposition back.
void ignoreBrokenPipeSignal();

}  // namespace korvanite::platform
