// The worlds "krv-displays init" can create. A missing world starts as the default preset, so the
// application works on a fresh machine without any set-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Displays/DisplayWorld.h"

namespace korvanite::platform::displays {

inline constexpr std::string_view kDefaultPreset = "laptop+external";

// "laptop+external", "mirrored-pair", "fixtures", "empty".
const std::vector<std::string_view>& presetNames();

// A fresh world of that preset at generation 0, or nothing for an unknown name.
std::optional<World> makePreset(std::string_view name, const std::string& bootID);

}  // namespace korvanite::platform::displays
