// The fixed table of remote-desktop applications shown in the settings, in display order. It is data
// for the interface only: the connection monitor always asks every one of its sources.
#pragma once

#include <string_view>
#include <vector>

#include "Sources/AppServices/Remote/Applications/RemoteApplication.h"

namespace korvanite {

class RemoteApplications {
 public:
  // The id of the built-in screen sharing, listed under an interface text instead of its empty name.
  static constexpr std::string_view screenSharingID = "macos-screen-sharing";

  static const std::vector<RemoteApplication>& applications();
};

}  // namespace korvanite
