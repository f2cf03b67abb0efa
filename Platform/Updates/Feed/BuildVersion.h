// Build numbers as this application writes them: numbers separated by dots ("1204", "3.0.12").
// They compare number by number, a missing trailing number counting as zero ("3" equals "3.0").
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korvanite::platform {

class BuildVersion {
 public:
  // Nothing for a text that is not numbers separated by dots (an empty part, a sign, a letter, a
  // number above 2^64-1).
  static std::optional<BuildVersion> parse(std::string_view text);

  friend std::strong_ordering operator<=>(const BuildVersion& left, const BuildVersion& right);
  friend bool operator==(const BuildVersion& left, const BuildVersion& right) {
    return (left <=> right) == std::strong_ordering::equal;
  }

 private:
  std::vector<std::uint64_t> parts_;
};

}  // namespace korvanite::platform
