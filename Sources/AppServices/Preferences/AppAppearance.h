// The colour scheme the user chose for the windows, stored as its text.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

// In the order the settings offer them.
enum class AppAppearance { system, light, dark };

template <>
struct RawValues<AppAppearance> {
  static constexpr std::array<std::pair<AppAppearance, std::string_view>, 3> table{{
      {AppAppearance::system, "system"},
      {AppAppearance::light, "light"},
      {AppAppearance::dark, "dark"},
  }};
};

}  // namespace korvanite
