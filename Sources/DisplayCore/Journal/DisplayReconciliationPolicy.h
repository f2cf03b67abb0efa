// The helper's conservative judgement of a running session when asked to reconcile: is everything as it
// committed it, did only the set of attached displays change (which it may repair), did someone else
// change the configuration (which it must not undo), or can it not tell.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Sources/DisplayCore/Journal/RecoveryJournal.h"
#include "Sources/DisplayCore/Model/DisplayMode.h"
#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

enum class DisplayReconciliationDecision {
  unchanged,             // the expected mode, mirrored by exactly the committed displays
  repairTopology,        // the set of attached displays differs from the committed set
  configurationChanged,  // the mode or the mirroring was changed from outside
  unverifiable,          // the observation is incomplete or ambiguous
};

// The case names are also the words the helper logs for a decision.
template <>
struct RawValues<DisplayReconciliationDecision> {
  using Decision = DisplayReconciliationDecision;
  static constexpr std::array<std::pair<Decision, std::string_view>, 4> table{{
      {Decision::unchanged, "unchanged"},
      {Decision::repairTopology, "repairTopology"},
      {Decision::configurationChanged, "configurationChanged"},
      {Decision::unverifiable, "unverifiable"},
  }};
};

struct DisplayReconciliationPolicy {
  // expectedMode: the mode last confirmed for the virtual display; observedMode: the mode it reports
  // now; ownIdentity: the virtual display; previousTargets: the displays last confirmed as mirroring it;
  // currentTargets: the attached displays observed now, each with its mirror source.
  static DisplayReconciliationDecision evaluate(const DisplayMode& expectedMode,
                                                const std::optional<RecoveryMode>& observedMode,
                                                const RecoveryIdentity& ownIdentity,
                                                const RecoveryIdentitySet& previousTargets,
                                                const std::vector<RecoverySnapshot>& currentTargets);
};

}  // namespace korvanite
