// The engine's own two windows as the engine drives them: "update available" with the release notes
// and the choices install, later and skip this version, and "installing" while the update is fetched,
// checked and put in place. The application's windows are QML (UpdateWindowsQml); tests script these.
#pragma once

#include <functional>
#include <string>

#include "Platform/Updates/Engine/SoftwareUpdater.h"

namespace korvanite::platform {

struct UpdateOfferText {
  std::string displayVersion;  // of the update
  std::string runningVersion;  // of the running application
  std::string releaseNotes;    // plain text
};

class UpdateWindows {
 public:
  virtual ~UpdateWindows() = default;

  // Shows (or brings forward) the "update available" window; choose is called once with the user's
  // choice. Closing the window counts as later.
  virtual void showUpdateAvailable(const UpdateOfferText& offer,
                                   std::function<void(UpdateChoice)> choose) = 0;
  // Replaces any update window by the "installing" window.
  virtual void showInstalling(const std::string& displayVersion) = 0;
  // Closes whichever window is open.
  virtual void close() = 0;
};

}  // namespace korvanite::platform
