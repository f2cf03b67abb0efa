#include "Sources/AppServices/Remote/Applications/RemoteApplicationRequest.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace korvanite {

namespace {

constexpr std::string_view germanSubject = "Korvanite: Remote-App anfordern";
constexpr std::string_view germanOpening =
    "Bitte ergänzt die automatische Erkennung für diese Remote-Desktop-Anwendung:\n\nAnwendung: ";
constexpr std::string_view germanClosing = "\n\nWeitere Angaben (optional):\n";
constexpr std::string_view englishSubject = "Korvanite: Remote application request";
constexpr std::string_view englishOpening =
    "Please add automatic connection detection for this remote desktop application:\n\nApplication: ";
constexpr std::string_view englishClosing = "\n\nAdditional details (optional):\n";

// White space (the space separators and the tab), line breaks, and control and format characters: the
// latter include the invisible direction overrides and zero-width characters, which would otherwise
// make a name look different in the mail than it reads.
bool separates(UChar32 character) {
  if (character == 0x09 || (character >= 0x0A && character <= 0x0D) || character == 0x85 ||
      character == 0x2028 || character == 0x2029) {
    return true;
  }
  const auto category = u_charType(character);
  return category == U_SPACE_SEPARATOR || category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

// The words of the text joined by single blanks. A byte that is not part of valid UTF-8 becomes the
// replacement character.
icu::UnicodeString joinedWords(std::string_view text) {
  icu::UnicodeString result;
  bool pendingBlank = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 character = 0;
    U8_NEXT(bytes, offset, length, character);
    if (character < 0) {
      character = 0xFFFD;
    }
    if (separates(character)) {
      pendingBlank = !result.isEmpty();
      continue;
    }
    if (pendingBlank) {
      result.append(static_cast<UChar>(u' '));
      pendingBlank = false;
    }
    result.append(character);
  }
  return result;
}

// The first limit characters as a reader counts them (a letter with its combining marks, an emoji
// sequence), so that no cut leaves half a character behind.
icu::UnicodeString prefix(const icu::UnicodeString& text, std::size_t limit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !characters) {
    // Without the break rules, whole code points are the next best unit.
    const std::int32_t end = text.moveIndex32(0, static_cast<std::int32_t>(std::min<std::size_t>(
                                                     limit, static_cast<std::size_t>(text.countChar32()))));
    return icu::UnicodeString(text, 0, end);
  }
  characters->setText(text);
  std::int32_t end = 0;
  for (std::size_t counted = 0; counted < limit; ++counted) {
    const std::int32_t next = characters->next();
    if (next == icu::BreakIterator::DONE) {
      return text;
    }
    end = next;
  }
  return icu::UnicodeString(text, 0, end);
}

std::string normalized(std::string_view value, std::size_t limit) {
  std::string result;
  prefix(joinedWords(value), limit).toUTF8String(result);
  return result;
}

}  // namespace

std::optional<RemoteApplicationRequest> RemoteApplicationRequest::make(std::string_view applicationName,
                                                                       std::string_view locale,
                                                                       std::string_view version,
                                                                       std::string_view build) {
  std::string name = normalized(applicationName, nameLimit);
  if (name.empty()) {
    return std::nullopt;
  }
  const std::string versionLine =
      normalized(version, versionLimit) + " (" + normalized(build, buildLimit) + ")";
  // Only the plain German locale has German texts; a regional German one reads the English ones.
  const bool german = locale == "de";
  RemoteApplicationRequest request;
  request.subject = std::string(german ? germanSubject : englishSubject);
  request.body = std::string(german ? germanOpening : englishOpening) + name + "\nKorvanite: " + versionLine +
                 std::string(german ? germanClosing : englishClosing);
  request.applicationName = std::move(name);
  return request;
}

}  // namespace korvanite
