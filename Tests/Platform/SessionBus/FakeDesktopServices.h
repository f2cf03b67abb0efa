// The desktop's services as the probe of the session bus asks about them, served on a bus of the test's own
// with plain libdbus from a thread of their own: the status notifier watcher (whether a host shows items)
// and the accessibility registry (whether accessibility or a screen reader is on, and its bus's address).
// A service that is not wanted is not there.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace korvanite::platform {

struct FakeDesktop {
  // Whether a tray host shows items; none: no watcher.
  std::optional<bool> trayHostShowsItems;
  // Accessibility and the screen reader; none: no registry.
  std::optional<std::pair<bool, bool>> accessibility;
  std::string accessibilityBus = "unix:path=/run/test-a11y-bus";
};

class FakeDesktopServices {
 public:
  // Serves desktop on the bus at address once it holds the names; ready() says whether it does.
  FakeDesktopServices(const std::string& address, FakeDesktop desktop) : desktop_(std::move(desktop)) {
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_connection_open_private(address.c_str(), &error);
    if (!connection_ || !dbus_bus_register(connection_, &error)) {
      dbus_error_free(&error);
      return;
    }
    ready_ = take("org.kde.StatusNotifierWatcher", desktop_.trayHostShowsItems.has_value()) &&
             take("org.a11y.Bus", desktop_.accessibility.has_value());
    thread_ = std::thread([this] {
      while (!stop_.load() && dbus_connection_read_write(connection_, 20)) {
        while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
          answer(message);
          dbus_message_unref(message);
        }
      }
    });
  }

  ~FakeDesktopServices() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
    if (connection_) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
  }

  bool ready() const { return ready_; }

 private:
  bool take(const char* name, bool wanted) {
    return !wanted || dbus_bus_request_name(connection_, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) ==
                          DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
  }

  void answer(DBusMessage* call) {
    if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
      return;
    }
    const char* member = dbus_message_get_member(call);
    DBusMessage* reply = nullptr;
    if (member && std::strcmp(member, "GetAddress") == 0) {
      reply = dbus_message_new_method_return(call);
      const char* text = desktop_.accessibilityBus.c_str();
      dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    } else if (member && std::strcmp(member, "Get") == 0) {
      const char* interface = nullptr;
      const char* property = nullptr;
      dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                            DBUS_TYPE_INVALID);
      const std::string name = property ? property : "";
      dbus_bool_t value = FALSE;
      if (name == "IsStatusNotifierHostRegistered") {
        value = desktop_.trayHostShowsItems.value_or(false);
      } else if (name == "IsEnabled") {
        value = desktop_.accessibility && desktop_.accessibility->first;
      } else if (name == "ScreenReaderEnabled") {
        value = desktop_.accessibility && desktop_.accessibility->second;
      }
      reply = dbus_message_new_method_return(call);
      DBusMessageIter arguments;
      DBusMessageIter variant;
      dbus_message_iter_init_append(reply, &arguments);
      dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
      dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
      dbus_message_iter_close_container(&arguments, &variant);
    } else {
      reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "not served");
    }
    dbus_connection_send(connection_, reply, nullptr);
    dbus_connection_flush(connection_);
    dbus_message_unref(reply);
  }

  FakeDesktop desktop_;
  DBusConnection* connection_ = nullptr;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace korvanite::platform
