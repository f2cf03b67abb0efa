/*
 * Watches the world's directory through inotify and reports whether any event named the world
 * file. The constructor sets up a descriptor that the caller's loop polls; takeChanges drains
 * every queued event and folds them into one answer, so several replacements between two polls
 * count as a single change.
 */
#include "Platform/Displays/WorldWatcher.h"

#include <errno.h>
#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

namespace korvanite::platform::displays {

namespace {

constexpr std::string_view kWatchedName = "world.json";

}  // namespace

// The descriptor is non-blocking so that takeChanges can drain the queue and stop at EAGAIN
// instead of waiting.
WorldWatcher::WorldWatcher(const std::filesystem::path& directory)
    : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (descriptor_.get() < 0) {
    throw WorldWatcherError("Cannot watch the display world: " + std::string(std::strerror(errno)));
  }
  // IN_MOVED_TO catches a rename into place; IN_ONLYDIR and IN_DONT_FOLLOW make the watch fail on
  // anything but a real directory.
  const uint32_t events = IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_ONLYDIR | IN_DONT_FOLLOW;
  if (::inotify_add_watch(descriptor_.get(), directory.c_str(), events) < 0) {
    throw WorldWatcherError("Cannot watch the display world at " + directory.string() + ": " +
                            std::strerror(errno));
  }
}

bool WorldWatcher::takeChanges() {
  bool changed = false;
  // Room for 16 events with the longest possible name, aligned so each record can be read as an
  // inotify_event.
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  while (true) {
    const ssize_t count = ::read(descriptor_.get(), buffer, sizeof buffer);
    if (count <= 0) {
      // EAGAIN: all read. Anything else ends this round; the descriptor stays as it is.
      return changed;
    }
    for (ssize_t offset = 0; offset < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // Each record is the header plus len bytes of NUL-padded name; the string_view of the name
      // stops at its first NUL.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // An overflowed queue has lost events, so a change is assumed.
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        changed = true;
      } else if (event->len > 0 && std::string_view(event->name) == kWatchedName) {
        changed = true;
      }
    }
  }
}

}  // namespace korvanite::platform::displays
