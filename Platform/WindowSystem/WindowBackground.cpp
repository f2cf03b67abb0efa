/*
 * Sets an X11 window's background pixel from a QColor. setWindowBackground gets the XCB connection
 * from Qt's X11 native interface, finds the window's visual among the server's screens to learn
 * its colour masks and depth, packs the colour with pixelValue and sends the attribute change. Off
 * X11, or for a visual that is not true-colour, it sends nothing.
 */
#include "Platform/WindowSystem/WindowBackground.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <optional>

namespace korvanite::platform {

namespace {

// An 8-bit component scaled to the bits of mask, in their place.
std::uint32_t component(int value, std::uint32_t mask) {
  if (mask == 0) {
    return 0;
  }
  const int shift = std::countr_zero(mask);
  // Widened to 64 bits so that a mask reaching bit 31 cannot overflow the multiply below.
  const std::uint64_t maximum = std::uint64_t{mask} >> shift;
  // Adding 127 before dividing rounds to the nearest step: for the red mask 0xF800, shift is 11
  // and maximum 31, so 255 gives 31 (0xF800) and 128 gives (3968 + 127) / 255 = 16.
  const std::uint64_t scaled = (static_cast<std::uint64_t>(value) * maximum + 127) / 255;
  return static_cast<std::uint32_t>(scaled << shift) & mask;
}

struct Free {
  void operator()(void* reply) const { std::free(reply); }
};

// The layout of the window's visual, none unless it is a true-colour visual.
std::optional<PixelLayout> layoutOf(xcb_connection_t* connection, xcb_window_t window) {
  // An XCB reply is released with free; no reply, as on an error, leaves no layout.
  const std::unique_ptr<xcb_get_window_attributes_reply_t, Free> attributes(
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
  if (!attributes) {
    return std::nullopt;
  }
  for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem;
       xcb_screen_next(&screens)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
         xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
           xcb_visualtype_next(&visuals)) {
        const xcb_visualtype_t& visual = *visuals.data;
        if (visual.visual_id != attributes->visual) {
          continue;
        }
        if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR) {
          return std::nullopt;
        }
        // The depth comes from the depth entry that lists the visual, not from the visual itself.
        return PixelLayout{visual.red_mask, visual.green_mask, visual.blue_mask, depths.data->depth};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t pixelValue(const QColor& colour, const PixelLayout& layout) {
  const QColor rgb = colour.toRgb();
  const std::uint32_t colours = layout.redMask | layout.greenMask | layout.blueMask;
  const std::uint32_t all =
      layout.depth >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << std::max(layout.depth, 0)) - 1;
  return component(rgb.red(), layout.redMask) | component(rgb.green(), layout.greenMask) |
         component(rgb.blue(), layout.blueMask) | (all & ~colours);
}

void setWindowBackground(QWindow& window, const QColor& colour) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) {
    return;
  }
  // winId makes the native window if it has none yet.
  const auto id = static_cast<xcb_window_t>(window.winId());
  const auto layout = layoutOf(connection, id);
  if (!layout) {
    return;
  }
  const std::uint32_t pixel = pixelValue(colour, *layout);
  xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, &pixel);
  // Flushed so that the request leaves the connection's buffer now.
  xcb_flush(connection);
}

}  // namespace korvanite::platform
