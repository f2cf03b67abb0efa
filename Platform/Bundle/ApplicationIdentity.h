// The application identifier (reverse-DNS) that names the application's log subsystem, queue labels
// and storage. It is fixed when the system is built.
#pragma once

#include <string_view>

namespace korvanite::platform {

std::string_view applicationIdentifier();

}  // namespace korvanite::platform
