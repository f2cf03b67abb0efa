// Start-up cost of a census helper: `Tandrel --probe` against starting /bin/true (the floor of starting
// any process), both timed as whole processes, spawn to exit, alternating so that both see the same
// machine load, at 2, 8, 16, 32 and 64 displays. Prints the medians beside the goals: at 2 displays
// at most 1.3 x /bin/true, and a cost that grows linearly with the displays, not quadratically.
//   build/Bench/krv_tandrel_probe_bench [SPAWNS] [--helper PATH]   (default 200 of each per count)
// The world lives in a fresh folder on tmpfs (/dev/shm, else $TMPDIR or /tmp), where the helper finds
// it by default too.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Displays/Tool/DisplaysTool.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Microseconds = std::chrono::duration<double, std::micro>;

// One whole process, spawn to reaped exit, with its output on /dev/null.
Microseconds timeProcess(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& argument : command) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::runtime_error("cannot start " + command.front());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  const auto end = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(command.front() + " failed");
  }
  return end - start;
}

Microseconds median(std::vector<Microseconds> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void tool(const std::filesystem::path& world, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--world", world.string()});
  std::ostringstream out;
  std::ostringstream err;
  if (korvanite::platform::displays::runDisplaysTool(arguments, out, err) != 0) {
    throw std::runtime_error("krv-displays: " + err.str());
  }
}

// The preset's two displays and count - 2 more monitors in a row.
void makeWorld(const std::filesystem::path& world, int count) {
  tool(world, {"init", "laptop+external"});
  for (int index = 2; index < count; ++index) {
    tool(world, {"plug", "--vendor", "4268", "--product", "16641", "--serial", std::to_string(1000 + index),
                 "--size", "1920x1080"});
  }
}

std::filesystem::path temporaryFolder() {
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string pattern = (base / "krv-tandrel-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  int spawns = 200;
  std::string helper = KRV_TANDREL_PATH;
  for (int index = 1; index < argc; ++index) {
    if (std::strcmp(argv[index], "--helper") == 0 && index + 1 < argc) {
      helper = argv[++index];
    } else {
      spawns = std::max(1, std::atoi(argv[index]));
    }
  }
  int status = 0;
  std::filesystem::path folder;
  try {
    folder = temporaryFolder();
    const std::filesystem::path world = folder / "world";
    ::setenv("KRV_DISPLAY_WORLD", world.c_str(), 1);
    const std::vector<std::string> probe{helper, "--probe"};
    const std::vector<std::string> floor{"/bin/true"};

    std::map<int, Microseconds> probeMedians;
    std::map<int, Microseconds> floorMedians;
    for (const int count : {2, 8, 16, 32, 64}) {
      makeWorld(world, count);
      timeProcess(probe);  // warms the caches of both programs
      timeProcess(floor);
      std::vector<Microseconds> probeTimes;
      std::vector<Microseconds> floorTimes;
      for (int round = 0; round < spawns; ++round) {
        probeTimes.push_back(timeProcess(probe));
        floorTimes.push_back(timeProcess(floor));
      }
      probeMedians[count] = median(probeTimes);
      floorMedians[count] = median(floorTimes);
    }

    std::printf("goal: Tandrel --probe at 2 displays at most 1.3 x /bin/true\n");
    for (const auto& [count, probeTime] : probeMedians) {
      std::printf("measured: %2d displays: Tandrel --probe %6.0f us, /bin/true %6.0f us, ratio %.2f\n", count,
                  probeTime.count(), floorMedians[count].count(), probeTime / floorMedians[count]);
    }
    // Linear growth: every added display costs about the same, whether it is the 3rd or the 64th.
    const auto perDisplay = [&](int from, int to) {
      return ((probeMedians[to] - floorMedians[to]) - (probeMedians[from] - floorMedians[from])) /
             (to - from);
    };
    std::printf("goal: the cost grows linearly with the displays (each added display costs the same)\n");
    std::printf("measured: per added display: %.1f us from 2 to 16, %.1f us from 16 to 64\n",
                perDisplay(2, 16).count(), perDisplay(16, 64).count());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
