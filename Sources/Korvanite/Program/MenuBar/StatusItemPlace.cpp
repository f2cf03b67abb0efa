/*
 * Chooses where the status item shows from two awaited answers: a host's yes wins outright, any
 * unanswered question gives unknown, and only two noes give nowhere.
 */
#include "Sources/Korvanite/Program/MenuBar/StatusItemPlace.h"

namespace korvanite {

StatusItemPlace chooseStatusItemPlace(std::optional<bool> hostShowsItem, std::optional<bool> trayHoldsItem) {
  if (!hostShowsItem) {
    return StatusItemPlace::unknown;
  }
  if (*hostShowsItem) {
    return StatusItemPlace::hostPanel;
  }
  // Reached only after the host said no: (false, nullopt) stays unknown, (false, true) is
  // embedded, (false, false) is nowhere.
  if (!trayHoldsItem) {
    return StatusItemPlace::unknown;
  }
  if (*trayHoldsItem) {
    return StatusItemPlace::embedded;
  }
  return StatusItemPlace::nowhere;
}

}  // namespace korvanite
