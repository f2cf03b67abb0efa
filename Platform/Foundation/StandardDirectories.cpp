/*
 * Resolves the user's home, configuration and data folders. An absolute environment variable wins;
 * otherwise the fallback is joined under the home folder, which comes from HOME or from the
 * password entry.
 */
#include "Platform/Foundation/StandardDirectories.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace korvanite::platform {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  // An unset, empty or relative value gives nothing; an empty one fails because value[0] is the
  // terminator.
  if (value == nullptr || value[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> underHome(const char* variable, const char* fallback) {
  if (auto explicitFolder = absoluteVariable(variable)) {
    return explicitFolder;
  }
  if (auto home = homeDirectory()) {
    return *home / fallback;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> homeDirectory() {
  if (auto home = absoluteVariable("HOME")) {
    return home;
  }
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, and 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  // A missing entry leaves result null even when the call returns zero.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr || result->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(result->pw_dir);
}

std::optional<std::filesystem::path> userConfigurationDirectory() {
  return underHome("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> applicationSupportDirectory() {
  return underHome("XDG_DATA_HOME", ".local/share");
}

}  // namespace korvanite::platform
