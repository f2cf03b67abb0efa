/*
 * Reads and writes a ModeSignature as one JSON object of its five fields, with the same five keys
 * in both directions.
 */
#include "Platform/Displays/ModeSignature.h"

namespace korvanite::platform::displays {

ModeSignature ModeSignature::fromJson(const json::Json& value, const std::string& path) {
  const json::ObjectReader reader(value, path);
  // The designated initializers follow the declaration order, as C++20 requires, so the fields are
  // read in that order.
  return ModeSignature{
      .width = reader.required<std::uint32_t>("width"),
      .height = reader.required<std::uint32_t>("height"),
      .pixelWidth = reader.required<std::uint32_t>("pixelWidth"),
      .pixelHeight = reader.required<std::uint32_t>("pixelHeight"),
      .refreshRate = reader.required<double>("refreshRate"),
  };
}

json::Json ModeSignature::toJson() const {
  return json::ObjectWriter()
      .set("width", width)
      .set("height", height)
      .set("pixelWidth", pixelWidth)
      .set("pixelHeight", pixelHeight)
      .set("refreshRate", refreshRate)
      .take();
}

}  // namespace korvanite::platform::displays
