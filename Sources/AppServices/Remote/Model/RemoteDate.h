// A moment as remote connection detection reads it from logs and the process census: microseconds since
// 1970 in UTC. Microseconds keep every time stamp the logs write (at most microseconds) and reach far
// beyond any four-digit year without overflow.
#pragma once

#include <chrono>

namespace korvanite {

using RemoteDate = std::chrono::sys_time<std::chrono::microseconds>;

}  // namespace korvanite
