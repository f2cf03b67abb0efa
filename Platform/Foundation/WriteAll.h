// Writing a whole piece of data to a descriptor: the one loop every writer of the system uses.
#pragma once

#include <string_view>

namespace korvanite::platform {

// Writes every byte, retrying after interruptions and short writes; on a non-blocking descriptor it
// waits until the descriptor takes more. 0 on success, else the errno of the failing call (EIO when
// the descriptor accepted nothing). Bytes written before a failure stay written.
int writeAll(int fd, std::string_view data);

}  // namespace korvanite::platform
