// The verified state of the running virtual display: which display it is, the geometry and mode it runs
// in and which attached displays mirror it. The helper sends it in its replies; the application accepts
// a status only when it matches exactly what was requested.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Foundation/UUID.h"
#include "Platform/Json/StrictJson.h"
#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Model/DisplayMode.h"

namespace korvanite {

struct MirrorStatus {
  // No checks: whether a status is acceptable is decided by matches().
  MirrorStatus(std::uint32_t displayID, std::string geometryID, DisplayMode mode,
               std::vector<std::uint32_t> mirroredTargetIDs,
               std::optional<platform::UUID> sessionID = std::nullopt);

  // The application's display session; the helper leaves it absent, the backends fill in their own.
  std::optional<platform::UUID> sessionID;
  std::uint32_t displayID;  // 0 never describes a running display
  std::string geometryID;
  DisplayMode mode;
  std::vector<std::uint32_t> mirroredTargetIDs;  // in the order the system reports them

  // True exactly when this is a running display of the configuration's geometry, in the requested mode
  // (one of the configuration's modes), mirrored by exactly the requested, non-empty set of other
  // displays, each once. The session is not compared.
  bool matches(const DisplayConfiguration& configuration, const DisplayMode& requestedMode,
               const std::set<std::uint32_t>& targetIDs) const;

  // Decoding checks the mode; nothing else (a display number 0 or an empty target list decodes).
  static MirrorStatus fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const MirrorStatus&, const MirrorStatus&) = default;
};

}  // namespace korvanite
