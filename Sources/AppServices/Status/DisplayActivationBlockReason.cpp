/*
 * Maps the controller's flags to at most one reason that blocks switching the display on, and maps
 * each reason to the interface-text keys that explain it.
 */
#include "Sources/AppServices/Status/DisplayActivationBlockReason.h"

namespace korvanite {

std::optional<DisplayActivationBlockReason> DisplayActivationBlock::evaluate(bool isBusy, bool isActive,
                                                                             bool requiresCleanup,
                                                                             bool hasSelection,
                                                                             bool maintenanceInhibited) {
  // This is checked first, so busy wins even when a cleanup is required.
  if (isBusy) {
    return DisplayActivationBlockReason::busy;
  }
  // Returning nothing here hides maintenance and missingProfile while a cleanup is pending.
  if (requiresCleanup) {
    return std::nullopt;
  }
  // Example: with a lease held while the display is already on, evaluation falls through to the
  // selection test.
  if (maintenanceInhibited && !isActive) {
    return DisplayActivationBlockReason::maintenance;
  }
  if (!hasSelection) {
    return DisplayActivationBlockReason::missingProfile;
  }
  return std::nullopt;
}

std::string_view DisplayActivationBlock::copyKey(DisplayActivationBlockReason reason) {
  switch (reason) {
    case DisplayActivationBlockReason::busy:
      return "state.starting";
    case DisplayActivationBlockReason::maintenance:
      return "menu.blockedMaintenance";
    case DisplayActivationBlockReason::missingProfile:
      return "menu.blockedProfile";
  }
  // Reached only for a value outside the three enumerators.
  return "state.starting";
}

std::string_view DisplayActivationBlock::settingsCopyKey(std::optional<DisplayActivationBlockReason> reason) {
  // An absent reason compares unequal, so when nothing blocks the result is "menu.settings".
  return reason == DisplayActivationBlockReason::missingProfile ? "menu.ipadSettings" : "menu.settings";
}

}  // namespace korvanite
