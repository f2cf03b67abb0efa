/*
 * Opens a short-lived connection of its own to the named compositor, makes one round trip to learn
 * whether it announces zxdg_decoration_manager_v1, and then disconnects.
 * leaveTitleBarsToTheCompositor runs that probe only on Wayland, with the software scene graph and
 * no Qt variable already choosing decorations or buffers. Only on a definite yes does it set
 * QT_WAYLAND_DISABLE_WINDOWDECORATION for Qt to read.
 */
#include "Platform/WindowSystem/WaylandDecorations.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace korvanite::platform {

namespace {

constexpr std::string_view kDecorationManager = "zxdg_decoration_manager_v1";

void announced(void* data, wl_registry* /*registry*/, uint32_t /*name*/, const char* interface,
               uint32_t /*version*/) {
  // Only the announcement is noted; nothing is bound, since the flag is all the probe needs.
  if (interface && kDecorationManager == interface) {
    *static_cast<bool*>(data) = true;
  }
}

void withdrawn(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

const wl_registry_listener kListener{announced, withdrawn};

struct Disconnect {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};

struct DestroyRegistry {
  void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};

}  // namespace

std::optional<bool> compositorDecoratesWindows(const std::string& display) {
  if (display.empty()) {
    return std::nullopt;
  }
  const std::unique_ptr<wl_display, Disconnect> connection(wl_display_connect(display.c_str()));
  if (!connection) {
    return std::nullopt;
  }
  bool offered = false;
  // Declared after the connection, so it is destroyed before the connection disconnects.
  const std::unique_ptr<wl_registry, DestroyRegistry> registry(wl_display_get_registry(connection.get()));
  if (!registry || wl_registry_add_listener(registry.get(), &kListener, &offered) != 0) {
    return std::nullopt;
  }
  // The compositor announces every global before it answers the round trip.
  if (wl_display_roundtrip(connection.get()) < 0) {
    return std::nullopt;
  }
  return offered;
}

bool leaveTitleBarsToTheCompositor(const std::string& platformName, const EnvironmentLookup& environment) {
  const auto isSet = [&](const char* name) {
    const char* value = environment(name);
    return value && *value;
  };
  if (platformName != "wayland" || !drawsWithSoftwareSceneGraph(environment) ||
      isSet("QT_WAYLAND_DISABLE_WINDOWDECORATION") || isSet("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION") ||
      isSet("QT_WAYLAND_DECORATION")) {
    return false;
  }
  const char* display = environment("WAYLAND_DISPLAY");
  // An unreachable compositor gives nullopt, which is not equal to true, so Qt's title bars stay
  // just as they do for a plain false. An unset or empty WAYLAND_DISPLAY falls back to the socket
  // name wayland-0.
  if (compositorDecoratesWindows(display && *display ? display : "wayland-0") != true) {
    return false;
  }
  // Reports success only if the variable was actually set.
  return ::setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 1) == 0;
}

}  // namespace korvanite::platform
