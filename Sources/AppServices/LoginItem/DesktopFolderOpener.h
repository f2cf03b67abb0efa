// Opens a folder with the desktop's default handler for folders.
#pragma once

#include <filesystem>

namespace korvanite {

void openFolderOnDesktop(const std::filesystem::path& folder);

}  // namespace korvanite
