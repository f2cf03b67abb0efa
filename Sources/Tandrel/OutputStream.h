// Writes whole pieces of data to a descriptor. The helper ignores SIGPIPE, so a peer that closed its
// end makes a write fail instead of killing the helper before it has put the displays back.
#pragma once

#include <string_view>

namespace korvanite {

// Writes every byte, retrying after interruptions and short writes. False when the descriptor
// refuses (the bytes written so far stay written).
bool writeAll(int fd, std::string_view data);

}  // namespace korvanite
