// A private X server for the test programs that draw real windows and save pictures of them, with the
// process's QApplication on it. The server lives as long as the test program: Qt keeps its connection
// until the end. Test programs run side by side, so each takes a display number no other server holds.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Process/ChildProcess.h"

namespace korvanite::testsupport {

class VirtualScreen {
 public:
  static constexpr const char* server = "/usr/bin/Xvfb";

  // Starts the server with a screen of the given size and makes the QApplication on it. Does nothing
  // when Xvfb is not installed or the process already has its application; running() tells.
  static void start(const char* applicationName, const std::string& screen = "1280x1024x24") {
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    if (!fs::exists(server) || QCoreApplication::instance()) {
      return;
    }
    int number = 300 + ::getpid() % 400;
    // A display whose socket or lock is there belongs to another server.
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
      ++number;
    }
    const std::string display = ":" + std::to_string(number);
    process() = platform::ChildProcess::launch({server,
                                                {display, "-screen", "0", screen, "-nolisten", "tcp"},
                                                platform::StreamMode::null,
                                                platform::StreamMode::null,
                                                platform::StreamMode::null});
    // The server is ready once its socket is there; it never takes long, but it is another process.
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
    for (int attempt = 0; attempt < 200 && !fs::exists(socket); ++attempt) {
      std::this_thread::sleep_for(50ms);
    }
    qputenv("DISPLAY", QByteArray::fromStdString(display));
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static std::string name;
    name = applicationName;
    static char* argv[] = {name.data(), nullptr};
    new QApplication(argc, argv);
  }

  static bool running() { return process() != nullptr; }

  // Last, once no window is left to draw.
  static void stop() {
    using namespace std::chrono_literals;
    if (process() && process()->isRunning()) {
      process()->sendSignal(SIGTERM);
      process()->waitFor(10s);
    }
  }

 private:
  static std::unique_ptr<platform::ChildProcess>& process() {
    static std::unique_ptr<platform::ChildProcess> instance;
    return instance;
  }
};

}  // namespace korvanite::testsupport
