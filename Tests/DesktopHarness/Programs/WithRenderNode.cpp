// krv-with-render-node COMMAND [ARGUMENT...]: runs the command as it would run on a desktop with a
// graphics device. The command gets a mount namespace of its own whose /dev is the machine's with a render
// node /dev/dri/renderD128 added: an ordinary empty file, enough for a program that looks for a render node
// to take the path such a desktop takes; nothing opens it where the X server draws in software. The real
// /dev stays as it is: the namespace's /dev is a tmpfs holding bind mounts of the machine's entries, so
// every other process sees nothing of it, and it goes when the command and its children end.
//
// The command replaces this program (no child in between), so that its process id, exit status and
// signals are the command's own. Setting up a mount namespace needs root (CAP_SYS_ADMIN); without it, or
// when a step of the set-up fails, the program says why in one line and ends with 125. A command that
// cannot be run ends it with 126, or 127 when it is not found, as env does.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "krv-with-render-node";
constexpr int kSetUpFailed = 125;

[[noreturn]] void fail(const std::string& what, int error) {
  std::fprintf(stderr, "%s: %s: %s\n", kName, what.c_str(), std::strerror(error));
  std::exit(kSetUpFailed);
}

// The names in the directory the descriptor holds, without "." and "..".
std::vector<std::string> namesIn(int directory, const std::string& path) {
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* stream = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!stream) {
    fail(path + " cannot be read", errno);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
    errno = 0;
  }
  const int error = errno;
  ::closedir(stream);
  if (error != 0) {
    fail(path + " cannot be read", error);
  }
  return names;
}

// The machine's entry name of the directory, mounted at target with everything mounted below it: a
// symbolic link is made again, anything else is bound over a directory or empty file of the same kind.
// An entry that went since the listing is left out.
void carryOver(int directory, const std::string& name, const std::string& from, const std::string& target) {
  struct stat status {};
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      return;
    }
    fail(from + " cannot be read", errno);
  }
  if (S_ISLNK(status.st_mode)) {
    std::vector<char> link(static_cast<std::size_t>(PATH_MAX) + 1);
    const ssize_t length = ::readlinkat(directory, name.c_str(), link.data(), link.size() - 1);
    if (length < 0) {
      fail(from + " cannot be read", errno);
    }
    link[static_cast<std::size_t>(length)] = '\0';
    if (::symlink(link.data(), target.c_str()) != 0) {
      fail(target + " cannot be made", errno);
    }
    return;
  }
  const int entry = ::openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) {
    fail(from + " cannot be opened", errno);
  }
  if (S_ISDIR(status.st_mode)) {
    if (::mkdir(target.c_str(), 0700) != 0) {
      fail(target + " cannot be made", errno);
    }
  } else {
    const int file = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) {
      fail(target + " cannot be made", errno);
    }
    ::close(file);
  }
  // Through the descriptor, so that the entry bound is the one looked at, wherever the machine's /dev now
  // lies under the new one.
  const std::string source = "/proc/self/fd/" + std::to_string(entry);
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    fail(from + " cannot be bound to " + target, errno);
  }
  ::close(entry);
}

// Every entry of the machine's directory into the new one at target, with the exception given.
void carryOverAll(int directory, const std::string& from, const std::string& target,
                  const std::string& except = {}) {
  for (const std::string& name : namesIn(directory, from)) {
    if (name != except) {
      carryOver(directory, name, from + "/" + name, target + "/" + name);
    }
  }
}

// /dev/dri as the machine has it, if it has one, with a render node added unless there is one.
void addRenderNode(int machineDevices) {
  if (::mkdir("/dev/dri", 0755) != 0) {
    fail("/dev/dri cannot be made", errno);
  }
  const int machineDri = ::openat(machineDevices, "dri", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool hasRenderNode = false;
  if (machineDri >= 0) {
    for (const std::string& name : namesIn(machineDri, "/dev/dri")) {
      hasRenderNode = hasRenderNode || name.rfind("renderD", 0) == 0;
    }
    carryOverAll(machineDri, "/dev/dri", "/dev/dri");
    ::close(machineDri);
  } else if (errno != ENOENT) {
    fail("/dev/dri cannot be opened", errno);
  }
  if (!hasRenderNode) {
    const int node = ::open("/dev/dri/renderD128", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (node < 0) {
      fail("/dev/dri/renderD128 cannot be made", errno);
    }
    ::close(node);
  }
}

void enterMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0) {
    if (errno == EPERM) {
      fail("a mount namespace of its own needs root (CAP_SYS_ADMIN)", errno);
    }
    fail("no mount namespace of its own", errno);
  }
  // Nothing mounted from here on reaches the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    fail("the mounts cannot be made private", errno);
  }
}

void replaceDevices() {
  // The machine's /dev, still reachable once the new one covers it.
  const int machineDevices = ::open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (machineDevices < 0) {
    fail("/dev cannot be opened", errno);
  }
  if (::mount("krv-dev", "/dev", "tmpfs", MS_NOSUID, "mode=0755,size=1m") != 0) {
    fail("no tmpfs on /dev", errno);
  }
  carryOverAll(machineDevices, "/dev", "/dev", "dri");
  addRenderNode(machineDevices);
  ::close(machineDevices);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", kName);
    return kSetUpFailed;
  }
  enterMountNamespace();
  replaceDevices();
  ::execvp(argv[1], argv + 1);
  const int error = errno;
  std::fprintf(stderr, "%s: %s: %s\n", kName, argv[1], std::strerror(error));
  return error == ENOENT ? 127 : 126;
}
