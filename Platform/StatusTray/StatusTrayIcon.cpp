#include "Platform/StatusTray/StatusTrayIcon.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Platform/StatusTray/XEmbedStatusTray.h"

namespace korvanite::platform {

namespace {

// The side of the icon until the tray gives it a place of its own, as the desktops' trays expect, in points.
constexpr int kStartSide = 22;
// The tray's opcode SYSTEM_TRAY_REQUEST_DOCK.
constexpr std::uint32_t kRequestDock = 0;
// The XEmbed message XEMBED_EMBEDDED_NOTIFY, and the flag XEMBED_MAPPED of _XEMBED_INFO: the embedder maps
// the window once it holds it.
constexpr std::uint32_t kEmbeddedNotify = 0;
constexpr std::uint32_t kXEmbedMapped = 1;
// WM_SIZE_HINTS: eighteen values, the flags first; the base size at 15 and 16 (flag PBaseSize).
constexpr std::size_t kSizeHintValues = 18;
constexpr std::uint32_t kBaseSizeGiven = 1U << 8;
constexpr std::size_t kBaseWidth = 15;
constexpr std::size_t kBaseHeight = 16;
// The fixed part of a PutImage request, in bytes.
constexpr std::size_t kPutImageHeader = 24;

xcb_connection_t* x11Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    return nullptr;
  }
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> ownedReply(Reply* reply) {
  return {reply, &std::free};
}

xcb_atom_t internedAtom(xcb_connection_t* connection, const std::string& name) {
  const auto reply = ownedReply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

const xcb_screen_t* applicationScreen(xcb_connection_t* connection) {
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int index = XEmbedStatusTray::defaultScreen(); index > 0 && screens.rem > 1; --index) {
    xcb_screen_next(&screens);
  }
  return screens.rem > 0 ? screens.data : nullptr;
}

// The window of the tray's manager on the application's screen; none while there is no tray.
xcb_window_t trayManager(xcb_connection_t* connection) {
  const xcb_atom_t selection =
      internedAtom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(XEmbedStatusTray::defaultScreen()));
  if (selection == XCB_ATOM_NONE) {
    return XCB_WINDOW_NONE;
  }
  const auto owner = ownedReply(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
  return owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
}

// The visual the tray asks its icons to use (_NET_SYSTEM_TRAY_VISUAL); none where it does not say.
xcb_visualid_t trayVisual(xcb_connection_t* connection, xcb_window_t manager) {
  const xcb_atom_t property = internedAtom(connection, "_NET_SYSTEM_TRAY_VISUAL");
  if (property == XCB_ATOM_NONE) {
    return XCB_NONE;
  }
  const auto reply = ownedReply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, manager, property, XCB_ATOM_VISUALID, 0, 1), nullptr));
  if (!reply || reply->type != XCB_ATOM_VISUALID || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < 4) {
    return XCB_NONE;
  }
  xcb_visualid_t visual = XCB_NONE;
  std::memcpy(&visual, xcb_get_property_value(reply.get()), sizeof visual);
  return visual;
}

struct Visual {
  const xcb_visualtype_t* type = nullptr;
  std::uint8_t depth = 0;
};

// A visual of the screen with its depth; none where the screen has no such visual or one that is not
// made of red, green and blue channels.
std::optional<Visual> visualOf(const xcb_screen_t& screen, xcb_visualid_t id) {
  for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem > 0; xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
         xcb_visualtype_next(&visuals)) {
      if (visuals.data->visual_id == id) {
        const bool channels = visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                              visuals.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
        return channels ? std::optional(Visual{visuals.data, depths.data->depth}) : std::nullopt;
      }
    }
  }
  return std::nullopt;
}

std::optional<XPixelFormat> pixelFormat(xcb_connection_t* connection, const Visual& visual) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
    if (formats.data->depth == visual.depth) {
      return XPixelFormat::of(visual.depth, formats.data->bits_per_pixel, formats.data->scanline_pad,
                              setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST,
                              {visual.type->red_mask, visual.type->green_mask, visual.type->blue_mask});
    }
  }
  return std::nullopt;
}

// The class Qt gives its own windows (WM_CLASS: the instance's name, then the program's), so that the
// desktop, and whoever looks for the program's windows, knows the icon's as one of them.
QByteArray windowClass() {
  const QStringList arguments = QCoreApplication::arguments();
  const QString program = arguments.isEmpty() ? QString() : arguments.front().section(QLatin1Char('/'), -1);
  QString instance = qEnvironmentVariable("RESOURCE_NAME");
  if (instance.isEmpty()) {
    instance = program;
  }
  QString className = QCoreApplication::applicationName();
  if (className.isEmpty() && !program.isEmpty()) {
    className = program;
    className[0] = className[0].toUpper();
  }
  return instance.toLocal8Bit() + '\0' + className.toLocal8Bit() + '\0';
}

// The process and machine the window belongs to, as Qt names them on each of its own windows: trays and
// tools that tie a window to its program read them.
void nameOwningProcess(xcb_connection_t* connection, xcb_window_t window) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(std::strlen(host)), host);
    const std::uint32_t process = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internedAtom(connection, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &process);
  }
}

}  // namespace

StatusTrayIcon::StatusTrayIcon(std::chrono::milliseconds takeBound) {
  takeWait_.setSingleShot(true);
  // Never before the bound: a coarse timer may end a twentieth of it early.
  takeWait_.setTimerType(Qt::PreciseTimer);
  takeWait_.setInterval(takeBound);
  connect(&takeWait_, &QTimer::timeout, this, [this] {
    if (hold_ == Hold::awaited) {
      setHold(Hold::notTaken);
    }
  });
  toolTipWait_.setSingleShot(true);
  const auto* widgets = qobject_cast<const QApplication*>(QCoreApplication::instance());
  toolTipWait_.setInterval(widgets ? QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay) : 700);
  connect(&toolTipWait_, &QTimer::timeout, this, &StatusTrayIcon::showToolTip);
  if (auto* application = QCoreApplication::instance()) {
    application->installNativeEventFilter(this);
  }
}

StatusTrayIcon::~StatusTrayIcon() {
  if (auto* application = QCoreApplication::instance()) {
    application->removeNativeEventFilter(this);
  }
  hideToolTip();
  xcb_connection_t* connection = connection_;
  if (!connection || window_ == XCB_WINDOW_NONE) {
    return;
  }
  xcb_free_gc(connection, graphics_);
  xcb_destroy_window(connection, window_);
  if (colormap_ != XCB_NONE) {
    xcb_free_colormap(connection, colormap_);
  }
  xcb_flush(connection);
}

void StatusTrayIcon::setIcon(const QIcon& icon) {
  icon_ = icon;
  updateLater();
}

void StatusTrayIcon::setToolTip(const QString& text) {
  toolTip_ = text;
}

void StatusTrayIcon::setName(const QString& name) {
  name_ = name;
  if (connection_ && window_ != XCB_WINDOW_NONE) {
    nameWindow();
    xcb_flush(connection_);
  }
}

void StatusTrayIcon::dock() {
  xcb_connection_t* connection = x11Connection();
  if (!connection || window_ != XCB_WINDOW_NONE) {
    return;
  }
  const xcb_window_t manager = trayManager(connection);
  if (manager == XCB_WINDOW_NONE || !makeWindow(connection, manager)) {
    setHold(Hold::notAsked);
    return;
  }
  // Every byte set: the tray reads the message as the server passes it on, unused bytes included.
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = manager;
  request.type = internedAtom(connection, "_NET_SYSTEM_TRAY_OPCODE");
  request.data.data32[0] = XCB_CURRENT_TIME;
  request.data.data32[1] = kRequestDock;
  request.data.data32[2] = window_;
  xcb_send_event(connection, 0, manager, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
  xcb_flush(connection);
  askedAt_ = std::chrono::steady_clock::now();
  // A window made again after its socket went is asked for within the wait that runs, and one the tray
  // has let pass leaves the icon not taken until the tray shows the new window: a tray that keeps taking
  // windows and letting them go never hides the program for longer than the bound.
  if (hold_ == Hold::notAsked || hold_ == Hold::held) {
    setHold(Hold::awaited);
    takeWait_.start();
  }
}

void StatusTrayIcon::showsInTray() {
  takeWait_.stop();
  setHold(Hold::held);
}

void StatusTrayIcon::setHold(Hold hold) {
  if (hold == hold_) {
    return;
  }
  hold_ = hold;
  emit holdChanged();
}

bool StatusTrayIcon::makeWindow(xcb_connection_t* connection, std::uint32_t manager) {
  const xcb_screen_t* screen = applicationScreen(connection);
  if (!screen) {
    return false;
  }
  root_ = screen->root;
  std::optional<Visual> visual;
  if (const xcb_visualid_t asked = trayVisual(connection, manager); asked != XCB_NONE) {
    visual = visualOf(*screen, asked);
  }
  if (!visual) {
    visual = visualOf(*screen, screen->root_visual);
  }
  if (visual) {
    format_ = pixelFormat(connection, *visual);
  }
  const xcb_visualid_t visualId = visual ? visual->type->visual_id : screen->root_visual;
  depth_ = visual ? visual->depth : screen->root_depth;
  xcb_colormap_t colormap = screen->default_colormap;
  if (visualId != screen->root_visual) {
    colormap_ = xcb_generate_id(connection);
    xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap_, root_, visualId);
    colormap = colormap_;
  }
  // Where the picture has no alpha channel, the tray's panel is its background, drawn by the server
  // beneath the icon once the tray holds it; where it has one, the tray composes it over the panel.
  overPanel_ = !(format_ && format_->hasAlpha()) && depth_ == screen->root_depth;
  const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_VISIBILITY_CHANGE |
                               XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_BUTTON_PRESS |
                               XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                               XCB_EVENT_MASK_POINTER_MOTION;
  // In the order of their flags: the background, the border, no window manager, the events, the colours.
  // No background borrowed from a parent yet: the tray may put the window into one of another depth.
  const std::uint32_t values[] = {overPanel_ ? std::uint32_t{XCB_BACK_PIXMAP_NONE} : 0, 0, 1, events,
                                  colormap};
  const std::uint32_t mask = (overPanel_ ? XCB_CW_BACK_PIXMAP : XCB_CW_BACK_PIXEL) | XCB_CW_BORDER_PIXEL |
                             XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
  const int side = qRound(kStartSide * deviceRatio());
  size_ = QSize(side, side);
  window_ = xcb_generate_id(connection);
  // Off the screen, should a tray show it before it has taken it in.
  xcb_create_window(connection, depth_, window_, root_, static_cast<std::int16_t>(-side),
                    static_cast<std::int16_t>(-side), static_cast<std::uint16_t>(side),
                    static_cast<std::uint16_t>(side), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visualId, mask,
                    values);
  graphics_ = xcb_generate_id(connection);
  xcb_create_gc(connection, graphics_, window_, 0, nullptr);

  xembed_ = internedAtom(connection, "_XEMBED");
  const xcb_atom_t info = internedAtom(connection, "_XEMBED_INFO");
  const std::uint32_t embedding[] = {0, kXEmbedMapped};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_, info, info, 32, 2, embedding);
  const QByteArray windowClassValue = windowClass();
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(windowClassValue.size()), windowClassValue.constData());
  nameOwningProcess(connection, window_);
  connection_ = connection;
  nameWindow();
  askForSide(side);
  return true;
}

void StatusTrayIcon::nameWindow() {
  const QByteArray latin = name_.toLatin1();
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(latin.size()), latin.constData());
  const QByteArray utf8 = name_.toUtf8();
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, internedAtom(connection_, "_NET_WM_NAME"),
                      internedAtom(connection_, "UTF8_STRING"), 8, static_cast<std::uint32_t>(utf8.size()),
                      utf8.constData());
}

void StatusTrayIcon::takePanelOf(std::uint32_t parent) {
  xcb_connection_t* connection = connection_;
  if (!connection || window_ == XCB_WINDOW_NONE || !overPanel_ || !embedded_) {
    return;
  }
  xcb_generic_error_t* failure = nullptr;
  const auto geometry =
      ownedReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, parent), &failure));
  std::free(failure);
  // A window of another depth has no background to lend: the icon is drawn over what shows there.
  if (!geometry || geometry->depth != depth_) {
    return;
  }
  const std::uint32_t background = XCB_BACK_PIXMAP_PARENT_RELATIVE;
  // Refused only where the tray has meanwhile put the window elsewhere, which is followed in turn.
  xcb_generic_error_t* refusal = xcb_request_check(
      connection, xcb_change_window_attributes_checked(connection, window_, XCB_CW_BACK_PIXMAP, &background));
  panelBorrowed_ = refusal == nullptr;
  std::free(refusal);
  updateLater();
}

void StatusTrayIcon::forgetWindow() {
  xcb_connection_t* connection = connection_;
  hideToolTip();
  xcb_free_gc(connection, graphics_);
  if (colormap_ != XCB_NONE) {
    xcb_free_colormap(connection, colormap_);
  }
  xcb_flush(connection);
  window_ = XCB_WINDOW_NONE;
  graphics_ = XCB_NONE;
  colormap_ = XCB_NONE;
  format_.reset();
  panelBorrowed_ = false;
  backdrop_ = QImage();
  sidesAsked_.clear();
  sideAsked_ = 0;
  embedded_ = false;
  mapped_ = false;
}

void StatusTrayIcon::askForSide(int side) {
  xcb_connection_t* connection = connection_;
  sideAsked_ = side;
  sidesAsked_.insert(side);
  // The base size and no minimum: a tray that sizes its icons from the hints makes a place of the size asked,
  // and one that makes them smaller is not told that the icon would not fit.
  std::uint32_t hints[kSizeHintValues] = {};
  hints[0] = kBaseSizeGiven;
  hints[kBaseWidth] = static_cast<std::uint32_t>(side);
  hints[kBaseHeight] = static_cast<std::uint32_t>(side);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, kSizeHintValues, hints);
  xcb_flush(connection);
}

void StatusTrayIcon::followPlace(QSize place) {
  if (place.isEmpty() || hidden_) {
    return;
  }
  const bool widthSet = place.width() != sideAsked_;
  const bool heightSet = place.height() != sideAsked_;
  int side = 0;
  if (widthSet && heightSet) {
    side = std::min(place.width(), place.height());
  } else if (widthSet) {
    side = place.width();
  } else if (heightSet) {
    side = place.height();
  }
  // A side asked once is not asked again: a tray that keeps a place of its own while it reads the hints
  // would otherwise be asked back and forth for ever.
  if (side > 0 && sidesAsked_.count(side) == 0) {
    askForSide(side);
  }
}

void StatusTrayIcon::hide() {
  hidden_ = true;
  hideToolTip();
  if (xcb_connection_t* connection = connection_; connection && window_ != XCB_WINDOW_NONE) {
    xcb_unmap_window(connection, window_);
    xcb_flush(connection);
  }
}

QRect StatusTrayIcon::placeOnScreen() const {
  xcb_connection_t* connection = connection_;
  if (!connection || window_ == XCB_WINDOW_NONE || !mapped_ || !embedded_ || hidden_ || hold_ != Hold::held) {
    return {};
  }
  const auto geometry =
      ownedReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window_), nullptr));
  if (!geometry) {
    return {};
  }
  const auto reply = ownedReply(xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, window_, geometry->root, 0, 0), nullptr));
  if (!reply) {
    return {};
  }
  // The server counts in device pixels, the menu is placed in Qt's.
  const qreal ratio = deviceRatio();
  return {QPoint(qRound(reply->dst_x / ratio), qRound(reply->dst_y / ratio)),
          QSize(qRound(geometry->width / ratio), qRound(geometry->height / ratio))};
}

bool StatusTrayIcon::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (window_ == XCB_WINDOW_NONE || eventType != "xcb_generic_event_t") {
    return false;
  }
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  xcb_connection_t* connection = connection_;
  switch (event->response_type & ~0x80) {
    case XCB_EXPOSE: {
      const auto* exposed = reinterpret_cast<const xcb_expose_event_t*>(event);
      if (exposed->window == window_ && exposed->count == 0) {
        updateLater();
      }
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      if (configured->window == window_) {
        const QSize place(configured->width, configured->height);
        if (place != size_) {
          size_ = place;
          updateLater();
        }
        followPlace(place);
      }
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      const auto* reparented = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
      if (reparented->window == window_) {
        embedded_ = reparented->parent != root_;
        // What shows beneath the icon in one place is not what shows in another.
        backdrop_ = QImage();
        if (embedded_) {
          // Held only once it shows there: a tray may take the window and never map it or its socket.
          const std::uint32_t parent = reparented->parent;
          QMetaObject::invokeMethod(
              this, [this, parent] { takePanelOf(parent); }, Qt::QueuedConnection);
        } else if (connection) {
          // Given back to the screen by a tray that went: the icon shows in a tray or nowhere, and borrows
          // no background until a tray holds it again.
          const std::uint32_t background = XCB_BACK_PIXMAP_NONE;
          if (overPanel_) {
            xcb_change_window_attributes(connection, window_, XCB_CW_BACK_PIXMAP, &background);
          }
          panelBorrowed_ = false;
          xcb_unmap_window(connection, window_);
          xcb_flush(connection);
          takeWait_.stop();
          setHold(Hold::notTaken);
        }
      }
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      // Gone with the tray's window it was put in, while the tray's manager may stay: made again and
      // docked again, once the event at hand has been handled; not once the tray has let several go in a
      // row soon after their requests, as one does that destroys every socket it makes.
      if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == window_) {
        const bool soon = std::chrono::steady_clock::now() - askedAt_ < takeWait_.intervalAsDuration();
        quickRedocks_ = soon ? quickRedocks_ + 1 : 0;
        forgetWindow();
        if (quickRedocks_ > kQuickRedocks) {
          takeWait_.stop();
          setHold(Hold::notTaken);
          break;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
              if (!hidden_) {
                dock();
              }
            },
            Qt::QueuedConnection);
      }
      break;
    }
    case XCB_VISIBILITY_NOTIFY:
      // The server tells the window whenever it becomes viewable, whichever of it and the windows it lies
      // in was mapped last (and then as what covers it changes).
      if (reinterpret_cast<const xcb_visibility_notify_event_t*>(event)->window == window_ && embedded_) {
        showsInTray();
      }
      break;
    case XCB_MAP_NOTIFY:
      if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == window_) {
        mapped_ = true;
      }
      break;
    case XCB_UNMAP_NOTIFY:
      if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == window_) {
        mapped_ = false;
        hideToolTip();
      }
      break;
    case XCB_CLIENT_MESSAGE: {
      const auto* said = reinterpret_cast<const xcb_client_message_event_t*>(event);
      // A tray that embeds without mapping the window has it mapped here, inside the tray.
      if (said->window == window_ && said->type == xembed_ && said->format == 32 &&
          said->data.data32[1] == kEmbeddedNotify && embedded_ && !hidden_ && connection) {
        xcb_map_window(connection, window_);
        xcb_flush(connection);
      }
      break;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_MOTION_NOTIFY: {
      // The two share their layout up to the pointer's place on the screen.
      const auto* moved = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
      if (moved->event == window_) {
        pointer_ = QPoint(moved->root_x, moved->root_y);
        if (!toolTipShown_) {
          toolTipWait_.start();
        }
      }
      break;
    }
    case XCB_LEAVE_NOTIFY:
      if (reinterpret_cast<const xcb_leave_notify_event_t*>(event)->event == window_) {
        hideToolTip();
      }
      break;
    case XCB_BUTTON_PRESS: {
      const auto* pressed = reinterpret_cast<const xcb_button_press_event_t*>(event);
      if (pressed->event == window_) {
        hideToolTip();
        if (pressed->detail >= 1 && pressed->detail <= 3) {
          emit activated();
        }
      }
      break;
    }
    default:
      break;
  }
  return false;
}

void StatusTrayIcon::updateLater() {
  if (updateScheduled_) {
    return;
  }
  updateScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        updateScheduled_ = false;
        draw();
      },
      Qt::QueuedConnection);
}

void StatusTrayIcon::draw() {
  xcb_connection_t* connection = connection_;
  if (!connection || window_ == XCB_WINDOW_NONE || !format_ || !mapped_ || hidden_ || size_.isEmpty()) {
    return;
  }
  const int width = size_.width();
  const int height = size_.height();
  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  if (format_->hasAlpha()) {
    picture.fill(Qt::transparent);
  } else {
    // The panel beneath the icon: the server draws the window's background, the tray's, where it clears
    // it; a window without one is drawn over what it showed before its first drawing. A window that cannot
    // be read now (not shown) is drawn once it shows again.
    xcb_clear_area(connection, 0, window_, 0, 0, static_cast<std::uint16_t>(width),
                   static_cast<std::uint16_t>(height));
    xcb_generic_error_t* failure = nullptr;
    const auto panel = ownedReply(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~std::uint32_t{0}),
        &failure));
    std::free(failure);
    if (!panel) {
      return;
    }
    const auto pixels =
        format_->decode(std::span(xcb_get_image_data(panel.get()),
                                  static_cast<std::size_t>(xcb_get_image_data_length(panel.get()))),
                        width, height);
    if (!pixels) {
      return;
    }
    for (int row = 0; row < height; ++row) {
      std::memcpy(picture.scanLine(row), pixels->data() + static_cast<std::size_t>(row) * width,
                  static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    }
    if (!panelBorrowed_) {
      picture = backdropOf(picture);
    }
  }
  const int side = std::min(width, height);
  if (!icon_.isNull() && side > 0) {
    QPixmap glyph = icon_.pixmap(QSize(side, side), 1.0);
    glyph.setDevicePixelRatio(1.0);
    const QSize shown = glyph.size().scaled(side, side, Qt::KeepAspectRatio);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(QPoint((width - shown.width()) / 2, (height - shown.height()) / 2), shown),
                       glyph);
  }
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    std::memcpy(argb.data() + static_cast<std::size_t>(row) * width, picture.constScanLine(row),
                static_cast<std::size_t>(width) * sizeof(std::uint32_t));
  }
  putPixels(format_->encode(argb, width), width, height);
  xcb_flush(connection);
}

const QImage& StatusTrayIcon::backdropOf(const QImage& showing) {
  if (backdrop_.size() != showing.size()) {
    // A place that grew shows what lies there in its new part; the part it had keeps the backdrop it had.
    QImage grown = showing;
    if (!backdrop_.isNull()) {
      QPainter painter(&grown);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(0, 0, backdrop_);
    }
    backdrop_ = grown;
  }
  return backdrop_;
}

void StatusTrayIcon::putPixels(const std::vector<std::uint8_t>& bytes, int width, int height) {
  xcb_connection_t* connection = connection_;
  const std::size_t stride = format_->stride(width);
  const std::size_t largest = static_cast<std::size_t>(xcb_get_maximum_request_length(connection)) * 4;
  if (stride == 0 || largest < kPutImageHeader + stride) {
    return;
  }
  // In bands of rows that each fit in one request.
  const int band = static_cast<int>(std::min<std::size_t>((largest - kPutImageHeader) / stride, height));
  for (int row = 0; row < height; row += band) {
    const int rows = std::min(band, height - row);
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, graphics_,
                  static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), 0,
                  static_cast<std::int16_t>(row), 0, depth_, static_cast<std::uint32_t>(stride * rows),
                  bytes.data() + stride * row);
  }
}

void StatusTrayIcon::showToolTip() {
  if (toolTip_.isEmpty() || !mapped_ || hidden_ ||
      !qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return;
  }
  const qreal ratio = deviceRatio();
  QToolTip::showText(QPoint(qRound(pointer_.x() / ratio), qRound(pointer_.y() / ratio)), toolTip_);
  toolTipShown_ = true;
}

void StatusTrayIcon::hideToolTip() {
  toolTipWait_.stop();
  if (toolTipShown_) {
    toolTipShown_ = false;
    QToolTip::hideText();
  }
}

qreal StatusTrayIcon::deviceRatio() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 1.0;
}

}  // namespace korvanite::platform
