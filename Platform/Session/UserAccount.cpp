/*
 * Reads the real uid from the kernel and looks it up with the reentrant getpwuid_r, copying the
 * name and home before the buffer is released.
 */
#include "Platform/Session/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace korvanite::platform {

ProcessUserIDs processUserIDs() {
  return ProcessUserIDs{.real = static_cast<std::uint32_t>(::getuid()),
                        .effective = static_cast<std::uint32_t>(::geteuid())};
}

std::optional<UserAccount> UserAccount::current() {
  const uid_t user = ::getuid();
  std::vector<char> buffer(16 * 1024);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    const int error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit: the buffer doubles from 16 KiB up to 1 MiB, and past
    // that the error counts as a failure.
    if (error == ERANGE && buffer.size() < 1024 * 1024) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || entry.pw_name == nullptr || entry.pw_dir == nullptr) {
      return std::nullopt;
    }
    return UserAccount{
        .userID = static_cast<std::uint32_t>(user), .name = entry.pw_name, .home = entry.pw_dir};
  }
}

}  // namespace korvanite::platform
