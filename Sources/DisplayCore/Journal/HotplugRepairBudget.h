// Allows at most one hot-plug repair for each set of attached displays, so a repair that does not hold
// is not retried over and over for the same displays.
#pragma once

#include <optional>

#include "Sources/DisplayCore/Journal/RecoveryJournal.h"

namespace korvanite {

class HotplugRepairBudget {
 public:
  // Whether a repair that makes these displays mirror may run now. A set is authorised again only
  // after another set was authorised in between, or after reset().
  bool authorize(const RecoveryIdentitySet& displays);

  // Forgets the last attempt (after a confirmed activation or mode change).
  void reset() { lastAttempt_.reset(); }

  const std::optional<RecoveryIdentitySet>& lastAttempt() const { return lastAttempt_; }

  friend bool operator==(const HotplugRepairBudget&, const HotplugRepairBudget&) = default;

 private:
  std::optional<RecoveryIdentitySet> lastAttempt_;
};

}  // namespace korvanite
