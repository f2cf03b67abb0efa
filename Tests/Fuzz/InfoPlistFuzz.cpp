// An application's Info.plist as it may lie on disk: parsed, every key looked up.
#include <cstdint>
#include <string>

#include "Platform/Bundle/InfoPlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korvanite::platform::InfoPlist;
  try {
    const InfoPlist info = InfoPlist::parse(std::string(reinterpret_cast<const char*>(data), size));
    (void)info.string("KorvaniteBuildEnvironment");
    (void)info.string("");
    (void)info.boolean("KorvaniteBuildEnvironment");
  } catch (const korvanite::platform::InfoPlistError&) {
  }
  return 0;
}
