// The traits of the interface environment that every design-system view reads: colour scheme,
// colour-scheme contrast and Reduce Motion. Plain values, so they can be resolved without Qt.
#pragma once

#include <optional>

namespace korvanite::platform {

enum class ColorScheme { light, dark };

enum class ColorSchemeContrast { standard, increased };

// The application's own appearance setting: follow the desktop, or force one scheme.
enum class AppearanceChoice { system, light, dark };

enum class MotionPreference { full, reduced };

struct UiTraits {
  ColorScheme colorScheme = ColorScheme::light;
  ColorSchemeContrast contrast = ColorSchemeContrast::standard;
  MotionPreference motion = MotionPreference::full;

  bool reduceMotion() const { return motion == MotionPreference::reduced; }
  bool operator==(const UiTraits&) const = default;
};

// What the desktop reports; a value it does not report stays empty and falls back to the default.
struct DesktopUiSettings {
  std::optional<ColorScheme> colorScheme;
  std::optional<ColorSchemeContrast> contrast;
  std::optional<MotionPreference> motion;
  bool operator==(const DesktopUiSettings&) const = default;
};

}  // namespace korvanite::platform
