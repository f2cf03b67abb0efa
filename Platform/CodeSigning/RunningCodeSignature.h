// The check of a running process's code against a pinned signing requirement. Linux has no code
// signatures for other makers' programs, so this check fails closed: no process passes it, and a
// source that depends on it reports that it cannot tell.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvanite::platform {

class RunningCodeSignature {
 public:
  // Whether the process's running code satisfies the requirement text and carries exactly the pinned
  // short version and build; false for every process here.
  static bool satisfies(std::int32_t processID, std::string_view requirement);
};

}  // namespace korvanite::platform
