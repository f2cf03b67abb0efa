// Whether a frame a window asked the Wayland compositor for may still come. Qt 6.4's Wayland client asks for
// a frame callback with each frame it hands the compositor and handles the callback's answer on a thread of
// its own, without a lock against the main thread: a window whose native window goes (a hide, a close, a
// delete) while that thread is inside the answer leaves the thread on freed memory. Qt marks the window not
// exposed when the answer is late (after 100 ms), but the answer may still come.
#pragma once

#include <QWindow>
#include <chrono>
#include <functional>

namespace korvanite::platform {

// Waits, at most limit, until no frame of the window can still come; true when none can.
using FrameWait = std::function<bool(QWindow& window, std::chrono::milliseconds limit)>;

// Waits, at most limit, until no frame callback of the window waits for its answer and the thread that
// handles the answers is out of the window's part of it: true when none waits. True at once for a window
// with no native window or not on Wayland; false, at once, where Qt's Wayland client offers no such wait.
// Main thread.
bool waitForFramesPast(QWindow& window, std::chrono::milliseconds limit);

}  // namespace korvanite::platform
