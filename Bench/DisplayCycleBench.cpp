// One full cycle of the display, switched on and off again by the native backend with the real Tandrel,
// against a world whose virtual displays offer their modes and disappear at once (both delays 0), and
// its floor: as many sequential census runs ("Tandrel --probe") as the cycle starts processes. Both run
// with the world and the recovery journal on tmpfs (/dev/shm) and on disk (/var/tmp); the results end
// with the goal (cycle at most 1.2 x its floor on tmpfs) and the measured ratios, the on-disk one with
// the journal's fsync calls per cycle beside it.
//   build/Bench/krv_display_cycle_bench [--benchmark_repetitions=N]
// The cycle starts 10 processes: the session helper and two fresh restore helpers, and 7 census runs
// (the foreign-display check and the two runs around the commit when switching on; the run before
// stop, one removal poll and one per fresh helper when switching off). The "census" counter shows the
// census runs actually made, so a removal that needed more polls is visible.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Platform/Displays/Tool/DisplaysTool.h"
#include "Product/ProductCatalog.h"
#include "Sources/DisplayCore/Control/NativeDisplayBackend.h"
#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Transport/HostTransport.h"

// Every fsync of this process (the application's side: the recovery journal store), counted on its
// way to the kernel. The helpers' writes happen in their own processes and are not counted.
std::atomic<long> fsyncCalls = 0;

extern "C" int fsync(int fd) {
  ++fsyncCalls;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

using namespace korvanite;
namespace fs = std::filesystem;

constexpr int processesPerCycle = 10;

const fs::path helper = fs::path(KRV_APP_DIR) / "Contents" / "Helpers" / "Tandrel";

// Where world and journal live: a tmpfs or a disk.
struct Medium {
  const char* name;
  fs::path base;
};
const Medium tmpfs{"tmpfs", "/dev/shm"};
const Medium disk{"disk", "/var/tmp"};

fs::path temporaryFolder(const fs::path& base) {
  std::string pattern = (base / "krv-cycle-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

struct BenchStage {
  explicit BenchStage(const Medium& medium) : folder(temporaryFolder(medium.base)) {
    ::setenv("KRV_DISPLAY_WORLD", (folder / "world").c_str(), 1);
    tool({"init", "laptop+external"});
    tool({"timing", "--mode-delay", "0", "--removal-delay", "0"});
  }
  ~BenchStage() { fs::remove_all(folder); }

  void tool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--world", (folder / "world").string()});
    std::ostringstream out;
    std::ostringstream err;
    if (platform::displays::runDisplaysTool(arguments, out, err) != 0) {
      throw std::runtime_error("krv-displays: " + err.str());
    }
  }

  fs::path folder;
};

// Runs the task on the Qt loop to its end; false when it failed.
template <class T>
bool complete(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  bool failed = false;
  auto settle = [&](QCoro::Task<T> awaited) -> QCoro::Task<void> {
    try {
      co_await awaited;
    } catch (...) {
      failed = true;
    }
    done = true;
    loop.quit();
  };
  QCoro::Task<void> settling = settle(std::move(task));
  if (!done) {
    loop.exec();
  }
  return !failed;
}

DisplayConfiguration roomyConfiguration() {
  const IPadGeometry geometry{
      .id = "ipad-pro-13", .nativeWidth = 2752, .nativeHeight = 2064, .ppi = 264, .sources = {}};
  return DisplayConfiguration::make(geometry, DisplaySize::roomy, "Korvanite");
}

void OnOffCycle(benchmark::State& state, const Medium& medium) {
  BenchStage stage(medium);
  std::atomic<int> census = 0;
  NativeDisplayBackend::Hooks hooks;
  hooks.census = [&census](const fs::path& helperURL, BackendClock::Duration timeout) {
    ++census;
    return HostTransport::probeDisplays(helperURL, timeout, false);
  };
  NativeDisplayBackend backend(helper, false, stage.folder / "Recovery", hooks);
  if (!complete(backend.initialize())) {
    state.SkipWithError("initialisation failed");
    return;
  }
  const DisplayConfiguration configuration = roomyConfiguration();
  census = 0;
  const long fsyncsBefore = fsyncCalls;
  for (auto _ : state) {
    if (!complete(backend.activate(configuration)) || !complete(backend.stop())) {
      state.SkipWithError("the cycle failed");
      break;
    }
  }
  state.counters["census"] = benchmark::Counter(census, benchmark::Counter::kAvgIterations);
  state.counters["fsync"] =
      benchmark::Counter(static_cast<double>(fsyncCalls - fsyncsBefore), benchmark::Counter::kAvgIterations);
}

// The floor: the process starts of one cycle as census runs, one after the other.
void ProcessFloor(benchmark::State& state, const Medium& medium) {
  BenchStage stage(medium);
  for (auto _ : state) {
    for (int run = 0; run < processesPerCycle; ++run) {
      benchmark::DoNotOptimize(HostTransport::probeDisplays(helper, HostTransport::Seconds(5), false));
    }
  }
}
void registerBenchmarks() {
  for (const Medium* medium : {&tmpfs, &disk}) {
    for (const auto& [name, function] :
         {std::pair{"OnOffCycle", &OnOffCycle}, std::pair{"ProcessFloor", &ProcessFloor}}) {
      benchmark::RegisterBenchmark((std::string(name) + "/" + medium->name).c_str(), function, *medium)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true)
          ->UseRealTime();
    }
  }
}

// The console report, keeping the medians and the fsync counts for the closing lines.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") {
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        if (const auto found = run.counters.find("fsync"); found != run.counters.end()) {
          fsyncs[run.run_name.function_name] = found->second.value;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printGoals() {
    std::printf(
        "goal: one on-off cycle at most 1.2 x the floor of its process starts, world and journal on "
        "tmpfs\n");
    for (const Medium* medium : {&tmpfs, &disk}) {
      const std::string cycle = std::string("OnOffCycle/") + medium->name;
      const std::string floor = std::string("ProcessFloor/") + medium->name;
      if (!medians.contains(cycle) || !medians.contains(floor)) {
        continue;
      }
      std::printf(
          "measured: %s: cycle %.1f ms, floor %.1f ms, ratio %.2f, journal fsync calls per cycle %.0f\n",
          medium->name, medians[cycle], medians[floor], medians[cycle] / medians[floor], fsyncs[cycle]);
    }
  }

  std::map<std::string, double> medians;
  std::map<std::string, double> fsyncs;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  registerBenchmarks();
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printGoals();
  benchmark::Shutdown();
  return 0;
}
