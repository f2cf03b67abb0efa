// The four sizes the user can choose: how much desktop space the iPad shows. Every list of modes follows
// the order of allCases<DisplaySize>().
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

enum class DisplaySize { native, roomy, dense, maximum };

template <>
struct RawValues<DisplaySize> {
  static constexpr std::array<std::pair<DisplaySize, std::string_view>, 4> table{{
      {DisplaySize::native, "native"},
      {DisplaySize::roomy, "roomy"},
      {DisplaySize::dense, "dense"},
      {DisplaySize::maximum, "maximum"},
  }};
};

// A mode's logical size relative to the panel's pixel size is scaleFactor / displaySizeDivisor: a panel
// 2752 pixels wide gives modes of 1376, 1600, 1920 and 2048 points.
inline constexpr std::uint64_t displaySizeDivisor = 2752;

constexpr std::uint64_t scaleFactor(DisplaySize size) {
  switch (size) {
    case DisplaySize::native:
      return 1376;
    case DisplaySize::roomy:
      return 1600;
    case DisplaySize::dense:
      return 1920;
    case DisplaySize::maximum:
      return 2048;
  }
  return 0;
}

}  // namespace korvanite
