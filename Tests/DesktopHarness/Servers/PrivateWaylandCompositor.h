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
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Process/ChildProcess.h"
#include "Tests/DesktopHarness/Pictures/WindowPixels.h"
#include "Tests/DesktopHarness/Servers/PrivateXServer.h"
#include "Tests/DesktopHarness/Servers/ServerProcess.h"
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
    // A strip beside the output, where the pointer can leave Weston's window (see restPointer).
    xServer_ = std::make_unique<PrivateXServer>(
        std::to_string(output.width() + kStrip) + "x" + std::to_string(output.height()) + "x24", limit);
    if (!xServer_->running()) {
      error_ = "the X server for Weston: " + xServer_->error();
      return;
    }
    {
      // libxcb finds the X authority file through libXau's one static buffer, which two connections made at
      // once can both replace, losing one of them: compositors started side by side connect in turn.
      static std::mutex connecting;
      const std::lock_guard lock(connecting);
      connection_ = xcb_connect(xServer_->display().c_str(), nullptr);
    }
    if (xcb_connection_has_error(connection_) != 0) {
      error_ = "the X server " + xServer_->display() + " takes no connection";
      return;
    }
    writeConfiguration();
    writeInvisiblePointer();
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
                                       "XCURSOR_PATH=" + cursorFolder().string(),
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
    return {"WAYLAND_DISPLAY=" + std::string(socketName),
            "XDG_RUNTIME_DIR=" + folder_.string(),
            "XDG_SESSION_TYPE=wayland",
            "QT_QPA_PLATFORM=wayland",
            "XCURSOR_PATH=" + cursorFolder().string(),
            "XCURSOR_THEME=" + std::string(kCursorTheme)};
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
    endServer(process_.get());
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
  // How wide the strip beside the output is.
  static constexpr int kStrip = 64;

  // Weston takes the pointer where the X pointer enters its window, and a pointer that was inside the
  // window before Weston watched it never entered: Weston then sees none of its moves and clicks. So the
  // pointer leaves for the strip beside the output and comes back, into the output's last pixel (by the
  // given distance from it, so that each call is a move Weston sees).
  void restPointer(int away = 0) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    xcb_warp_pointer(connection_, XCB_WINDOW_NONE, screen->root, 0, 0, 0, 0,
                     static_cast<int16_t>(size_.width() + kStrip / 2),
                     static_cast<int16_t>(size_.height() / 2));
    xcb_warp_pointer(connection_, XCB_WINDOW_NONE, screen->root, 0, 0, 0, 0,
                     static_cast<int16_t>(size_.width() - 1 - away),
                     static_cast<int16_t>(size_.height() - 1 - away));
    xcb_flush(connection_);
  }

  // A cursor theme whose every pointer is one transparent pixel: a client draws the pointer (the shell over
  // its desktop, a program over its windows), and a pointer the compositor placed before it saw any move
  // of the X pointer would otherwise show in a picture of the output.
  static constexpr const char* kCursorTheme = "krv-invisible";
  std::filesystem::path cursorFolder() const { return folder_ / "cursors"; }

  void writeInvisiblePointer() const {
    const std::filesystem::path theme = cursorFolder() / kCursorTheme / "cursors";
    std::filesystem::create_directories(theme);
    // The Xcursor file format, little-endian: the file's header, one table entry, one image chunk of
    // 1 x 1 pixel at the nominal size 24 with its hot spot at 0, 0, whose one ARGB pixel is 0.
    constexpr std::uint32_t kImage = 0xfffd0002;
    constexpr std::uint32_t kSize = 24;
    const std::vector<std::uint32_t> words{0x72756358,  // "Xcur"
                                           16,         0x10000, 1, kImage, kSize, 28, 36, kImage,
                                           kSize,      1,       1, 1,      0,     0,  0,  0};
    std::string file(words.size() * 4, '\0');
    for (std::size_t index = 0; index < words.size(); ++index) {
      for (int byte = 0; byte < 4; ++byte) {
        file[index * 4 + byte] = static_cast<char>((words[index] >> (8 * byte)) & 0xff);
      }
    }
    // The shapes the shell and Qt ask for by name.
    for (const char* name : {"left_ptr",
                             "default",
                             "arrow",
                             "text",
                             "xterm",
                             "ibeam",
                             "pointer",
                             "hand1",
                             "hand2",
                             "pointing_hand",
                             "grabbing",
                             "move",
                             "not-allowed",
                             "forbidden",
                             "wait",
                             "watch",
                             "progress",
                             "left_ptr_watch",
                             "size_ver",
                             "size_hor",
                             "top_side",
                             "bottom_side",
                             "left_side",
                             "right_side",
                             "top_left_corner",
                             "top_right_corner",
                             "bottom_left_corner",
                             "bottom_right_corner",
                             "ns-resize",
                             "ew-resize",
                             "nwse-resize",
                             "nesw-resize",
                             "sb_v_double_arrow",
                             "sb_h_double_arrow",
                             "fleur",
                             "crosshair",
                             "help",
                             "whats_this",
                             "openhand",
                             "closedhand",
                             "dnd-move",
                             "dnd-copy",
                             "dnd-link",
                             "dnd-none",
                             "split_v",
                             "split_h"}) {
      std::ofstream(theme / name, std::ios::binary) << file;
    }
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
                                             "cursor-theme="
                                          << kCursorTheme
                                          << "\n"
                                             "cursor-size=24\n"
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
    std::string lastSeen = "no output window";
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
          const QRect drawn = output.isNull() ? QRect() : drawnOnDesktop(output);
          if (!output.isNull() && drawn.isEmpty()) {
            return;
          }
          lastSeen = output.isNull() ? "no picture of the output"
                                     : "drawn over the desktop: " + std::to_string(drawn.width()) + " x " +
                                           std::to_string(drawn.height()) + " at (" +
                                           std::to_string(drawn.x()) + ", " + std::to_string(drawn.y()) + ")";
          if (!output.isNull()) {
            output.save(QString::fromStdString((folder_ / "weston-last-output.png").string()), "PNG");
          }
        }
      }
      if (std::chrono::steady_clock::now() > deadline) {
        error_ = "Weston showed no plain desktop within " + std::to_string(limit.count()) + " ms (" +
                 lastSeen + "):\n" + korvanite::testing::readFile(log());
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
