#include "Platform/Displays/Tool/ParentFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform::displays {

namespace {

[[noreturn]] void fail(int error, const std::string& what, const std::filesystem::path& folder) {
  throw std::system_error(error, std::generic_category(), what + " " + folder.string());
}

// A folder this call has just made: opened without following links, so that nothing put in its
// place since is changed, and set to 0700 since mkdir honours the umask.
UniqueFd openCreated(int parent, const std::string& name, const std::filesystem::path& folder) {
  UniqueFd created(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!created) {
    fail(errno, "cannot open the new folder", folder);
  }
  struct stat status {};
  if (::fstat(created.get(), &status) != 0) {
    fail(errno, "cannot inspect the new folder", folder);
  }
  if (status.st_uid != ::geteuid()) {
    fail(EPERM, "another user owns the new folder", folder);
  }
  if (::fchmod(created.get(), 0700) != 0) {
    fail(errno, "cannot set the mode of the new folder", folder);
  }
  return created;
}

}  // namespace

void createMissingParentFolders(const std::filesystem::path& directory) {
  // "a/b/world/" names the same world as "a/b/world".
  const std::filesystem::path world = directory.has_filename() ? directory : directory.parent_path();
  const std::filesystem::path parents = world.parent_path();
  if (parents.empty()) {
    return;
  }
  std::filesystem::path reached = parents.is_absolute() ? "/" : "";
  // O_PATH needs neither read nor write permission: a folder that may only be searched is passed
  // through as the world store would pass through it.
  UniqueFd current(::open(parents.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) {
    fail(errno, "cannot open the folder", parents.is_absolute() ? "/" : ".");
  }
  for (const auto& part : parents.relative_path()) {
    const std::string name = part.string();
    if (name.empty()) {
      continue;
    }
    reached /= part;
    UniqueFd next(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next && errno == ENOENT) {
      if (::mkdirat(current.get(), name.c_str(), 0700) == 0) {
        next = openCreated(current.get(), name, reached);
      } else if (errno == EEXIST) {
        // Another process made it in the meantime: use it as any folder that exists.
        next = UniqueFd(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      } else {
        fail(errno, "cannot create the folder", reached);
      }
    }
    if (!next) {
      fail(errno, "cannot open the folder", reached);
    }
    current = std::move(next);
  }
}

}  // namespace korvanite::platform::displays
