// A stored recovery.json: decoded, checked as the journal store checks it, and encoded back.
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Journal/RecoveryJournal.h"
#include "Tests/Fuzz/FuzzRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvanite;
  const auto journal = fuzz::decodeOrNothing<RecoveryJournal>(fuzz::textOf(data, size));
  if (!journal) {
    return 0;
  }
  try {
    journal->validate();
  } catch (const RecoveryError&) {
  }
  fuzz::checkRoundTrip(*journal);
  return 0;
}
