/*
 * Tells whether a process number still belongs to the process first seen there. birthToken turns
 * the start time in /proc/<pid>/stat into a "seconds:microseconds" text counted from boot, and
 * ownerState compares a saved token with a fresh one; both parse stat through readStat. When stat
 * cannot be read, ownerState falls back to kill with signal 0, which only tests whether the number
 * exists.
 */
#include "Platform/Process/ProcessIdentity.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

namespace {

struct StatFields {
  char state = '?';
  unsigned long long startTicks = 0;
};

enum class StatResult { ok, noProcess, unreadable };

// Reads state (field 3) and start time (field 22) from /proc/<pid>/stat. The command name (field 2)
// may contain spaces and parentheses, so fields are counted from the last ')'.
StatResult readStat(pid_t pid, StatFields& fields) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // ENOENT or ESRCH means there is no such process; any other failure only means the record
    // cannot be read.
    return errno == ENOENT || errno == ESRCH ? StatResult::noProcess : StatResult::unreadable;
  }
  char buffer[1024];
  std::size_t length = 0;
  while (length < sizeof buffer) {
    const ssize_t count = ::read(fd.get(), buffer + length, sizeof buffer - length);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno == ESRCH ? StatResult::noProcess : StatResult::unreadable;
    }
    if (count == 0) {
      break;
    }
    length += static_cast<std::size_t>(count);
  }
  const std::string_view text(buffer, length);
  const auto close = text.rfind(')');
  // Field 3 starts two characters after the ')', past its blank, so a record that ends before it
  // is unreadable.
  if (close == std::string_view::npos || close + 2 >= text.size()) {
    return StatResult::unreadable;
  }
  std::string_view rest = text.substr(close + 2);  // starts at field 3
  fields.state = rest.front();
  // Skip fields 3..21 to reach field 22.
  for (int field = 3; field < 22; ++field) {
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) {
      return StatResult::unreadable;
    }
    rest.remove_prefix(space + 1);
  }
  const auto end = rest.find(' ');
  const std::string_view start = rest.substr(0, end);
  const auto [pointer, error] = std::from_chars(start.data(), start.data() + start.size(), fields.startTicks);
  if (error != std::errc() || pointer != start.data() + start.size()) {
    return StatResult::unreadable;
  }
  return StatResult::ok;
}

bool hasEnded(char state) {
  // Z is a zombie and X or x a dead task: the process has ended even though its stat record can
  // still be read.
  return state == 'Z' || state == 'X' || state == 'x';
}

}  // namespace

std::optional<std::string> birthToken(pid_t pid) {
  if (pid < 1) {
    return std::nullopt;
  }
  StatFields fields;
  if (readStat(pid, fields) != StatResult::ok || hasEnded(fields.state)) {
    return std::nullopt;
  }
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (ticksPerSecond <= 0) {
    return std::nullopt;
  }
  const auto hz = static_cast<unsigned long long>(ticksPerSecond);
  const unsigned long long seconds = fields.startTicks / hz;
  // With 100 ticks per second and 12345 start ticks, the token is "123:450000".
  const unsigned long long microseconds = (fields.startTicks % hz) * 1000000ULL / hz;
  char token[48];
  std::snprintf(token, sizeof token, "%llu:%llu", seconds, microseconds);
  return std::string(token);
}

OwnerState ownerState(pid_t pid, std::string_view token) {
  if (pid < 1 || token.empty()) {
    return OwnerState::unknown;
  }
  StatFields fields;
  switch (readStat(pid, fields)) {
    case StatResult::noProcess:
      return OwnerState::gone;
    case StatResult::unreadable:
      break;
    case StatResult::ok:
      if (hasEnded(fields.state)) {
        return OwnerState::gone;
      }
      // birthToken reads stat a second time; a process that ended in between gives no token and
      // falls through to the kill probe.
      if (const auto current = birthToken(pid)) {
        return *current == token ? OwnerState::alive : OwnerState::gone;
      }
      break;
  }
  // Signal 0 sends nothing. ESRCH means no process has the number, while success or EPERM leaves
  // it unknown whose it is.
  if (::kill(pid, 0) != 0 && errno == ESRCH) {
    return OwnerState::gone;
  }
  return OwnerState::unknown;
}

}  // namespace korvanite::platform
