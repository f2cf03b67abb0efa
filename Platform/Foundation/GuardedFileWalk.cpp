/*
 * Reads a file only after opening each folder on its path by descriptor with O_NOFOLLOW and
 * checking owner, type and mode, then confirms after reading that the open file, its name and the
 * folders still match the status first recorded. Any mismatch, failed call or passed deadline
 * gives nothing rather than an error, so callers see one outcome for every kind of refusal.
 * readOwned walks from "/"; readInHome starts at a home folder opened by its path.
 */
#include "Platform/Foundation/GuardedFileWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK keeps the open from hanging on a FIFO placed under the file's name; the S_ISREG check
// then refuses it.
constexpr int fileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool before(GuardedFileWalk::Deadline deadline) {
  return std::chrono::steady_clock::now() < deadline;
}

// Both modification and change times to the nanosecond: a write moves both, while a new link or a
// mode change moves the change time.
bool sameTimes(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Identity and state of a file: a write, truncation, relink or replacement between two status
// calls shows up as a difference here.
bool sameContents(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_mode == b.st_mode && a.st_nlink == b.st_nlink && a.st_ino == b.st_ino &&
         a.st_uid == b.st_uid && a.st_size == b.st_size && sameTimes(a, b);
}

// Folders are compared only by identity, type, mode and owner, since their times move whenever
// entries inside them change.
bool samePlace(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_uid == b.st_uid;
}

// Reads exactly size bytes in chunks, within the deadline.
std::optional<std::string> readExactly(int fd, std::size_t size, GuardedFileWalk::Deadline deadline) {
  std::string bytes;
  bytes.reserve(size);
  std::array<char, GuardedFileWalk::chunkSize> chunk{};
  while (bytes.size() < size) {
    // The deadline is checked before every chunk, so reading stops once it has passed.
    if (!before(deadline)) {
      return std::nullopt;
    }
    const ssize_t count = ::read(fd, chunk.data(), std::min(size - bytes.size(), chunk.size()));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    // End of input before size bytes means the file shrank after its status was taken; it is
    // refused like a failed read.
    if (count <= 0) {
      return std::nullopt;
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(count));
  }
  return bytes;
}

// What each folder was when it was opened, kept so that it can be looked up again by name in its
// parent after the read.
struct FolderRecord {
  int parent;
  std::string name;
  struct stat status;
};

}  // namespace

bool GuardedFileWalk::exists(const std::filesystem::path& file) {
  struct stat status {};
  // Only a name that is surely absent counts as missing; any other failure may hide a file.
  return ::lstat(file.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::optional<std::string> GuardedFileWalk::readOwned(const std::filesystem::path& file, std::uint32_t owner,
                                                      bool allowWritable, Deadline deadline) {
  // lexically_normal differs for paths such as "/a/./b" or "/a//b", which are refused; a trailing
  // separator survives it but yields an empty last component, refused below.
  if (!before(deadline) || !file.is_absolute() || file.lexically_normal() != file) {
    return std::nullopt;
  }
  std::vector<std::string> components;
  for (const auto& part : file.relative_path()) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == "..") {
      return std::nullopt;
    }
    components.push_back(name);
  }
  if (components.empty()) {
    return std::nullopt;
  }
  std::vector<UniqueFd> folders;
  // Every step starts from this descriptor of "/", so no path text is resolved again after a
  // folder has been checked.
  folders.emplace_back(::open("/", folderFlags));
  if (!folders.back()) {
    return std::nullopt;
  }
  std::vector<FolderRecord> records;
  for (std::size_t index = 0; index + 1 < components.size(); ++index) {
    if (!before(deadline)) {
      return std::nullopt;
    }
    const int parent = folders.back().get();
    UniqueFd folder(::openat(parent, components[index].c_str(), folderFlags));
    struct stat status {};
    // Folders must belong to root or to the owner, so no other user controls the entries below
    // them.
    if (!folder || ::fstat(folder.get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        (status.st_uid != 0 && status.st_uid != owner)) {
      return std::nullopt;
    }
    // The parent descriptor stays open in folders for the whole call, so the record can still use
    // it for the re-check.
    records.push_back(FolderRecord{parent, components[index], status});
    folders.push_back(std::move(folder));
  }
  const int last = folders.back().get();
  const UniqueFd opened(::openat(last, components.back().c_str(), fileFlags));
  struct stat first {};
  // One link only, so the bytes are not also reachable under another name; 022 are the group and
  // other write bits.
  if (!opened || ::fstat(opened.get(), &first) != 0 || !S_ISREG(first.st_mode) || first.st_uid != owner ||
      first.st_nlink != 1 || first.st_size < 0 || static_cast<std::size_t>(first.st_size) > sizeLimit ||
      (!allowWritable && (first.st_mode & 022) != 0)) {
    return std::nullopt;
  }
  auto bytes = readExactly(opened.get(), static_cast<std::size_t>(first.st_size), deadline);
  struct stat after {};
  struct stat named {};
  // The open file must be unchanged by the read, and its name must still lead to that same,
  // unchanged file.
  if (!bytes || ::fstat(opened.get(), &after) != 0 || !sameContents(first, after) ||
      ::fstatat(last, components.back().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameContents(first, named)) {
    return std::nullopt;
  }
  // Each folder must still be the same object under its name in its parent; a folder renamed away
  // and replaced fails here.
  for (const auto& record : records) {
    struct stat again {};
    if (::fstatat(record.parent, record.name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
        !samePlace(record.status, again)) {
      return std::nullopt;
    }
  }
  if (!before(deadline)) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> GuardedFileWalk::readInHome(const std::filesystem::path& home,
                                                       const std::string& folder, const std::string& file,
                                                       std::uint32_t user, Deadline deadline) {
  // Home and folder must be directories of the user without group or other write bits.
  const auto privateFolder = [user](const struct stat& status) {
    return S_ISDIR(status.st_mode) && status.st_uid == user && (status.st_mode & 022) == 0;
  };
  // The home path is resolved normally except its last component, which O_NOFOLLOW keeps from
  // being a link.
  const UniqueFd homeFolder(::open(home.c_str(), folderFlags));
  struct stat homeStatus {};
  if (!homeFolder || ::fstat(homeFolder.get(), &homeStatus) != 0 || !privateFolder(homeStatus)) {
    return std::nullopt;
  }
  const UniqueFd traceFolder(::openat(homeFolder.get(), folder.c_str(), folderFlags));
  struct stat folderStatus {};
  if (!traceFolder || ::fstat(traceFolder.get(), &folderStatus) != 0 || !privateFolder(folderStatus)) {
    return std::nullopt;
  }
  const UniqueFd opened(::openat(traceFolder.get(), file.c_str(), fileFlags));
  struct stat first {};
  if (!opened || ::fstat(opened.get(), &first) != 0 || !S_ISREG(first.st_mode) || first.st_uid != user ||
      first.st_size < 0 || static_cast<std::size_t>(first.st_size) > sizeLimit) {
    return std::nullopt;
  }
  auto bytes = readExactly(opened.get(), static_cast<std::size_t>(first.st_size), deadline);
  struct stat after {};
  struct stat named {};
  struct stat folderAgain {};
  struct stat homeAgain {};
  // After the read the file, its name, the folder by name in home and home by its path must all
  // match what was first seen, still within the deadline.
  if (!bytes || ::fstat(opened.get(), &after) != 0 || !sameContents(first, after) ||
      ::fstatat(traceFolder.get(), file.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameContents(first, named) ||
      ::fstatat(homeFolder.get(), folder.c_str(), &folderAgain, AT_SYMLINK_NOFOLLOW) != 0 ||
      !samePlace(folderStatus, folderAgain) || ::lstat(home.c_str(), &homeAgain) != 0 ||
      !samePlace(homeStatus, homeAgain) || !before(deadline)) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace korvanite::platform
