// One connection-monitor poll with every source idle: on a fixture platform (the monitor's own cost)
// and on this system's live platform (census, console, files, journal and the three vendor workers).
// Goal: at most 5 ms of CPU per poll, that is at most 0.25 % of a core at one poll every 2 s.
// Also the cost of filling the fixture log store that the monitor tests use.
#include <benchmark/benchmark.h>

#include <memory>

#include "Platform/Log/MemoryLogStore.h"
#include "Sources/AppServices/Remote/Census/RemoteCensus.h"
#include "Sources/AppServices/Remote/Monitor/RemoteConnectionMonitor.h"

namespace korvanite {
namespace {

RemoteMonitorPlatform idlePlatform() {
  RemoteMonitorPlatform platform;
  platform.userID = 1000;
  platform.userName = "anna";
  platform.home = "/home/anna";
  platform.now = [] {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  };
  platform.consoleUserID = [] { return std::optional<std::uint32_t>(1000); };
  std::vector<RemoteProcess> census;
  for (std::int64_t id = 1; id <= 400; ++id) {
    census.push_back({id, 1000, RemoteDate(std::chrono::seconds(1'800'000'000)), "/usr/bin/program"});
  }
  platform.census = [census] { return std::optional(census); };
  platform.readFile = [](const std::filesystem::path&, std::uint32_t) {
    return RemoteMonitorPlatform::FileRead(RemoteFileProblem::missing);
  };
  platform.logStore = std::make_shared<platform::MemoryLogStore>();
  platform.rustDesk = [](const auto&) { return RemoteSourceState::inactive(); };
  platform.anyDesk = [](const auto&) { return RemoteSourceState::inactive(); };
  platform.vendor = [](RemoteVendor, const auto&, RemoteDate, RemoteDate) {
    return RemoteSourceState::inactive();
  };
  return platform;
}

void BM_SnapshotFixture(benchmark::State& state) {
  RemoteConnectionMonitor monitor(idlePlatform());
  for (auto _ : state) {
    benchmark::DoNotOptimize(monitor.snapshot());
  }
}
BENCHMARK(BM_SnapshotFixture)->Unit(benchmark::kMillisecond);

void BM_SnapshotLive(benchmark::State& state) {
  auto platform = RemoteMonitorPlatform::live();
  if (!platform) {
    state.SkipWithError("no user account");
    return;
  }
  RemoteConnectionMonitor monitor(std::move(*platform));
  for (auto _ : state) {
    benchmark::DoNotOptimize(monitor.snapshot());
  }
}
// CPU time of this process only: the census tool's own time is the child's and shows in wall time.
BENCHMARK(BM_SnapshotLive)->Unit(benchmark::kMillisecond)->Iterations(20);

// The live census alone, the largest part of a live poll (a machine without a console session ends the
// live poll above before the census).
void BM_CensusLive(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(RemoteCensus::take(RemoteTimeZone::utc()));
  }
}
BENCHMARK(BM_CensusLive)->Unit(benchmark::kMillisecond)->Iterations(20);

// Filling the fixture log store with a second pass's worth of entries in time order, as the monitor
// and vendor tests do. Goal: well under a second, so that tests can use the sizes the readers limit.
void BM_FillMemoryLogStore(benchmark::State& state) {
  const RemoteDate start(std::chrono::seconds(1'800'000'000));
  for (auto _ : state) {
    platform::MemoryLogStore store;
    for (std::int64_t entry = 0; entry < state.range(0); ++entry) {
      store.add({.date = start + std::chrono::milliseconds(entry),
                 .processID = 812,
                 .threadID = 1,
                 .subsystem = "com.teamviewer.Desktop",
                 .message = "heartbeat"},
                "/usr/bin/program");
    }
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_FillMemoryLogStore)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvanite

BENCHMARK_MAIN();
