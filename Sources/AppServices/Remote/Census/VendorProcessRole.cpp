/*
 * Fixes, for each vendor process role, its expected absolute executable path, its vendor and
 * whether it runs as root. role does the reverse lookup: it goes through the roles in the order of
 * all and returns the first whose path equals the given one.
 */
#include "Sources/AppServices/Remote/Census/VendorProcessRole.h"

namespace korvanite {

std::string_view VendorProcessRoles::executable(VendorProcessRole role) {
  switch (role) {
    case VendorProcessRole::teamViewerDesktop:
      return "/Applications/TeamViewer.app/Contents/XPCServices/com.teamviewer.Desktop.xpc/Contents/MacOS/"
             "com.teamviewer.Desktop";
    case VendorProcessRole::splashtopDaemon:
      return "/Applications/Splashtop Streamer.app/Contents/MacOS/SRStreamerDaemon";
    case VendorProcessRole::splashtopUser:
      return "/Applications/Splashtop Streamer.app/Contents/MacOS/Splashtop Streamer";
    case VendorProcessRole::realVNCServer:
      return "/Library/RealVNC/rvncserver";
    case VendorProcessRole::realVNCAgent:
      return "/Library/RealVNC/RealVNC Connect Inbound Agent.app/Contents/MacOS/rvncagent";
  }
  return {};
}

RemoteVendor VendorProcessRoles::vendor(VendorProcessRole role) {
  switch (role) {
    case VendorProcessRole::teamViewerDesktop:
      return RemoteVendor::teamViewer;
    case VendorProcessRole::splashtopDaemon:
    case VendorProcessRole::splashtopUser:
      return RemoteVendor::splashtop;
    case VendorProcessRole::realVNCServer:
    case VendorProcessRole::realVNCAgent:
      return RemoteVendor::realVNC;
  }
  // An unlisted value falls back to TeamViewer instead of failing.
  return RemoteVendor::teamViewer;
}

bool VendorProcessRoles::runsAsRoot(VendorProcessRole role) {
  return role == VendorProcessRole::splashtopDaemon || role == VendorProcessRole::realVNCServer;
}

// The comparison is exact byte for byte, so a path that differs in case or has a trailing slash
// finds no role and yields nothing.
std::optional<VendorProcessRole> VendorProcessRoles::role(std::string_view executablePath) {
  for (const auto role : all) {
    if (executable(role) == executablePath) {
      return role;
    }
  }
  return std::nullopt;
}

}  // namespace korvanite
