// The desktop of this system: "xdg-open" where it is installed, judged by its exit status, and Qt's
// desktop services where it is not. Main thread only: answers come on the Qt event loop.
#pragma once

#include "Platform/Desktop/DesktopOpener.h"

namespace korvanite::platform {

class XdgDesktopOpener : public DesktopOpener {
 protected:
  void launchAddress(const URL& address, Reported reported) override;
  // The folder goes to the desktop as a local file URL.
  void launchFolder(const std::filesystem::path& folder, Reported reported) override;
};

}  // namespace korvanite::platform
