// The X11 tray over Qt's own connection to a private X server: whether a tray's manager is there, and the
// colours it publishes, which are known as the tray is made; a change of them is followed, they are
// forgotten when the manager's window goes and read from a new manager once it announces itself, and a
// value that cannot be read is not used and says why in the log. The status item's icon that the tray
// embeds: its dock request, whether the tray holds it (only once the tray shows it), its docking again,
// its picture over the tray's panel, its place on the screen and the presses on it. The managers are the
// test's own, on a connection of its own. Every wait ends on the change it waits for.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QRgba64>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Platform/StatusTray/StatusTray.h"
#include "Platform/StatusTray/StatusTrayIcon.h"
#include "Platform/StatusTray/XEmbedStatusTray.h"
#include "Tests/DesktopHarness/Servers/PrivateXServer.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RequiredTools.h"

namespace korvanite::platform {
namespace {

using namespace std::chrono_literals;

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
  return {reply, &std::free};
}

// Runs the event loop until holds() is true (true) or ten seconds have passed (false).
bool eventually(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// The colour of the tray's panel, in the pixel value of the server's 24-bit TrueColor visual.
constexpr std::uint32_t kPanelPixel = 0x204060;
const QColor kPanel(0x20, 0x40, 0x60);

// A client message as it arrived, with all twenty bytes of its data.
struct Received {
  xcb_window_t window = XCB_WINDOW_NONE;
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::array<std::uint32_t, 5> data{};
};

std::vector<Received> clientMessagesIn(xcb_connection_t* connection) {
  std::vector<Received> received;
  while (const auto event = owned(xcb_poll_for_event(connection))) {
    if ((event->response_type & ~0x80) == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
      Received copy{message->window, message->type, message->format, {}};
      std::memcpy(copy.data.data(), message->data.data32, sizeof copy.data);
      received.push_back(copy);
    }
  }
  return received;
}

// Returns once the server has taken every request before it, and sent the connection every event it had
// for it by then.
void sync(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// How a tray sizes the places of its icons: a square of its own (tint2, polybar, icewm), or its panel's
// thickness for the height and the width the icon's size hints ask for, followed when they change
// (trayer, whose places are GTK's sockets).
enum class Sizing { ownPlace, widthFromHints };

// The window a tray puts an icon into: its panel itself, or a socket of its own in the panel, as GTK's
// trays make one for each icon, of the panel's depth or of 32 bits (an ARGB visual) that the tray does not
// name to its icons.
enum class Socket { panel, panelDepth, argb };

// What a tray that takes an icon may leave unmapped, so that the icon does not show: nothing, the icon
// (which it then does not tell that it is embedded, since the icon would map itself), or its socket.
enum class Unmapped { nothing, icon, socket };

// A tray's manager as a tray makes itself one: a window that owns the selection _NET_SYSTEM_TRAY_S0,
// announced to every client with the MANAGER message on the root window. It embeds icons in a panel of
// its own at the screen's top when asked to, and keeps every client message it gets.
class TrayManager {
 public:
  explicit TrayManager(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    EXPECT_EQ(xcb_connection_has_error(connection_), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    selection_ = atom("_NET_SYSTEM_TRAY_S0");
    colours_ = atom("_NET_SYSTEM_TRAY_COLORS");
    opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  }
  ~TrayManager() {
    if (window_ != XCB_WINDOW_NONE) {
      go();
    }
    xcb_disconnect(connection_);
  }

  // Takes the selection and tells every client.
  void announce() {
    xcb_set_selection_owner(connection_, window_, selection_, XCB_CURRENT_TIME);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = root_;
    message.type = atom("MANAGER");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = selection_;
    message.data.data32[2] = window_;
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    sync(connection_);
  }
  void publish(QColor foreground) {
    const QRgba64 ink = foreground.rgba64();
    publishValues({ink.red(), ink.green(), ink.blue(), 0xffff, 0, 0, 0xffff, 0xcccc, 0, 0, 0xcccc, 0});
  }
  void publishValues(const std::vector<std::uint32_t>& values) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, colours_, XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    sync(connection_);
  }
  // The screen's 32-bit visual, whose pixels carry an alpha channel.
  xcb_visualid_t alphaVisual() {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    xcb_visualid_t visual = XCB_NONE;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0 && visual == XCB_NONE;
         xcb_depth_next(&depths)) {
      if (depths.data->depth == 32 && depths.data->visuals_len > 0) {
        visual = xcb_depth_visuals(depths.data)->visual_id;
      }
    }
    EXPECT_NE(visual, XCB_NONE) << "the server has no 32-bit visual";
    return visual;
  }
  // _NET_SYSTEM_TRAY_VISUAL: the screen's 32-bit visual, whose alpha channel the tray composes over its
  // panel.
  xcb_visualid_t publishAlphaVisual() {
    const xcb_visualid_t visual = alphaVisual();
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_SYSTEM_TRAY_VISUAL"),
                        XCB_ATOM_VISUALID, 32, 1, &visual);
    sync(connection_);
    return visual;
  }
  void withdraw() {
    xcb_delete_property(connection_, window_, colours_);
    sync(connection_);
  }
  // The manager's window goes, and with it the selection.
  void go() {
    xcb_destroy_window(connection_, window_);
    window_ = XCB_WINDOW_NONE;
    sync(connection_);
  }
  // The tray ends as a process does: its windows go, and the server gives the icons it embedded back to
  // the screen.
  void end() {
    xcb_disconnect(connection_);
    connection_ = xcb_connect(nullptr, nullptr);
    window_ = XCB_WINDOW_NONE;
    panel_ = XCB_WINDOW_NONE;
  }

  // The first dock request that comes within ten seconds (the event loop runs meanwhile): the icon's
  // window, none when no request came. Every client message is kept.
  xcb_window_t nextDockRequest() {
    xcb_window_t icon = XCB_WINDOW_NONE;
    eventually([&] {
      for (const Received& message : pump()) {
        // SYSTEM_TRAY_REQUEST_DOCK is the opcode 0.
        if (message.type == opcode_ && message.window == window_ && message.data[1] == 0) {
          icon = message.data[2];
        }
      }
      return icon != XCB_WINDOW_NONE;
    });
    return icon;
  }

  // Takes the first dock request as a tray does: the icon's window is put into the panel at place, in a
  // place of the size given, mapped there and told that it is embedded. The icon's window; none when no
  // request came.
  xcb_window_t embedNextIcon(QPoint place, QSize size = {22, 22}, Sizing sizing = Sizing::ownPlace) {
    const xcb_window_t icon = nextDockRequest();
    if (icon == XCB_WINDOW_NONE) {
      return icon;
    }
    embed(icon, place, size, sizing);
    return icon;
  }
  void embed(xcb_window_t icon, QPoint place, QSize size, Sizing sizing) {
    xcb_window_t parent = makePanel();
    if (socketKind_ != Socket::panel) {
      parent = makeSocket(parent, place);
      place = QPoint();
    }
    sizing_ = sizing;
    icon_ = icon;
    height_ = size.height();
    if (sizing == Sizing::widthFromHints) {
      const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(connection_, icon, XCB_CW_EVENT_MASK, &events);
    }
    xcb_change_save_set(connection_, XCB_SET_MODE_INSERT, icon);
    const auto reparented =
        xcb_reparent_window_checked(connection_, icon, parent, static_cast<std::int16_t>(place.x()),
                                    static_cast<std::int16_t>(place.y()));
    const auto refusal = owned(xcb_request_check(connection_, reparented));
    reparentError_ = refusal ? refusal->error_code : 0;
    resize(icon, sizing == Sizing::widthFromHints ? QSize(hintedWidth(icon), height_) : size);
    if (unmapped_ == Unmapped::icon) {
      sync(connection_);
      return;
    }
    xcb_map_window(connection_, icon);
    xcb_client_message_event_t embedded{};
    embedded.response_type = XCB_CLIENT_MESSAGE;
    embedded.format = 32;
    embedded.window = icon;
    embedded.type = atom("_XEMBED");
    // XEMBED_EMBEDDED_NOTIFY is the message 0; the embedder and the protocol's version follow.
    embedded.data.data32[0] = XCB_CURRENT_TIME;
    embedded.data.data32[3] = parent;
    xcb_send_event(connection_, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&embedded));
    sync(connection_);
  }

  // Takes the events that came: a tray that sizes its places from the hints follows a change of them.
  // The client messages among them, which are kept as well.
  std::vector<Received> pump() {
    std::vector<Received> messages;
    bool hintsChanged = false;
    while (const auto event = owned(xcb_poll_for_event(connection_))) {
      const auto kind = event->response_type & ~0x80;
      if (kind == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        Received copy{message->window, message->type, message->format, {}};
        std::memcpy(copy.data.data(), message->data.data32, sizeof copy.data);
        messages.push_back(copy);
      } else if (kind == XCB_PROPERTY_NOTIFY) {
        const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        hintsChanged |= changed->window == icon_ && changed->atom == XCB_ATOM_WM_NORMAL_HINTS;
      }
    }
    if (hintsChanged && sizing_ == Sizing::widthFromHints) {
      resize(icon_, QSize(hintedWidth(icon_), height_));
    }
    received_.insert(received_.end(), messages.begin(), messages.end());
    return messages;
  }
  const std::vector<Received>& received() const { return received_; }

  // Where the next icons go.
  void putIconsInto(Socket kind) { socketKind_ = kind; }
  // What the next embeddings leave unmapped.
  void leaveUnmapped(Unmapped what) { unmapped_ = what; }
  // Maps what the last embedding left unmapped, as a tray does that shows its icon late.
  void mapWhatWasLeft() {
    xcb_map_window(connection_, unmapped_ == Unmapped::icon ? icon_ : socket_);
    sync(connection_);
  }
  // An Expose of the whole window, as a tray sends its icons to have them drawn again.
  void expose(xcb_window_t window, QSize size) {
    xcb_expose_event_t exposed{};
    exposed.response_type = XCB_EXPOSE;
    exposed.window = window;
    exposed.width = static_cast<std::uint16_t>(size.width());
    exposed.height = static_cast<std::uint16_t>(size.height());
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_EXPOSURE, reinterpret_cast<const char*>(&exposed));
    sync(connection_);
  }
  // The socket of the icon embedded last; none while it is the panel.
  xcb_window_t socket() const { return socket_; }
  // The socket goes with the icon in it, as a tray's socket does that the tray destroys; the tray's
  // manager stays.
  void destroySocket() {
    xcb_destroy_window(connection_, socket_);
    socket_ = XCB_WINDOW_NONE;
    sync(connection_);
  }
  // The error with which the server refused the last embedding's ReparentWindow; 0 when it took it.
  int reparentError() const { return reparentError_; }
  // A text property of the window as it is stored; none when the window has none of that type.
  std::optional<std::string> text(xcb_window_t window, const std::string& property, xcb_atom_t type) {
    const auto reply = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(property), type, 0, 256), nullptr));
    if (!reply || reply->type != type || reply->format != 8) {
      return std::nullopt;
    }
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  }
  xcb_window_t window() const { return window_; }
  xcb_atom_t opcode() const { return opcode_; }

  // Where the panel lies on the screen.
  static constexpr QPoint panelPlace{100, 0};

  // The colour the screen shows at the point.
  QColor shownAt(QPoint point) {
    const QImage shown = screen(QRect(point, QSize(1, 1)));
    return shown.isNull() ? QColor() : shown.pixelColor(0, 0);
  }
  // The part of the screen, as the 24-bit root window shows it.
  QImage screen(QRect area) {
    const auto image = owned(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(area.x()),
                      static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
                      static_cast<std::uint16_t>(area.height()), ~0U),
        nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < area.width() * area.height() * 4) {
      return {};
    }
    // 32 bits a pixel for a depth of 24, in this client's byte order: blue, green, red.
    QImage shown(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
      std::memcpy(shown.scanLine(y), xcb_get_image_data(image.get()) + y * area.width() * 4,
                  static_cast<std::size_t>(area.width()) * 4);
    }
    return shown;
  }
  // The pixels of the window as it holds them, 0xAARRGGBB for a 32-bit window, and its depth.
  std::pair<std::vector<std::uint32_t>, int> pixelsOf(xcb_window_t window, QSize size) {
    const auto image =
        owned(xcb_get_image_reply(connection_,
                                  xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                static_cast<std::uint16_t>(size.width()),
                                                static_cast<std::uint16_t>(size.height()), ~0U),
                                  nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < size.width() * size.height() * 4) {
      return {{}, 0};
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width()) * size.height());
    std::memcpy(pixels.data(), xcb_get_image_data(image.get()), pixels.size() * 4);
    return {pixels, image->depth};
  }
  // The window's size and whether the server shows it; nothing for a window that is gone.
  struct Shown {
    QSize size;
    bool mapped = false;
    xcb_window_t parent = XCB_WINDOW_NONE;
    // Mapped, and every window it lies in as well.
    bool viewable = false;
  };
  std::optional<Shown> shown(xcb_window_t window) {
    const auto geometry =
        owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    const auto attributes = owned(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    const auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!geometry || !attributes || !tree) {
      return std::nullopt;
    }
    return Shown{QSize(geometry->width, geometry->height), attributes->map_state != XCB_MAP_STATE_UNMAPPED,
                 tree->parent, attributes->map_state == XCB_MAP_STATE_VIEWABLE};
  }
  xcb_window_t root() const { return root_; }
  // The process the window names as its owner (_NET_WM_PID); none when it names none.
  std::optional<std::uint32_t> owningProcess(xcb_window_t window) {
    const auto property = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    if (!property || xcb_get_property_value_length(property.get()) != sizeof(std::uint32_t)) {
      return std::nullopt;
    }
    std::uint32_t process = 0;
    std::memcpy(&process, xcb_get_property_value(property.get()), sizeof process);
    return process;
  }

  // A press and release of the button at the point, as the pointer gives them.
  void press(QPoint point, std::uint8_t button) {
    moveTo(point);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync(connection_);
  }
  void moveTo(QPoint point) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(point.x()), static_cast<std::int16_t>(point.y()), 0);
    sync(connection_);
  }
  // A message to the window that it does not act on, which comes after every event the tray caused before.
  void mark(xcb_window_t window, xcb_atom_t type) {
    xcb_client_message_event_t marker{};
    marker.response_type = XCB_CLIENT_MESSAGE;
    marker.format = 32;
    marker.window = window;
    marker.type = type;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&marker));
    sync(connection_);
  }

  xcb_atom_t atom(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  }

 private:
  xcb_window_t makePanel() {
    if (panel_ == XCB_WINDOW_NONE) {
      panel_ = xcb_generate_id(connection_);
      const std::uint32_t values[] = {kPanelPixel, 1};
      xcb_create_window(connection_, XCB_COPY_FROM_PARENT, panel_, root_,
                        static_cast<std::int16_t>(panelPlace.x()), static_cast<std::int16_t>(panelPlace.y()),
                        120, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
      xcb_map_window(connection_, panel_);
    }
    return panel_;
  }
  // A socket of the kind asked for at the place in the panel, larger than any place a test gives.
  xcb_window_t makeSocket(xcb_window_t panel, QPoint place) {
    socket_ = xcb_generate_id(connection_);
    if (socketKind_ == Socket::argb) {
      const xcb_visualid_t visual = alphaVisual();
      const xcb_colormap_t colours = xcb_generate_id(connection_);
      xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colours, root_, visual);
      // A window of another depth than its parent's needs a border and colours of its own.
      const std::uint32_t values[] = {0xff000000 | kPanelPixel, 0, colours};
      xcb_create_window(connection_, 32, socket_, panel, static_cast<std::int16_t>(place.x()),
                        static_cast<std::int16_t>(place.y()), 40, 36, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
    } else {
      const std::uint32_t values[] = {kPanelPixel};
      xcb_create_window(connection_, XCB_COPY_FROM_PARENT, socket_, panel,
                        static_cast<std::int16_t>(place.x()), static_cast<std::int16_t>(place.y()), 40, 36, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
    }
    if (unmapped_ != Unmapped::socket) {
      xcb_map_window(connection_, socket_);
    }
    return socket_;
  }
  void resize(xcb_window_t window, QSize size) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(size.width()),
                                    static_cast<std::uint32_t>(size.height())};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync(connection_);
  }
  // The width a GTK socket asks for its icon: the minimum size of its hints, else their base size, else 1.
  int hintedWidth(xcb_window_t window) {
    const auto reply = owned(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) < 18 * 4) {
      return 1;
    }
    const auto* hints = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    if (hints[0] & (1U << 4)) {
      return std::max<int>(1, static_cast<int>(hints[5]));
    }
    if (hints[0] & (1U << 8)) {
      return std::max<int>(1, static_cast<int>(hints[15]));
    }
    return 1;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_window_t panel_ = XCB_WINDOW_NONE;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
  xcb_atom_t colours_ = XCB_ATOM_NONE;
  xcb_atom_t opcode_ = XCB_ATOM_NONE;
  Sizing sizing_ = Sizing::ownPlace;
  Socket socketKind_ = Socket::panel;
  Unmapped unmapped_ = Unmapped::nothing;
  xcb_window_t socket_ = XCB_WINDOW_NONE;
  int reparentError_ = 0;
  xcb_window_t icon_ = XCB_WINDOW_NONE;
  int height_ = 0;
  std::vector<Received> received_;
};

// A window of another client under the pointer, which keeps every client message that reaches it: a
// message sent to the pointer's window (destination 0) comes here.
class PointerWindow {
 public:
  PointerWindow(const std::string& display, TrayManager& tray, QPoint place)
      : connection_(xcb_connect(display.c_str(), nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root,
                      static_cast<std::int16_t>(place.x()), static_cast<std::int16_t>(place.y()), 60, 60, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window_);
    sync(connection_);
    tray.moveTo(place + QPoint(30, 30));
  }
  ~PointerWindow() { xcb_disconnect(connection_); }

  // Every client message that reached the window by now.
  std::vector<Received> received() {
    sync(connection_);
    return clientMessagesIn(connection_);
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
};

class XEmbedStatusTrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testsupport::missingTools({testsupport::PrivateXServer::program})) {
      return;
    }
    server_ = new testsupport::PrivateXServer("320x240x24");
    if (!server_->running()) {
      return;
    }
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No tray host on a session bus takes the status item instead.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    static int argc = 1;
    static char name[] = "krv_platform_statustray_tests";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete application_;
    application_ = nullptr;
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    KRV_REQUIRE_TOOLS(testsupport::PrivateXServer::program);
    ASSERT_TRUE(server_ && server_->running()) << (server_ ? server_->error() : "no server");
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  }

  std::unique_ptr<StatusTray> makeTray() {
    auto tray = StatusTray::ofApplication(log);
    EXPECT_NE(dynamic_cast<XEmbedStatusTray*>(tray.get()), nullptr) << "not the X11 tray";
    return tray;
  }

  // Runs the event loop until the tray's foreground is the one given, at most ten seconds.
  static ::testing::AssertionResult becomes(const StatusTray& tray, std::optional<QColor> expected) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (tray.foreground() != expected) {
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure()
               << "the foreground is "
               << (tray.foreground() ? tray.foreground()->name().toStdString() : "none");
      }
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return ::testing::AssertionSuccess();
  }

  // Runs the event loop until the tray is there or gone as given, at most ten seconds.
  static bool presence(const StatusTray& tray, bool present) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (tray.isPresent() != present) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return true;
  }

  static std::string display() { return server_->display(); }

  testsupport::LogCapture log;
  static inline testsupport::PrivateXServer* server_ = nullptr;
  static inline QApplication* application_ = nullptr;
};

TEST_F(XEmbedStatusTrayTest, TheColoursOfATrayThatIsThereAreKnownAsTheTrayIsMade) {
  TrayManager manager(display());
  manager.announce();
  manager.publish(QColor(0xe0, 0xd0, 0xa0));
  const auto tray = makeTray();
  EXPECT_EQ(tray->foreground(), QColor(0xe0, 0xd0, 0xa0));
  EXPECT_TRUE(tray->isPresent());
}

TEST_F(XEmbedStatusTrayTest, AChangeOfTheColoursIsFollowedAndAWithdrawnValueIsNoLongerKnown) {
  TrayManager manager(display());
  manager.announce();
  manager.publish(QColor(0xe0, 0xe0, 0xe0));
  const auto tray = makeTray();
  ASSERT_EQ(tray->foreground(), QColor(0xe0, 0xe0, 0xe0));
  // After Qt's own turn of the loop, in which a status item would be shown.
  QCoreApplication::processEvents();
  manager.publish(QColor(0x10, 0x40, 0xa0));
  EXPECT_TRUE(becomes(*tray, QColor(0x10, 0x40, 0xa0)));
  manager.withdraw();
  EXPECT_TRUE(becomes(*tray, std::nullopt));
  manager.publish(QColor(0xf0, 0xc0, 0x60));
  EXPECT_TRUE(becomes(*tray, QColor(0xf0, 0xc0, 0x60)));
}

TEST_F(XEmbedStatusTrayTest, TheColoursGoWithTheManagerAndANewManagersAreReadOnceItAnnouncesItself) {
  auto first = std::make_unique<TrayManager>(display());
  first->announce();
  first->publish(QColor(0xe0, 0xe0, 0xe0));
  const auto tray = makeTray();
  ASSERT_EQ(tray->foreground(), QColor(0xe0, 0xe0, 0xe0));
  first->go();
  EXPECT_TRUE(becomes(*tray, std::nullopt));

  TrayManager second(display());
  second.publish(QColor(0x30, 0x30, 0x38));
  second.announce();
  EXPECT_TRUE(becomes(*tray, QColor(0x30, 0x30, 0x38)));
  // The new manager's window is followed too.
  second.publish(QColor(0x50, 0x20, 0x20));
  EXPECT_TRUE(becomes(*tray, QColor(0x50, 0x20, 0x20)));
}

TEST_F(XEmbedStatusTrayTest, ATrayThatComesLaterIsReadOnceItAnnouncesItself) {
  const auto tray = makeTray();
  EXPECT_EQ(tray->foreground(), std::nullopt);
  TrayManager manager(display());
  manager.publish(QColor(0xd0, 0xe0, 0xff));
  manager.announce();
  EXPECT_TRUE(becomes(*tray, QColor(0xd0, 0xe0, 0xff)));
}

// The tray is there while a manager owns its selection, whether or not it publishes colours: the status
// item can be embedded then.
TEST_F(XEmbedStatusTrayTest, TheTrayIsThereWhileAManagerOwnsItsSelection) {
  const auto tray = makeTray();
  EXPECT_FALSE(tray->isPresent());
  auto manager = std::make_unique<TrayManager>(display());
  manager->announce();
  EXPECT_TRUE(presence(*tray, true));
  EXPECT_EQ(tray->foreground(), std::nullopt);
  manager->go();
  EXPECT_TRUE(presence(*tray, false));
  TrayManager next(display());
  next.publish(QColor(0x30, 0x30, 0x30));
  next.announce();
  EXPECT_TRUE(presence(*tray, true));
  EXPECT_TRUE(becomes(*tray, QColor(0x30, 0x30, 0x30)));
}

TEST_F(XEmbedStatusTrayTest, AValueThatCannotBeReadIsNotUsedAndTheLogSaysWhy) {
  TrayManager manager(display());
  manager.announce();
  manager.publish(QColor(0xe0, 0xe0, 0xe0));
  const auto tray = makeTray();
  ASSERT_EQ(tray->foreground(), QColor(0xe0, 0xe0, 0xe0));
  QCoreApplication::processEvents();
  manager.publishValues({0xffff, 0xffff, 0xffff});
  EXPECT_TRUE(becomes(*tray, std::nullopt));
  EXPECT_EQ(log.messages("StatusTray"),
            std::vector<std::string>{
                "the tray's colours hold 3 values, not 12; the status icon is drawn for any panel"});
  manager.publish(QColor(0x20, 0x20, 0x20));
  EXPECT_TRUE(becomes(*tray, QColor(0x20, 0x20, 0x20)));
}

// A new manager that takes the selection while the old one's window stays holds none of its icons: the
// tray, there all the while, says that it was replaced, so that the status item's icon is docked anew.
TEST_F(XEmbedStatusTrayTest, ANewManagerThatTakesTheSelectionFromOneStillThereReplacesTheTray) {
  TrayManager first(display());
  first.announce();
  const auto tray = makeTray();
  ASSERT_TRUE(tray->isPresent());
  int presenceChanges = 0;
  int replacements = 0;
  QObject::connect(tray.get(), &StatusTray::presenceChanged, [&] { ++presenceChanges; });
  QObject::connect(tray.get(), &StatusTray::replaced, [&] { ++replacements; });
  TrayManager second(display());
  second.announce();
  EXPECT_TRUE(eventually([&] { return replacements > 0; }));
  // The colours are read from the new manager.
  second.publish(QColor(0x40, 0x30, 0x20));
  EXPECT_TRUE(becomes(*tray, QColor(0x40, 0x30, 0x20)));
  EXPECT_EQ(replacements, 1);
  EXPECT_EQ(presenceChanges, 0);
  EXPECT_TRUE(tray->isPresent());
}

// A picture with a transparent edge: a square of the colour in the middle of the icon's 22 pixels.
QIcon squareIcon(QColor colour) {
  QPixmap picture(22, 22);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.fillRect(QRect(6, 6, 10, 10), colour);
  painter.end();
  return QIcon(picture);
}

// A picture whose middle square is of the colour at half its opacity: drawn over what lies beneath, it
// blends with it.
QIcon veiledSquareIcon(QColor colour) {
  colour.setAlpha(128);
  return squareIcon(colour);
}

// The colour over the other one, as the icon's drawing puts it there.
QColor over(QColor top, QColor beneath) {
  QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
  pixel.fill(beneath);
  QPainter painter(&pixel);
  painter.fillRect(pixel.rect(), top);
  painter.end();
  return pixel.pixelColor(0, 0);
}

// Qt's own connection to the X server, over which the icon's window is made and drawn.
xcb_connection_t* qtConnection() {
  return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The box around the pixels of the picture that are nearer the colour than the panel.
QRect boxOf(const QImage& picture, QColor colour) {
  QRect box;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      const auto distance = [&](QColor other) {
        return std::abs(pixel.red() - other.red()) + std::abs(pixel.green() - other.green()) +
               std::abs(pixel.blue() - other.blue());
      };
      if (distance(colour) < distance(kPanel)) {
        box |= QRect(x, y, 1, 1);
      }
    }
  }
  return box;
}

// Takes note of the test's marker once Qt has handed it out: every event that came before it has been
// handled by then.
class Marker : public QAbstractNativeEventFilter {
 public:
  explicit Marker(xcb_atom_t type) : type_(type) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~Marker() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  int seen = 0;

 protected:
  bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) == XCB_CLIENT_MESSAGE &&
        reinterpret_cast<const xcb_client_message_event_t*>(event)->type == type_) {
      ++seen;
    }
    return false;
  }

 private:
  xcb_atom_t type_;
};

class StatusTrayIconTest : public XEmbedStatusTrayTest {
 protected:
  // The icon docked in the manager's panel at place, in a place of the size given, once the tray shows
  // it. The icon's window.
  xcb_window_t dock(TrayManager& manager, StatusTrayIcon& icon, QPoint place, QSize size = {22, 22},
                    Sizing sizing = Sizing::ownPlace) {
    icon.dock();
    const xcb_window_t window = manager.embedNextIcon(place, size, sizing);
    EXPECT_NE(window, XCB_WINDOW_NONE) << "no dock request came";
    EXPECT_EQ(window, icon.windowId());
    EXPECT_TRUE(eventually([&] { return !icon.placeOnScreen().isEmpty(); })) << "the icon was not shown";
    return window;
  }

  // Every message the tray got is one dock request for the icon, each of its twenty bytes set; the window
  // under the pointer got none. Read once the tray has the last request: a message sent to the pointer's
  // window before it would have come to that window by then.
  static void expectOnlyDockRequests(TrayManager& manager, PointerWindow& pointer,
                                     const std::vector<xcb_window_t>& icons) {
    const auto stray = pointer.received();
    EXPECT_TRUE(stray.empty()) << stray.size() << " messages reached the window under the pointer, the first "
                               << (stray.empty() ? 0 : stray.front().type) << " with the opcode "
                               << (stray.empty() ? 0 : stray.front().data[1]);
    const auto& got = manager.received();
    ASSERT_EQ(got.size(), icons.size());
    for (std::size_t index = 0; index < got.size(); ++index) {
      SCOPED_TRACE("request " + std::to_string(index + 1));
      EXPECT_EQ(got[index].window, manager.window());
      EXPECT_EQ(got[index].type, manager.opcode());
      EXPECT_EQ(got[index].format, 32);
      const std::array<std::uint32_t, 5> expected{XCB_CURRENT_TIME, 0, icons[index], 0, 0};
      EXPECT_EQ(got[index].data, expected);
    }
  }
};

// The icon asks the tray to dock it, is drawn over the tray's panel (its transparent edge shows the panel)
// and says where it stands; a new picture is drawn at once. Until the tray has taken it, its window is
// nowhere on the screen.
TEST_F(StatusTrayIconTest, DocksInTheTrayAndIsDrawnOverItsPanelWhereItSaysItIs) {
  TrayManager manager(display());
  manager.announce();
  StatusTrayIcon icon;
  icon.setIcon(squareIcon(Qt::red));
  EXPECT_TRUE(icon.placeOnScreen().isEmpty()) << "a place before the tray embedded it";
  icon.dock();
  const xcb_window_t window = manager.nextDockRequest();
  ASSERT_NE(window, XCB_WINDOW_NONE) << "no dock request came";
  const auto asked = manager.shown(window);
  ASSERT_TRUE(asked);
  EXPECT_FALSE(asked->mapped) << "shown before the tray took it";
  EXPECT_EQ(asked->parent, manager.root());
  // As on Qt's own windows, for trays and tools that tie an icon to its program.
  EXPECT_EQ(manager.owningProcess(window), static_cast<std::uint32_t>(::getpid()));
  manager.embed(window, QPoint(10, 4), QSize(22, 22), Sizing::ownPlace);
  ASSERT_TRUE(eventually([&] { return !icon.placeOnScreen().isEmpty(); })) << "the icon was not shown";

  const QRect place = icon.placeOnScreen();
  EXPECT_EQ(place, QRect(TrayManager::panelPlace + QPoint(10, 4), QSize(22, 22)));
  const QPoint middle = place.topLeft() + QPoint(11, 11);
  const QPoint edge = place.topLeft() + QPoint(1, 1);
  EXPECT_TRUE(eventually([&] { return manager.shownAt(middle) == QColor(Qt::red); }))
      << manager.shownAt(middle).name().toStdString();
  EXPECT_EQ(manager.shownAt(edge), kPanel) << manager.shownAt(edge).name().toStdString();
  icon.setIcon(squareIcon(Qt::green));
  EXPECT_TRUE(eventually([&] { return manager.shownAt(middle) == QColor(Qt::green); }))
      << manager.shownAt(middle).name().toStdString();
  EXPECT_EQ(manager.shownAt(edge), kPanel) << manager.shownAt(edge).name().toStdString();
}

// A tray whose visual has an alpha channel composes its icons over its panel itself: the icon's window is
// of that visual, transparent around the drawing and opaque in it, with no black square.
TEST_F(StatusTrayIconTest, OnATrayWithAnAlphaVisualTheIconIsTransparentAroundItsDrawing) {
  TrayManager manager(display());
  manager.publishAlphaVisual();
  manager.announce();
  StatusTrayIcon icon;
  icon.setIcon(squareIcon(Qt::red));
  const xcb_window_t window = dock(manager, icon, QPoint(10, 4));
  ASSERT_NE(window, XCB_WINDOW_NONE);
  std::vector<std::uint32_t> pixels;
  int depth = 0;
  ASSERT_TRUE(eventually([&] {
    std::tie(pixels, depth) = manager.pixelsOf(window, QSize(22, 22));
    return !pixels.empty() && pixels[11 * 22 + 11] == 0xffff0000;
  })) << "the middle is not red";
  EXPECT_EQ(depth, 32);
  for (const QPoint point : {QPoint(1, 1), QPoint(20, 1), QPoint(1, 20), QPoint(20, 20)}) {
    EXPECT_EQ(pixels[point.y() * 22 + point.x()], 0u) << "at " << point.x() << ", " << point.y();
  }
}

// The only dock requests are the icons' own to the tray's manager, every byte of them set, and no
// message reaches a window of another client under the pointer: as the icon docks at the start, in a
// tray that restarted, and in one that took the place of one still there.
TEST_F(StatusTrayIconTest, EachDockRequestGoesToTheTraysManagerAloneWithEveryByteSet) {
  enum class Step { atStart, afterARestart, inAReplacingTray };
  for (const Step step : {Step::atStart, Step::afterARestart, Step::inAReplacingTray}) {
    SCOPED_TRACE(static_cast<int>(step));
    auto first = std::make_unique<TrayManager>(display());
    first->announce();
    PointerWindow pointer(display(), *first, QPoint(200, 150));
    auto firstIcon = std::make_unique<StatusTrayIcon>();
    const xcb_window_t firstWindow = dock(*first, *firstIcon, QPoint(10, 4));
    if (step == Step::atStart) {
      expectOnlyDockRequests(*first, pointer, {firstWindow});
      continue;
    }
    if (step == Step::afterARestart) {
      first->end();
      firstIcon.reset();
    }
    TrayManager second(display());
    second.announce();
    StatusTrayIcon secondIcon;
    const xcb_window_t secondWindow = dock(second, secondIcon, QPoint(40, 4));
    expectOnlyDockRequests(second, pointer, {secondWindow});
  }
}

// The icon keeps its proportions in any place the tray gives it: a tray that takes the width from the
// size hints gets asked for a square of its panel's thickness, 16 pixels included (no larger minimum keeps
// the place wider), and a place a tray keeps for itself is filled by a square in its middle. The red
// square of the picture (10 of its 22 pixels) is square, in the middle and whole.
TEST_F(StatusTrayIconTest, TheIconIsASquareAsLargeAsThePlaceAllowsInItsMiddle) {
  struct Case {
    const char* name;
    QSize given;
    Sizing sizing;
    QSize shown;
  };
  const Case cases[] = {
      {"own square of 16", {16, 16}, Sizing::ownPlace, {16, 16}},
      {"own square of 22", {22, 22}, Sizing::ownPlace, {22, 22}},
      {"own square of 32", {32, 32}, Sizing::ownPlace, {32, 32}},
      {"panel of 14 sizing by the hints", {0, 14}, Sizing::widthFromHints, {14, 14}},
      {"panel of 16 sizing by the hints", {0, 16}, Sizing::widthFromHints, {16, 16}},
      {"panel of 30 sizing by the hints", {0, 30}, Sizing::widthFromHints, {30, 30}},
      {"own place wider than high", {34, 20}, Sizing::ownPlace, {34, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayManager manager(display());
    manager.announce();
    StatusTrayIcon icon;
    icon.setIcon(squareIcon(Qt::red));
    const xcb_window_t window = dock(manager, icon, QPoint(10, 4), c.given, c.sizing);
    ASSERT_NE(window, XCB_WINDOW_NONE);
    ASSERT_TRUE(eventually([&] {
      manager.pump();
      return icon.placeOnScreen().size() == c.shown;
    })) << "the place is "
        << icon.placeOnScreen().width() << "x" << icon.placeOnScreen().height();
    const QRect place = icon.placeOnScreen();
    const int side = std::min(c.shown.width(), c.shown.height());
    // 10 of 22 pixels, give or take the pixel a scaled edge blends.
    const double expected = side * 10.0 / 22.0;
    QRect red;
    const bool drawn = eventually([&] {
      red = boxOf(manager.screen(place), Qt::red);
      return std::abs(red.width() - expected) <= 1.0 && std::abs(red.height() - expected) <= 1.0;
    });
    // Enlarged eight times, with the panel around it, for a person to look at.
    const auto screenshots = std::filesystem::path(KRV_BUILD_DIR) / "Testing" / "screenshots";
    std::filesystem::create_directories(screenshots);
    const QImage picture = manager.screen(place.adjusted(-4, -4, 4, 4));
    picture.scaled(picture.size() * 8)
        .save(QString::fromStdString((screenshots / ("status-tray-icon-" + std::to_string(c.shown.width()) +
                                                     "x" + std::to_string(c.shown.height()) + ".png"))
                                         .string()));
    EXPECT_TRUE(drawn) << "the red square is " << red.width() << "x" << red.height() << ", not " << expected;
    const QPointF middle = QRectF(red).center();
    EXPECT_NEAR(middle.x(), c.shown.width() / 2.0, 1.0);
    EXPECT_NEAR(middle.y(), c.shown.height() / 2.0, 1.0);
    // The panel shows all around it: nothing of the picture is cut off at the place's edge.
    EXPECT_TRUE(QRect(QPoint(), c.shown).adjusted(1, 1, -1, -1).contains(red));
  }
}

// A tray that ends gives its icons back to the screen; the icon does not stay there.
TEST_F(StatusTrayIconTest, AnIconThatATrayGivesBackAsItEndsIsNotLeftOnTheScreen) {
  TrayManager manager(display());
  manager.announce();
  StatusTrayIcon icon;
  icon.setIcon(squareIcon(Qt::red));
  const xcb_window_t window = dock(manager, icon, QPoint(10, 4));
  ASSERT_NE(window, XCB_WINDOW_NONE);
  manager.end();
  std::optional<TrayManager::Shown> shown;
  EXPECT_TRUE(eventually([&] {
    shown = manager.shown(window);
    return shown && shown->parent == manager.root() && !shown->mapped;
  })) << (shown ? (shown->mapped ? "shown on the screen" : "still in the tray") : "gone");
  EXPECT_TRUE(icon.placeOnScreen().isEmpty());
}

// A tray that takes the dock request and never embeds the icon, as a panel that hangs: the icon counts as
// not taken once the request has waited out its bound, and never before; a tray that takes it later holds
// it and shows it. The bound runs from before the request.
TEST_F(StatusTrayIconTest, AnIconTheTrayDoesNotTakeWithinTheBoundCountsAsNotTakenUntilTheTrayTakesIt) {
  constexpr auto bound = 300ms;
  TrayManager manager(display());
  manager.announce();
  StatusTrayIcon icon(bound);
  icon.setIcon(squareIcon(Qt::red));
  EXPECT_EQ(icon.hold(), StatusTrayIcon::Hold::notAsked);
  std::vector<StatusTrayIcon::Hold> holds;
  std::optional<std::chrono::steady_clock::duration> notTakenAfter;
  const auto asked = std::chrono::steady_clock::now();
  QObject::connect(&icon, &StatusTrayIcon::holdChanged, [&] {
    holds.push_back(icon.hold());
    if (icon.hold() == StatusTrayIcon::Hold::notTaken) {
      notTakenAfter = std::chrono::steady_clock::now() - asked;
    }
  });
  icon.dock();
  const xcb_window_t window = manager.nextDockRequest();
  ASSERT_NE(window, XCB_WINDOW_NONE) << "no dock request came";
  ASSERT_TRUE(eventually([&] { return icon.hold() == StatusTrayIcon::Hold::notTaken; }));
  EXPECT_GE(*notTakenAfter, bound);
  EXPECT_TRUE(icon.placeOnScreen().isEmpty());

  manager.embed(window, QPoint(10, 4), QSize(22, 22), Sizing::ownPlace);
  EXPECT_TRUE(eventually([&] { return !icon.placeOnScreen().isEmpty(); })) << "the icon was not shown";
  EXPECT_EQ(icon.hold(), StatusTrayIcon::Hold::held);
  const std::vector<StatusTrayIcon::Hold> expected{
      StatusTrayIcon::Hold::awaited, StatusTrayIcon::Hold::notTaken, StatusTrayIcon::Hold::held};
  EXPECT_EQ(holds, expected);
}

// A tray that takes the icon's window and leaves it, or its socket, unmapped does not show the icon: it
// counts as not taken once the request has waited out its bound, as with a tray that never takes it, and
// never as held before the tray maps what it left; then the tray holds it and shows it.
TEST_F(StatusTrayIconTest, AnIconCountsAsHeldOnlyOnceTheTrayShowsIt) {
  using Hold = StatusTrayIcon::Hold;
  constexpr auto bound = 300ms;
  struct Case {
    const char* name;
    Unmapped unmapped;
  };
  const Case cases[] = {{"the icon left unmapped", Unmapped::icon},
                        {"its socket left unmapped", Unmapped::socket}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayManager manager(display());
    manager.putIconsInto(Socket::panelDepth);
    manager.leaveUnmapped(c.unmapped);
    manager.announce();
    StatusTrayIcon icon(bound);
    icon.setIcon(squareIcon(Qt::red));
    std::vector<Hold> holds;
    std::optional<std::chrono::steady_clock::duration> notTakenAfter;
    const auto asked = std::chrono::steady_clock::now();
    QObject::connect(&icon, &StatusTrayIcon::holdChanged, [&] {
      holds.push_back(icon.hold());
      if (icon.hold() == Hold::notTaken) {
        notTakenAfter = std::chrono::steady_clock::now() - asked;
      }
    });
    icon.dock();
    const xcb_window_t window = manager.embedNextIcon(QPoint(10, 4));
    ASSERT_NE(window, XCB_WINDOW_NONE) << "no dock request came";
    ASSERT_TRUE(eventually([&] { return icon.hold() == Hold::notTaken; })) << "the icon counts as held";
    EXPECT_GE(*notTakenAfter, bound);
    EXPECT_TRUE(icon.placeOnScreen().isEmpty());
    EXPECT_EQ(holds, (std::vector<Hold>{Hold::awaited, Hold::notTaken}));

    manager.mapWhatWasLeft();
    EXPECT_TRUE(eventually([&] { return !icon.placeOnScreen().isEmpty(); })) << "the icon was not shown";
    EXPECT_EQ(icon.hold(), Hold::held);
    EXPECT_EQ(holds, (std::vector<Hold>{Hold::awaited, Hold::notTaken, Hold::held}));
  }
}

// A tray that lets every window it takes go with its socket soon after its request: the icon docks again
// a few times, then counts as not taken and leaves no window with the tray, instead of docking again
// without end. Once it counts as not taken, a window docking again does not make it awaited again: the
// program does not hide for a new wait.
TEST_F(StatusTrayIconTest, AnIconWhoseWindowsKeepGoingWithTheirSocketsStopsDockingAndCountsAsNotTaken) {
  using Hold = StatusTrayIcon::Hold;
  // Far longer than a tray of the test takes to let a window go, however busy the machine.
  constexpr auto bound = 2s;
  enum class Destroyed { atOnce, onceNotTaken };
  struct Case {
    const char* name;
    Unmapped unmapped;
    Destroyed destroyed;
    int requests;
    std::vector<Hold> holds;
  };
  const Case cases[] = {
      {"each socket destroyed as soon as the icon shows in it",
       Unmapped::nothing,
       Destroyed::atOnce,
       4,
       {Hold::awaited, Hold::held, Hold::awaited, Hold::held, Hold::awaited, Hold::held, Hold::awaited,
        Hold::held, Hold::notTaken}},
      {"each socket destroyed unmapped",
       Unmapped::socket,
       Destroyed::atOnce,
       4,
       {Hold::awaited, Hold::notTaken}},
      // The first window outlasts the bound; the four after it go at once.
      {"each socket destroyed unmapped once the icon counts as not taken",
       Unmapped::socket,
       Destroyed::onceNotTaken,
       5,
       {Hold::awaited, Hold::notTaken}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayManager manager(display());
    manager.putIconsInto(Socket::panelDepth);
    manager.leaveUnmapped(c.unmapped);
    manager.announce();
    StatusTrayIcon icon(bound);
    icon.setIcon(squareIcon(Qt::red));
    std::vector<Hold> holds;
    QObject::connect(&icon, &StatusTrayIcon::holdChanged, [&] { holds.push_back(icon.hold()); });
    icon.dock();
    std::vector<xcb_window_t> asking;
    int requests = 0;
    const bool stopped = eventually([&] {
      for (const Received& message : manager.pump()) {
        if (message.type == manager.opcode() && message.window == manager.window() && message.data[1] == 0) {
          asking.push_back(message.data[2]);
        }
      }
      while (!asking.empty() && (c.destroyed == Destroyed::atOnce || icon.hold() == Hold::notTaken)) {
        manager.embed(asking.front(), QPoint(10, 4), QSize(22, 22), Sizing::ownPlace);
        manager.destroySocket();
        asking.erase(asking.begin());
        ++requests;
      }
      // A window is made again on the loop's turn after the last one went.
      QCoreApplication::sendPostedEvents();
      return icon.hold() == Hold::notTaken && icon.windowId() == XCB_WINDOW_NONE;
    });
    ASSERT_TRUE(stopped) << requests << " dock requests, and the icon still docks";
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(holds, c.holds);
  }
}

// In a socket of another depth, where the window has no background of the tray's, every drawing is the
// same: the icon over what the window showed before it was first drawn there (the socket's panel), never
// over its own last drawing, which the icon's half-transparent parts would thicken each time. Drawn again
// for a new picture and then the first again, and for an Expose from the tray.
TEST_F(StatusTrayIconTest, InASocketOfAnotherDepthEachDrawingIsTheSame) {
  enum class Redraw { newPictureAndBack, exposed };
  struct Case {
    const char* name;
    Redraw redraw;
  };
  const Case cases[] = {{"a new picture, then the first again", Redraw::newPictureAndBack},
                        {"an Expose from the tray", Redraw::exposed}};
  constexpr QSize size(22, 22);
  constexpr int middle = 11 * 22 + 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayManager manager(display());
    manager.putIconsInto(Socket::argb);
    manager.announce();
    StatusTrayIcon icon;
    const QIcon veiled = veiledSquareIcon(Qt::red);
    icon.setIcon(veiled);
    const xcb_window_t window = dock(manager, icon, QPoint(10, 4));
    ASSERT_NE(window, XCB_WINDOW_NONE);
    const xcb_atom_t markerType = manager.atom("KRV_TEST_MARKER");
    Marker marker(markerType);
    // The window's pixels once every event the tray caused before the marker has been handled and each
    // drawing asked for meanwhile is done.
    const auto settledPixels = [&] {
      const int marked = marker.seen;
      manager.mark(window, markerType);
      EXPECT_TRUE(eventually([&] { return marker.seen > marked; }));
      QCoreApplication::sendPostedEvents();
      sync(qtConnection());
      return manager.pixelsOf(window, size).first;
    };
    const auto first = settledPixels();
    ASSERT_EQ(first.size(), std::size_t(size.width() * size.height()));
    const QColor expected = over(QColor(255, 0, 0, 128), kPanel);
    const QColor shown = QColor::fromRgb(first[middle]);
    EXPECT_LE(std::abs(shown.red() - expected.red()) + std::abs(shown.green() - expected.green()) +
                  std::abs(shown.blue() - expected.blue()),
              3)
        << "the middle is " << shown.name().toStdString() << ", not " << expected.name().toStdString();

    if (c.redraw == Redraw::newPictureAndBack) {
      icon.setIcon(squareIcon(Qt::green));
      EXPECT_EQ(settledPixels()[middle] & 0xffffff, 0x00ff00u) << "the new picture was not drawn";
      icon.setIcon(veiled);
    } else {
      manager.expose(window, size);
    }
    const auto again = settledPixels();
    EXPECT_EQ(again, first) << "the middle went from " << QColor::fromRgb(first[middle]).name().toStdString()
                            << " to " << QColor::fromRgb(again[middle]).name().toStdString();
  }
}

// A tray that puts its icons into 32-bit sockets without naming that visual to them: the icon's window,
// of the screen's depth, borrows no background from a socket of another depth, so the tray can take it,
// and it shows there with its drawing. In sockets of the panel's depth the panel is still drawn beneath it.
TEST_F(StatusTrayIconTest, TheTrayCanPutTheIconIntoASocketOfAnyDepthAndItIsShownThere) {
  struct Case {
    const char* name;
    Socket socket;
    bool overPanel;
  };
  const Case cases[] = {{"socket of the panel's depth", Socket::panelDepth, true},
                        {"32-bit socket, no visual named", Socket::argb, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayManager manager(display());
    manager.putIconsInto(c.socket);
    manager.announce();
    StatusTrayIcon icon;
    icon.setIcon(squareIcon(Qt::red));
    icon.dock();
    const xcb_window_t window = manager.embedNextIcon(QPoint(10, 4));
    ASSERT_NE(window, XCB_WINDOW_NONE) << "no dock request came";
    EXPECT_EQ(manager.reparentError(), 0) << "the tray could not take the icon's window";
    EXPECT_TRUE(eventually([&] { return !icon.placeOnScreen().isEmpty(); })) << "the icon was not shown";
    const auto shown = manager.shown(window);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->parent, manager.socket());
    EXPECT_TRUE(shown->viewable);
    EXPECT_EQ(icon.hold(), StatusTrayIcon::Hold::held);
    std::vector<std::uint32_t> pixels;
    EXPECT_TRUE(eventually([&] {
      pixels = manager.pixelsOf(window, QSize(22, 22)).first;
      return !pixels.empty() && (pixels[11 * 22 + 11] & 0xffffff) == 0xff0000;
    })) << "the middle is not red";
    if (c.overPanel) {
      EXPECT_EQ(pixels[1 * 22 + 1] & 0xffffff, kPanelPixel) << "no panel beneath the icon";
    }
  }
}

// A tray that destroys the socket with the icon in it and stays the tray: the icon's window is made again
// and docked again, and shows in the tray.
TEST_F(StatusTrayIconTest, AnIconWhoseWindowGoesWithItsSocketDocksAgain) {
  TrayManager manager(display());
  manager.putIconsInto(Socket::panelDepth);
  manager.announce();
  StatusTrayIcon icon;
  icon.setIcon(squareIcon(Qt::red));
  const xcb_window_t first = dock(manager, icon, QPoint(10, 4));
  ASSERT_NE(first, XCB_WINDOW_NONE);
  manager.destroySocket();
  const xcb_window_t second = manager.embedNextIcon(QPoint(10, 4));
  ASSERT_NE(second, XCB_WINDOW_NONE) << "no second dock request came";
  EXPECT_NE(second, first);
  EXPECT_EQ(second, icon.windowId());
  EXPECT_TRUE(eventually([&] { return !icon.placeOnScreen().isEmpty(); })) << "the icon was not shown again";
  EXPECT_EQ(icon.hold(), StatusTrayIcon::Hold::held);
  EXPECT_TRUE(eventually([&] {
    return (manager.shownAt(icon.placeOnScreen().center()).rgb() & 0xffffff) == 0xff0000;
  })) << "the icon is not drawn";
}

// The icon's window carries the name it is given, as Qt's own windows carry the program's: trays sort
// and filter their icons by it.
TEST_F(StatusTrayIconTest, TheIconsWindowCarriesItsName) {
  TrayManager manager(display());
  manager.announce();
  StatusTrayIcon icon;
  icon.setName(QStringLiteral("Korvanite"));
  icon.dock();
  const xcb_window_t window = manager.nextDockRequest();
  ASSERT_NE(window, XCB_WINDOW_NONE) << "no dock request came";
  EXPECT_EQ(manager.text(window, "WM_NAME", XCB_ATOM_STRING), "Korvanite");
  EXPECT_EQ(manager.text(window, "_NET_WM_NAME", manager.atom("UTF8_STRING")), "Korvanite");
}

// The buttons that open the status menu from Qt's own tray icon do from this one; the others (the wheel,
// back and forward) do not. After each press the tray sends a message of its own: once it has arrived,
// so has the press.
TEST_F(StatusTrayIconTest, ThePrimarySecondaryAndMiddleButtonsActivateTheIconAndNoOther) {
  struct Case {
    std::uint8_t button;
    bool activates;
  };
  const Case cases[] = {{1, true}, {2, true}, {3, true}, {4, false}, {5, false}, {8, false}, {9, false}};
  TrayManager manager(display());
  manager.announce();
  StatusTrayIcon icon;
  icon.setIcon(squareIcon(Qt::red));
  const xcb_window_t window = dock(manager, icon, QPoint(10, 4));
  ASSERT_NE(window, XCB_WINDOW_NONE);
  int activations = 0;
  QObject::connect(&icon, &StatusTrayIcon::activated, [&] { ++activations; });
  const xcb_atom_t markerType = manager.atom("KRV_TEST_MARKER");
  Marker marker(markerType);
  const QRect place = icon.placeOnScreen();
  for (const Case& c : cases) {
    SCOPED_TRACE("button " + std::to_string(c.button));
    const int before = activations;
    const int marked = marker.seen;
    // Far enough apart that no two presses of the primary button make a double click.
    manager.press(place.topLeft() + QPoint(c.button % 2 == 0 ? 3 : 18, 11), c.button);
    manager.mark(window, markerType);
    ASSERT_TRUE(eventually([&] { return marker.seen > marked; }));
    EXPECT_EQ(activations - before, c.activates ? 1 : 0);
  }
}

// The pointer resting on the icon shows its tooltip; a press takes it away.
TEST_F(StatusTrayIconTest, ThePointerRestingOnTheIconShowsItsToolTip) {
  TrayManager manager(display());
  manager.announce();
  StatusTrayIcon icon;
  icon.setIcon(squareIcon(Qt::red));
  icon.setToolTip(QStringLiteral("Korvanite"));
  ASSERT_NE(dock(manager, icon, QPoint(10, 4)), XCB_WINDOW_NONE);
  manager.moveTo(icon.placeOnScreen().center());
  EXPECT_TRUE(eventually([] { return QToolTip::isVisible() && QToolTip::text() == "Korvanite"; }));
  manager.press(icon.placeOnScreen().center(), 1);
  EXPECT_TRUE(eventually([] { return !QToolTip::isVisible(); }));
}

}  // namespace
}  // namespace korvanite::platform
