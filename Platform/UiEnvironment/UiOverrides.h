// Forced interface traits from the process environment (KRV_UI_COLOR_SCHEME, KRV_UI_CONTRAST,
// KRV_UI_REDUCE_MOTION), for tests and previews; they win over the desktop and the application's
// appearance setting.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/UiEnvironment/UiTraits.h"

namespace korvanite::platform {

struct UiOverrides {
  std::optional<ColorScheme> colorScheme;
  std::optional<ColorSchemeContrast> contrast;
  std::optional<MotionPreference> motion;

  bool operator==(const UiOverrides&) const = default;

  // Reads the three variables through lookup (nothing when a variable is unset). A value that is
  // none of the accepted words is ignored and named in rejected, so the caller can log it.
  using Lookup = std::function<std::optional<std::string>(std::string_view name)>;
  static UiOverrides parse(const Lookup& lookup, std::vector<std::string>* rejected = nullptr);
  // The same from the real process environment.
  static UiOverrides fromProcessEnvironment(std::vector<std::string>* rejected = nullptr);
};

// The traits in force: an override first, then the application's appearance choice (colour scheme
// only), then what the desktop reports, then the defaults (light, standard contrast, full motion).
UiTraits resolveUiTraits(const DesktopUiSettings& desktop, AppearanceChoice appearance,
                         const UiOverrides& overrides);

}  // namespace korvanite::platform
