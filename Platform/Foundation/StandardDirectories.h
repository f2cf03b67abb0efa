// The user's own folders, as the freedesktop base-directory rules name them. The application keeps
// its settings under the configuration folder and its private files (Application Support on other
// systems) under the data folder.
#pragma once

#include <filesystem>
#include <optional>

namespace korvanite::platform {

// $XDG_CONFIG_HOME when it is an absolute path, else the home folder + ".config"; nothing when no
// absolute home folder is known. A relative value is ignored, as the rules demand: it would make the
// result depend on the working directory.
std::optional<std::filesystem::path> userConfigurationDirectory();

// The user's Application Support folder: $XDG_DATA_HOME when absolute, else the home folder +
// ".local/share"; nothing when no absolute home folder is known.
std::optional<std::filesystem::path> applicationSupportDirectory();

// $HOME when it is absolute, else the home folder of the real user's password entry when that is
// absolute; nothing otherwise.
std::optional<std::filesystem::path> homeDirectory();

}  // namespace korvanite::platform
