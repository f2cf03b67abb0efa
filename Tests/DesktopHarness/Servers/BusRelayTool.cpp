// krv-bus-relay SOCKET DAEMON-SOCKET (delay MILLISECONDS | stall | after-hello | hold-hello | silent): the
// misbehaving session bus of BusRelay.h for a script, in front of the bus daemon listening at DAEMON-SOCKET.
// It says "ready" on standard output once it takes connections at SOCKET, "connection N" as it takes the Nth,
// and, holding the Hello after the first connection, "held" as it holds an answer to a Hello, which it passes
// on once a line comes on its standard input. It runs until its standard input ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Tests/DesktopHarness/Servers/BusRelay.h"

int main(int argc, char** argv) {
  using korvanite::testsupport::BusRelay;
  const std::string mode = argc > 3 ? argv[3] : "";
  if (!((argc == 5 && mode == "delay") || (argc == 4 && (mode == "stall" || mode == "after-hello" ||
                                                         mode == "hold-hello" || mode == "silent")))) {
    std::fprintf(stderr,
                 "usage: krv-bus-relay SOCKET DAEMON-SOCKET (delay MILLISECONDS | stall | after-hello | "
                 "hold-hello | silent)\n");
    return 2;
  }
  char* end = nullptr;
  const long delay = mode == "delay" ? std::strtol(argv[4], &end, 10) : 0;
  if (mode == "delay" && (end == argv[4] || *end != '\0' || delay < 0 || delay > 60000)) {
    std::fprintf(stderr, "krv-bus-relay: the delay must be 0 to 60000 milliseconds, not %s\n", argv[4]);
    return 2;
  }
  const BusRelay::Mode chosen = mode == "delay"         ? BusRelay::Mode::delayed
                                : mode == "stall"       ? BusRelay::Mode::stallingAfterFirst
                                : mode == "after-hello" ? BusRelay::Mode::silentAfterHello
                                : mode == "hold-hello"  ? BusRelay::Mode::helloHeldAfterFirst
                                                        : BusRelay::Mode::silent;
  const BusRelay relay(
      argv[1], argv[2], chosen, std::chrono::milliseconds(delay),
      [](int count) {
        std::printf("connection %d\n", count);
        std::fflush(stdout);
      },
      [] {
        std::printf("held\n");
        std::fflush(stdout);
      });
  if (!relay.error().empty()) {
    std::fprintf(stderr, "krv-bus-relay: %s\n", relay.error().c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
    if (byte == '\n') {
      relay.release();
    }
  }
  return 0;
}
