// The colours an XEmbed system tray publishes for the icons it holds: the property
// _NET_SYSTEM_TRAY_COLORS on the window that owns the tray's manager selection, twelve CARDINAL values of
// 32 bits (foreground, error, warning and success, each red, green and blue from 0 to 65535). The value
// is written by another program, so it is read strictly: anything else is refused with the reason.
// Plain C++, so that the fuzz build covers it.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

namespace korvanite::platform {

// One colour of the tray, 16 bits a channel.
struct TrayColor {
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;

  bool operator==(const TrayColor&) const = default;
};

struct TrayColors {
  TrayColor foreground;
  TrayColor error;
  TrayColor warning;
  TrayColor success;

  bool operator==(const TrayColors&) const = default;
};

// A property value that is not the tray's colours; what() says why.
class TrayColorsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The property's value as the X server returns it: its type (an atom), its format (bits per item: 8, 16
// or 32) and its items' bytes, in this client's byte order. Throws TrayColorsError for a type other
// than CARDINAL, items of another size, a length other than twelve items and values above 65535.
TrayColors decodeTrayColors(std::uint32_t type, std::uint8_t format, std::span<const std::uint8_t> value);

// The X protocol's predefined atom CARDINAL.
inline constexpr std::uint32_t kCardinalAtom = 6;

}  // namespace korvanite::platform
