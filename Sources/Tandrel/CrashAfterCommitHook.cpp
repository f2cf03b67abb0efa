#include "Sources/Tandrel/CrashAfterCommitHook.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Process/UniqueFd.h"

namespace korvanite {

bool CrashAfterCommitHook::writeMarker(const char* path) {
  platform::UniqueFd file(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) {
    return false;
  }
  return platform::writeAll(file.get(), markerContent) == 0;
}

void CrashAfterCommitHook::fire() {
  const std::string variable(markerVariable);
  if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
    writeMarker(path);  // a failure to write must not keep the helper alive
  }
  ::kill(::getpid(), SIGKILL);
  std::_Exit(137);  // never reached: SIGKILL cannot be caught
}

}  // namespace korvanite
