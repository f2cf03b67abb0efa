// An update feed as a server may send it: parsed, and the offer chosen from what it holds.
#include <cstdint>
#include <string>

#include "Platform/Updates/Feed/AppcastFeed.h"
#include "Platform/Updates/Feed/UpdateOffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvanite::platform;
  try {
    const auto releases = AppcastFeed::parse(std::string(reinterpret_cast<const char*>(data), size));
    (void)selectUpdateOffer(releases, {"100", {"beta"}, "120", UpdateCheckKind::scheduled});
  } catch (const AppcastError&) {
  }
  return 0;
}
