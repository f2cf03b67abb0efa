// build/Bench/krv_app_start_bench [ROUNDS]: the menu-bar program against a bare Qt tray program.
//   start      time from the process start to the first answered reopen request (the main loop runs,
//              the status item was made), median of ROUNDS; goal: at most 1.5 times the bare program;
//   idle RSS   resident memory after 2 s without a window (goal: at most 80 MB), then with the settings
//              window open;
//   wake-ups   context switches of all threads over 10 s of idleness, per minute (goal: none).
// Each run has a home, a runtime folder and a display world of its own; the setup counts as done so
// that no window opens by itself.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Product/ProductCatalog.h"
#include "Product/ProductResources.h"
#include "Sources/AppServices/Launch/AppRuntimeConfiguration.h"
#include "Sources/DisplayCore/Control/DisplayPreferences.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kApp = KRV_APP_DIR;

struct Home {
  fs::path root;
  explicit Home(const std::string& name)
      : root(fs::temp_directory_path() / ("krv-bench-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(root);
    fs::create_directories(root / "runtime");
    ::chmod((root / "runtime").c_str(), 0700);
    using namespace korvanite;
    const AppRuntimeConfiguration configuration(
        {}, platform::InfoPlist::read(kApp).string("KorvaniteBuildEnvironment"), "unused");
    auto defaults = platform::UserDefaults::openUnshared(root / "config" / "korvanite" / "defaults",
                                                         *configuration.preferencesSuiteName());
    const auto bundle =
        platform::Bundle::open(kApp / "Contents" / "Resources" / std::string(kProductBundleName)).value();
    DisplayPreferences(*defaults, ProductCatalog::load(bundle))
        .completeOnboarding(DisplaySelection{"ipad-pro-13-m4", DisplaySize::roomy});
  }
  ~Home() { fs::remove_all(root); }
  std::string socket() const { return (root / "runtime" / "io.korvanite.Korvanite.instance").string(); }

  pid_t start(const std::vector<std::string>& command) const {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", root.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
      ::setenv("KRV_DISPLAY_WORLD", (root / "world").c_str(), 1);
      if (!::getenv("DISPLAY")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      }
      std::vector<char*> arguments;
      for (const auto& argument : command) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
      }
      arguments.push_back(nullptr);
      ::freopen("/dev/null", "w", stderr);
      ::execv(arguments[0], arguments.data());
      ::_exit(127);
    }
    return pid;
  }
};

bool reopen(const std::string& name) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(name));
  if (!socket.waitForConnected(50)) {
    return false;
  }
  socket.write("reopen\n");
  socket.waitForBytesWritten(1000);
  return socket.waitForReadyRead(2000) && socket.readAll().startsWith("ok");
}

double secondsToAnswer(const Home& home, const std::vector<std::string>& command, pid_t& pid) {
  const auto begin = Clock::now();
  pid = home.start(command);
  while (!reopen(home.socket())) {
    std::this_thread::sleep_for(2ms);
    if (Clock::now() - begin > 30s) {
      return -1;
    }
  }
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

long statusField(pid_t pid, const std::string& field, const std::string& file = "status") {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return 0;
}

long contextSwitches(pid_t pid) {
  long total = 0;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  return total;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string program = (kApp / "Contents" / "MacOS" / "Korvanite").string();
  const std::string bare = (fs::path(argv[0]).parent_path() / "krv_bare_tray_app").string();

  std::vector<double> app, floor;
  for (int round = 0; round < rounds; ++round) {
    pid_t pid = 0;
    {
      const Home home("bare");
      floor.push_back(secondsToAnswer(home, {bare, home.socket()}, pid));
      stop(pid);
    }
    {
      const Home home("app");
      app.push_back(secondsToAnswer(home, {program}, pid));
      stop(pid);
    }
  }
  std::printf("start: Korvanite %.1f ms, bare Qt tray program %.1f ms, ratio %.2f (goal <= 1.5)\n",
              median(app) * 1000, median(floor) * 1000, median(app) / median(floor));

  const Home home("idle");
  pid_t pid = 0;
  pid = home.start({program});
  std::this_thread::sleep_for(2s);
  std::printf("idle RSS without a window: %.1f MB (goal <= 80)\n", statusField(pid, "VmRSS") / 1024.0);
  const long before = contextSwitches(pid);
  std::this_thread::sleep_for(10s);
  std::printf("wake-ups while idle: %.0f per minute (goal 0)\n", (contextSwitches(pid) - before) * 6.0);
  reopen(home.socket());
  std::this_thread::sleep_for(1s);
  std::printf("idle RSS with the settings window: %.1f MB\n", statusField(pid, "VmRSS") / 1024.0);
  stop(pid);
  return 0;
}
