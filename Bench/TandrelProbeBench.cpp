// Start-up cost of a census helper: `Tandrel --probe` on the default world against starting /bin/true
// (the floor of starting any process), both timed as whole processes, spawn to exit, alternating so
// that both see the same machine load. Prints the medians and their ratio.
//   build/Bench/krv_tandrel_probe_bench [SPAWNS]   (default 200 of each)
// The world lives in a fresh temporary directory (below $TMPDIR, else /tmp), created from the default
// preset by the first census.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One whole process, spawn to reaped exit, with its output on /dev/null; microseconds.
double timeProcess(const std::vector<std::string>& command) {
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
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int spawns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  std::string pattern = (std::filesystem::temp_directory_path() / "krv-tandrel-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path world = std::filesystem::path(pattern) / "world";
  ::setenv("KRV_DISPLAY_WORLD", world.c_str(), 1);

  const std::vector<std::string> probe{KRV_TANDREL_PATH, "--probe"};
  const std::vector<std::string> floor{"/bin/true"};
  int status = 0;
  try {
    timeProcess(probe);  // creates the world and warms the caches of both programs
    timeProcess(floor);
    std::vector<double> probeTimes;
    std::vector<double> floorTimes;
    for (int round = 0; round < spawns; ++round) {
      probeTimes.push_back(timeProcess(probe));
      floorTimes.push_back(timeProcess(floor));
    }
    const double probeMedian = median(probeTimes);
    const double floorMedian = median(floorTimes);
    std::printf("Tandrel --probe: median %.0f us over %d spawns\n", probeMedian, spawns);
    std::printf("/bin/true:       median %.0f us over %d spawns\n", floorMedian, spawns);
    std::printf("ratio:           %.2f (goal: at most 3)\n", probeMedian / floorMedian);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(pattern), ignored);
  return status;
}
