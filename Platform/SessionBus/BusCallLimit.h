// How long the program waits for any one answer of the session bus once it runs. A call that has not been
// answered by then counts as failed, as though its service were not there, so that a bus that falls
// silent at any point leaves the program as it would be without that service.
#pragma once

#include <chrono>

namespace korvanite::platform {

inline constexpr std::chrono::milliseconds busCallLimit{5000};
// The same, as QtDBus's asynchronous calls take it.
inline constexpr int busCallLimitMs = static_cast<int>(busCallLimit.count());

}  // namespace korvanite::platform
