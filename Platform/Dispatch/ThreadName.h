// Names for threads as the system shows them (in ps, top and debuggers).
#pragma once

#include <string_view>

namespace korvanite::platform {

// Names the calling thread after a label. The system keeps 15 bytes, so a longer label gives its end,
// where a thread's role (".backend", ".input") is named, starting on a whole UTF-8 character.
void nameCallingThread(std::string_view label);

}  // namespace korvanite::platform
