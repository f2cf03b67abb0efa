// The folders above the display world that krv-displays creates, so that a world path such as
// KRV_DISPLAY_WORLD=/tmp/a/b/world works on a fresh machine. The world folder itself is left to the
// world store, which creates and checks it.
#pragma once

#include <filesystem>

namespace korvanite::platform::displays {

// Creates every missing folder above directory, each with mode 0700 whatever the umask; folders that
// exist are used as they are (symbolic links among them are followed) and never changed. Throws
// std::system_error naming the folder that cannot be opened or created; the folders created before
// the failure stay.
void createMissingParentFolders(const std::filesystem::path& directory);

}  // namespace korvanite::platform::displays
