/*
 * Asks statvfs about the volume holding path and reports its ST_RDONLY mount flag; a failing call
 * throws with errno and the path.
 */
#include "Platform/Foundation/VolumeAttributes.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <system_error>

namespace korvanite::platform {

bool volumeIsReadOnly(const std::filesystem::path& path) {
  struct statvfs attributes {};
  if (::statvfs(path.c_str(), &attributes) != 0) {
    throw std::system_error(errno, std::generic_category(), "statvfs " + path.string());
  }
  return (attributes.f_flag & ST_RDONLY) != 0;
}

}  // namespace korvanite::platform
