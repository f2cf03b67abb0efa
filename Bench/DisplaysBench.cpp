// Cost of one call of the display services on the default world: a read (one lock, one read of
// world.json) and a commit (begin, one configure, complete: three accesses, one write), and the
// complete alone.
//   build/Bench/krv_displays_bench [--benchmark_repetitions=N]
// The world lives in a fresh temporary directory (below $TMPDIR, else /tmp).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Platform/Displays/FileDisplayServices.h"

namespace {

using namespace korvanite::platform::displays;

// Makes a unique directory below the system temporary folder with mkdtemp and returns the path of
// a "world" entry inside it; that entry itself is not created here.
std::filesystem::path temporaryWorld() {
  std::string pattern = (std::filesystem::temp_directory_path() / "krv-displays-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return std::filesystem::path(pattern) / "world";
}

struct BenchWorld {
  // Calls generation() once while the world is built, so whatever that first access does happens
  // before any timed loop starts.
  BenchWorld() : directory(temporaryWorld()), services(directory) { services.generation(); }
  // Removes the mkdtemp directory (the parent of the world), not just the world, so nothing is
  // left in the temporary folder.
  ~BenchWorld() { std::filesystem::remove_all(directory.parent_path()); }
  std::filesystem::path directory;
  FileDisplayServices services;
};

void ReadCurrentMode(benchmark::State& state) {
  BenchWorld world;
  for (auto _ : state) {
    benchmark::DoNotOptimize(world.services.currentMode(2));
  }
}
// Fifteen repetitions with aggregates only: the report shows their mean, median and spread instead
// of each run.
BENCHMARK(ReadCurrentMode)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

void ReadOnlineList(benchmark::State& state) {
  BenchWorld world;
  for (auto _ : state) {
    benchmark::DoNotOptimize(world.services.onlineDisplayList());
  }
}
BENCHMARK(ReadOnlineList)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

void CommitSessionOrigin(benchmark::State& state) {
  BenchWorld world;
  std::int32_t x = -2560;
  for (auto _ : state) {
    // Alternates the origin so each commit asks for a value different from the last one: -2561 on
    // the first iteration, -2560 on the second, and so on.
    x = x == -2560 ? -2561 : -2560;
    DisplayConfiguration configuration;
    world.services.beginConfiguration(configuration);
    world.services.configureOrigin(configuration, 2, x, 0);
    if (world.services.completeConfiguration(configuration, CommitScope::session) != errors::success) {
      state.SkipWithError("commit refused");
    }
  }
}
BENCHMARK(CommitSessionOrigin)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

void CommitAppOnlyMirror(benchmark::State& state) {
  BenchWorld world;
  DisplayID master = 1;
  for (auto _ : state) {
    // Alternates the mirror's master between displays 0 and 1, starting with 0.
    master = master == 1 ? 0 : 1;
    DisplayConfiguration configuration;
    world.services.beginConfiguration(configuration);
    world.services.configureMirror(configuration, 2, master);
    if (world.services.completeConfiguration(configuration, CommitScope::appOnly) != errors::success) {
      state.SkipWithError("commit refused");
    }
  }
}
BENCHMARK(CommitAppOnlyMirror)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

// complete alone: one access and one write.
void CompleteSessionOrigin(benchmark::State& state) {
  BenchWorld world;
  std::int32_t x = -2560;
  for (auto _ : state) {
    // Excludes the begin and configure steps from the timing; the pause and resume around each
    // iteration carry some timer overhead of their own.
    state.PauseTiming();
    x = x == -2560 ? -2561 : -2560;
    DisplayConfiguration configuration;
    world.services.beginConfiguration(configuration);
    world.services.configureOrigin(configuration, 2, x, 0);
    state.ResumeTiming();
    if (world.services.completeConfiguration(configuration, CommitScope::session) != errors::success) {
      state.SkipWithError("commit refused");
    }
  }
}
BENCHMARK(CompleteSessionOrigin)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

// Supplies main, which parses the benchmark flags such as --benchmark_repetitions.
BENCHMARK_MAIN();
