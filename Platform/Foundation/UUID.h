// A 128-bit universally unique identifier: read in any case, written in upper case.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/StrictJson.h"

namespace korvanite::platform {

class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  UUID() = default;  // all zero
  explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

  // The standard 8-4-4-4-12 hexadecimal form, upper or lower case; anything else gives nothing.
  static std::optional<UUID> parse(std::string_view text);
  // A random (version 4) identifier from the kernel's random source.
  static UUID random();

  // The standard form in upper case.
  std::string text() const;
  const Bytes& bytes() const { return bytes_; }

  friend auto operator<=>(const UUID&, const UUID&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace korvanite::platform

namespace korvanite::platform::json {
template <>
struct Codec<UUID> {
  static UUID decode(const Json& value, const std::string& path);
  static Json encode(const UUID& value) { return value.text(); }
};
}  // namespace korvanite::platform::json

template <>
struct std::hash<korvanite::platform::UUID> {
  std::size_t operator()(const korvanite::platform::UUID& uuid) const noexcept;
};
