// Where the remote-desktop vendors keep what detection reads, in one table. Tests move the table
// below a temporary root; the live table starts at "/".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvanite::platform {

struct VendorLocations {
  std::filesystem::path root = "/";

  // RustDesk's per-user local socket.
  std::filesystem::path rustDeskEndpoint(std::uint32_t userID) const {
    return root / ("tmp/RustDesk-" + std::to_string(userID)) / "ipc";
  }
  // AnyDesk's trace folder and file, below a home folder.
  static constexpr const char* anyDeskFolder = ".anydesk";
  static constexpr const char* anyDeskTrace = "anydesk.trace";
  // Splashtop Streamer's shared log (root's, writable by others) and RealVNC's service log (root's).
  std::filesystem::path splashtopLog() const { return root / "Users/Shared/SplashtopStreamer/SPLOG.txt"; }
  std::filesystem::path realVNCLog() const { return root / "Library/Logs/rvncserver.log"; }
  // Jump Desktop's access log.
  std::filesystem::path jumpAccessLog() const { return root / "Library/Logs/Jump Desktop/access.log"; }

  static VendorLocations live() { return VendorLocations{}; }
};

}  // namespace korvanite::platform
