// A window on the X server as a person sees it, read over a connection of the caller's: its pixels and
// the process it names as its owner.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace korvanite::testsupport {

// The window's pixels as the server holds them; a null image when they cannot be read (the window went,
// or is not shown).
inline QImage windowPicture(xcb_connection_t* connection, xcb_window_t window) {
  auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
  if (!geometry) {
    return {};
  }
  const int width = geometry->width;
  const int height = geometry->height;
  std::free(geometry);
  auto* reply =
      xcb_get_image_reply(connection,
                          xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                        static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
                          nullptr);
  QImage picture;
  // Depths 24 and 32 come as four bytes a pixel, blue first: Qt's 32-bit RGB layout.
  if (reply && xcb_get_image_data_length(reply) == width * height * 4) {
    picture = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32).copy();
  }
  std::free(reply);
  return picture;
}

// Whether the window names process as its owner (_NET_WM_PID), as Qt's windows do.
inline bool ownedByProcess(xcb_connection_t* connection, xcb_window_t window, pid_t process) {
  static constexpr char kName[] = "_NET_WM_PID";
  auto* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
  const xcb_atom_t pidAtom = atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(atom);
  auto* property = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  bool owned = false;
  if (property && xcb_get_property_value_length(property) == 4) {
    std::uint32_t owner = 0;
    std::memcpy(&owner, xcb_get_property_value(property), sizeof owner);
    owned = owner == static_cast<std::uint32_t>(process);
  }
  std::free(property);
  return owned;
}

}  // namespace korvanite::testsupport
