// The interface overrides from arbitrary variable values: three values separated by newlines. Every
// value is either one of its accepted words, and then in force, or named as rejected; never both.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "Platform/UiEnvironment/UiOverrides.h"

using namespace korvanite::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static constexpr const char* names[] = {"KRV_UI_COLOR_SCHEME", "KRV_UI_CONTRAST", "KRV_UI_REDUCE_MOTION"};
  std::map<std::string, std::string> variables;
  size_t start = 0;
  for (const char* name : names) {
    // A final value without a newline leaves start at size + 1, so later names stay absent.
    // "dark\n" sets the colour scheme to "dark", the contrast to "" and no motion variable.
    if (start > input.size()) {
      break;
    }
    // min turns npos into the input's end, so the last piece runs to it.
    const size_t end = std::min(input.find('\n', start), input.size());
    variables[name] = std::string(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> rejected;
  const UiOverrides overrides = UiOverrides::parse(
      [&](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        return found == variables.end() ? std::nullopt : std::optional(found->second);
      },
      &rejected);
  const bool set[] = {overrides.colorScheme.has_value(), overrides.contrast.has_value(),
                      overrides.motion.has_value()};
  for (size_t index = 0; index < 3; ++index) {
    const bool present = variables.count(names[index]) > 0;
    size_t timesRejected = 0;
    for (const auto& name : rejected) {
      timesRejected += name == names[index] ? 1 : 0;
    }
    if (set[index] && timesRejected != 0) {
      std::abort();
    }
    // A variable that is present must be in force or rejected exactly once; an absent one must be
    // neither.
    if (present != (set[index] || timesRejected == 1)) {
      std::abort();
    }
  }
  // With the system choice and empty first traits, a colour scheme override must decide the
  // resolved scheme.
  const UiTraits traits = resolveUiTraits({}, AppearanceChoice::system, overrides);
  if (overrides.colorScheme && traits.colorScheme != *overrides.colorScheme) {
    std::abort();
  }
  return 0;
}
