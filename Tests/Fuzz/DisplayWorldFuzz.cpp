// A world.json of the simulated display system: decoded and encoded back.
#include "Platform/Displays/DisplayWorld.h"
#include "Tests/Fuzz/FuzzRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvanite;
  if (const auto world = fuzz::decodeOrNothing<platform::displays::World>(fuzz::textOf(data, size))) {
    fuzz::checkTextRoundTrip(*world);
  }
  return 0;
}
