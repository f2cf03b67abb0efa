#include "Platform/IconTheme/UserIconTheme.h"

#include "Platform/Foundation/PrivateFolder.h"
#include "Platform/Foundation/SafeFileError.h"
#include "Platform/Foundation/StandardDirectories.h"

namespace korvanite::platform {

namespace {

// The icons a program places are small drawings; a larger file of the name is not one of them.
constexpr std::size_t maximumIconSize = 256 * 1024;

// The theme's folders are shared with every program that installs icons for the user; their mode is
// taken as long as nobody else may write to them.
const PrivateFolder::Options folderOptions{PrivateFolder::Permissions::ownerWritable, {}};

}  // namespace

std::optional<UserIconTheme> UserIconTheme::forUser() {
  const auto data = applicationSupportDirectory();
  if (!data) {
    return std::nullopt;
  }
  return UserIconTheme(*data / "icons" / "hicolor");
}

std::filesystem::path UserIconTheme::scalableIcon(const std::string& name) const {
  return folder_ / "scalable" / "apps" / (name + ".svg");
}

void UserIconTheme::installScalable(const std::string& name, std::string_view svg) const {
  if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') {
    throw IconThemeError("Not an icon name: \"" + name + "\"");
  }
  const std::string fileName = name + ".svg";
  try {
    const PrivateFolder folder =
        PrivateFolder::create(folder_ / "scalable" / "apps", PrivateFolder::Creation::folderAndParents,
                              Durability::none, folderOptions);
    std::optional<std::string> present;
    try {
      present = folder.read(fileName, FileTrust::own, maximumIconSize);
    } catch (const SafeFileError& error) {
      // An oversized or unreadable file of ours is replaced; anything that is not safely ours stays.
      if (error.reason() == SafeFileError::Reason::unsafe) {
        throw IconThemeError(std::string("Refusing to replace the icon: ") + error.what());
      }
    }
    if (present == svg) {
      return;
    }
    // An icon lost to a crash is placed again at the next start.
    folder.replace(fileName, svg, Durability::none, PrivateFolder::FileAccess::everyone);
  } catch (const SafeFileError& error) {
    throw IconThemeError(error.what());
  }
}

}  // namespace korvanite::platform
