/*
 * Builds a process's identity from /proc: start ticks since boot from its stat record, boot time
 * from the btime line of /proc/stat, effective user from its status record, and program from its
 * exe link. kernelProcessIdentity reads every entry through one directory descriptor, reading stat
 * and exe both before and after status. It gives nothing when the two readings differ or when any
 * entry cannot be read or parsed.
 */
#include "Platform/Process/KernelProcessIdentity.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <string_view>
#include <system_error>

#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

namespace {

constexpr std::size_t recordLimit = 64 * 1024;

std::optional<std::string> readEntry(int folder, const char* name) {
  const UniqueFd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) {
    return std::nullopt;
  }
  try {
    std::string text = readAtMost(file.get(), recordLimit);
    // A text longer than recordLimit is refused rather than parsed in part, and a read failure
    // reported as std::system_error also gives nothing.
    if (text.size() > recordLimit) {
      return std::nullopt;
    }
    return text;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

template <typename Integer>
std::optional<Integer> number(std::string_view text) {
  Integer value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only text that is wholly a number in range passes: " 12" fails on the leading blank, "12x" on
  // the unparsed rest, and a value too large on the range error.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Whitespace-separated fields of a line.
std::optional<std::string_view> field(std::string_view line, std::size_t index) {
  std::size_t position = 0;
  for (std::size_t current = 0;; ++current) {
    // Fields are counted from 0, and a run of blanks and tabs counts as one separator; for
    // "\t1000\t1001\t1001" index 1 gives "1001".
    position = line.find_first_not_of(" \t", position);
    if (position == std::string_view::npos) {
      return std::nullopt;
    }
    const std::size_t end = std::min(line.find_first_of(" \t", position), line.size());
    if (current == index) {
      return line.substr(position, end - position);
    }
    position = end;
  }
}

std::optional<std::string_view> lineStarting(std::string_view text, std::string_view key) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view line = text.substr(start, end - start);
    // Gives the rest of the first line that starts with key, without its newline; the last line
    // needs no newline.
    if (line.starts_with(key)) {
      return line.substr(key.size());
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Clock ticks since boot at which the process started: field 22 of its stat record, counted after the
// command name, which may itself hold blanks and parentheses.
std::optional<std::uint64_t> startTicks(std::string_view stat) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  // Counting from 0 after the ')', index 0 is field 3 (the state), so index 19 is field 22.
  const auto ticks = field(stat.substr(close + 1), 19);
  return ticks ? number<std::uint64_t>(*ticks) : std::nullopt;
}

std::optional<std::int64_t> bootSeconds() {
  const UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc) {
    return std::nullopt;
  }
  const auto stat = readEntry(proc.get(), "stat");
  if (!stat) {
    return std::nullopt;
  }
  const auto value = lineStarting(*stat, "btime ");
  return value ? number<std::int64_t>(*value) : std::nullopt;
}

std::optional<std::string> executableOf(int folder) {
  std::array<char, PATH_MAX + 1> buffer{};
  const ssize_t length = ::readlinkat(folder, "exe", buffer.data(), buffer.size());
  // A length that fills the whole buffer may be cut short and is refused. readlinkat writes no
  // terminating null, so the string is built from length. A link that does not start with '/' is
  // refused.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() || buffer[0] != '/') {
    return std::nullopt;
  }
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::optional<KernelProcessIdentity> kernelProcessIdentity(std::int32_t processID) {
  if (processID <= 0) {
    return std::nullopt;
  }
  const std::string path = "/proc/" + std::to_string(processID);
  const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    return std::nullopt;
  }
  const auto firstStat = readEntry(folder.get(), "stat");
  const auto firstExecutable = executableOf(folder.get());
  const auto status = readEntry(folder.get(), "status");
  // Read again last: a process that ended or ran another program in between answers differently now.
  const auto lastStat = readEntry(folder.get(), "stat");
  const auto lastExecutable = executableOf(folder.get());
  if (!firstStat || !firstExecutable || !status || !lastStat || !lastExecutable ||
      *firstExecutable != *lastExecutable) {
    return std::nullopt;
  }
  const auto ticks = startTicks(*firstStat);
  // This compares optionals: a last stat that cannot be parsed differs from a parsed first one and
  // gives nothing.
  if (!ticks || ticks != startTicks(*lastStat)) {
    return std::nullopt;
  }
  const auto uidLine = lineStarting(*status, "Uid:");
  // The Uid: line lists the real, effective, saved and filesystem ids, so field 1 is the effective
  // one.
  const auto effective = uidLine ? field(*uidLine, 1) : std::nullopt;
  const auto userID = effective ? number<std::uint32_t>(*effective) : std::nullopt;
  const auto boot = bootSeconds();
  // sysconf gives clock ticks per second; 0 or below, such as -1 on failure, gives nothing.
  const long hertz = ::sysconf(_SC_CLK_TCK);
  if (!userID || !boot || hertz <= 0) {
    return std::nullopt;
  }
  // With hertz 100, ticks 12345 and boot 1000, birthSeconds is 1000 + 123 = 1123 and
  // birthMicroseconds is 45 × 1,000,000 / 100 = 450,000.
  const auto perSecond = static_cast<std::uint64_t>(hertz);
  return KernelProcessIdentity{
      .processID = processID,
      .userID = *userID,
      .birthSeconds = *boot + static_cast<std::int64_t>(*ticks / perSecond),
      .birthMicroseconds = static_cast<std::int32_t>((*ticks % perSecond) * 1'000'000 / perSecond),
      .executable = *firstExecutable,
  };
}

}  // namespace korvanite::platform
