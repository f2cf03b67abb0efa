/*
 * Classifies a session for reconciliation by tests taken in a fixed order: is the observation
 * usable, does the observed set of displays equal the committed set, and do the mode and the
 * mirror source match. The first failing test decides the result.
 */
#include "Sources/DisplayCore/Journal/DisplayReconciliationPolicy.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace korvanite {

namespace {

bool isPlausibleMode(const RecoveryMode& mode) {
  return mode.width != 0 && mode.height != 0 && mode.pixelWidth != 0 && mode.pixelHeight != 0 &&
         std::isfinite(mode.refreshRate) && mode.refreshRate > 0;
}

// Every observed display is recognisable and appears once.
bool isUnambiguous(const std::vector<RecoverySnapshot>& currentTargets) {
  RecoveryIdentitySet seen;
  for (const auto& snapshot : currentTargets) {
    if (!seen.insert(snapshot.identity).second || !snapshot.identity.hasUsableUUID()) {
      return false;
    }
  }
  // An empty observation counts as ambiguous too.
  return !currentTargets.empty();
}

bool isSameMode(const RecoveryMode& observed, const DisplayMode& expected) {
  return observed == expected.signature();
}

}  // namespace

DisplayReconciliationDecision DisplayReconciliationPolicy::evaluate(
    const DisplayMode& expectedMode, const std::optional<RecoveryMode>& observedMode,
    const RecoveryIdentity& ownIdentity, const RecoveryIdentitySet& previousTargets,
    const std::vector<RecoverySnapshot>& currentTargets) {
  using Decision = DisplayReconciliationDecision;
  // Anything missing, implausible or ambiguous gives unverifiable before any comparison.
  if (!observedMode || !isPlausibleMode(*observedMode) || !ownIdentity.hasUsableUUID() ||
      previousTargets.empty() ||
      !std::all_of(previousTargets.begin(), previousTargets.end(),
                   std::mem_fn(&RecoveryIdentity::hasUsableUUID)) ||
      !isUnambiguous(currentTargets)) {
    return Decision::unverifiable;
  }

  RecoveryIdentitySet current;
  for (const auto& snapshot : currentTargets) {
    current.insert(snapshot.identity);
  }
  // Set equality ignores order. Because it is tested before the mode, a changed topology takes
  // precedence over a changed mode.
  if (current != previousTargets) {
    return Decision::repairTopology;
  }

  const bool allMirrorOwnDisplay =
      std::all_of(currentTargets.begin(), currentTargets.end(),
                  [&](const RecoverySnapshot& snapshot) { return snapshot.mirrorSource == ownIdentity; });
  // A single target mirroring another source is enough for configurationChanged.
  if (!isSameMode(*observedMode, expectedMode) || !allMirrorOwnDisplay) {
    return Decision::configurationChanged;
  }
  return Decision::unchanged;
}

}  // namespace korvanite
