// The AnyDesk source: verifies every AnyDesk process of the census against the kernel and AnyDesk's
// pinned build, reads the trace file in the user's home through a race-checked walk, replays it with
// the trace parser and checks that the processes are still the same. Within one second on a worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Sources/AppServices/Remote/Census/RemoteProcessInspection.h"
#include "Sources/AppServices/Remote/Model/RemoteProcess.h"
#include "Sources/AppServices/Remote/Model/RemoteSourceState.h"

namespace korvanite {

struct AnyDeskConnectionReader {
  static constexpr std::size_t candidateLimit = 64;

  // The live form: the live inspection, one second, the current date when the trace is parsed.
  static RemoteSourceState state(const std::vector<RemoteProcess>& processes, std::uint32_t userID,
                                 const std::filesystem::path& home);

  static RemoteSourceState state(const std::vector<RemoteProcess>& processes, std::uint32_t userID,
                                 const std::filesystem::path& home, const RemoteProcessInspection& inspection,
                                 std::chrono::steady_clock::duration timeout, std::optional<RemoteDate> now);

  static RemoteSourceState probe(const std::vector<RemoteProcess>& processes, std::uint32_t userID,
                                 const std::filesystem::path& home, const RemoteProcessInspection& inspection,
                                 std::chrono::steady_clock::time_point deadline,
                                 std::optional<RemoteDate> now);
};

}  // namespace korvanite
