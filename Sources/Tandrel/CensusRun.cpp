/*
 * Builds the display census and writes it out. takeCensus lists the online displays and, within
 * one DisplayServices operation scope, reads each display's identity, position, mirror and main
 * flags, optional physical size and current mode into integer attributes. runCensus encodes that
 * map as JSON to the output descriptor, or writes the listing error to the error descriptor.
 */
#include "Sources/Tandrel/CensusRun.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "Platform/Displays/DisplayServices.h"
#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Json/StrictJson.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"

namespace korvanite {

namespace {

constexpr const char* onlineListUnreadable = "Online-Displays nicht lesbar.";

// Converts a coordinate or rate to an integer toward zero; values that no integer holds count as the
// system's "unknown", 0.
std::int64_t truncated(double value) {
  // Values outside the int64 range, NaN and infinities cannot be converted, so they give 0. Other
  // values truncate toward zero; for example, 59.94 gives 59 and -0.5 gives 0.
  if (!std::isfinite(value) || value >= 0x1p63 || value < -0x1p63) {
    return 0;
  }
  return static_cast<std::int64_t>(value);
}

// Millimetres as micrometres, rounded half away from zero.
std::int64_t micrometers(double millimeters) {
  // Multiplying before rounding keeps the fractions of a millimetre; for example, 344.4 mm becomes
  // 344400.
  return truncated(std::round(millimeters * 1000.0));
}

}  // namespace

CensusOutcome takeCensus(const KRVDisplaySystem& system, bool physicalSize) {
  auto& services = system.services();
  // The census is one look at the displays: every answer below comes from one reading of the world.
  const platform::displays::DisplayServices::OperationScope operation(services);
  std::string error;
  const auto ids = KRVOnlineDisplayIDs(system, &error);
  if (!ids) {
    // An empty error text from the listing falls back to the fixed message, so the error output
    // gets a message and not a bare line feed.
    return CensusOutcome{std::nullopt, error.empty() ? onlineListUnreadable : error};
  }
  const std::uint32_t mainDisplay = services.mainDisplay();
  DisplayCensus census;
  for (const std::uint32_t displayID : *ids) {
    auto& attributes = census[displayID];
    const auto bounds = services.bounds(displayID);
    attributes["serial"] = services.serialNumber(displayID);
    attributes["vendor"] = services.vendorNumber(displayID);
    attributes["product"] = services.modelNumber(displayID);
    attributes["x"] = truncated(bounds.origin.x);
    attributes["y"] = truncated(bounds.origin.y);
    attributes["mirror"] = services.mirrorsDisplay(displayID);
    // The main flag is stored as 1 or 0, so it stays an integer like every other attribute.
    attributes["main"] = displayID == mainDisplay ? 1 : 0;
    if (physicalSize) {
      const auto size = services.screenSizeMillimeters(displayID);
      attributes["widthMicrometers"] = micrometers(size.width);
      attributes["heightMicrometers"] = micrometers(size.height);
    }
    KRVDisplayMode mode;
    // A display whose mode cannot be read keeps its other attributes and simply lacks the five
    // mode keys.
    if (KRVReadCurrentMode(system, displayID, mode)) {
      attributes["refreshRate"] = truncated(mode.refreshRate);
      attributes["width"] = mode.width;
      attributes["height"] = mode.height;
      attributes["pixelWidth"] = mode.pixelWidth;
      attributes["pixelHeight"] = mode.pixelHeight;
    }
  }
  return CensusOutcome{std::move(census), {}};
}

int runCensus(const KRVDisplaySystem& system, bool physicalSize, const platform::UniqueFd& output,
              const platform::UniqueFd& error) {
  const CensusOutcome outcome = takeCensus(system, physicalSize);
  if (!outcome.census) {
    platform::writeAll(error.get(), outcome.error + "\n");
    return 1;
  }
  std::string document;
  try {
    document = platform::json::encodeText(*outcome.census);
  } catch (const std::exception&) {
    return 0;
  }
  platform::writeAll(output.get(), document);
  return 0;
}

}  // namespace korvanite
