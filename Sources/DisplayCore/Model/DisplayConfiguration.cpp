/*
 * Derives a panel's four modes from its geometry and builds or decodes configurations that must
 * match them. modesFor is the single source of the mode list: make uses it to build one, and the
 * constructor calls it again to check any given list, so a configuration decoded by fromJson is
 * held to the same rule. toJson writes the same seven keys that fromJson reads back.
 */
#include "Sources/DisplayCore/Model/DisplayConfiguration.h"

#include <algorithm>
#include <cmath>

#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"

namespace korvanite {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

namespace {

// Below this product every point size stays below 2^31, so its doubled pixel size fits in 32 bits:
// 2^31 x 2752 - 1376.
constexpr std::uint64_t kScaledSizeLimit = 5'909'874'997'920;

// Refuses an empty ID, a zero side and a portrait panel, since height may not exceed width.
bool isUsableGeometry(const std::string& id, std::uint32_t nativeWidth, std::uint32_t nativeHeight,
                      double ppi) {
  if (id.empty() || nativeWidth == 0 || nativeHeight == 0 || nativeWidth < nativeHeight) {
    return false;
  }
  // The negated comparison also refuses NaN, which fails every comparison.
  if (!std::isfinite(ppi) || !(ppi > 0)) {
    return false;
  }
  // A tiny density would make the physical size of the panel overflow.
  return std::isfinite(nativeWidth * 25.4 / ppi) && std::isfinite(nativeHeight * 25.4 / ppi);
}

// The exact quotient rounded to the nearest integer, halves rounded up.
std::uint32_t scaledPoints(std::uint64_t scaledPixels) {
  // Adding half the divisor before dividing rounds halves up: 1376 scaled pixels give (1376 +
  // 1376) / 2752 = 1 point.
  return static_cast<std::uint32_t>((scaledPixels + displaySizeDivisor / 2) / displaySizeDivisor);
}

// The four modes of a panel, one per size. The whole list fails when any size does not fit.
std::vector<DisplayMode> modesFor(const std::string& id, std::uint32_t nativeWidth,
                                  std::uint32_t nativeHeight, double ppi) {
  if (!isUsableGeometry(id, nativeWidth, nativeHeight, ppi)) {
    throw DisplayConfigurationError::invalidGeometry();
  }
  std::vector<DisplayMode> modes;
  // The modes come out in allCases order, which make relies on through sizeIndex. A 2752-wide
  // panel gives widths 1376, 1600, 1920 and 2048, each with twice that many pixels.
  for (const DisplaySize size : allCases<DisplaySize>()) {
    const std::uint64_t scaledWidth = std::uint64_t{nativeWidth} * scaleFactor(size);
    const std::uint64_t scaledHeight = std::uint64_t{nativeHeight} * scaleFactor(size);
    // Checked before rounding so that neither the point size nor its doubled pixel size passed to
    // DisplayMode can wrap around.
    if (scaledWidth >= kScaledSizeLimit || scaledHeight >= kScaledSizeLimit) {
      throw DisplayConfigurationError::invalidGeometry();
    }
    const std::uint32_t width = scaledPoints(scaledWidth);
    const std::uint32_t height = scaledPoints(scaledHeight);
    modes.emplace_back(width, height, 2 * width, 2 * height, DisplayMode::refreshRateHz);
  }
  return modes;
}

// The position of the size in allCases, which is its position in the list from modesFor.
std::size_t sizeIndex(DisplaySize size) {
  const auto sizes = allCases<DisplaySize>();
  return static_cast<std::size_t>(std::find(sizes.begin(), sizes.end(), size) - sizes.begin());
}

}  // namespace

DisplayConfiguration::DisplayConfiguration(std::string geometryID, std::string displayName,
                                           std::uint32_t nativeWidth, std::uint32_t nativeHeight, double ppi,
                                           std::vector<DisplayMode> modes, DisplayMode selectedMode)
    : geometryID_(std::move(geometryID)),
      displayName_(std::move(displayName)),
      nativeWidth_(nativeWidth),
      nativeHeight_(nativeHeight),
      ppi_(ppi),
      modes_(std::move(modes)),
      selectedMode_(selectedMode) {
  // Comparing whole vectors requires the same modes in the same order. A bad geometry throws
  // invalidGeometry from modesFor before any comparison is made.
  if (modes_ != modesFor(geometryID_, nativeWidth_, nativeHeight_, ppi_)) {
    throw DisplayConfigurationError::inconsistentModes();
  }
  // The selected mode must be one of the four, so a valid but foreign mode is refused.
  if (std::find(modes_.begin(), modes_.end(), selectedMode_) == modes_.end()) {
    throw DisplayConfigurationError::inconsistentModes();
  }
}

DisplayConfiguration DisplayConfiguration::make(const IPadGeometry& geometry, DisplaySize size,
                                                std::string displayName) {
  std::vector<DisplayMode> modes =
      modesFor(geometry.id, geometry.nativeWidth, geometry.nativeHeight, geometry.ppi);
  // The selected mode is copied before the list is moved into the constructor. at() throws instead
  // of reading past the end if the size is not in allCases.
  const DisplayMode selected = modes.at(sizeIndex(size));
  return DisplayConfiguration(geometry.id, std::move(displayName), geometry.nativeWidth,
                              geometry.nativeHeight, geometry.ppi, std::move(modes), selected);
}

// Every field is required. Modes and selectedMode are checked against the geometry by the
// constructor, not here.
DisplayConfiguration DisplayConfiguration::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  auto geometryID = reader.required<std::string>("geometryID");
  auto displayName = reader.required<std::string>("displayName");
  const auto nativeWidth = reader.required<std::uint32_t>("nativeWidth");
  const auto nativeHeight = reader.required<std::uint32_t>("nativeHeight");
  const auto ppi = reader.required<double>("ppi");
  auto modes = reader.required<std::vector<DisplayMode>>("modes");
  const auto selectedMode = reader.required<DisplayMode>("selectedMode");
  return DisplayConfiguration(std::move(geometryID), std::move(displayName), nativeWidth, nativeHeight, ppi,
                              std::move(modes), selectedMode);
}

Json DisplayConfiguration::toJson() const {
  return ObjectWriter()
      .set("geometryID", geometryID_)
      .set("displayName", displayName_)
      .set("nativeWidth", nativeWidth_)
      .set("nativeHeight", nativeHeight_)
      .set("ppi", ppi_)
      .set("modes", modes_)
      .set("selectedMode", selectedMode_)
      .take();
}

}  // namespace korvanite
