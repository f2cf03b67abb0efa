#include "Sources/DisplayCore/Model/DisplayMode.h"

#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"

namespace korvanite {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

DisplayMode::DisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t pixelWidth,
                         std::uint32_t pixelHeight, double refreshRate)
    : width_(width),
      height_(height),
      pixelWidth_(pixelWidth),
      pixelHeight_(pixelHeight),
      refreshRate_(refreshRate) {
  const bool hasSize = width != 0 && height != 0;
  const bool isRetina = std::uint64_t{pixelWidth} == 2 * std::uint64_t{width} &&
                        std::uint64_t{pixelHeight} == 2 * std::uint64_t{height};
  if (!hasSize || !isRetina || !(refreshRate == refreshRateHz)) {
    throw DisplayConfigurationError::invalidMode();
  }
}

DisplayMode DisplayMode::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  const auto width = reader.required<std::uint32_t>("width");
  const auto height = reader.required<std::uint32_t>("height");
  const auto pixelWidth = reader.required<std::uint32_t>("pixelWidth");
  const auto pixelHeight = reader.required<std::uint32_t>("pixelHeight");
  const auto refreshRate = reader.required<double>("refreshRate");
  return DisplayMode(width, height, pixelWidth, pixelHeight, refreshRate);
}

Json DisplayMode::toJson() const {
  return ObjectWriter()
      .set("width", width_)
      .set("height", height_)
      .set("pixelWidth", pixelWidth_)
      .set("pixelHeight", pixelHeight_)
      .set("refreshRate", refreshRate_)
      .take();
}

}  // namespace korvanite
