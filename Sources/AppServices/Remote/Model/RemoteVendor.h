// The three products behind the vendor connection reader, in the order the monitor asks them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvanite {

enum class RemoteVendor { teamViewer, splashtop, realVNC };

struct RemoteVendors {
  static constexpr std::array<RemoteVendor, 3> all = {RemoteVendor::teamViewer, RemoteVendor::splashtop,
                                                      RemoteVendor::realVNC};

  static std::string_view rawValue(RemoteVendor vendor) {
    switch (vendor) {
      case RemoteVendor::teamViewer:
        return "teamViewer";
      case RemoteVendor::splashtop:
        return "splashtop";
      case RemoteVendor::realVNC:
        return "realVNC";
    }
    return {};
  }

  // Exactly one of the three raw values; anything else (other case included) is no vendor.
  static std::optional<RemoteVendor> fromRawValue(std::string_view raw) {
    for (const auto vendor : all) {
      if (rawValue(vendor) == raw) {
        return vendor;
      }
    }
    return std::nullopt;
  }
};

}  // namespace korvanite
