/*
 * Converts between 16 raw bytes and the 36-character 8-4-4-4-12 hexadecimal form and draws version
 * 4 identifiers from getrandom. It also supplies the JSON codec and the hash built on these.
 */
#include "Platform/Foundation/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>

namespace korvanite::platform {

namespace {

int hexValue(char character) {
  if (character >= '0' && character <= '9') {
    return character - '0';
  }
  if (character >= 'a' && character <= 'f') {
    return character - 'a' + 10;
  }
  if (character >= 'A' && character <= 'F') {
    return character - 'A' + 10;
  }
  return -1;
}

constexpr bool isDashPosition(std::size_t index) {
  return index == 8 || index == 13 || index == 18 || index == 23;
}

}  // namespace

std::optional<UUID> UUID::parse(std::string_view text) {
  if (text.size() != 36) {
    return std::nullopt;
  }
  Bytes bytes{};
  std::size_t byteIndex = 0;
  // The index advances by 1 over a dash and by 2 over a hex pair, so the 32 digits fill exactly 16
  // bytes. The fixed length of 36 keeps index + 1 inside the text.
  for (std::size_t index = 0; index < text.size();) {
    if (isDashPosition(index)) {
      if (text[index] != '-') {
        return std::nullopt;
      }
      ++index;
      continue;
    }
    const int high = hexValue(text[index]);
    const int low = hexValue(text[index + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    bytes[byteIndex++] = static_cast<std::uint8_t>(high * 16 + low);
    index += 2;
  }
  return UUID(bytes);
}

UUID UUID::random() {
  Bytes bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked for or be interrupted, so the loop continues
    // from filled until all 16 bytes are set.
    const ssize_t count = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::runtime_error("no random data for a UUID");
    }
    filled += static_cast<std::size_t>(count);
  }
  // The high nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10; for example,
  // 0xFF becomes 0x4F and 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return UUID(bytes);
}

std::string UUID::text() const {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string result;
  result.reserve(36);
  for (std::size_t index = 0; index < bytes_.size(); ++index) {
    // A dash goes before bytes 4, 6, 8 and 10, giving groups of 4, 2, 2, 2 and 6 bytes.
    if (index == 4 || index == 6 || index == 8 || index == 10) {
      result.push_back('-');
    }
    result.push_back(kDigits[bytes_[index] >> 4]);
    result.push_back(kDigits[bytes_[index] & 0x0F]);
  }
  return result;
}

}  // namespace korvanite::platform

namespace korvanite::platform::json {

UUID Codec<UUID>::decode(const Json& value, const std::string& path) {
  const std::string text = Codec<std::string>::decode(value, path);
  const auto uuid = UUID::parse(text);
  if (!uuid) {
    detail::fail(path, "expected a UUID");
  }
  return *uuid;
}

}  // namespace korvanite::platform::json

std::size_t std::hash<korvanite::platform::UUID>::operator()(
    const korvanite::platform::UUID& uuid) const noexcept {
  std::size_t result = 0;
  for (const auto byte : uuid.bytes()) {
    // A base-131 polynomial over the bytes; overflow of size_t wraps, as unsigned arithmetic
    // defines.
    result = result * 131 + byte;
  }
  return result;
}
