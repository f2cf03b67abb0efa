/*
 * Reads dotted build numbers into a list of 64-bit parts and orders them part by part.
 */
#include "Platform/Updates/Feed/BuildVersion.h"

#include <algorithm>
#include <charconv>

namespace korvanite::platform {

std::optional<BuildVersion> BuildVersion::parse(std::string_view text) {
  BuildVersion version;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Empty parts, signs, letters and overflow all fail here: "3..1", "3." and "" give nothing,
    // while "007" reads as 7.
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
      return std::nullopt;
    }
    version.parts_.push_back(value);
    if (dot == std::string_view::npos) {
      return version;
    }
    start = dot + 1;
  }
}

std::strong_ordering operator<=>(const BuildVersion& left, const BuildVersion& right) {
  const std::size_t count = std::max(left.parts_.size(), right.parts_.size());
  for (std::size_t index = 0; index < count; ++index) {
    // The shorter list is padded with zeros and the first differing part decides, so "1204" is
    // above "3.0.12" because 1204 > 3.
    const std::uint64_t a = index < left.parts_.size() ? left.parts_[index] : 0;
    const std::uint64_t b = index < right.parts_.size() ? right.parts_[index] : 0;
    if (a != b) {
      return a <=> b;
    }
  }
  return std::strong_ordering::equal;
}

}  // namespace korvanite::platform
