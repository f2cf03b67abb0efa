// The application identifier (reverse-DNS) that names the application's log subsystem, queue labels
// and storage. It is fixed when the system is built.
#pragma once

#include <string_view>

namespace korvanite::platform {

std::string_view applicationIdentifier();

// The identifier the application used under its earlier name. Recovery files an earlier version left
// behind are kept under it, so tools that must not run beside the application look there too.
inline constexpr std::string_view formerApplicationIdentifier = "io.korvanite.ipaddisplay";

}  // namespace korvanite::platform
