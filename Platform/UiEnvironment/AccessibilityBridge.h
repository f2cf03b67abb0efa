// Qt's accessibility bridge (at-spi), made where the program chooses and never through the session bus.
// Qt makes the bridge the first time anything asks whether accessibility is active (the first widget shown
// or window destroyed), and the bridge then asks the session bus, synchronously and on the main thread,
// whether the desktop's accessibility registry is there and on and where its bus is: a bus that stalls
// holds the program there. Given the accessibility bus's address instead (AT_SPI_BUS_ADDRESS), it asks the
// session bus nothing and connects to the accessibility bus alone. The program learns that address from
// the probe of the session bus, which asks in the same exchange as its Hello, and makes the bridge with it
// before its first window: accessibility is on exactly where the desktop has it on, as Qt would decide,
// and where the desktop has it off or the bus did not say, the bridge is made on an address that fails at
// once. The variable is set only while the bridge is made, so that the program's children find the
// desktop's own. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "Platform/Log/Logger.h"

namespace korvanite::platform {

class AccessibilityBridge {
 public:
  // Where the bridge connects when accessibility is off: connecting fails at once.
  static constexpr const char* offAddress = "unix:path=/dev/null";

  // Makes the bridge now, on the accessibility bus at address, or off for none; once per process, before
  // anything asks whether accessibility is active. An address set in the process's environment is the
  // bus the process asks for and taken instead, as Qt takes it. Whether accessibility turned on goes to
  // log.
  static void make(const std::optional<std::string>& address, const LogSink& log = systemLogSink());
};

}  // namespace korvanite::platform
