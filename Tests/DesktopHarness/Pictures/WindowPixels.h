// A window on the X server as a person sees it, read over a connection of the caller's: its pixels, its
// title and the process it names as its owner.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace korvanite::testsupport {

// The window's pixels as the server holds them, of the part of it that lies on its screen: the server
// hands out no pixels beyond the screen's edges, and a window may reach past them (one mapped before it was
// fitted to the screen). A null image when they cannot be read (the window went, is not shown, or lies
// wholly off the screen).
inline QImage windowPicture(xcb_connection_t* connection, xcb_window_t window) {
  const auto sizeOf = [&](xcb_drawable_t drawable, xcb_window_t* root) -> QRect {
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, drawable), nullptr);
    if (!geometry) {
      return {};
    }
    const QRect size(0, 0, geometry->width, geometry->height);
    if (root) {
      *root = geometry->root;
    }
    std::free(geometry);
    return size;
  };
  xcb_window_t root = XCB_WINDOW_NONE;
  const QRect size = sizeOf(window, &root);
  const QRect screen = size.isEmpty() ? QRect() : sizeOf(root, nullptr);
  auto* place = screen.isEmpty()
                    ? nullptr
                    : xcb_translate_coordinates_reply(
                          connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
  if (!place) {
    return {};
  }
  const QPoint origin(place->dst_x, place->dst_y);
  std::free(place);
  const QRect shown = size.translated(origin).intersected(screen).translated(-origin);
  if (shown.isEmpty()) {
    return {};
  }
  const int width = shown.width();
  const int height = shown.height();
  auto* reply =
      xcb_get_image_reply(connection,
                          xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                                        static_cast<int16_t>(shown.x()), static_cast<int16_t>(shown.y()),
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

// The window's title as a window manager reads it: _NET_WM_NAME where the window has one, else WM_NAME;
// empty when it has neither.
inline std::string windowTitle(xcb_connection_t* connection, xcb_window_t window) {
  const auto atom = [&](const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return found;
  };
  const auto text = [&](xcb_atom_t property, xcb_atom_t type) -> std::optional<std::string> {
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr);
    std::optional<std::string> value;
    if (reply && reply->type == type) {
      value.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return value;
  };
  if (auto title = text(atom("_NET_WM_NAME"), atom("UTF8_STRING"))) {
    return *title;
  }
  return text(XCB_ATOM_WM_NAME, XCB_ATOM_STRING).value_or(std::string());
}

}  // namespace korvanite::testsupport
