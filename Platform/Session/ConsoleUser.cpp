/*
 * Asks logind for seat0's active session and its user; the returned session name is freed and only
 * the uid is kept.
 */
#include "Platform/Session/ConsoleUser.h"

#include <systemd/sd-login.h>

#include <cstdlib>

namespace korvanite::platform {

std::optional<std::uint32_t> consoleUserID() {
  char* session = nullptr;
  uid_t user = 0;
  if (::sd_seat_get_active("seat0", &session, &user) < 0) {
    return std::nullopt;
  }
  std::free(session);
  return static_cast<std::uint32_t>(user);
}

}  // namespace korvanite::platform
