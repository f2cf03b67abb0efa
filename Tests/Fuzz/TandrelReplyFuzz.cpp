// A line the application reads from the helper: decoded and encoded back.
#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"
#include "Sources/DisplayCore/Protocol/TandrelReply.h"
#include "Tests/Fuzz/FuzzRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvanite;
  if (const auto reply =
          fuzz::decodeOrNothing<TandrelReply, DisplayConfigurationError>(fuzz::textOf(data, size))) {
    fuzz::checkRoundTrip(*reply);
  }
  return 0;
}
