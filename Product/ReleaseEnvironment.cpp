/*
 * Maps the two release environments to and from their exact wire texts and decodes them from JSON
 * strings, failing on any other text.
 */
#include "Product/ReleaseEnvironment.h"

namespace korvanite {

std::string_view ReleaseEnvironment::rawValue() const {
  switch (value_) {
    case preview:
      return "preview";
    case production:
      return "production";
  }
  // Reached only for a value outside the enumeration, for example one cast from another byte; it
  // reads as "preview".
  return "preview";
}

std::optional<ReleaseEnvironment> ReleaseEnvironment::fromRawValue(std::string_view text) {
  for (const ReleaseEnvironment environment : allCases) {
    if (environment.rawValue() == text) {
      return environment;
    }
  }
  return std::nullopt;
}

ReleaseEnvironment ReleaseEnvironment::fromJson(const platform::json::Json& value, const std::string& path) {
  const auto text = platform::json::decode<std::string>(value, path);
  const auto environment = fromRawValue(text);
  if (!environment) {
    platform::json::detail::fail(path, "unknown release environment \"" + text + "\"");
  }
  return *environment;
}

}  // namespace korvanite
