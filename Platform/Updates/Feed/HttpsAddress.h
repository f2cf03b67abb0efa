// The one rule for every address the update engine fetches from: https with a host, nothing else.
#pragma once

#include <string_view>

namespace korvanite::platform {

// True for an absolute "https://host..." address (scheme in any case) without white space or control
// characters and with a non-empty host.
bool isHttpsAddress(std::string_view address);

}  // namespace korvanite::platform
