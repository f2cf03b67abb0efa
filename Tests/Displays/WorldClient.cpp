// A test-only program that drives the display services of one world from its own process, so that
// tests can see what happens when such a process ends (or is killed) and when many commit at once.
//
//   krv_displays_world_client WORLD STEP...
//     virtual SERIAL          create a virtual display with one 2x mode and wait for its modes;
//                             prints "virtual ID"
//     mirror-app TARGET M     app-only: TARGET mirrors M ("V" = the virtual display made above)
//     origin-session ID X Y   session: move ID to (X, Y)
//     origins ID N            N session commits moving ID to x = 1..N
//     ready                   prints "ready"
//     pause                   waits until killed
// Every step prints "ok" or "error CODE"; a failed step ends the program with status 3.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Displays/FileDisplayServices.h"

using namespace korvanite::platform::displays;

namespace {

std::unique_ptr<VirtualDisplay> virtualDisplay;

[[noreturn]] void fail(const std::string& message) {
  std::printf("error %s\n", message.c_str());
  std::fflush(stdout);
  std::exit(3);
}

DisplayID displayArgument(const char* text) {
  if (std::string(text) == "V") {
    return virtualDisplay ? virtualDisplay->displayID() : 0;
  }
  return static_cast<DisplayID>(std::strtoul(text, nullptr, 10));
}

void commit(DisplayServices& services, CommitScope scope,
            const std::function<ErrorCode(DisplayConfiguration&)>& step) {
  DisplayConfiguration configuration;
  if (const ErrorCode error = services.beginConfiguration(configuration); error != errors::success) {
    fail(std::to_string(error));
  }
  if (const ErrorCode error = step(configuration); error != errors::success) {
    services.cancelConfiguration(configuration);
    fail(std::to_string(error));
  }
  if (const ErrorCode error = services.completeConfiguration(configuration, scope);
      error != errors::success) {
    fail(std::to_string(error));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: krv_displays_world_client WORLD STEP...\n");
    return 2;
  }
  FileDisplayServices services(argv[1]);
  for (int index = 2; index < argc; ++index) {
    const std::string step = argv[index];
    const auto argument = [&](int offset) -> const char* {
      if (index + offset >= argc) {
        fail("missing argument for " + step);
      }
      return argv[index + offset];
    };
    if (step == "virtual") {
      VirtualDisplayDescriptor descriptor;
      descriptor.name = "Client Virtual Display";
      descriptor.vendorID = 19286;
      descriptor.productID = 1;
      descriptor.serialNumber = static_cast<std::uint32_t>(std::strtoul(argument(1), nullptr, 10));
      descriptor.maxPixelsWide = 2752;
      descriptor.maxPixelsHigh = 2064;
      descriptor.sizeInMillimeters = {264.8, 198.6};
      virtualDisplay = services.createVirtualDisplay(descriptor);
      if (!virtualDisplay || !virtualDisplay->applySettings({{{1376, 1032, 60}}, true})) {
        fail("virtual display refused");
      }
      std::int32_t count = 0;
      for (int attempt = 0; attempt < 300 && count == 0; ++attempt) {
        services.numberOfModes(virtualDisplay->displayID(), count);
        if (count == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      if (count == 0) {
        fail("virtual display modes never appeared");
      }
      std::printf("virtual %u\n", virtualDisplay->displayID());
      index += 1;
    } else if (step == "mirror-app") {
      const DisplayID target = displayArgument(argument(1));
      const DisplayID master = displayArgument(argument(2));
      commit(services, CommitScope::appOnly, [&](DisplayConfiguration& configuration) {
        return services.configureMirror(configuration, target, master);
      });
      std::printf("ok\n");
      index += 2;
    } else if (step == "origin-session") {
      const DisplayID display = displayArgument(argument(1));
      const auto x = static_cast<std::int32_t>(std::strtol(argument(2), nullptr, 10));
      const auto y = static_cast<std::int32_t>(std::strtol(argument(3), nullptr, 10));
      commit(services, CommitScope::session, [&](DisplayConfiguration& configuration) {
        return services.configureOrigin(configuration, display, x, y);
      });
      std::printf("ok\n");
      index += 3;
    } else if (step == "origins") {
      const DisplayID display = displayArgument(argument(1));
      const long count = std::strtol(argument(2), nullptr, 10);
      for (long x = 1; x <= count; ++x) {
        commit(services, CommitScope::session, [&](DisplayConfiguration& configuration) {
          return services.configureOrigin(configuration, display, static_cast<std::int32_t>(x), 5000);
        });
      }
      std::printf("ok\n");
      index += 2;
    } else if (step == "ready") {
      std::printf("ready\n");
    } else if (step == "pause") {
      std::fflush(stdout);
      while (true) {
        ::pause();
      }
    } else {
      fail("unknown step " + step);
    }
    std::fflush(stdout);
  }
  // Released while its services still exist (it must never outlive them).
  virtualDisplay.reset();
  return 0;
}
