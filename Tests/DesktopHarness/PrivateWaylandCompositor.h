// A private Wayland compositor (Weston) for a test that runs programs on Wayland, as most desktops now do.
// Weston draws its output into a window of a private X server of its own (its X11 backend): that backend
// gives the compositor a seat, without which Qt 6.4's Wayland client crashes as it builds its first Qt Quick
// window, and it leaves the output's pixels on the X server, where a test reads them as it reads every other
// window's. Pointer and keys given to that X window (xdotool on xDisplay()) reach the compositor's seat.
// The desktop shell draws one plain colour behind the windows and no panel, so that whatever else a picture
// of the output shows is a program's window.
#pragma once

#include <xcb/xcb.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Process/ChildProcess.h"
#include "Tests/DesktopHarness/PrivateXServer.h"
#include "Tests/DesktopHarness/WindowPixels.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::testsupport {

class PrivateWaylandCompositor {
 public:
  static constexpr const char* program = "/usr/bin/weston";
  // The colour the shell draws behind every window; no window of the program draws it.
  static inline const QColor desktopColour{0x20, 0x4a, 0x6a};

  // Starts the X server and, on it, Weston with one output of the given size, its socket and its log
  // ("weston.log") in folder, which must be private to the user (the socket's folder, XDG_RUNTIME_DIR to
  // the programs on it). Waits, at most limit, until the compositor takes connections; when it does not,
  // running() is false and error() says why.
  PrivateWaylandCompositor(const std::filesystem::path& folder, QSize output,
                           std::chrono::milliseconds limit = std::chrono::seconds(30))
      : folder_(folder), size_(output) {
    xServer_ = std::make_unique<PrivateXServer>(
        std::to_string(output.width()) + "x" + std::to_string(output.height()) + "x24", limit);
    if (!xServer_->running()) {
      error_ = "the X server for Weston: " + xServer_->error();
      return;
    }
    connection_ = xcb_connect(xServer_->display().c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
      error_ = "the X server " + xServer_->display() + " takes no connection";
      return;
    }
    writeConfiguration();
    // Both of Weston's outputs go to its log: nobody reads a pipe it could fill.
    std::vector<std::string> arguments{"-c",
                                       "log=\"$1\"; shift; exec \"$0\" \"$@\" >>\"$log\" 2>&1",
                                       "/usr/bin/env",
                                       log().string(),
                                       "-i",
                                       "DISPLAY=" + xServer_->display(),
                                       "XDG_RUNTIME_DIR=" + folder_.string(),
                                       "HOME=" + folder_.string(),
                                       "PATH=/usr/bin:/bin",
                                       program,
                                       "--backend=x11-backend.so",
                                       "--use-pixman",
                                       "--width=" + std::to_string(output.width()),
                                       "--height=" + std::to_string(output.height()),
                                       "--socket=" + std::string(socketName),
                                       "--config=" + (folder_ / "weston.ini").string(),
                                       "--idle-time=0"};
    process_ = platform::ChildProcess::launch(
        {"/bin/sh", std::move(arguments), platform::StreamMode::null, platform::StreamMode::null});
    waitForConnections(limit);
  }

  ~PrivateWaylandCompositor() { stop(); }

  PrivateWaylandCompositor(const PrivateWaylandCompositor&) = delete;
  PrivateWaylandCompositor& operator=(const PrivateWaylandCompositor&) = delete;

  bool running() const { return error_.empty() && process_ && output_ != XCB_WINDOW_NONE; }
  const std::string& error() const { return error_; }
  // The socket's name in folder: WAYLAND_DISPLAY for the programs on the compositor.
  static constexpr const char* socketName = "wayland-krv";
  // ":N", the X server the output is drawn on.
  std::string xDisplay() const { return xServer_ ? xServer_->display() : std::string(); }
  QSize outputSize() const { return size_; }
  std::filesystem::path log() const { return folder_ / "weston.log"; }
  platform::ChildProcess& process() { return *process_; }

  // What a program on the compositor needs in its environment to draw there and nowhere else.
  std::vector<std::string> clientEnvironment() const {
    return {"WAYLAND_DISPLAY=" + std::string(socketName), "XDG_RUNTIME_DIR=" + folder_.string(),
            "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM=wayland"};
  }

  // The output as a person sees it; a null image when it cannot be read.
  QImage outputPicture() const { return running() ? windowPicture(connection_, output_) : QImage(); }

  // Where the pointer rests, in the output's bottom right corner (see restPointer): its tip shows there.
  QRect pointerCorner() const { return {size_.width() - 8, size_.height() - 8, 8, 8}; }

  // The smallest rectangle that holds every pixel of the output picture not in the desktop's colour,
  // the pointer's corner left out: the windows shown, together; empty when none is.
  QRect drawnOnDesktop(const QImage& output) const {
    QRect drawn;
    for (int y = 0; y < output.height(); ++y) {
      for (int x = 0; x < output.width(); ++x) {
        const QColor pixel = output.pixelColor(x, y);
        if (std::max({std::abs(pixel.red() - desktopColour.red()),
                      std::abs(pixel.green() - desktopColour.green()),
                      std::abs(pixel.blue() - desktopColour.blue())}) > 2 &&
            !pointerCorner().contains(x, y)) {
          drawn |= QRect(x, y, 1, 1);
        }
      }
    }
    return drawn;
  }

  // Ends the compositor, then its X server; whatever still draws on them loses its connection.
  void stop() {
    if (process_ && process_->isRunning()) {
      process_->sendTerminate();
      if (!process_->waitFor(std::chrono::seconds(10))) {
        process_->sendKill();
        process_->waitFor(std::chrono::seconds(10));
      }
    }
    if (connection_) {
      xcb_disconnect(connection_);
      connection_ = nullptr;
    }
    output_ = XCB_WINDOW_NONE;
    if (xServer_) {
      xServer_->stop();
    }
  }

 private:
  // Weston draws its pointer where the X pointer last entered its window, at first over the middle of the
  // desktop: moved into the output's last pixel, it shows no more than its tip in that corner.
  // Moved by the given distance from that pixel, so that each call is a move Weston sees.
  void restPointer(int away = 0) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    xcb_warp_pointer(connection_, XCB_WINDOW_NONE, screen->root, 0, 0, 0, 0,
                     static_cast<int16_t>(size_.width() - 1 - away),
                     static_cast<int16_t>(size_.height() - 1 - away));
    xcb_flush(connection_);
  }

  // No panel, no animation and no lock, and no on-screen keyboard: it would cover the window whose text
  // field takes the focus.
  void writeConfiguration() const {
    std::ofstream(folder_ / "weston.ini") << "[shell]\n"
                                             "panel-position=none\n"
                                             "background-color=0xff"
                                          << desktopColour.name().toStdString().substr(1)
                                          << "\n"
                                             "locking=false\n"
                                             "animation=none\n"
                                             "close-animation=none\n"
                                             "startup-animation=none\n"
                                             "focus-animation=none\n"
                                             "\n[input-method]\n"
                                             "path=\n";
  }

  // Until the socket is there (Weston makes it once its backend and output are up), the output's window
  // is shown on the X server and the shell has drawn its desktop there.
  void waitForConnections(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int pointerMoves = 0;
    while (true) {
      if (!process_->isRunning()) {
        const auto status = process_->exitStatus();
        error_ =
            "Weston ended before it took connections" +
            (status && status->exited ? " (status " + std::to_string(status->code) + ")" : std::string()) +
            ":\n" + korvanite::testing::readFile(log());
        stop();
        return;
      }
      std::error_code missing;
      if (std::filesystem::exists(folder_ / socketName, missing)) {
        output_ = shownWindow();
        // Ready once the shell's plain desktop shows with the pointer at rest: a pointer move that came
        // before Weston watched its window is lost, so the pointer is moved until the picture shows it.
        if (output_ != XCB_WINDOW_NONE) {
          restPointer(pointerMoves++ % 2);
          const QImage output = windowPicture(connection_, output_);
          if (!output.isNull() && drawnOnDesktop(output).isEmpty()) {
            return;
          }
        }
      }
      if (std::chrono::steady_clock::now() > deadline) {
        error_ = "Weston showed no plain desktop within " + std::to_string(limit.count()) + " ms:\n" +
                 korvanite::testing::readFile(log());
        stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The X server's one shown top-level window: Weston's output, since nothing else draws there.
  xcb_window_t shownWindow() const {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen->root), nullptr);
    if (!tree) {
      return XCB_WINDOW_NONE;
    }
    xcb_window_t shown = XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int index = 0; index < xcb_query_tree_children_length(tree); ++index) {
      auto* attributes = xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, children[index]), nullptr);
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
        shown = children[index];
      }
      std::free(attributes);
    }
    std::free(tree);
    return shown;
  }

  std::filesystem::path folder_;
  QSize size_;
  std::unique_ptr<PrivateXServer> xServer_;
  xcb_connection_t* connection_ = nullptr;
  std::unique_ptr<platform::ChildProcess> process_;
  xcb_window_t output_ = XCB_WINDOW_NONE;
  std::string error_;
};

}  // namespace korvanite::testsupport
