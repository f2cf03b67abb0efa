// One full cycle of the display, switched on and off again by the native backend with the real Tandrel,
// against a world whose virtual displays offer their modes and disappear at once (both delays 0), and
// its floor: as many sequential census runs ("Tandrel --probe") as the cycle starts processes.
//   build/Bench/krv_display_cycle_bench [--benchmark_repetitions=N]
// The cycle starts 10 processes: the session helper and two fresh restore helpers, and 7 census runs
// (the foreign-display check and the two runs around the commit when switching on; the run before
// stop, one removal poll and one per fresh helper when switching off). The "census" counter shows the
// census runs actually made, so a removal that needed more polls is visible.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <atomic>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Platform/Displays/Tool/DisplaysTool.h"
#include "Product/ProductCatalog.h"
#include "Sources/DisplayCore/Control/NativeDisplayBackend.h"
#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Transport/HostTransport.h"

namespace {

using namespace korvanite;
namespace fs = std::filesystem;

constexpr int processesPerCycle = 10;

const fs::path helper = fs::path(KRV_APP_DIR) / "Contents" / "Helpers" / "Tandrel";

fs::path temporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "krv-cycle-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

struct BenchStage {
  BenchStage() : folder(temporaryFolder()) {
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

void OnOffCycle(benchmark::State& state) {
  BenchStage stage;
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
  for (auto _ : state) {
    if (!complete(backend.activate(configuration)) || !complete(backend.stop())) {
      state.SkipWithError("the cycle failed");
      break;
    }
  }
  state.counters["census"] = benchmark::Counter(census, benchmark::Counter::kAvgIterations);
}
BENCHMARK(OnOffCycle)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The floor: the process starts of one cycle as census runs, one after the other.
void ProcessFloor(benchmark::State& state) {
  BenchStage stage;
  for (auto _ : state) {
    for (int run = 0; run < processesPerCycle; ++run) {
      benchmark::DoNotOptimize(HostTransport::probeDisplays(helper, HostTransport::Seconds(5), false));
    }
  }
}
BENCHMARK(ProcessFloor)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
