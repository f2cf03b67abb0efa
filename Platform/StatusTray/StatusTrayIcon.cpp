#include "Platform/StatusTray/StatusTrayIcon.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/StatusTray/XEmbedStatusTray.h"

namespace korvanite::platform {

namespace {

// The size a tray's icon has until the tray gives it one of its own, as the desktops' trays expect.
constexpr QSize kStartSize(22, 22);
// The tray's opcode SYSTEM_TRAY_REQUEST_DOCK.
constexpr std::uint32_t kRequestDock = 0;

bool onX11() {
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return onX11() && x11 ? x11->connection() : nullptr;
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

}  // namespace

StatusTrayIcon::StatusTrayIcon()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint) {
  // Qt's X11 platform knows a tray icon's window by this name (the widget's, with "Window" added to it for
  // its window): it maps the window only once the tray has embedded it, and composes what is drawn over
  // the tray's panel where the window's visual has no alpha channel.
  setObjectName(QStringLiteral("QSystemTrayIconSys"));
  // The icon's window is never the active one.
  setAttribute(Qt::WA_AlwaysShowToolTips, true);
  setAttribute(Qt::WA_QuitOnClose, false);
  setAttribute(Qt::WA_TranslucentBackground, true);
  setGeometry(QRect(QPoint(0, 0), kStartSize));
  setMinimumSize(kStartSize);
  setMouseTracking(true);
}

StatusTrayIcon::~StatusTrayIcon() = default;

void StatusTrayIcon::setIcon(const QIcon& icon) {
  icon_ = icon;
  update();
}

void StatusTrayIcon::dock() {
  xcb_connection_t* connection = x11Connection();
  if (!connection) {
    return;
  }
  // Made and shown now; the tray maps it once it has embedded it. Qt's platform sends a dock request of
  // its own as it makes the window, but only to a tray it was asked for before (by Qt's own tray icon):
  // the request that reaches the tray is this one.
  show();
  const xcb_window_t manager = trayManager(connection);
  if (manager == XCB_WINDOW_NONE) {
    return;
  }
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = manager;
  request.type = internedAtom(connection, "_NET_SYSTEM_TRAY_OPCODE");
  request.data.data32[0] = XCB_CURRENT_TIME;
  request.data.data32[1] = kRequestDock;
  request.data.data32[2] = static_cast<xcb_window_t>(winId());
  xcb_send_event(connection, 0, manager, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
  xcb_flush(connection);
}

QRect StatusTrayIcon::placeOnScreen() const {
  xcb_connection_t* connection = x11Connection();
  const QWindow* window = windowHandle();
  if (!connection || !window || !window->isExposed()) {
    return {};
  }
  const auto own = static_cast<xcb_window_t>(winId());
  const auto geometry =
      ownedReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, own), nullptr));
  if (!geometry) {
    return {};
  }
  const auto reply = ownedReply(xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, own, geometry->root, 0, 0), nullptr));
  if (!reply) {
    return {};
  }
  // The server counts in device pixels, the menu is placed in Qt's.
  const qreal ratio = devicePixelRatioF();
  return {QPoint(qRound(reply->dst_x / ratio), qRound(reply->dst_y / ratio)), size()};
}

void StatusTrayIcon::paintEvent(QPaintEvent*) {
  // The backing store starts transparent, and Qt composes it over the tray's panel.
  QPainter painter(this);
  icon_.paint(&painter, rect());
}

void StatusTrayIcon::mousePressEvent(QMouseEvent* event) {
  switch (event->button()) {
    case Qt::LeftButton:
    case Qt::RightButton:
    case Qt::MiddleButton:
      emit activated();
      break;
    default:
      break;
  }
}

void StatusTrayIcon::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    emit activated();
  }
}

}  // namespace korvanite::platform
