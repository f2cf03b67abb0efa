/*
 * Implements the capture helpers and the byte-level checks for lines and UTF-8. The three capture
 * functions share one matcher and differ only in anchoring and in whether the unmatched rest of
 * the line is added; every view they return points into the caller's text. completeLines and
 * endsWithLineBreak both rely on lineBreakAt, so the set of recognised breaks is defined in one
 * place.
 */
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

#include <cstdint>

namespace korvanite {

namespace {

// RE2 gives a piece with null data for a group that took no part in the match; it becomes an empty
// view instead of one built from a null pointer.
std::string_view view(const re2::StringPiece& piece) {
  return piece.data() == nullptr ? std::string_view() : std::string_view(piece.data(), piece.size());
}

std::optional<std::vector<std::string_view>> match(const RE2& pattern, std::string_view text,
                                                   std::size_t from, RE2::Anchor anchor, bool withRest) {
  if (!pattern.ok()) {
    return std::nullopt;
  }
  // One extra slot is needed because slot 0 receives the whole match; only withRest uses it, and
  // the returned vector starts at group 1.
  const int groups = pattern.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> matches(groups + 1);
  // The start is checked before Match, so a start past the end yields none without reaching the
  // engine. The search range always runs to the end of the text.
  if (from > text.size() || !pattern.Match(re2::StringPiece(text.data(), text.size()), from, text.size(),
                                           anchor, matches.data(), groups + 1)) {
    return std::nullopt;
  }
  std::vector<std::string_view> result;
  result.reserve(groups + 1);
  for (int i = 1; i <= groups; ++i) {
    result.push_back(view(matches[i]));
  }
  if (withRest) {
    // The rest begins where the whole match ends. Its offset is measured from text.data() because
    // the piece points into text.
    result.push_back(text.substr(matches[0].data() - text.data() + matches[0].size()));
  }
  return result;
}

}  // namespace

std::optional<std::vector<std::string_view>> RemoteLogFields::capture(const RE2& pattern,
                                                                      std::string_view text,
                                                                      std::size_t from) {
  return match(pattern, text, from, RE2::UNANCHORED, false);
}

std::optional<std::vector<std::string_view>> RemoteLogFields::captureAt(const RE2& pattern,
                                                                        std::string_view text,
                                                                        std::size_t at) {
  return match(pattern, text, at, RE2::ANCHOR_START, false);
}

std::optional<std::vector<std::string_view>> RemoteLogFields::captureHead(const RE2& pattern,
                                                                          std::string_view line) {
  auto groups = match(pattern, line, 0, RE2::ANCHOR_START, true);
  // Example: pattern "a" on "ab\ncd" leaves the rest "b\ncd", which holds a line feed, so the
  // result is none.
  if (groups && groups->back().find('\n') != std::string_view::npos) {
    return std::nullopt;  // "(.*)$" never reaches past a line feed
  }
  return groups;
}

std::size_t RemoteLogFields::lineBreakAt(std::string_view text, std::size_t position) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(position);
  if (c == '\r') {
    // A carriage return with a following line feed is one two-byte break, so "\r\n" never yields
    // an empty line between them.
    return position + 1 < text.size() && text[position + 1] == '\n' ? 2 : 1;
  }
  // This range covers line feed, vertical tab and form feed; carriage return was already handled
  // above.
  if (c >= '\n' && c <= '\r') {
    return 1;
  }
  // The UTF-8 form of U+0085 is C2 85. The bounds check keeps a truncated sequence at the end from
  // reading past the text.
  if (c == 0xC2 && position + 1 < text.size() && byte(position + 1) == 0x85) {
    return 2;
  }
  // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
  if (c == 0xE2 && position + 2 < text.size() && byte(position + 1) == 0x80 &&
      (byte(position + 2) == 0xA8 || byte(position + 2) == 0xA9)) {
    return 3;
  }
  return 0;
}

std::vector<std::string_view> RemoteLogFields::completeLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Example: "a\r\nb\nc" yields "a" and "b". The "c" has no break after it, so it is dropped.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Every break begins with one of these bytes; the rest of the text passes at one test per byte.
    if (c > '\r' && c != 0xC2 && c != 0xE2) {
      ++i;
      continue;
    }
    const std::size_t length = lineBreakAt(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    i += length;
    start = i;
  }
  return lines;
}

bool RemoteLogFields::endsWithLineBreak(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  // Only the last three bytes are examined. A final line feed also covers a trailing carriage
  // return with line feed.
  const unsigned char last = static_cast<unsigned char>(text.back());
  if (last >= '\n' && last <= '\r') {
    return true;
  }
  // The test is made at the exact offsets where a two- or three-byte break must begin to end at
  // the end of the text.
  return (text.size() >= 2 && lineBreakAt(text, text.size() - 2) == 2) ||
         (text.size() >= 3 && lineBreakAt(text, text.size() - 3) == 3);
}

bool RemoteLogFields::isValidUTF8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t scalar;
    // C0 and C1 are rejected as lead bytes because every two-byte sequence from them is overlong.
    // That leaves only the three- and four-byte lengths for the overlong test below.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      scalar = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      scalar = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      scalar = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (size - i < length) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) {
        return false;
      }
      scalar = (scalar << 6) | (bytes[i + k] & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so it is overlong. Surrogates are rejected, and
    // so are values above U+10FFFF, which start from F4 90.
    const bool overlong = (length == 3 && scalar < 0x800) || (length == 4 && scalar < 0x10000);
    if (overlong || (scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace korvanite
