/*
 * Follows the XEmbed tray's manager over Qt's X connection and tells whether it is present,
 * replaced or gone, along with the foreground colour it publishes. Construction interns the atoms
 * and then runs locate() once, which reads the selection's owner and selects that window's
 * property and structure events. The native event filter watches the events Qt reads. A colour
 * change rereads the colours. A MANAGER announcement or the destruction of a followed window
 * schedules locate() again, so that a burst of events within one turn leads to a single lookup.
 */
#include "Platform/StatusTray/XEmbedStatusTray.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "Platform/StatusTray/TrayColors.h"

namespace korvanite::platform {

namespace {

// One value more than the tray's twelve, so that a longer value is seen as too long.
constexpr std::uint32_t kItemsAsked = 13;

// Replies from xcb are allocated with malloc and must be released with free, so they are held with
// free as the deleter.
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPointer<Reply> owned(Reply* reply) {
  return ReplyPointer<Reply>(reply, &std::free);
}

// The tray gives 16-bit channels, which QColor takes as they are; alpha is left at its default,
// opaque.
QColor qtColour(const TrayColor& colour) {
  return QColor::fromRgba64(colour.red, colour.green, colour.blue);
}

}  // namespace

XEmbedStatusTray::XEmbedStatusTray(xcb_connection_t* connection, int screen, const LogSink& log)
    : connection_(connection), logger_(appLogger("StatusTray", log)) {
  // The atoms come first: locate() needs the selection atom, and skips the lookup when interning
  // it failed.
  internAtoms(screen);
  locate();
  QCoreApplication::instance()->installNativeEventFilter(this);
}

XEmbedStatusTray::~XEmbedStatusTray() {
  // The application may already be gone when the tray is destroyed; there is then no filter left
  // to remove.
  if (auto* application = QCoreApplication::instance()) {
    application->removeNativeEventFilter(this);
  }
}

int XEmbedStatusTray::defaultScreen() {
  char* host = nullptr;
  int display = 0;
  int screen = 0;
  // With a null name xcb reads $DISPLAY; a name that does not parse falls back to screen 0. The
  // host string is allocated by xcb and freed whatever the result.
  if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) {
    screen = 0;
  }
  std::free(host);
  return screen;
}

void XEmbedStatusTray::internAtoms(int screen) {
  // Screen 0 gives "_NET_SYSTEM_TRAY_S0".
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const auto intern = [this](std::string_view name) {
    return xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
  };
  // Asked together: one round trip for the three.
  const xcb_intern_atom_cookie_t cookies[] = {intern(selection), intern("_NET_SYSTEM_TRAY_COLORS"),
                                              intern("MANAGER")};
  std::uint32_t* atoms[] = {&selection_, &colours_, &manager_};
  for (std::size_t index = 0; index < std::size(cookies); ++index) {
    // A name whose reply fails keeps its atom at 0 (none).
    if (const auto reply = owned(xcb_intern_atom_reply(connection_, cookies[index], nullptr))) {
      *atoms[index] = reply->atom;
    }
  }
}

void XEmbedStatusTray::locate() {
  // Kept so that a change of owner while the tray stays present can be told apart as a
  // replacement.
  const std::uint32_t previous = owner_;
  owner_ = XCB_WINDOW_NONE;
  if (selection_ != XCB_ATOM_NONE) {
    const auto reply = owned(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
    owner_ = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
  }
  if (owner_ == XCB_WINDOW_NONE) {
    setForeground(std::nullopt);
    setPresent(false);
    return;
  }
  // Changes of the colours, and the window's end.
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // A checked request, so its error is collected only after the colours' reply and costs no extra
  // round trip.
  const auto selected = xcb_change_window_attributes_checked(connection_, owner_, XCB_CW_EVENT_MASK, &events);
  // Followed before the check, so that a DestroyNotify for this window, if it arrives, is matched
  // in the filter.
  followed_.insert(owner_);
  readColours();
  // Answered before the colours were: no further round trip. A manager that went meanwhile has sent its
  // last events; a new one announces itself.
  if (const auto error = owned(xcb_request_check(connection_, selected))) {
    // An error here means the window went before its events could be selected; a new owner of the
    // selection would announce itself.
    followed_.erase(owner_);
    owner_ = XCB_WINDOW_NONE;
    setForeground(std::nullopt);
  }
  if (owner_ == XCB_WINDOW_NONE) {
    setPresent(false);
    return;
  }
  // Coming from absent, presence alone is reported; replaced() fires only for an owner that
  // differs from a previous one that was there.
  if (!isPresent()) {
    setPresent(true);
  } else if (previous != XCB_WINDOW_NONE && previous != owner_) {
    // A new manager that took the selection from one still there holds none of the old one's icons.
    emit replaced();
  }
}

void XEmbedStatusTray::locateLater() {
  // Several announcements or destructions in one turn lead to a single lookup.
  if (locateScheduled_) {
    return;
  }
  locateScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        locateScheduled_ = false;
        locate();
      },
      Qt::QueuedConnection);
}

void XEmbedStatusTray::readColours() {
  const auto cookie =
      xcb_get_property(connection_, 0, owner_, colours_, XCB_GET_PROPERTY_TYPE_ANY, 0, kItemsAsked);
  xcb_generic_error_t* failure = nullptr;
  const auto reply = owned(xcb_get_property_reply(connection_, cookie, &failure));
  // An error reply is only freed; the missing reply that comes with it is handled like an absent
  // property.
  std::free(failure);
  // The server reports the type as none when the property is not set on the window.
  if (!reply || reply->type == XCB_ATOM_NONE) {
    setForeground(std::nullopt);
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
  try {
    const TrayColors colours = decodeTrayColors(reply->type, reply->format, std::span(bytes, length));
    setForeground(qtColour(colours.foreground));
  } catch (const TrayColorsError& error) {
    // A tray that keeps writing the same bad value is logged once, until the reason changes.
    if (error.what() != lastRefusal_) {
      lastRefusal_ = error.what();
      logger_.error(lastRefusal_ + "; the status icon is drawn for any panel");
    }
    setForeground(std::nullopt);
  }
}

bool XEmbedStatusTray::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  // Only events of the xcb platform are looked at; anything else passes untouched.
  if (eventType != "xcb_generic_event_t") {
    return false;
  }
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks an event sent by another client; it is masked so that sent events match
  // their type too.
  switch (event->response_type & ~0x80) {
    case XCB_PROPERTY_NOTIFY: {
      const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      // Only the colours property of the current manager's window matters; other windows' property
      // changes also pass through this filter.
      if (owner_ != XCB_WINDOW_NONE && changed->window == owner_ && changed->atom == colours_) {
        readColours();
      }
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      // A new manager announces itself to every client, naming its selection.
      const auto* announced = reinterpret_cast<const xcb_client_message_event_t*>(event);
      // A MANAGER message carries the selection atom in its second item; one for another screen's
      // tray is ignored.
      if (announced->type == manager_ && announced->format == 32 && announced->data.data32[1] == selection_) {
        locateLater();
      }
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      // Only manager windows this connection selected events on are handled; destructions of other
      // windows pass through.
      if (followed_.erase(gone->window) == 0) {
        break;
      }
      // The gone window was the current manager, so the tray counts as absent at once, before the
      // deferred lookup runs.
      if (gone->window == owner_) {
        owner_ = XCB_WINDOW_NONE;
        setForeground(std::nullopt);
        setPresent(false);
      }
      // A manager that took the selection meanwhile is there at once.
      locateLater();
      break;
    }
    default:
      // Returning false leaves every event to Qt and to any other filter installed after this one.
      break;
  }
  // Qt handles every event as well.
  return false;
}

}  // namespace korvanite::platform
