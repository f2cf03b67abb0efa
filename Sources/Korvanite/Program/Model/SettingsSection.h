// The pages of the settings window; the stored text of the page shown last.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

enum class SettingsSection { ipad, general, help };

template <>
struct RawValues<SettingsSection> {
  static constexpr std::array<std::pair<SettingsSection, std::string_view>, 3> table{{
      {SettingsSection::ipad, "ipad"},
      {SettingsSection::general, "general"},
      {SettingsSection::help, "help"},
  }};
};

}  // namespace korvanite
