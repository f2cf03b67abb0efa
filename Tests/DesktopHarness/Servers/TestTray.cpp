// A tray of the tests' own that does not hold its icons as a working tray does. It owns the selection
// _NET_SYSTEM_TRAY_S0 of $DISPLAY's screen, tells every client so and shows a panel at the screen's top
// right (class krv-test-tray). Each mode fails in one way:
//
//   krv-test-tray never            takes every dock request and embeds none, as a panel that hangs, until a
//                                  line "embed" on its standard input: it then embeds the icons it was asked
//                                  for, and the later ones at once.
//   krv-test-tray argb             embeds each icon into a socket of 32 bits (an ARGB visual) and names no
//                                  visual in _NET_SYSTEM_TRAY_VISUAL.
//   krv-test-tray destroy          embeds each icon into a socket of the panel's depth; a line "destroy" on
//                                  its standard input destroys those sockets with the icons in them, and the
//                                  tray stays the tray, embedding the icons asked for later.
//   krv-test-tray unmapped-icon    puts each icon into a socket and never maps the icon, nor tells it that it
//                                  is embedded (it would map itself), until a line "map": it then maps them.
//   krv-test-tray unmapped-socket  embeds each icon into a socket it never maps, until a line "map": it then
//                                  maps them.
//   krv-test-tray destroy-always   embeds each icon into a socket of the panel's depth and destroys the
//   socket
//                                  with the icon in it at once.
//
// In every mode a line "colours RRGGBB" sets the tray's _NET_SYSTEM_TRAY_COLORS to that foreground (and the
// same for the other three colours), and "colours none" takes the property away.
//
// It tells on its error output, a line each, what it did: "manager", "request ICON", "embedded ICON SOCKET",
// "refused ICON ERROR" (the server refused to put the icon into the socket), "destroyed SOCKET", "mapped
// WINDOW", "colours RRGGBB|none". Windows are numbers in decimal. It ends on SIGTERM, or with status 1 when
// it cannot become the tray.
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

enum class Mode { never, argb, destroy, unmappedIcon, unmappedSocket, destroyAlways };

constexpr int kPanelHeight = 24;
constexpr int kPanelWidth = 200;
constexpr std::uint32_t kPanelPixel = 0x405060;
// The tray's opcode SYSTEM_TRAY_REQUEST_DOCK and the XEmbed message XEMBED_EMBEDDED_NOTIFY.
constexpr std::uint32_t kRequestDock = 0;
constexpr std::uint32_t kEmbeddedNotify = 0;

volatile sig_atomic_t ended = 0;

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
  return {reply, &std::free};
}

void say(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
}

class TestTray {
 public:
  TestTray(xcb_connection_t* connection, Mode mode) : connection_(connection), mode_(mode) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
    xembed_ = atom("_XEMBED");
    colours_ = atom("_NET_SYSTEM_TRAY_COLORS");
  }

  // Shows the panel and takes the selection; false when another tray keeps it.
  bool become() {
    panel_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {kPanelPixel, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, panel_, screen_->root,
                      static_cast<std::int16_t>(screen_->width_in_pixels - kPanelWidth), 0, kPanelWidth,
                      kPanelHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    static constexpr char windowClass[] = "krv-test-tray\0krv-test-tray";
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, panel_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof windowClass, windowClass);
    xcb_map_window(connection_, panel_);

    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
    xcb_set_selection_owner(connection_, panel_, selection, XCB_CURRENT_TIME);
    const auto owner = owned(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr));
    if (!owner || owner->owner != panel_) {
      return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = screen_->root;
    message.type = atom("MANAGER");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = selection;
    message.data.data32[2] = panel_;
    xcb_send_event(connection_, 0, screen_->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
    say("manager");
    return true;
  }

  void handle(const xcb_generic_event_t& event) {
    if ((event.response_type & ~0x80) != XCB_CLIENT_MESSAGE) {
      return;
    }
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    if (message.type != opcode_ || message.window != panel_ || message.data.data32[1] != kRequestDock) {
      return;
    }
    const xcb_window_t icon = message.data.data32[2];
    say("request " + std::to_string(icon));
    if (mode_ == Mode::never && !embedding_) {
      waiting_.push_back(icon);
      return;
    }
    embed(icon);
  }

  // A command from the standard input.
  void command(std::string_view line) {
    if (line == "embed" && mode_ == Mode::never) {
      embedding_ = true;
      for (const xcb_window_t icon : waiting_) {
        embed(icon);
      }
      waiting_.clear();
    } else if (line == "destroy" && mode_ == Mode::destroy) {
      for (const xcb_window_t socket : sockets_) {
        destroy(socket);
      }
      sockets_.clear();
    } else if (line == "map") {
      for (const xcb_window_t window : unmapped_) {
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        say("mapped " + std::to_string(window));
      }
      unmapped_.clear();
    } else if (line.substr(0, 8) == "colours ") {
      setColours(line.substr(8));
    }
  }

 private:
  void embed(xcb_window_t icon) {
    const int slot = slots_++;
    const xcb_window_t socket = makeSocket(slot);
    xcb_change_save_set(connection_, XCB_SET_MODE_INSERT, icon);
    const auto refusal =
        owned(xcb_request_check(connection_, xcb_reparent_window_checked(connection_, icon, socket, 0, 0)));
    if (refusal) {
      say("refused " + std::to_string(icon) + " " + std::to_string(refusal->error_code));
      return;
    }
    const std::uint32_t size[] = {kPanelHeight, kPanelHeight};
    xcb_configure_window(connection_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    if (mode_ == Mode::unmappedIcon) {
      unmapped_.push_back(icon);
      xcb_flush(connection_);
      say("embedded " + std::to_string(icon) + " " + std::to_string(socket));
      return;
    }
    xcb_map_window(connection_, icon);
    xcb_client_message_event_t embedded{};
    embedded.response_type = XCB_CLIENT_MESSAGE;
    embedded.format = 32;
    embedded.window = icon;
    embedded.type = xembed_;
    embedded.data.data32[0] = XCB_CURRENT_TIME;
    embedded.data.data32[1] = kEmbeddedNotify;
    embedded.data.data32[3] = socket;
    xcb_send_event(connection_, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&embedded));
    xcb_flush(connection_);
    say("embedded " + std::to_string(icon) + " " + std::to_string(socket));
    if (mode_ == Mode::destroyAlways) {
      std::erase(sockets_, socket);
      destroy(socket);
    }
  }

  void destroy(xcb_window_t socket) {
    xcb_destroy_window(connection_, socket);
    xcb_flush(connection_);
    say("destroyed " + std::to_string(socket));
  }

  // The foreground RRGGBB, each channel widened to 16 bits, for every colour of the property; "none"
  // takes the property away.
  void setColours(std::string_view value) {
    if (value == "none") {
      xcb_delete_property(connection_, panel_, colours_);
    } else {
      const std::string digits(value);
      char* end = nullptr;
      const auto rgb = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), &end, 16));
      if (digits.size() != 6 || *end != '\0') {
        say("bad colours " + digits);
        return;
      }
      const std::uint32_t channels[] = {((rgb >> 16) & 0xff) * 0x101, ((rgb >> 8) & 0xff) * 0x101,
                                        (rgb & 0xff) * 0x101};
      std::uint32_t values[12];
      for (std::size_t index = 0; index < 12; ++index) {
        values[index] = channels[index % 3];
      }
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, panel_, colours_, XCB_ATOM_CARDINAL, 32, 12,
                          values);
    }
    xcb_flush(connection_);
    say("colours " + std::string(value));
  }

  // A socket in the panel for the icon of the slot, from its right end.
  xcb_window_t makeSocket(int slot) {
    const xcb_window_t socket = xcb_generate_id(connection_);
    const auto x = static_cast<std::int16_t>(kPanelWidth - (slot % 8 + 1) * kPanelHeight);
    if (mode_ == Mode::argb) {
      const xcb_visualid_t visual = alphaVisual();
      const xcb_colormap_t colours = xcb_generate_id(connection_);
      xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colours, screen_->root, visual);
      // A window of another depth than its parent's needs a border and colours of its own.
      const std::uint32_t values[] = {0xff000000 | kPanelPixel, 0, colours};
      xcb_create_window(connection_, 32, socket, panel_, x, 0, kPanelHeight, kPanelHeight, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
    } else {
      const std::uint32_t values[] = {kPanelPixel};
      xcb_create_window(connection_, XCB_COPY_FROM_PARENT, socket, panel_, x, 0, kPanelHeight, kPanelHeight,
                        0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
    }
    if (mode_ == Mode::unmappedSocket) {
      unmapped_.push_back(socket);
    } else {
      xcb_map_window(connection_, socket);
    }
    sockets_.push_back(socket);
    return socket;
  }

  xcb_visualid_t alphaVisual() const {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen_); depths.rem > 0; xcb_depth_next(&depths)) {
      if (depths.data->depth == 32 && depths.data->visuals_len > 0) {
        return xcb_depth_visuals(depths.data)->visual_id;
      }
    }
    return XCB_NONE;
  }

  xcb_atom_t atom(const std::string& name) {
    const auto reply = owned(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  xcb_connection_t* connection_;
  Mode mode_;
  const xcb_screen_t* screen_ = nullptr;
  xcb_window_t panel_ = XCB_WINDOW_NONE;
  xcb_atom_t opcode_ = XCB_ATOM_NONE;
  xcb_atom_t xembed_ = XCB_ATOM_NONE;
  xcb_atom_t colours_ = XCB_ATOM_NONE;
  std::vector<xcb_window_t> waiting_;
  std::vector<xcb_window_t> sockets_;
  // The icons or sockets the tray has not mapped.
  std::vector<xcb_window_t> unmapped_;
  bool embedding_ = false;
  int slots_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string_view name = argc == 2 ? argv[1] : "";
  static constexpr std::pair<std::string_view, Mode> modes[] = {{"never", Mode::never},
                                                                {"argb", Mode::argb},
                                                                {"destroy", Mode::destroy},
                                                                {"unmapped-icon", Mode::unmappedIcon},
                                                                {"unmapped-socket", Mode::unmappedSocket},
                                                                {"destroy-always", Mode::destroyAlways}};
  const auto* chosen =
      std::find_if(std::begin(modes), std::end(modes), [&](const auto& mode) { return mode.first == name; });
  if (chosen == std::end(modes)) {
    std::fprintf(stderr,
                 "usage: krv-test-tray never|argb|destroy|unmapped-icon|unmapped-socket|destroy-always\n");
    return 2;
  }
  const Mode mode = chosen->second;
  // The signals are taken only while the tray waits, so that none comes between a look at ended and
  // the wait.
  struct sigaction action {};
  action.sa_handler = [](int) { ended = 1; };
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  sigset_t endings;
  sigemptyset(&endings);
  sigaddset(&endings, SIGTERM);
  sigaddset(&endings, SIGINT);
  sigset_t waiting;
  ::sigprocmask(SIG_BLOCK, &endings, &waiting);
  sigdelset(&waiting, SIGTERM);
  sigdelset(&waiting, SIGINT);

  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "krv-test-tray: no connection to the X server\n");
    return 1;
  }
  TestTray tray(connection, mode);
  if (!tray.become()) {
    std::fprintf(stderr, "krv-test-tray: another tray keeps the selection\n");
    return 1;
  }
  std::string input;
  bool inputOpen = true;
  while (!ended) {
    while (const auto event = owned(xcb_poll_for_event(connection))) {
      tray.handle(*event);
    }
    if (xcb_connection_has_error(connection)) {
      return 1;
    }
    pollfd watched[] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::ppoll(watched, inputOpen ? 2 : 1, nullptr, &waiting) < 0) {
      continue;
    }
    if (inputOpen && (watched[1].revents & (POLLIN | POLLHUP)) != 0) {
      char bytes[256];
      const auto read = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (read <= 0) {
        inputOpen = false;
        continue;
      }
      input.append(bytes, static_cast<std::size_t>(read));
      for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
        tray.command(input.substr(0, end));
        input.erase(0, end + 1);
      }
    }
  }
  xcb_disconnect(connection);
  return 0;
}
