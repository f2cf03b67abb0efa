/*
 * Manages one login-item file, named after the application identifier with ".desktop" appended,
 * inside a folder opened through PrivateFolder. state reads and parses the file with DesktopEntry
 * and sorts it into absent, switched off, unusable or enabled. install writes contents() after
 * checking that any existing file of that name is the user's own regular file, and remove deletes
 * it under the same check. SafeFileError and DesktopEntryError become AutostartError, or
 * State::unusable when only reading.
 */
#include "Platform/LoginItem/AutostartEntry.h"

#include <system_error>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Foundation/PrivateFolder.h"
#include "Platform/Foundation/SafeFileError.h"
#include "Platform/Foundation/StandardDirectories.h"
#include "Platform/LoginItem/DesktopEntry.h"

namespace korvanite::platform {

namespace {

// An autostart entry is a few lines; anything larger is not one of ours.
constexpr std::size_t maximumEntrySize = 64 * 1024;

// The desktop chooses the autostart folder's mode; it is used as long as nobody else may write to it.
const PrivateFolder::Options folderOptions{PrivateFolder::Permissions::ownerWritable, {}};

// equivalent needs both paths to exist, so any error, such as a program that has gone, counts as a
// different file and state reports unusable rather than throwing.
bool sameFile(const std::filesystem::path& left, const std::filesystem::path& right) {
  std::error_code error;
  return std::filesystem::equivalent(left, right, error) && !error;
}

// A file of the entry's name that is not safely ours (a link, a FIFO, a folder, another user's file)
// is refused before anything is changed.
void refuseUnlessSafelyOurs(const PrivateFolder& folder, const std::string& name) {
  // The read only probes the file, and its text is dropped. Only an unsafe reason refuses; any
  // other failure, such as a missing file, lets install go on and create it.
  try {
    folder.read(name, FileTrust::own, maximumEntrySize);
  } catch (const SafeFileError& error) {
    if (error.reason() == SafeFileError::Reason::unsafe) {
      throw AutostartError(std::string("Refusing to touch the autostart entry: ") + error.what());
    }
  }
}

}  // namespace

AutostartEntry::AutostartEntry(std::filesystem::path folder, std::string applicationIdentifier,
                               std::filesystem::path program, std::string displayName)
    : folder_(std::move(folder)),
      fileName_(std::move(applicationIdentifier) + ".desktop"),
      program_(std::move(program)),
      displayName_(std::move(displayName)) {}

std::optional<AutostartEntry> AutostartEntry::forRunningProgram(std::string displayName) {
  const auto configuration = userConfigurationDirectory();
  std::error_code error;
  // The link names the running executable; a failed read or a relative target yields no entry.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!configuration || error || !program.is_absolute()) {
    return std::nullopt;
  }
  return AutostartEntry(*configuration / "autostart", std::string(applicationIdentifier()), program,
                        std::move(displayName));
}

// quotedExecValue throws DesktopEntryError for a program path that cannot be written on one line,
// and install turns that into AutostartError.
std::string AutostartEntry::contents() const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         displayName_ +
         "\n"
         "Exec=" +
         DesktopEntry::quotedExecValue(program_.string()) +
         "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

AutostartEntry::State AutostartEntry::state() const {
  try {
    const auto folder = PrivateFolder::openExisting(folder_, folderOptions);
    if (!folder) {
      return State::absent;
    }
    const auto text = folder->read(fileName_, FileTrust::own, maximumEntrySize);
    if (!text) {
      return State::absent;
    }
    const DesktopEntry entry = DesktopEntry::parse(*text);
    // This is checked before Exec, so a switched-off entry is reported as such even when its Exec
    // line is broken. A non-boolean value throws DesktopEntryError and ends as unusable.
    if (entry.boolean("Hidden") == true || entry.boolean("X-GNOME-Autostart-enabled") == false) {
      return State::switchedOff;
    }
    const auto exec = entry.value("Exec");
    if (!exec) {
      return State::unusable;
    }
    const auto arguments = DesktopEntry::execArguments(*exec);
    // Only the first argument is compared, and by file identity, so a differently spelled path
    // reaching the same program still counts as enabled.
    if (arguments.empty() || !sameFile(arguments.front(), program_)) {
      return State::unusable;
    }
    return State::enabled;
  } catch (const DesktopEntryError&) {
    return State::unusable;
  } catch (const SafeFileError&) {
    return State::unusable;
  }
}

void AutostartEntry::install() const {
  try {
    const std::string text = contents();
    const PrivateFolder folder = PrivateFolder::create(folder_, PrivateFolder::Creation::folderAndParents,
                                                       Durability::fileAndFolder, folderOptions);
    // This runs before replace so that an unsafe file is never overwritten.
    refuseUnlessSafelyOurs(folder, fileName_);
    // Other programs of the session (the desktop's session manager) read the entry.
    folder.replace(fileName_, text, Durability::fileAndFolder, PrivateFolder::FileAccess::everyone);
  } catch (const DesktopEntryError& error) {
    throw AutostartError(std::string("Cannot start this program at login: ") + error.what());
  } catch (const SafeFileError& error) {
    // An unsynced failure is swallowed and install returns normally; every other reason becomes
    // AutostartError carrying the system's text.
    if (error.reason() != SafeFileError::Reason::unsynced) {
      throw AutostartError(error.what());
    }
  }
}

void AutostartEntry::remove() const {
  try {
    const auto folder = PrivateFolder::openExisting(folder_, folderOptions);
    if (!folder || !folder->contains(fileName_)) {
      return;
    }
    refuseUnlessSafelyOurs(*folder, fileName_);
    folder->remove(fileName_, Durability::fileAndFolder);
  } catch (const SafeFileError& error) {
    // A missing file, for instance one removed after contains found it, counts as already removed;
    // unsynced is swallowed as in install.
    if (error.reason() != SafeFileError::Reason::missing &&
        error.reason() != SafeFileError::Reason::unsynced) {
      throw AutostartError(error.what());
    }
  }
}

}  // namespace korvanite::platform
