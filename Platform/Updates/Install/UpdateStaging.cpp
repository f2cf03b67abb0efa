/*
 * Holds one update in a uniquely named folder beside the application folder (namePrefix followed
 * by a random UUID), so that it sits on the same file system. The expected order is create,
 * createArchiveFile for the download, unpack, exchange, and then remove. Every step works through
 * folder descriptors and never follows a link at the last component. removeLeftovers clears
 * folders with the same prefix that an earlier run left behind.
 */
#include "Platform/Updates/Install/UpdateStaging.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Foundation/SafeFileError.h"
#include "Platform/Foundation/SafeRead.h"
#include "Platform/Foundation/UUID.h"

namespace korvanite::platform {

namespace fs = std::filesystem;

namespace {

// Created inside the staging folder with O_EXCL, so a second call on the same staging fails
// instead of reusing the file.
constexpr const char* archiveName = "update.tar.xz";
// Used only by the two-rename fallback in exchange; after a real exchange, the previous
// application is under archivedApplication instead.
constexpr const char* previousName = "previous.app";
// 1 << 20, so an Info.plist is read only up to 1 MiB.
constexpr std::size_t infoPlistLimit = 1 << 20;

// O_NOFOLLOW makes a link at name fail to open instead of leading outside the tree; an invalid
// UniqueFd reports the failure, with errno set.
UniqueFd openFolderAt(int parent, const std::string& name) {
  return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Removes name in the folder parent and, for a folder, everything in it; never follows a link.
void removeTreeAt(int parent, const std::string& name, const std::string& where) {
  // A file or link goes with this one call, and ENOENT counts as already removed. A folder fails
  // with EISDIR or EPERM, depending on the system, and takes the slow path.
  if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) {
    return;
  }
  if (errno != EISDIR && errno != EPERM) {
    throw SafeFileError(SafeFileError::Reason::failed, errno, "cannot remove " + where);
  }
  UniqueFd folder = openFolderAt(parent, name);
  if (!folder) {
    throw SafeFileError(SafeFileError::Reason::failed, errno, "cannot open " + where);
  }
  ::fchmod(folder.get(), 0700);  // a folder unpacked without write permission must still be emptied
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
  // listed while folder stays open for the unlinkat calls on the children.
  const int listing = ::dup(folder.get());
  DIR* directory = listing < 0 ? nullptr : ::fdopendir(listing);
  if (directory == nullptr) {
    if (listing >= 0) {
      ::close(listing);
    }
    throw SafeFileError(SafeFileError::Reason::failed, errno, "cannot list " + where);
  }
  // Names are collected first and removed after closedir, so the folder is not changed while it is
  // being read.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view child(entry->d_name);
    if (child != "." && child != "..") {
      names.emplace_back(child);
    }
  }
  ::closedir(directory);
  for (const std::string& child : names) {
    // Recursion goes as deep as the tree; where grows into a readable path for error messages.
    removeTreeAt(folder.get(), child, where + "/" + child);
  }
  // The folder is now empty; AT_REMOVEDIR removes it from the parent, and ENOENT is again
  // tolerated.
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    throw SafeFileError(SafeFileError::Reason::failed, errno, "cannot remove " + where);
  }
}

// Returns 0 on success or the errno of the failure, taken at once so that nothing can overwrite it
// before exchange inspects it.
int renameExchange(int fromFolder, const char* from, int toFolder, const char* to) {
  return ::renameat2(fromFolder, from, toFolder, to, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

}  // namespace

UpdateStaging::UpdateStaging(PrivateFolder folder, fs::path applicationFolder)
    : folder_(std::move(folder)), applicationFolder_(std::move(applicationFolder)) {}

UpdateStaging UpdateStaging::create(const fs::path& applicationFolder) {
  // The name is unique per call, so two stagings for the same application never share a folder.
  const fs::path folder = applicationFolder.parent_path() / (std::string(namePrefix) + UUID::random().text());
  return UpdateStaging(PrivateFolder::createNew(folder, Durability::none, {}), applicationFolder);
}

std::size_t UpdateStaging::removeLeftovers(const fs::path& applicationFolder) {
  const fs::path parent = applicationFolder.parent_path();
  // Without the parent, nothing can be listed; the result is 0, not an exception.
  UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parentFd) {
    return 0;
  }
  std::vector<std::string> leftovers;
  const int listing = ::dup(parentFd.get());
  // A listing that cannot be opened leaves leftovers empty, and the result is again 0.
  if (DIR* directory = listing < 0 ? nullptr : ::fdopendir(listing)) {
    while (const dirent* entry = ::readdir(directory)) {
      const std::string_view name(entry->d_name);
      if (name.starts_with(namePrefix)) {
        leftovers.emplace_back(name);
      }
    }
    ::closedir(directory);
  } else if (listing >= 0) {
    ::close(listing);
  }
  // Example: three prefixed entries, one a plain file, one removed, one whose removal throws; the
  // file is skipped, the failure is swallowed, and 1 is returned.
  std::size_t removed = 0;
  for (const std::string& name : leftovers) {
    struct stat status {};
    // Only folders of this user: a staging folder is always the updater's own.
    if (::fstatat(parentFd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
      continue;
    }
    try {
      removeTreeAt(parentFd.get(), name, (parent / name).string());
      ++removed;
    } catch (const SafeFileError&) {
    }
  }
  return removed;
}

UniqueFd UpdateStaging::createArchiveFile() const {
  UniqueFd file(
      ::openat(folder_.descriptor(), archiveName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) {
    throw SafeFileError(SafeFileError::Reason::failed, errno,
                        "cannot create " + (path() / archiveName).string());
  }
  return file;
}

void UpdateStaging::unpack(const UpdateArchiveTools& tools, int archiveFd,
                           const std::string& applicationIdentifier, const std::string& build,
                           ArchiveLimits limits) const {
  // Unpacking puts the application under this fixed name, and both unpack and exchange find it
  // there.
  const std::string top(archivedApplication);
  tools.unpack(archiveFd, folder_.descriptor(), top, limits);
  UniqueFd application = openFolderAt(folder_.descriptor(), top);
  // A missing application or Contents folder leaves text empty, which is reported below as an
  // update with no Info.plist.
  UniqueFd contents = application ? openFolderAt(application.get(), "Contents") : UniqueFd();
  std::optional<std::string> text;
  try {
    text = contents ? readIfSafe(contents.get(), "Info.plist", FileTrust::own, infoPlistLimit,
                                 top + "/Contents/Info.plist")
                    : std::nullopt;
  } catch (const SafeFileError& error) {
    throw UpdateError(std::string("the update's Info.plist cannot be read: ") + error.what());
  }
  if (!text) {
    throw UpdateError("the update holds no Info.plist");
  }
  InfoPlist info;
  try {
    info = InfoPlist::parse(*text);
  } catch (const InfoPlistError& error) {
    throw UpdateError(std::string("the update's Info.plist cannot be read: ") + error.what());
  }
  // A missing key gives an empty optional, which never equals the string, so an Info.plist without
  // an identifier is refused; the message then shows it as empty quotes.
  if (info.string("CFBundleIdentifier") != applicationIdentifier) {
    throw UpdateError("the update is for another application (\"" +
                      info.string("CFBundleIdentifier").value_or("") + "\" instead of \"" +
                      applicationIdentifier + "\")");
  }
  if (info.string("CFBundleVersion") != build) {
    throw UpdateError("the update holds build \"" + info.string("CFBundleVersion").value_or("") +
                      "\" instead of the announced \"" + build + "\"");
  }
}

void UpdateStaging::exchange() const {
  const std::string top(archivedApplication);
  const std::string where = applicationFolder_.string();
  UniqueFd parent(::open(applicationFolder_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) {
    throw UpdateError("cannot open the folder of " + where + ": " + std::strerror(errno));
  }
  const std::string name = applicationFolder_.filename().string();
  struct stat status {};
  // AT_SYMLINK_NOFOLLOW refuses a link to a folder, so only a real folder is replaced.
  if (::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) {
    throw UpdateError(where + " is not a folder");
  }
  // On success the two names swap in one step: the new application takes the place of the old, and
  // the previous one is now at archivedApplication inside the staging folder.
  int error = renameExchange(folder_.descriptor(), top.c_str(), parent.get(), name.c_str());
  if (error == 0) {
    return;
  }
  // EINVAL and ENOSYS are taken to mean that the file system or kernel does not offer the
  // exchange; any other error leaves both folders where they were.
  if (error != EINVAL && error != ENOSYS) {
    throw UpdateError("cannot put the update in place of " + where + ": " + std::strerror(error));
  }
  // A file system without an atomic exchange: two renames. A crash between them leaves both
  // applications complete, the previous one in this folder.
  if (::renameat(parent.get(), name.c_str(), folder_.descriptor(), previousName) != 0) {
    throw UpdateError("cannot move " + where + " aside: " + std::strerror(errno));
  }
  // If the second rename fails, the first is undone; that undo's result is not checked, and the
  // original error is the one reported.
  if (::renameat(folder_.descriptor(), top.c_str(), parent.get(), name.c_str()) != 0) {
    error = errno;
    ::renameat(folder_.descriptor(), previousName, parent.get(), name.c_str());
    throw UpdateError("cannot put the update in place of " + where + ": " + std::strerror(error));
  }
}

void UpdateStaging::remove() const {
  // The staging folder is removed as an entry of its parent, since removeTreeAt needs the folder
  // that holds the name.
  const fs::path parent = path().parent_path();
  UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parentFd) {
    throw SafeFileError(SafeFileError::Reason::failed, errno, "cannot open " + parent.string());
  }
  removeTreeAt(parentFd.get(), path().filename().string(), path().string());
}

}  // namespace korvanite::platform
