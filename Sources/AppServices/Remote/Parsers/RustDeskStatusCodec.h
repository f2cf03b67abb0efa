// RustDesk's local-socket frames: a little-endian header of one to four bytes whose low two bits give
// its length minus one and whose remaining bits give the payload length, then the payload. The query
// asks for the number of video connections; the answer must be exactly one frame holding
// {"t":"VideoConnCount","c":N}.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvanite {

class RustDeskStatusCodec {
 public:
  // The answer broke the frame or the text format.
  class InvalidResponse : public std::runtime_error {
   public:
    InvalidResponse() : std::runtime_error("RustDesk sent an invalid status answer") {}
  };

  static constexpr std::string_view queryPayload = R"({"t":"VideoConnCount","c":null})";
  // One header byte (31 × 4) and the payload: 32 bytes.
  static std::string query();

  static constexpr std::size_t bufferLimit = 4100;
  static constexpr std::int64_t countLimit = 65536;

  class Decoder {
   public:
    // Takes received bytes. The count once a whole frame is in, nothing while it is incomplete;
    // throws InvalidResponse for a broken frame, a second frame or bytes after the first.
    std::optional<std::int64_t> append(std::string_view bytes);

   private:
    std::string buffer_;
    bool finished_ = false;
  };
};

}  // namespace korvanite
