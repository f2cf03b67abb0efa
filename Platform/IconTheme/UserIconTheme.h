// The user's own folder of the icon theme that every icon theme falls back to ($XDG_DATA_HOME/icons/
// hicolor): where the desktop's programs find an icon by its name. A program that the system did not
// install puts there the icons that others must find by name. A link or a non-regular file of an icon's
// name is refused, never followed.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvanite::platform {

class IconThemeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UserIconTheme {
 public:
  explicit UserIconTheme(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The theme folder under the user's data folder; nothing when no data folder is known.
  static std::optional<UserIconTheme> forUser();

  const std::filesystem::path& folder() const { return folder_; }
  // Where the scalable application icon of that name lies.
  std::filesystem::path scalableIcon(const std::string& name) const;

  // Makes svg the scalable application icon of that name, readable by every program of the session:
  // written in one step (mode 0644), and only when the file does not already hold it; missing folders
  // are created. name is the icon's name without a folder. Throws IconThemeError; whatever was there
  // then stays.
  void installScalable(const std::string& name, std::string_view svg) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace korvanite::platform
