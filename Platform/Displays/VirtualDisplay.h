// A virtual display owned by the process that created it. It is online at once, without modes; the
// modes of its settings are offered after the world's mode delay. Destroying the object releases
// the display, which the world removes after its removal delay; so does any end of the process.
// It must not outlive the DisplayServices that created it.
#pragma once

#include <sys/types.h>

#include "Platform/Displays/DisplayTypes.h"

namespace korvanite::platform::displays {

class DisplayServices;

class VirtualDisplay {
 public:
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay();

  DisplayID displayID() const { return id_; }

  // Registers the modes (a 1x entry for each requested mode and, with hiDPI, a 2x entry as long as
  // it fits the descriptor's maximum pixels). False when the settings are refused.
  bool applySettings(const VirtualDisplaySettings& settings);

 private:
  friend class DisplayServices;
  VirtualDisplay(DisplayServices& services, DisplayID id);

  DisplayServices& services_;
  DisplayID id_;
  pid_t creator_;
};

}  // namespace korvanite::platform::displays
