/*
 * Maps commit scopes and capabilities to their text names and back. The capability functions share
 * one table, so a name a capability is given is the name that finds it again.
 */
#include "Platform/Displays/DisplayTypes.h"

namespace korvanite::platform::displays {

std::string_view commitScopeName(CommitScope scope) {
  // Any scope other than appOnly is named "session".
  return scope == CommitScope::appOnly ? "app" : "session";
}

// Matching is exact and case-sensitive; any other text gives none.
std::optional<CommitScope> commitScopeNamed(std::string_view name) {
  if (name == "app") {
    return CommitScope::appOnly;
  }
  if (name == "session") {
    return CommitScope::session;
  }
  return std::nullopt;
}

namespace {
struct CapabilityEntry {
  Capability capability;
  std::string_view name;
};
// Linear search in both directions. A capability added here gets both its name and its look-up by
// name.
constexpr CapabilityEntry kCapabilities[] = {
    {Capability::privateDisplayList, "private-display-list"},
    {Capability::currentModeNumber, "current-mode-number"},
    {Capability::modeCount, "mode-count"},
    {Capability::modeDescription, "mode-description"},
    {Capability::configureModeNumber, "configure-mode-number"},
    {Capability::displayUUID, "display-uuid"},
    {Capability::virtualDisplay, "virtual-display"},
    {Capability::virtualDisplayDescriptor, "virtual-display-descriptor"},
    {Capability::virtualDisplayMode, "virtual-display-mode"},
    {Capability::virtualDisplaySettings, "virtual-display-settings"},
};
}  // namespace

std::string_view capabilityName(Capability capability) {
  for (const auto& entry : kCapabilities) {
    if (entry.capability == capability) {
      return entry.name;
    }
  }
  // A capability without an entry gets an empty name, which capabilityNamed does not accept.
  return "";
}

std::optional<Capability> capabilityNamed(std::string_view name) {
  for (const auto& entry : kCapabilities) {
    if (entry.name == name) {
      return entry.capability;
    }
  }
  return std::nullopt;
}

}  // namespace korvanite::platform::displays
