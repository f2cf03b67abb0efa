/*
 * Scans the folder for an entry whose name starts with renderD, and stops scanning at any error in
 * opening or stepping through the folder.
 */
#include "Platform/UiEnvironment/GraphicsDevice.h"

#include <string>

namespace korvanite::platform {

bool hasGraphicsDevice(const std::filesystem::path& devices) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(devices, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().rfind("renderD", 0) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace korvanite::platform
