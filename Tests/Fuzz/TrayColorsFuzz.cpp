// The colours an XEmbed tray publishes, as any program may write them: the first byte is the property's
// format, the next four its type, the rest its value. A value that is decoded is the tray's twelve
// channels exactly, each within its range; anything else is refused with the reason.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "Platform/StatusTray/TrayColors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvanite::platform;
  if (size < 5) {
    return 0;
  }
  std::uint32_t type = 0;
  std::memcpy(&type, data + 1, sizeof type);
  const std::span<const std::uint8_t> value(data + 5, size - 5);
  try {
    const TrayColors colours = decodeTrayColors(type, data[0], value);
    if (type != kCardinalAtom || data[0] != 32 || value.size() != 12 * sizeof(std::uint32_t)) {
      std::abort();
    }
    const TrayColor read[] = {colours.foreground, colours.error, colours.warning, colours.success};
    for (std::size_t index = 0; index < 12; ++index) {
      std::uint32_t item = 0;
      std::memcpy(&item, value.data() + index * sizeof item, sizeof item);
      const TrayColor& colour = read[index / 3];
      const std::uint16_t channel = index % 3 == 0 ? colour.red : index % 3 == 1 ? colour.green : colour.blue;
      if (item != channel) {
        std::abort();
      }
    }
  } catch (const TrayColorsError& error) {
    if (std::strlen(error.what()) == 0) {
      std::abort();
    }
  }
  return 0;
}
