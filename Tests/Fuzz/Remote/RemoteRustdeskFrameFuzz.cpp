// RustDesk's answer decoder on any bytes, fed whole and in two pieces split at the first byte's value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Sources/AppServices/Remote/Parsers/RustDeskStatusCodec.h"

using namespace korvanite;

namespace {

void decode(std::string_view first, std::string_view second) {
  RustDeskStatusCodec::Decoder decoder;
  try {
    if (!decoder.append(first)) {
      decoder.append(second);
    }
  } catch (const RustDeskStatusCodec::InvalidResponse&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  decode(bytes, {});
  const std::size_t split = size == 0 ? 0 : data[0] % size;
  decode(bytes.substr(0, split), bytes.substr(split));
  return 0;
}
