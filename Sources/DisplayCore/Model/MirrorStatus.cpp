/*
 * Holds what a virtual display reports about its mirroring and checks it against a request. The
 * constructor stores the values without checks, and fromJson takes any decoded display number and
 * target list. matches alone decides whether the status fits a configuration, mode and target set.
 */
#include "Sources/DisplayCore/Model/MirrorStatus.h"

#include <algorithm>

namespace korvanite {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

MirrorStatus::MirrorStatus(std::uint32_t displayID, std::string geometryID, DisplayMode mode,
                           std::vector<std::uint32_t> mirroredTargetIDs,
                           std::optional<platform::UUID> sessionID)
    : sessionID(sessionID),
      displayID(displayID),
      geometryID(std::move(geometryID)),
      mode(mode),
      mirroredTargetIDs(std::move(mirroredTargetIDs)) {}

// A zero display ID never matches. The requested mode must equal the reported one and be one of
// the configuration's modes.
bool MirrorStatus::matches(const DisplayConfiguration& configuration, const DisplayMode& requestedMode,
                           const std::set<std::uint32_t>& targetIDs) const {
  const auto& modes = configuration.modes();
  if (displayID == 0 || geometryID != configuration.geometryID() || !(mode == requestedMode) ||
      std::find(modes.begin(), modes.end(), requestedMode) == modes.end()) {
    return false;
  }
  // The virtual display never mirrors itself.
  if (targetIDs.empty() || targetIDs.contains(displayID)) {
    return false;
  }
  // Equal sizes and equal sets together refuse a list that names a display twice.
  return mirroredTargetIDs.size() == targetIDs.size() &&
         std::set<std::uint32_t>(mirroredTargetIDs.begin(), mirroredTargetIDs.end()) == targetIDs;
}

MirrorStatus MirrorStatus::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  // A missing sessionID leaves it empty, and the other four fields are required.
  auto sessionID = reader.optional<platform::UUID>("sessionID");
  const auto displayID = reader.required<std::uint32_t>("displayID");
  auto geometryID = reader.required<std::string>("geometryID");
  const auto mode = reader.required<DisplayMode>("mode");
  auto mirroredTargetIDs = reader.required<std::vector<std::uint32_t>>("mirroredTargetIDs");
  return MirrorStatus(displayID, std::move(geometryID), mode, std::move(mirroredTargetIDs), sessionID);
}

Json MirrorStatus::toJson() const {
  return ObjectWriter()
      .setOptional("sessionID", sessionID)
      .set("displayID", displayID)
      .set("geometryID", geometryID)
      .set("mode", mode)
      .set("mirroredTargetIDs", mirroredTargetIDs)
      .take();
}

}  // namespace korvanite
