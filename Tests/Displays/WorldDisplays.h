// The built-in panel and the external monitor of the simulated display world.
#pragma once

#include "Platform/Displays/DisplayTypes.h"

namespace korvanite::platform::displays {

inline constexpr DisplayID kPanel = 1;
inline constexpr DisplayID kMonitor = 2;

}  // namespace korvanite::platform::displays
