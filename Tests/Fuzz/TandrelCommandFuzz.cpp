// A line the helper reads from the application: decoded, checked by the protocol's rules and encoded
// back.
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"
#include "Sources/DisplayCore/Protocol/TandrelCommand.h"
#include "Sources/DisplayCore/Protocol/TandrelProtocolError.h"
#include "Tests/Fuzz/FuzzRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvanite;
  const auto command =
      fuzz::decodeOrNothing<TandrelCommand, DisplayConfigurationError>(fuzz::textOf(data, size));
  if (!command) {
    return 0;
  }
  try {
    command->validate(std::nullopt);
  } catch (const TandrelProtocolError&) {
  } catch (const RecoveryError&) {
  }
  fuzz::checkRoundTrip(*command);
  return 0;
}
