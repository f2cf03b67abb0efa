// The five numbers that make a display mode what it is (its size in points and in pixels and its
// refresh rate) and their one JSON form {"width", "height", "pixelWidth", "pixelHeight", "refreshRate"}.
// The simulated world, the recovery journal, the virtual display's modes and the native layer all
// record modes as this value; each layer adds the checks of its own on top of the codec.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Json/StrictJson.h"

namespace korvanite::platform::displays {

struct ModeSignature {
  std::uint32_t width = 0;  // points
  std::uint32_t height = 0;
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
  double refreshRate = 0;  // Hz, 0 when the display reports none; compared exactly

  friend bool operator==(const ModeSignature&, const ModeSignature&) = default;

  // Decodes the five fields, each required, checking only their JSON types and ranges.
  static ModeSignature fromJson(const json::Json& value, const std::string& path);
  json::Json toJson() const;
};

}  // namespace korvanite::platform::displays
