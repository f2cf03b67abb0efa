// One row of the table of remote-desktop applications that the settings list: how far the automatic
// activation understands it.
#pragma once

#include <string>

namespace korvanite {

enum class RemoteApplicationSupport {
  // Connections are detected and switch the display.
  automatic,
  // Works through the built-in screen-sharing source.
  macOSScreenSharing,
  // Detected, in a trial state.
  beta,
  // Not supported.
  unavailable,
};

struct RemoteApplication {
  std::string id;
  // Empty for the built-in screen sharing, whose name is an interface text.
  std::string name;
  RemoteApplicationSupport support = RemoteApplicationSupport::unavailable;

  friend bool operator==(const RemoteApplication&, const RemoteApplication&) = default;
};

}  // namespace korvanite
