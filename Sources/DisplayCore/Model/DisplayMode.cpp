/*
 * Guards the Retina-at-60-Hz rule for modes. The constructor checks every value, and fromJson
 * passes decoded values through it.
 */
#include "Sources/DisplayCore/Model/DisplayMode.h"

#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"

namespace korvanite {

using platform::displays::ModeSignature;
using platform::json::Json;

DisplayMode::DisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t pixelWidth,
                         std::uint32_t pixelHeight, double refreshRate)
    : signature_{width, height, pixelWidth, pixelHeight, refreshRate} {
  const bool hasSize = width != 0 && height != 0;
  // Doubling in 64 bits keeps a huge width such as 3,000,000,000 from wrapping around in 32 bits
  // and matching a small pixel size.
  const bool isRetina = std::uint64_t{pixelWidth} == 2 * std::uint64_t{width} &&
                        std::uint64_t{pixelHeight} == 2 * std::uint64_t{height};
  // The negated equality also refuses a NaN refresh rate.
  if (!hasSize || !isRetina || !(refreshRate == refreshRateHz)) {
    throw DisplayConfigurationError::invalidMode();
  }
}

DisplayMode DisplayMode::fromJson(const Json& value, const std::string& path) {
  // The shared form is decoded first, and the constructor then adds this type's stricter checks.
  const ModeSignature mode = ModeSignature::fromJson(value, path);
  return DisplayMode(mode.width, mode.height, mode.pixelWidth, mode.pixelHeight, mode.refreshRate);
}

Json DisplayMode::toJson() const {
  return signature_.toJson();
}

}  // namespace korvanite
