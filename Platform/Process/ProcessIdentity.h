// Process identities that survive reuse of a process number: the birth token is the process's start
// time, which a later process with the same number cannot share.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace korvanite::platform {

// "%llu:%llu": seconds and microseconds of the process's start, counted from system boot (never from
// the wall clock, which can jump). Nothing when the process does not exist, has ended (a zombie has
// ended) or its start time cannot be read.
std::optional<std::string> birthToken(pid_t pid);

// What the process table says about the process a number and birth token name.
enum class OwnerState {
  alive,    // that very process is alive
  gone,     // no such process, a zombie, or the number belongs to a process with another birth token
  unknown,  // cannot tell: bad input, or the process exists but its start time cannot be read
};

OwnerState ownerState(pid_t pid, std::string_view token);

}  // namespace korvanite::platform
