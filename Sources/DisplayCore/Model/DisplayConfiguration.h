// Everything the helper needs to create the virtual display: the iPad panel's geometry, the four modes
// derived from it (one per DisplaySize, in allCases order) and the mode to switch to. The constructor and
// decoding both check that the modes are exactly those of the geometry, so every configuration that
// enters either program is consistent with its own geometry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Json/StrictJson.h"
#include "Product/ProductCatalog.h"
#include "Sources/DisplayCore/Model/DisplayMode.h"
#include "Sources/DisplayCore/Model/DisplaySize.h"

namespace korvanite {

class DisplayConfiguration {
 public:
  // Throws DisplayConfigurationError: invalidGeometry when the geometry yields no modes,
  // inconsistentModes when modes is not exactly the computed list or selectedMode is not one of them.
  // The display name is never checked.
  DisplayConfiguration(std::string geometryID, std::string displayName, std::uint32_t nativeWidth,
                       std::uint32_t nativeHeight, double ppi, std::vector<DisplayMode> modes,
                       DisplayMode selectedMode);

  // The configuration of a catalog geometry with the mode of the given size selected.
  // Throws DisplayConfigurationError::invalidGeometry.
  static DisplayConfiguration make(const IPadGeometry& geometry, DisplaySize size, std::string displayName);

  const std::string& geometryID() const { return geometryID_; }
  const std::string& displayName() const { return displayName_; }
  std::uint32_t nativeWidth() const { return nativeWidth_; }
  std::uint32_t nativeHeight() const { return nativeHeight_; }
  double ppi() const { return ppi_; }
  const std::vector<DisplayMode>& modes() const { return modes_; }
  const DisplayMode& selectedMode() const { return selectedMode_; }

  // Decodes the seven fields and checks them like the constructor.
  static DisplayConfiguration fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const DisplayConfiguration&, const DisplayConfiguration&) = default;

 private:
  std::string geometryID_;
  std::string displayName_;
  std::uint32_t nativeWidth_;
  std::uint32_t nativeHeight_;
  double ppi_;
  std::vector<DisplayMode> modes_;
  DisplayMode selectedMode_;
};

}  // namespace korvanite
