// krv_tray_dock_probe: what Bench/tray-dock reads from the X server named by $DISPLAY.
//
// krv_tray_dock_probe pointer-window
//   A window of its own at 100,100 (200 x 200) with the pointer moved onto it (XTEST): a message sent to
//   the pointer's window comes here. Says "ready" once the pointer rests on it, then prints a line for
//   each client message that reaches it: "message TYPE D0 D1 D2 D3 D4" (the type's name, the five data
//   values in hexadecimal), until its standard input closes.
//
// krv_tray_dock_probe drawing WINDOW
//   The window's place on the screen and the box around the pixels in it that stand out from the panel
//   (the colour of its top left pixel, where a status icon draws nothing): "place W H drawing W H DX DY",
//   DX and DY how far the box's middle lies off the place's. Ends with 1 when the window cannot be read.
//
// krv_tray_dock_probe picture WINDOW
//   The pixels the screen shows in the window's place: "picture W H RRGGBB...", a row after the other.
//   Ends with 1 when the window cannot be read.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
  return {reply, &std::free};
}

std::string atomName(xcb_connection_t* connection, xcb_atom_t atom) {
  const auto reply = owned(xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
  return reply ? std::string(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()))
               : std::to_string(atom);
}

int pointerWindow(xcb_connection_t* connection, const xcb_screen_t* screen) {
  const xcb_window_t window = xcb_generate_id(connection);
  const std::uint32_t values[] = {screen->white_pixel, 1};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 200, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(connection, window);
  xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, 200, 200, 0);
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  std::printf("ready\n");
  std::fflush(stdout);
  pollfd watched[] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  while (!xcb_connection_has_error(connection)) {
    while (const auto event = owned(xcb_poll_for_event(connection))) {
      if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE) {
        continue;
      }
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
      const std::uint32_t* data = message->data.data32;
      std::printf("message %s %x %x %x %x %x\n", atomName(connection, message->type).c_str(), data[0],
                  data[1], data[2], data[3], data[4]);
      std::fflush(stdout);
    }
    if (::poll(watched, 2, -1) < 0) {
      continue;
    }
    if (watched[1].revents != 0) {
      char rest[64];
      if (::read(STDIN_FILENO, rest, sizeof rest) <= 0) {
        return 0;
      }
    }
  }
  return 1;
}

// What the screen shows in the window's place, 32 bits a pixel for a depth of 24: blue, green, red and a
// spare byte; none when it cannot be read.
struct Shown {
  int width = 0;
  int height = 0;
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image{nullptr, &std::free};
};

std::optional<Shown> shownIn(xcb_connection_t* connection, const xcb_screen_t* screen, xcb_window_t window) {
  const auto geometry =
      owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
  const auto place = owned(xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr));
  if (!geometry || !place || screen->root_depth != 24) {
    std::fprintf(stderr, "krv_tray_dock_probe: window %x cannot be read\n", window);
    return std::nullopt;
  }
  Shown shown{geometry->width, geometry->height};
  shown.image = owned(xcb_get_image_reply(
      connection,
      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, place->dst_x, place->dst_y,
                    static_cast<std::uint16_t>(shown.width), static_cast<std::uint16_t>(shown.height), ~0U),
      nullptr));
  if (!shown.image || xcb_get_image_data_length(shown.image.get()) < shown.width * shown.height * 4) {
    std::fprintf(stderr, "krv_tray_dock_probe: the screen cannot be read at window %x\n", window);
    return std::nullopt;
  }
  return shown;
}

int picture(xcb_connection_t* connection, const xcb_screen_t* screen, xcb_window_t window) {
  const auto shown = shownIn(connection, screen, window);
  if (!shown) {
    return 1;
  }
  const std::uint8_t* pixels = xcb_get_image_data(shown->image.get());
  std::printf("picture %d %d ", shown->width, shown->height);
  for (int index = 0; index < shown->width * shown->height; ++index) {
    std::printf("%02x%02x%02x", pixels[index * 4 + 2], pixels[index * 4 + 1], pixels[index * 4]);
  }
  std::printf("\n");
  return 0;
}

int drawing(xcb_connection_t* connection, const xcb_screen_t* screen, xcb_window_t window) {
  const auto shown = shownIn(connection, screen, window);
  if (!shown) {
    return 1;
  }
  const int width = shown->width;
  const int height = shown->height;
  const std::uint8_t* pixels = xcb_get_image_data(shown->image.get());
  const auto channel = [&](int x, int y, int index) { return int(pixels[(y * width + x) * 4 + index]); };
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int distance = 0;
      for (int index = 0; index < 3; ++index) {
        distance += std::abs(channel(x, y, index) - channel(0, 0, index));
      }
      if (distance > 48) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) {
    std::printf("place %d %d drawing 0 0 0 0\n", width, height);
    return 0;
  }
  std::printf("place %d %d drawing %d %d %.1f %.1f\n", width, height, right - left + 1, bottom - top + 1,
              (left + right + 1) / 2.0 - width / 2.0, (top + bottom + 1) / 2.0 - height / 2.0);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "pointer-window" && argc == 2) || ((mode == "drawing" || mode == "picture") && argc == 3))) {
    std::fprintf(stderr, "usage: krv_tray_dock_probe pointer-window | drawing WINDOW | picture WINDOW\n");
    return 2;
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "krv_tray_dock_probe: no X server at $DISPLAY\n");
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  int status = 0;
  if (mode == "pointer-window") {
    status = pointerWindow(connection, screen);
  } else {
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
    status = mode == "drawing" ? drawing(connection, screen, window) : picture(connection, screen, window);
  }
  xcb_disconnect(connection);
  return status;
}
