// The account this process runs as, from the user database and never from the environment, which
// anyone who starts the process can set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvanite::platform {

// The real and effective user ids of this process.
struct ProcessUserIDs {
  std::uint32_t real = 0;
  std::uint32_t effective = 0;
};
ProcessUserIDs processUserIDs();

struct UserAccount {
  std::uint32_t userID = 0;  // the real user id
  std::string name;
  std::filesystem::path home;

  // The account of the real user id; nothing when the user database has no entry for it.
  static std::optional<UserAccount> current();
};

}  // namespace korvanite::platform
