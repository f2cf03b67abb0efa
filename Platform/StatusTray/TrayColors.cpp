/*
 * Validates and decodes the tray's _NET_SYSTEM_TRAY_COLORS value into four 16-bit colours,
 * throwing TrayColorsError whose text names the first rule the value breaks. The type, format and
 * length are checked before any item is read. Each item is then bounded to 16 bits, and the twelve
 * channels are grouped three at a time into the colours.
 */
#include "Platform/StatusTray/TrayColors.h"

#include <array>
#include <cstring>
#include <string>

namespace korvanite::platform {

namespace {

// Four colours of three channels each.
constexpr std::size_t kValues = 12;
constexpr std::uint32_t kLargest = 65535;

// What the value at index stands for, for the error text.
std::string nameOf(std::size_t index) {
  static constexpr std::array<const char*, 4> colours{"foreground", "error", "warning", "success"};
  static constexpr std::array<const char*, 3> channels{"red", "green", "blue"};
  // The index's third picks the colour and its remainder the channel: index 7 gives 7 / 3 = 2 and
  // 7 % 3 = 1, "the warning colour's green".
  return std::string("the ") + colours[index / 3] + " colour's " + channels[index % 3];
}

}  // namespace

TrayColors decodeTrayColors(std::uint32_t type, std::uint8_t format, std::span<const std::uint8_t> value) {
  if (type != kCardinalAtom) {
    throw TrayColorsError("the tray's colours are of type atom " + std::to_string(type) + ", not CARDINAL");
  }
  if (format != 32) {
    throw TrayColorsError("the tray's colours have items of " + std::to_string(format) + " bits, not 32");
  }
  // A length that is not a whole number of 32-bit items is refused before it is counted, so the
  // division below never drops bytes.
  if (value.size() % sizeof(std::uint32_t) != 0) {
    throw TrayColorsError("the tray's colours end inside an item (" + std::to_string(value.size()) +
                          " bytes)");
  }
  const std::size_t count = value.size() / sizeof(std::uint32_t);
  // A reader need fetch only one value more than twelve to learn that there are too many: no count.
  if (count > kValues) {
    throw TrayColorsError("the tray's colours hold more than " + std::to_string(kValues) + " values");
  }
  if (count < kValues) {
    throw TrayColorsError("the tray's colours hold " + std::to_string(count) + " values, not " +
                          std::to_string(kValues));
  }
  std::array<std::uint16_t, kValues> channels{};
  for (std::size_t index = 0; index < kValues; ++index) {
    std::uint32_t item = 0;
    // Copied out because the reply's bytes need not be aligned for a 32-bit read; the item stays
    // in the client's byte order, as the server returns it.
    std::memcpy(&item, value.data() + index * sizeof item, sizeof item);
    if (item > kLargest) {
      throw TrayColorsError("the tray's colours give " + nameOf(index) + " as " + std::to_string(item) +
                            ", above " + std::to_string(kLargest));
    }
    channels[index] = static_cast<std::uint16_t>(item);
  }
  const auto colour = [&](std::size_t first) {
    return TrayColor{channels[first], channels[first + 1], channels[first + 2]};
  };
  // The groups at 0, 3, 6 and 9 go to foreground, error, warning and success, in the order of
  // TrayColors' fields.
  return {colour(0), colour(3), colour(6), colour(9)};
}

}  // namespace korvanite::platform
