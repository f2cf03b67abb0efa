// The systemd journal's native protocol, spoken directly: one datagram per entry to the journal's
// socket, each field as "KEY=value\n", or, for a value that holds a line feed, as "KEY\n", the
// value's length as a 64-bit little-endian number, the value and "\n". No library is needed for it,
// so the display helper starts without loading one.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

class JournalSocket {
 public:
  static constexpr std::string_view kDefaultPath = "/run/systemd/journal/socket";

  using Field = std::pair<std::string_view, std::string_view>;

  // The datagram of one entry.
  static std::string encode(std::initializer_list<Field> fields);

  // A socket for the journal listening at path (the system's unless a test binds its own).
  explicit JournalSocket(std::string path = std::string(kDefaultPath));

  const std::string& path() const { return path_; }

  // Sends one entry. 0 when the journal took it, else the errno of the failure (ENOENT or
  // ECONNREFUSED without a journal, EMSGSIZE for an entry too large for one datagram).
  int send(std::initializer_list<Field> fields) const;

 private:
  std::string path_;
  UniqueFd socket_;
};

}  // namespace korvanite::platform
