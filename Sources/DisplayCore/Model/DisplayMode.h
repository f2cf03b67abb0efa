// One mode of the virtual display: a Retina mode (pixels exactly twice the points) at exactly 60 Hz.
// The only constructor and decoding both hold that invariant, so an invalid mode never exists.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Displays/ModeSignature.h"
#include "Platform/Json/StrictJson.h"

namespace korvanite {

class DisplayMode {
 public:
  static constexpr double refreshRateHz = 60.0;

  // Throws DisplayConfigurationError::invalidMode unless width and height are non-zero, the pixel sizes
  // are twice the point sizes (computed in 64 bits) and the refresh rate is exactly 60.
  DisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t pixelWidth, std::uint32_t pixelHeight,
              double refreshRate);

  std::uint32_t width() const { return signature_.width; }
  std::uint32_t height() const { return signature_.height; }
  std::uint32_t pixelWidth() const { return signature_.pixelWidth; }
  std::uint32_t pixelHeight() const { return signature_.pixelHeight; }
  double refreshRate() const { return signature_.refreshRate; }
  // The five fields as the shared mode value, to compare with modes other layers recorded.
  const platform::displays::ModeSignature& signature() const { return signature_; }

  // Decodes the five fields in the shared mode form and checks them like the constructor.
  static DisplayMode fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const DisplayMode&, const DisplayMode&) = default;

 private:
  platform::displays::ModeSignature signature_;
};

}  // namespace korvanite
