/*
 * Holds the settings' remote-application table as a function-local static. It is built once on the
 * first call and returned by reference, so every caller sees the same rows in display order.
 */
#include "Sources/AppServices/Remote/Applications/RemoteApplications.h"

namespace korvanite {

const std::vector<RemoteApplication>& RemoteApplications::applications() {
  using enum RemoteApplicationSupport;
  // The screen-sharing row carries the shared id and an empty name, which the interface replaces
  // with its own text.
  static const std::vector<RemoteApplication> table = {
      {"jump-desktop", "Jump Desktop", automatic},
      {"screens", "Screens", macOSScreenSharing},
      {std::string(screenSharingID), "", macOSScreenSharing},
      {"rustdesk", "RustDesk", beta},
      {"anydesk", "AnyDesk", beta},
      {"teamviewer", "TeamViewer", beta},
      {"splashtop", "Splashtop", beta},
      {"hop-to-desk", "HopToDesk", unavailable},
      {"chrome-remote-desktop", "Chrome Remote Desktop", unavailable},
      {"nomachine", "NoMachine", unavailable},
      {"realvnc-server", "RealVNC Server / Connect", beta},
      {"remotepc", "RemotePC", unavailable},
      {"gotomypc", "GoToMyPC", unavailable},
      {"zoho-assist", "Zoho Assist", unavailable},
      {"duet", "Duet", unavailable},
  };
  return table;
}

}  // namespace korvanite
