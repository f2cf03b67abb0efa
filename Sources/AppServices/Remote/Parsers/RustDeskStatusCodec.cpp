/*
 * Builds a framed status query and decodes its reply. Each frame starts with a header whose low
 * two bits give its length minus one and whose upper bits give the payload length. Decoder::append
 * buffers bytes until the frame is complete, then requires a UTF-8 payload of the form
 * {"t":"VideoConnCount","c":N} and returns N. Malformed or surplus input throws InvalidResponse,
 * and so does any append after a result.
 */
#include "Sources/AppServices/Remote/Parsers/RustDeskStatusCodec.h"

#include <re2/re2.h>

#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {

std::string RustDeskStatusCodec::query() {
  // A single header byte holds size × 4, with low bits 0 for a one-byte header; this fits only
  // while the payload is under 64 bytes. A 20-byte payload gives 80.
  std::string frame(1, static_cast<char>(queryPayload.size() * 4));
  frame += queryPayload;
  return frame;
}

std::optional<std::int64_t> RustDeskStatusCodec::Decoder::append(std::string_view bytes) {
  // After a result, or past bufferLimit, any append throws.
  if (finished_ || buffer_.size() + bytes.size() > bufferLimit) {
    throw InvalidResponse();
  }
  buffer_.append(bytes);
  if (buffer_.empty()) {
    return std::nullopt;
  }
  // For example, bytes 0x41 0x00: low bits 1 give a 2-byte header, read little-endian as 65, which
  // means a 16-byte payload.
  const std::size_t headerLength = (static_cast<unsigned char>(buffer_[0]) & 3U) + 1;
  if (buffer_.size() < headerLength) {
    return std::nullopt;
  }
  std::uint32_t header = 0;
  for (std::size_t index = 0; index < headerLength; ++index) {
    header |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[index])) << (8 * index);
  }
  // Payloads of 1 to 4096 bytes.
  if (header < 4 || header > 16387) {
    throw InvalidResponse();
  }
  const std::size_t total = headerLength + (header >> 2);
  // Bytes beyond one frame make the reply invalid.
  if (buffer_.size() > total) {
    throw InvalidResponse();
  }
  if (buffer_.size() < total) {
    return std::nullopt;
  }
  const std::string_view payload = std::string_view(buffer_).substr(headerLength);
  static const RE2 answer(
      R"(^[ \t\r\n]*\{[ \t\r\n]*"t"[ \t\r\n]*:[ \t\r\n]*"VideoConnCount"[ \t\r\n]*,[ \t\r\n]*"c")"
      R"([ \t\r\n]*:[ \t\r\n]*(0|[1-9][0-9]*)[ \t\r\n]*\}[ \t\r\n]*$)");
  if (!RemoteLogFields::isValidUTF8(payload)) {
    throw InvalidResponse();
  }
  const auto groups = RemoteLogFields::capture(answer, payload);
  if (!groups || groups->size() != 1) {
    throw InvalidResponse();
  }
  const auto count = RemoteLogFields::decimal<std::int64_t>((*groups)[0]);
  // A count at or above countLimit throws rather than returning.
  if (!count || *count >= countLimit) {
    throw InvalidResponse();
  }
  finished_ = true;
  return count;
}

}  // namespace korvanite
