// The one way the application hands something to the desktop's own programs: a web or mail address to
// the browser or the mail program, a folder to the file manager. Only https, http and mailto addresses
// and absolute folders are ever handed on; anything else is refused here, before any program runs, so
// that no address can reach the desktop as an option, a local file or a scheme of another program.
// Each kind of desktop (the real one, a test's recorder) supplies only the launch.
#pragma once

#include <filesystem>
#include <functional>

#include "Platform/Foundation/URL.h"

namespace korvanite::platform {

class DesktopOpener {
 public:
  // Answers once whether the desktop took what it was handed; possibly later, when its program ends.
  using Reported = std::function<void(bool opened)>;

  virtual ~DesktopOpener();

  // An address that may not be opened is reported as not opened, at once.
  void openAddress(const URL& address, Reported reported);
  // A folder given by a relative or empty path is reported as not opened, at once. Without reported,
  // the answer is dropped.
  void openFolder(const std::filesystem::path& folder, Reported reported = {});

  // Whether an address of this kind may be handed to the desktop at all.
  static bool isOpenable(const URL& address);

 protected:
  // Called only with what the rules above let through; each reports exactly once.
  virtual void launchAddress(const URL& address, Reported reported) = 0;
  virtual void launchFolder(const std::filesystem::path& folder, Reported reported) = 0;
};

}  // namespace korvanite::platform
