/*
 * Checks each request before any program runs: addresses the opener refuses and relative folders
 * are reported as not opened at once, and only what passes reaches the subclass's launch.
 */
#include "Platform/Desktop/DesktopOpener.h"

#include <string>

namespace korvanite::platform {

DesktopOpener::~DesktopOpener() = default;

void DesktopOpener::openAddress(const URL& address, Reported reported) {
  if (!isOpenable(address)) {
    reported(false);
    return;
  }
  launchAddress(address, std::move(reported));
}

void DesktopOpener::openFolder(const std::filesystem::path& folder, Reported reported) {
  // An empty callback becomes a no-op, so the refusal below can always call it.
  if (!reported) {
    reported = [](bool) {};
  }
  if (!folder.is_absolute()) {
    reported(false);
    return;
  }
  launchFolder(folder, std::move(reported));
}

bool DesktopOpener::isOpenable(const URL& address) {
  const std::string scheme = address.scheme();
  return scheme == "https" || scheme == "http" || scheme == "mailto";
}

}  // namespace korvanite::platform
