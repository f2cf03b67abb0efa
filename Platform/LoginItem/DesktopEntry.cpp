/*
 * Reads and writes the parts of a desktop entry that autostart needs. parse checks that the text
 * is UTF-8, walks it line by line and keeps the unescaped keys of the "[Desktop Entry]" group,
 * which value and boolean then look up. execArguments splits an Exec value that parse has already
 * unescaped. quotedExecValue goes the other way: its output, passed through parse and
 * execArguments, gives back the path as a single argument.
 */
#include "Platform/LoginItem/DesktopEntry.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace korvanite::platform {

namespace {

// Accepts only well-formed UTF-8. The lead byte fixes the sequence length, each following byte
// must be a continuation byte, and overlong forms, surrogates and values above 0x10FFFF are
// refused. For example, C0 80 decodes to 0 with length 2 and is rejected as overlong.
bool isValidUtf8(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    const auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if (lead < 0x80) {
      ++index;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    // A multi-byte sequence cut off by the end of the text is refused.
    if (index + length > text.size()) {
      return false;
    }
    for (std::size_t offset = 1; offset < length; ++offset) {
      const auto next = static_cast<unsigned char>(text[index + offset]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 2 && codePoint < 0x80) || (length == 3 && codePoint < 0x800) ||
                          (length == 4 && codePoint < 0x10000);
    if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    index += length;
  }
  return true;
}

// Trailing carriage returns are dropped so that CRLF lines parse, but a leading one is kept.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A backslash that is the last character stays as it is. An input of "a\sb" becomes "a b".
std::string unescapedString(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (std::size_t index = 0; index < value.size(); ++index) {
    if (value[index] != '\\' || index + 1 == value.size()) {
      result.push_back(value[index]);
      continue;
    }
    switch (value[++index]) {
      case 's':
        result.push_back(' ');
        break;
      case 'n':
        result.push_back('\n');
        break;
      case 't':
        result.push_back('\t');
        break;
      case 'r':
        result.push_back('\r');
        break;
      case '\\':
        result.push_back('\\');
        break;
      default:
        // Not a string escape: kept for the Exec quoting rules (\" inside a quoted argument).
        result.push_back('\\');
        result.push_back(value[index]);
        break;
    }
  }
  return result;
}

bool isReservedOutsideQuotes(char character) {
  static constexpr std::string_view reserved = "\"'\\><~|&;$*?#()`";
  return reserved.find(character) != std::string_view::npos;
}

}  // namespace

DesktopEntry DesktopEntry::parse(std::string_view text) {
  if (!isValidUtf8(text)) {
    throw DesktopEntryError("the desktop entry is not UTF-8 text");
  }
  DesktopEntry entry;
  bool inEntryGroup = false;
  bool sawEntryGroup = false;
  std::size_t start = 0;
  // The condition uses <= so that a last line without a newline is read. Text ending in a newline
  // adds one empty line, which is skipped, and empty text ends with the no-group error.
  while (start <= text.size()) {
    // For the last line, find returns npos, which min turns into the end of the text.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') {
      continue;
    }
    // Any other group turns inEntryGroup off, so its keys are skipped. Only "Desktop Entry" may
    // not appear twice.
    if (line.front() == '[') {
      if (line.back() != ']') {
        throw DesktopEntryError("the desktop entry has a malformed group header");
      }
      const std::string_view name = line.substr(1, line.size() - 2);
      if (name == "Desktop Entry" && sawEntryGroup) {
        throw DesktopEntryError("the desktop entry repeats its main group");
      }
      inEntryGroup = name == "Desktop Entry";
      sawEntryGroup = sawEntryGroup || inEntryGroup;
      continue;
    }
    const std::size_t equals = line.find('=');
    // This check runs before the group test, so a stray line fails parsing even inside a group
    // whose keys are ignored.
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)).empty()) {
      throw DesktopEntryError("the desktop entry holds a line that is not a key");
    }
    if (!inEntryGroup) {
      continue;
    }
    const std::string key(trimmed(line.substr(0, equals)));
    // Keys compare exactly, so "Name" and "Name[de]" are both kept, while a second "Exec" fails.
    if (!entry.values_.emplace(key, unescapedString(trimmed(line.substr(equals + 1)))).second) {
      throw DesktopEntryError("the desktop entry repeats the key " + key);
    }
  }
  if (!sawEntryGroup) {
    throw DesktopEntryError("the desktop entry has no [Desktop Entry] group");
  }
  return entry;
}

std::optional<std::string> DesktopEntry::value(std::string_view key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) {
    return std::nullopt;
  }
  return found->second;
}

// Matching is exact: "True" or "1" throws instead of yielding a value.
std::optional<bool> DesktopEntry::boolean(std::string_view key) const {
  const auto text = value(key);
  if (!text) {
    return std::nullopt;
  }
  if (*text == "true") {
    return true;
  }
  if (*text == "false") {
    return false;
  }
  throw DesktopEntryError("the desktop entry's " + std::string(key) + " is not a boolean");
}

std::vector<std::string> DesktopEntry::execArguments(std::string_view exec) {
  std::vector<std::string> arguments;
  std::string current;
  bool inWord = false;
  bool inQuotes = false;
  for (std::size_t index = 0; index < exec.size(); ++index) {
    const char character = exec[index];
    if (inQuotes) {
      if (character == '"') {
        inQuotes = false;
      } else if (character == '\\' && index + 1 < exec.size() &&
                 std::string_view("\"`$\\").find(exec[index + 1]) != std::string_view::npos) {
        current.push_back(exec[++index]);
      } else if (character == '%') {
        if (index + 1 < exec.size() && exec[index + 1] == '%') {
          current.push_back('%');
          ++index;
        } else {
          throw DesktopEntryError("a field code inside a quoted Exec argument");
        }
      } else {
        current.push_back(character);
      }
      continue;
    }
    // Opening a quote sets inWord, so an empty pair of quotes still yields an argument. For
    // example, "" followed by x gives two arguments, the empty string and x.
    if (character == ' ' || character == '\t' || character == '\n') {
      if (inWord) {
        arguments.push_back(std::exchange(current, {}));
        inWord = false;
      }
      continue;
    }
    if (character == '"') {
      inQuotes = true;
      inWord = true;
    } else if (character == '%') {
      if (index + 1 == exec.size()) {
        throw DesktopEntryError("the Exec value ends in a lone %");
      }
      const char code = exec[++index];
      if (code == '%') {
        current.push_back('%');
        inWord = true;
      } else if (std::string_view("fFuUdDnNickvm").find(code) == std::string_view::npos) {
        throw DesktopEntryError("the Exec value holds an unknown field code");
      }
      // Any other field code is filled in by the desktop at login; a word of field codes only is none.
    } else if (isReservedOutsideQuotes(character)) {
      throw DesktopEntryError("the Exec value holds a reserved character outside quotes");
    } else {
      current.push_back(character);
      inWord = true;
    }
  }
  if (inQuotes) {
    throw DesktopEntryError("the Exec value has an unterminated quote");
  }
  if (inWord) {
    arguments.push_back(current);
  }
  return arguments;
}

std::string DesktopEntry::quotedExecValue(std::string_view program) {
  if (!isValidUtf8(program)) {
    throw DesktopEntryError("the program path is not UTF-8 text");
  }
  std::string quoted = "\"";
  for (const char character : program) {
    // UTF-8 was checked first, so every byte of 0x80 and above that reaches here belongs to a
    // valid sequence and passes.
    if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F) {
      throw DesktopEntryError("the program path holds a control character");
    }
    switch (character) {
      case '"':
      case '`':
      case '$':
        quoted += '\\';
        quoted += character;
        break;
      case '\\':
        // The quoting rule's "\\", then the string rule doubles each backslash again.
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += character;
        break;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace korvanite::platform
