// A private X server for the test programs that draw real windows and save pictures of them, with the
// process's QApplication on it. The server lives as long as the test program: Qt keeps its connection
// until the end. Test programs run side by side, so each has a server of its own (see PrivateXServer).
#pragma once

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "Tests/DesktopHarness/Servers/PrivateXServer.h"

namespace korvanite::testsupport {

class VirtualScreen {
 public:
  static constexpr const char* server = PrivateXServer::program;

  // Starts the server with a screen of the given size and makes the QApplication on it. Does nothing
  // when Xvfb is not installed or the process already has its application; running() tells.
  static void start(const char* applicationName, const std::string& screen = "1280x1024x24") {
    if (!std::filesystem::exists(server) || QCoreApplication::instance()) {
      return;
    }
    instance() = std::make_unique<PrivateXServer>(screen);
    if (!instance()->running()) {
      // The tests that need the screen fail on running(); the reason goes with the program's output.
      std::fprintf(stderr, "%s\n", instance()->error().c_str());
      instance().reset();
      return;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(instance()->display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static std::string name;
    name = applicationName;
    static char* argv[] = {name.data(), nullptr};
    new QApplication(argc, argv);
  }

  static bool running() { return instance() != nullptr; }

  // Last, once no window is left to draw.
  static void stop() {
    if (instance()) {
      instance()->stop();
    }
  }

 private:
  static std::unique_ptr<PrivateXServer>& instance() {
    static std::unique_ptr<PrivateXServer> server;
    return server;
  }
};

}  // namespace korvanite::testsupport
