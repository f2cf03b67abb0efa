// Taking the process census: the process-status tool run with a fixed environment (so inherited
// settings cannot change its output) under a hard bound on time and size, and its output parsed.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Sources/AppServices/Remote/Model/RemoteProcess.h"
#include "Sources/AppServices/Remote/Model/RemoteTimeZone.h"

namespace korvanite {

struct RemoteCensus {
  static constexpr std::chrono::seconds timeLimit{3};
  static constexpr std::size_t outputLimit = 4 * 1024 * 1024;

  // The tool's whole output; nothing when it cannot start, fails, runs past the time limit, writes
  // more than the output limit or writes text that is not UTF-8.
  static std::optional<std::string> output(const std::filesystem::path& tool = "/bin/ps");

  // The census rows; nothing when the output is missing or has no row at all.
  static std::optional<std::vector<RemoteProcess>> take(RemoteTimeZone zone,
                                                        const std::filesystem::path& tool = "/bin/ps");
};

}  // namespace korvanite
