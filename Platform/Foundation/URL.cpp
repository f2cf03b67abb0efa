/*
 * Validates and stores absolute URL text without normalising it; only scheme() lowercases. The
 * JSON codec turns a string that fails parse into a decode failure at its path.
 */
#include "Platform/Foundation/URL.h"

#include <algorithm>
#include <cctype>

namespace korvanite::platform {

namespace {

bool isAsciiLetter(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

bool isSchemeCharacter(char character) {
  return isAsciiLetter(character) || (character >= '0' && character <= '9') || character == '+' ||
         character == '-' || character == '.';
}

bool isSpaceOrControl(unsigned char character) {
  return character <= 0x20 || character == 0x7F;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
  const auto colon = text.find(':');
  // The scheme must be non-empty and begin with a letter: "1a:x" and ":x" fail, while "a:" passes
  // because nothing is required after the colon.
  if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(text[0])) {
    return std::nullopt;
  }
  if (!std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeCharacter)) {
    return std::nullopt;
  }
  // Bytes are compared unsigned, so UTF-8 bytes above 0x7F pass, while a space, tab or DEL
  // anywhere in the text fails.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return isSpaceOrControl(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  return URL(std::string(text));
}

std::string URL::scheme() const {
  std::string scheme = text_.substr(0, text_.find(':'));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

}  // namespace korvanite::platform

namespace korvanite::platform::json {

URL Codec<URL>::decode(const Json& value, const std::string& path) {
  const std::string text = Codec<std::string>::decode(value, path);
  auto url = URL::parse(text);
  if (!url) {
    detail::fail(path, "expected a URL");
  }
  return *std::move(url);
}

}  // namespace korvanite::platform::json
