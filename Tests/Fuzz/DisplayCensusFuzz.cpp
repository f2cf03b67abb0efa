// The output of a census helper: decoded and encoded back.
#include "Sources/DisplayCore/Model/DisplayCensus.h"
#include "Tests/Fuzz/FuzzRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvanite;
  if (const auto census = fuzz::decodeOrNothing<DisplayCensus>(fuzz::textOf(data, size))) {
    fuzz::checkRoundTrip(*census);
  }
  return 0;
}
