// Who sits at the machine's console: the user of the active session on the first seat.
#pragma once

#include <cstdint>
#include <optional>

namespace korvanite::platform {

// The user id of seat0's active session; nothing when there is no such seat, no active session, or
// the login manager cannot be asked.
std::optional<std::uint32_t> consoleUserID();

}  // namespace korvanite::platform
