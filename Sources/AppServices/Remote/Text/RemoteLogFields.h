// The small text functions every remote-desktop log parser shares: the strict date formatter, the
// capture groups of a first match, the split into complete lines, and the checks on a whole log text.
#pragma once

#include <re2/re2.h>

#include <charconv>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "Sources/AppServices/Remote/Model/RemoteTimeZone.h"
#include "Sources/AppServices/Remote/Text/RemoteDateFormatter.h"

namespace korvanite {

struct RemoteLogFields {
  // The most text any parser looks at: larger logs are unknown.
  static constexpr std::size_t logSizeLimit = 8 * 1024 * 1024;

  static RemoteDateFormatter dateFormatter(std::string_view format, RemoteTimeZone zone) {
    return RemoteDateFormatter(format, zone);
  }

  // The groups of the first match in the whole text, from group 1 on; a group that took no part in the
  // match is empty. None when the pattern did not compile or nothing matches. The views point into text.
  // `from` skips the search to a later start; "^" still means the start of the text.
  static std::optional<std::vector<std::string_view>> capture(const RE2& pattern, std::string_view text,
                                                              std::size_t from = 0);
  // The groups of a match that starts exactly at `at`.
  static std::optional<std::vector<std::string_view>> captureAt(const RE2& pattern, std::string_view text,
                                                                std::size_t at);
  // The groups of a match at the start of a line, followed by the rest of the line after the match: the
  // same as a pattern that ends in "(.*)$" without the cost of carrying the rest through the engine.
  static std::optional<std::vector<std::string_view>> captureHead(const RE2& pattern, std::string_view line);

  // The lines that end with a line break: line feed, vertical tab, form feed, carriage return (with a
  // following line feed one break), U+0085, U+2028 or U+2029. Empty lines are kept; the piece after the
  // last break is dropped, so a line that is still being written is never seen.
  static std::vector<std::string_view> completeLines(std::string_view text);

  // The length in bytes of the line break that starts at position (two for carriage return plus line
  // feed), or 0 when none starts there.
  static std::size_t lineBreakAt(std::string_view text, std::size_t position);
  static bool endsWithLineBreak(std::string_view text);

  static bool isValidUTF8(std::string_view text);

  // A whole decimal number of the type, with an optional minus sign for signed types; nothing else.
  template <typename Integer>
  static std::optional<Integer> decimal(std::string_view text) {
    Integer value{};
    if (text.empty() || text.front() == '+') {
      return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
    return value;
  }
};

}  // namespace korvanite
