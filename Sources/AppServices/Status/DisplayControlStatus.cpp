/*
 * Picks the status-line text key from the display phase. A failure that lets the observer quit
 * overrides every phase.
 */
#include "Sources/AppServices/Status/DisplayControlStatus.h"

namespace korvanite {

std::string_view DisplayControlStatus::key(DisplayPhase phase, bool isBusy,
                                           std::optional<DisplayFailureDisposition> failureDisposition) {
  // An absent disposition never equals observerMayQuit, so without a failure the phase decides.
  if (failureDisposition == DisplayFailureDisposition::observerMayQuit) {
    return "state.blocked";
  }
  switch (phase) {
    case DisplayPhase::inactive:
      return "state.off";
    case DisplayPhase::activating:
      return "state.starting";
    case DisplayPhase::active:
      // In the active phase, a busy controller reads as checking the display.
      return isBusy ? "state.checkingDisplay" : "state.active";
    case DisplayPhase::restoring:
      return "state.stopping";
    case DisplayPhase::recoveryRequired:
      return "state.recoveryRequired";
  }
  return "state.off";
}

}  // namespace korvanite
