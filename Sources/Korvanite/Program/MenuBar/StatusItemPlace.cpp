#include "Sources/Korvanite/Program/MenuBar/StatusItemPlace.h"

namespace korvanite {

StatusItemPlace chooseStatusItemPlace(std::optional<bool> hostShowsItem, bool trayPresent) {
  if (!hostShowsItem) {
    return StatusItemPlace::unknown;
  }
  if (*hostShowsItem) {
    return StatusItemPlace::hostPanel;
  }
  if (trayPresent) {
    return StatusItemPlace::embedded;
  }
  return StatusItemPlace::nowhere;
}

}  // namespace korvanite
