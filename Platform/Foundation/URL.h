// An absolute URL as text: a scheme, ':' and the rest, without white space or control characters.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/StrictJson.h"

namespace korvanite::platform {

class URL {
 public:
  // An empty placeholder for records that are filled in later; parse never gives one.
  URL() = default;

  // Gives nothing for a text that does not parse as an absolute URL.
  static std::optional<URL> parse(std::string_view text);

  const std::string& text() const { return text_; }
  // The scheme in lower case ("https").
  std::string scheme() const;

  friend auto operator<=>(const URL&, const URL&) = default;

 private:
  explicit URL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace korvanite::platform

namespace korvanite::platform::json {
template <>
struct Codec<URL> {
  static URL decode(const Json& value, const std::string& path);
  static Json encode(const URL& value) { return value.text(); }
};
}  // namespace korvanite::platform::json
