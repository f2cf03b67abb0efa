// A Wayland display of a test's own, on a listening socket in a folder of the test's, served on a thread of
// its own from serve() until it ends. The test offers its globals on display() before serve(); once it is
// served, the test touches the display only through whileHeld(), since libwayland's server is not to be
// used from two threads at once.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <wayland-server.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace korvanite::testsupport {

class ServedWaylandDisplay {
 public:
  explicit ServedWaylandDisplay(std::string socket)
      : display_(wl_display_create()), socket_(std::move(socket)) {}
  ServedWaylandDisplay(const ServedWaylandDisplay&) = delete;
  ServedWaylandDisplay& operator=(const ServedWaylandDisplay&) = delete;
  ~ServedWaylandDisplay() {
    stop_ = true;
    if (loop_.joinable()) {
      loop_.join();
    }
    // A client whose hang-up the loop has not seen yet is still the display's: it ends them first.
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
  }

  wl_display* display() const { return display_; }
  const std::string& socket() const { return socket_; }

  void serve() {
    if (wl_display_add_socket_fd(display_, listen()) != 0) {
      ADD_FAILURE() << "the compositor's socket cannot be served";
    }
    loop_ = std::thread([this] {
      wl_event_loop* events = wl_display_get_event_loop(display_);
      pollfd ready{wl_event_loop_get_fd(events), POLLIN, 0};
      while (!stop_) {
        ::poll(&ready, 1, 10);
        const std::lock_guard turn(turn_);
        wl_event_loop_dispatch(events, 0);
        wl_display_flush_clients(display_);
      }
    });
  }

  // Runs work on the display between two turns of its loop, and sends what it queued.
  template <typename Work>
  void whileHeld(Work&& work) {
    const std::lock_guard turn(turn_);
    work();
    wl_display_flush_clients(display_);
  }

 private:
  // A listening Unix socket at socket_.
  int listen() const {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (descriptor < 0 ||
        ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, 8) != 0) {
      ADD_FAILURE() << "no socket at " << socket_;
    }
    return descriptor;
  }

  wl_display* display_;
  std::string socket_;
  std::mutex turn_;
  std::atomic<bool> stop_{false};
  std::thread loop_;
};

}  // namespace korvanite::testsupport
