// The desktop's login items: an entry "<application identifier>.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart), which the desktop starts at login. The file name is the application
// identifier, so a file of that name is this application's; a link or a non-regular file there is
// refused, never followed.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvanite::platform {

// A failure to register or unregister, with the system's text; shown to the user as it is.
class AutostartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AutostartEntry {
 public:
  enum class State {
    absent,       // no entry: the application does not start at login
    enabled,      // the entry starts this program
    switchedOff,  // the entry exists but the desktop was told not to start it
    unusable,     // unreadable, malformed, or starting a program that is not this one (a moved copy)
  };

  // program: the absolute path of the program the entry starts.
  AutostartEntry(std::filesystem::path folder, std::string applicationIdentifier,
                 std::filesystem::path program, std::string displayName);

  // The entry of the running program in the user's autostart folder; nothing when the configuration
  // folder or the running program is unknown.
  static std::optional<AutostartEntry> forRunningProgram(std::string displayName);

  State state() const;
  // Writes the entry for the program, replacing any file of its name in one step (mode 0644). Throws
  // AutostartError; on failure what was there stays.
  void install() const;
  // Removes the entry; nothing to do when there is none. Throws AutostartError.
  void remove() const;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / fileName_; }
  // The text install() writes.
  std::string contents() const;

 private:
  std::filesystem::path folder_;
  std::string fileName_;
  std::filesystem::path program_;
  std::string displayName_;
};

}  // namespace korvanite::platform
