// Attributes of the volume (mounted file system) that holds a path.
#pragma once

#include <filesystem>

namespace korvanite::platform {

// Whether the file system holding path is mounted read-only (an image mounted for a portable
// application is). Throws std::system_error with the system's error when the volume cannot be asked.
bool volumeIsReadOnly(const std::filesystem::path& path);

}  // namespace korvanite::platform
