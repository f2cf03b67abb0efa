// The release environment of a build: a preview build or a production release.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/StrictJson.h"

namespace korvanite {

class ReleaseEnvironment {
 public:
  enum Value : std::uint8_t { preview, production };

  static constexpr std::array<Value, 2> allCases{preview, production};

  constexpr ReleaseEnvironment(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  std::string_view rawValue() const;
  // Exact, case included; any other text gives nothing.
  static std::optional<ReleaseEnvironment> fromRawValue(std::string_view text);

  static ReleaseEnvironment fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const { return std::string(rawValue()); }

 private:
  Value value_;
};

}  // namespace korvanite
