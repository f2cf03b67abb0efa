/*
 * Parses the KRV_UI_* variables into optional traits and merges them with the appearance choice
 * and the desktop's settings. parse takes its values through a lookup, so tests can supply them,
 * and fromProcessEnvironment feeds it getenv.
 */
#include "Platform/UiEnvironment/UiOverrides.h"

#include <cstdlib>

namespace korvanite::platform {

namespace {

template <typename Value>
std::optional<Value> parseWord(const std::optional<std::string>& raw, std::string_view name,
                               std::initializer_list<std::pair<std::string_view, Value>> words,
                               std::vector<std::string>* rejected) {
  // An unset variable is neither a value nor a rejection.
  if (!raw) {
    return std::nullopt;
  }
  for (const auto& [word, value] : words) {
    // Matching is exact and case-sensitive: KRV_UI_COLOR_SCHEME=Dark is rejected and leaves the
    // scheme to the choice and the desktop.
    if (*raw == word) {
      return value;
    }
  }
  if (rejected) {
    rejected->emplace_back(name);
  }
  return std::nullopt;
}

}  // namespace

UiOverrides UiOverrides::parse(const Lookup& lookup, std::vector<std::string>* rejected) {
  UiOverrides overrides;
  // Each variable is parsed on its own, so one rejected value does not discard the others.
  overrides.colorScheme =
      parseWord<ColorScheme>(lookup("KRV_UI_COLOR_SCHEME"), "KRV_UI_COLOR_SCHEME",
                             {{"light", ColorScheme::light}, {"dark", ColorScheme::dark}}, rejected);
  overrides.contrast = parseWord<ColorSchemeContrast>(
      lookup("KRV_UI_CONTRAST"), "KRV_UI_CONTRAST",
      {{"increased", ColorSchemeContrast::increased}, {"normal", ColorSchemeContrast::standard}}, rejected);
  overrides.motion = parseWord<MotionPreference>(
      lookup("KRV_UI_REDUCE_MOTION"), "KRV_UI_REDUCE_MOTION",
      {{"1", MotionPreference::reduced}, {"0", MotionPreference::full}}, rejected);
  return overrides;
}

UiOverrides UiOverrides::fromProcessEnvironment(std::vector<std::string>* rejected) {
  return parse(
      [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) {
          return std::nullopt;
        }
        return std::string(value);
      },
      rejected);
}

UiTraits resolveUiTraits(const DesktopUiSettings& desktop, AppearanceChoice appearance,
                         const UiOverrides& overrides) {
  UiTraits traits;
  if (overrides.colorScheme) {
    traits.colorScheme = *overrides.colorScheme;
  } else if (appearance == AppearanceChoice::light) {
    traits.colorScheme = ColorScheme::light;
  } else if (appearance == AppearanceChoice::dark) {
    traits.colorScheme = ColorScheme::dark;
  } else {
    // Worked through: with no override, the choice system and the desktop reporting dark, the
    // result is dark; with KRV_UI_COLOR_SCHEME=light it is light whatever the choice or the
    // desktop.
    traits.colorScheme = desktop.colorScheme.value_or(ColorScheme::light);
  }
  traits.contrast = overrides.contrast.value_or(desktop.contrast.value_or(ColorSchemeContrast::standard));
  // Contrast and motion skip the appearance choice: an override comes first, then the desktop,
  // then standard contrast and full motion.
  traits.motion = overrides.motion.value_or(desktop.motion.value_or(MotionPreference::full));
  return traits;
}

}  // namespace korvanite::platform
