#include "Platform/WindowSystem/WaylandFrames.h"

#include <dlfcn.h>
#include <qpa/qplatformwindow.h>

#include <QObject>
#include <algorithm>
#include <climits>

namespace korvanite::platform {

namespace {

// QtWaylandClient::QWaylandWindow::waitForFrameSync(int timeout), which Qt's own painting waits with: under
// the lock the thread of answers holds while it takes one, until no callback waits or the time is up.
using FrameSync = bool (*)(QObject* window, int timeout);

// Looked up in Qt's Wayland client as Qt's Wayland platform loaded it, which leaves it out of the global
// scope.
FrameSync frameSync() {
  static const FrameSync found = [] {
    void* library = ::dlopen("libQt6WaylandClient.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return library == nullptr ? nullptr
                              : reinterpret_cast<FrameSync>(::dlsym(
                                    library, "_ZN15QtWaylandClient14QWaylandWindow16waitForFrameSyncEi"));
  }();
  return found;
}

}  // namespace

bool waitForFramesPast(QWindow& window, std::chrono::milliseconds limit) {
  QPlatformWindow* native = window.handle();
  auto* object = dynamic_cast<QObject*>(native);
  if (object == nullptr || !object->inherits("QtWaylandClient::QWaylandWindow")) {
    return true;
  }
  // The object is the Wayland window itself only where its first base is the object's, as in Qt 6.4.
  const FrameSync sync = frameSync();
  if (sync == nullptr || dynamic_cast<void*>(native) != static_cast<void*>(object)) {
    return false;
  }
  const auto milliseconds = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INT_MAX);
  return sync(object, static_cast<int>(milliseconds));
}

}  // namespace korvanite::platform
