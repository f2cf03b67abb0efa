// The RustDesk source: asks the user's running RustDesk over its per-user local socket how many video
// connections it serves. The answer counts only when the socket lies in a private folder of the user,
// the process at the other end is the kernel-verified, pinned RustDesk of the census, and nothing
// changed while it answered. Everything runs on a worker within one second.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "Sources/AppServices/Remote/Census/RemoteProcessInspection.h"
#include "Sources/AppServices/Remote/Model/RemoteProcess.h"
#include "Sources/AppServices/Remote/Model/RemoteSourceState.h"

namespace korvanite {

struct RustDeskConnectionReader {
  static constexpr std::string_view executableSuffix = "/RustDesk.app/Contents/MacOS/RustDesk";
  static constexpr std::size_t receiveSize = 512;

  // The live form: the socket at the live vendor location, the live inspection, one second.
  static RemoteSourceState state(const std::vector<RemoteProcess>& processes, std::uint32_t userID);

  static RemoteSourceState state(const std::vector<RemoteProcess>& processes, std::uint32_t userID,
                                 const std::filesystem::path& endpoint,
                                 const RemoteProcessInspection& inspection,
                                 std::chrono::steady_clock::duration timeout);

  // The read itself, on the caller's thread.
  static RemoteSourceState probe(const std::vector<RemoteProcess>& processes, std::uint32_t userID,
                                 const std::filesystem::path& endpoint,
                                 const RemoteProcessInspection& inspection,
                                 std::chrono::steady_clock::time_point deadline);
};

}  // namespace korvanite
