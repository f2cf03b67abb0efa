#include "Platform/LoginItem/AutostartEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Foundation/StandardDirectories.h"
#include "Platform/LoginItem/DesktopEntry.h"
#include "Platform/Process/UniqueFd.h"

namespace korvanite::platform {

namespace {

// An autostart entry is a few lines; anything larger is not one of ours.
constexpr std::size_t maximumEntrySize = 64 * 1024;

std::string describe(int error) {
  return std::strerror(error);
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw AutostartError(what + " " + path.string() + ": " + describe(error));
}

UniqueFd openFolder(const std::filesystem::path& folder) {
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool sameFile(const std::filesystem::path& left, const std::filesystem::path& right) {
  std::error_code error;
  return std::filesystem::equivalent(left, right, error) && !error;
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
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!configuration || error || !program.is_absolute()) {
    return std::nullopt;
  }
  return AutostartEntry(*configuration / "autostart", std::string(applicationIdentifier()), program,
                        std::move(displayName));
}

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
  const UniqueFd folder = openFolder(folder_);
  if (!folder) {
    return errno == ENOENT ? State::absent : State::unusable;
  }
  const UniqueFd file(
      ::openat(folder.get(), fileName_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    return errno == ENOENT ? State::absent : State::unusable;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return State::unusable;
  }
  try {
    const std::string text = readAtMost(file.get(), maximumEntrySize);
    if (text.size() > maximumEntrySize) {
      return State::unusable;
    }
    const DesktopEntry entry = DesktopEntry::parse(text);
    if (entry.boolean("Hidden") == true || entry.boolean("X-GNOME-Autostart-enabled") == false) {
      return State::switchedOff;
    }
    const auto exec = entry.value("Exec");
    if (!exec) {
      return State::unusable;
    }
    const auto arguments = DesktopEntry::execArguments(*exec);
    if (arguments.empty() || !sameFile(arguments.front(), program_)) {
      return State::unusable;
    }
    return State::enabled;
  } catch (const DesktopEntryError&) {
    return State::unusable;
  } catch (const std::system_error&) {
    return State::unusable;
  }
}

void AutostartEntry::install() const {
  const std::string text = [&] {
    try {
      return contents();
    } catch (const DesktopEntryError& error) {
      throw AutostartError(std::string("Cannot start this program at login: ") + error.what());
    }
  }();
  std::error_code created;
  std::filesystem::create_directories(folder_, created);
  if (created) {
    fail("Cannot create the autostart folder", folder_, created.value());
  }
  const UniqueFd folder = openFolder(folder_);
  if (!folder) {
    fail("Cannot open the autostart folder", folder_, errno);
  }
  struct stat existing {};
  if (::fstatat(folder.get(), fileName_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(existing.st_mode)) {
    throw AutostartError("Refusing to replace " + file().string() + ": it is not a regular file");
  }
  const std::string temporary = "." + fileName_ + ".new";
  ::unlinkat(folder.get(), temporary.c_str(), 0);  // a leftover of an interrupted write
  UniqueFd output(
      ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!output) {
    fail("Cannot write the autostart entry", file(), errno);
  }
  int error = ::fchmod(output.get(), 0644) == 0 ? 0 : errno;
  if (error == 0) {
    error = writeAll(output.get(), text);
  }
  if (error == 0 && ::fsync(output.get()) != 0) {
    error = errno;
  }
  if (error == 0 && ::renameat(folder.get(), temporary.c_str(), folder.get(), fileName_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    fail("Cannot write the autostart entry", file(), error);
  }
  ::fsync(folder.get());
}

void AutostartEntry::remove() const {
  const UniqueFd folder = openFolder(folder_);
  if (!folder) {
    if (errno == ENOENT) {
      return;
    }
    fail("Cannot open the autostart folder", folder_, errno);
  }
  struct stat existing {};
  if (::fstatat(folder.get(), fileName_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      return;
    }
    fail("Cannot remove the autostart entry", file(), errno);
  }
  if (!S_ISREG(existing.st_mode)) {
    throw AutostartError("Refusing to remove " + file().string() + ": it is not a regular file");
  }
  if (::unlinkat(folder.get(), fileName_.c_str(), 0) != 0) {
    fail("Cannot remove the autostart entry", file(), errno);
  }
  ::fsync(folder.get());
}

}  // namespace korvanite::platform
