/*
 * Authorises a repair for a display set only when that set differs from the last one authorised.
 */
#include "Sources/DisplayCore/Journal/HotplugRepairBudget.h"

namespace korvanite {

bool HotplugRepairBudget::authorize(const RecoveryIdentitySet& displays) {
  if (lastAttempt_ && *lastAttempt_ == displays) {
    return false;
  }
  lastAttempt_ = displays;
  return true;
}

}  // namespace korvanite
