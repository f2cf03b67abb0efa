// The endings of a program's windows in its Wayland protocol log (WAYLAND_DEBUG=1), for scripts:
//
//   krv-frame-endings LOG            the endings of the log's toplevels and popups, and how many of them
//                                    went with a frame callback still waiting, as one JSON object
//   krv-frame-endings --follow LOG   the log read as the program writes it, until the standard input
//                                    closes: "ending KIND SURFACE pending" or "ending KIND SURFACE clear"
//                                    as a window ends. Given "stop KIND PID [KEYS]" on its standard input,
//                                    it stops the process PID (the compositor) with SIGSTOP the moment the
//                                    newest window of the kind has a frame in flight, or, with KEYS, says
//                                    "inflight" then and stops it once the program has been handed KEYS more
//                                    key presses; at most 5 s later in all. It then says "stopped pending"
//                                    or "stopped clear": whether the frame was still in flight
//
// KIND is toplevel or popup. Status 2 for a bad command line, 1 for a log that cannot be read.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "Tests/DesktopHarness/Programs/GrowingLog.h"
#include "Tests/DesktopHarness/Programs/WaylandEndings.h"

namespace {

using korvanite::testsupport::GrowingLog;
using korvanite::testsupport::WaylandEndings;

const char* nameOf(WaylandEndings::Kind kind) {
  return kind == WaylandEndings::Kind::toplevel ? "toplevel" : "popup";
}

int count(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "krv-frame-endings: %s cannot be read\n", log.c_str());
    return 1;
  }
  const std::string text(std::istreambuf_iterator<char>(in), {});
  WaylandEndings endings;
  endings.read(text);
  const auto toplevel = endings.tally(WaylandEndings::Kind::toplevel);
  const auto popup = endings.tally(WaylandEndings::Kind::popup);
  std::printf(
      "{\"toplevel\":{\"endings\":%zu,\"framePending\":%zu},\"popup\":{\"endings\":%zu,\"framePending\":%zu}}"
      "\n",
      toplevel.endings, toplevel.framePending, popup.endings, popup.framePending);
  return 0;
}

// What the harness asks on the standard input: "stop KIND PID [KEYS]".
struct StopOrder {
  WaylandEndings::Kind kind = WaylandEndings::Kind::toplevel;
  pid_t process = 0;
  int keys = 0;
  std::chrono::steady_clock::time_point deadline;
  // The key presses the program had been handed as the frame was in flight; none before.
  std::optional<int> keysAtFrame;
};

class Follower {
 public:
  Follower(const std::filesystem::path& log, std::chrono::milliseconds stopWait)
      : growing_(log), stopWait_(stopWait) {}

  // Until the standard input closes.
  int run() {
    while (true) {
      if (!readOrders()) {
        return 0;
      }
      readLog();
      if (order_) {
        follow(*order_);
      }
    }
  }

 private:
  void follow(StopOrder& order) {
    const auto newest = endings_.newest(order.kind);
    const bool pending = newest && endings_.framePending(*newest);
    if (pending && order.keys > 0 && !order.keysAtFrame) {
      order.keysAtFrame = keysHanded_;
      std::printf("inflight\n");
      std::fflush(stdout);
    }
    const bool keysHanded =
        order.keys == 0 || (order.keysAtFrame && keysHanded_ >= *order.keysAtFrame + order.keys);
    if ((pending && keysHanded) || std::chrono::steady_clock::now() > order.deadline) {
      ::kill(order.process, SIGSTOP);
      std::printf("stopped %s\n", pending ? "pending" : "clear");
      std::fflush(stdout);
      order_.reset();
    }
  }

  // Takes the orders that came; false once the standard input has closed. Waits up to a millisecond for
  // one while none is outstanding, and not at all while one is: the frame may be answered within a few
  // milliseconds.
  bool readOrders() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, order_ ? 0 : 1) <= 0) {
      return true;
    }
    char chunk[256];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
      return false;
    }
    orders_.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end = orders_.find('\n'); end != std::string::npos; end = orders_.find('\n')) {
      take(orders_.substr(0, end));
      orders_.erase(0, end + 1);
    }
    return true;
  }

  void take(const std::string& line) {
    char kind[16] = {};
    int process = 0;
    int keys = 0;
    const int read = std::sscanf(line.c_str(), "stop %15s %d %d", kind, &process, &keys);
    if (read < 2 || process <= 0 || keys < 0 || keys > 16 ||
        (std::strcmp(kind, "toplevel") != 0 && std::strcmp(kind, "popup") != 0)) {
      std::printf("refused %s\n", line.c_str());
      std::fflush(stdout);
      return;
    }
    order_ = StopOrder{
        std::strcmp(kind, "toplevel") == 0 ? WaylandEndings::Kind::toplevel : WaylandEndings::Kind::popup,
        static_cast<pid_t>(process), read == 3 ? keys : 0, std::chrono::steady_clock::now() + stopWait_,
        std::nullopt};
  }

  void readLog() {
    for (const std::string& line : growing_.newLines()) {
      endings_.readLine(line);
      // "wl_keyboard@N.key(serial, time, key, 1)": a key the program was handed, pressed.
      if (line.find(" wl_keyboard@") != std::string::npos && line.find(".key(") != std::string::npos &&
          line.ends_with(", 1)")) {
        ++keysHanded_;
      }
      for (; told_ < endings_.endings().size(); ++told_) {
        const auto& ending = endings_.endings()[told_];
        std::printf("ending %s %u %s\n", nameOf(ending.kind), ending.surface,
                    ending.framePending ? "pending" : "clear");
        std::fflush(stdout);
      }
    }
  }

  GrowingLog growing_;
  WaylandEndings endings_;
  std::chrono::milliseconds stopWait_;
  std::optional<StopOrder> order_;
  std::string orders_;
  std::size_t told_ = 0;
  int keysHanded_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], "--", 2) != 0) {
    return count(argv[1]);
  }
  if (argc == 3 && std::strcmp(argv[1], "--follow") == 0) {
    return Follower(argv[2], std::chrono::seconds(5)).run();
  }
  std::fprintf(stderr, "usage: krv-frame-endings LOG | krv-frame-endings --follow LOG\n");
  return 2;
}
