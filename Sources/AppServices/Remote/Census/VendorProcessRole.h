// The five vendor processes the vendor connection reader looks for, each known by its exact
// executable path, and the vendor it belongs to.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Sources/AppServices/Remote/Model/RemoteVendor.h"

namespace korvanite {

enum class VendorProcessRole {
  teamViewerDesktop,
  splashtopDaemon,
  splashtopUser,
  realVNCServer,
  realVNCAgent
};

struct VendorProcessRoles {
  static constexpr std::array<VendorProcessRole, 5> all = {
      VendorProcessRole::teamViewerDesktop, VendorProcessRole::splashtopDaemon,
      VendorProcessRole::splashtopUser, VendorProcessRole::realVNCServer, VendorProcessRole::realVNCAgent};

  static std::string_view executable(VendorProcessRole role);
  static RemoteVendor vendor(VendorProcessRole role);
  // Runs as root rather than as the user.
  static bool runsAsRoot(VendorProcessRole role);
  // The role whose path equals the executable exactly (no normalisation, no case tolerance).
  static std::optional<VendorProcessRole> role(std::string_view executable);
};

}  // namespace korvanite
