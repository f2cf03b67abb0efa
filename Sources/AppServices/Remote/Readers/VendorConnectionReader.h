// The source behind TeamViewer, Splashtop and RealVNC: finds the vendor's processes in the census by
// their exact paths, verifies each against the kernel and its pinned build, reads the vendor's
// evidence, replays it with the vendor's parser and checks the processes and the console once more.
// At most one probe per vendor runs at a time, each within the time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "Sources/AppServices/Remote/Model/RemoteProcess.h"
#include "Sources/AppServices/Remote/Model/RemoteSourceState.h"
#include "Sources/AppServices/Remote/Model/RemoteTimeZone.h"
#include "Sources/AppServices/Remote/Model/RemoteVendor.h"
#include "Sources/AppServices/Remote/Readers/VendorReaderDependencies.h"

namespace korvanite {

struct VendorConnectionReader {
  static constexpr std::size_t candidateLimit = 16;
  static constexpr std::chrono::seconds teamViewerAgeLimit{86'400};

  static RemoteSourceState state(RemoteVendor vendor, const std::vector<RemoteProcess>& processes,
                                 std::uint32_t userID, const VendorReaderDependencies& dependencies,
                                 std::chrono::steady_clock::duration timeout, RemoteDate now,
                                 RemoteTimeZone timeZone, std::optional<RemoteDate> observedSince);

  // The read itself, on the caller's thread.
  static RemoteSourceState probe(RemoteVendor vendor, const std::vector<RemoteProcess>& processes,
                                 std::uint32_t userID, const VendorReaderDependencies& dependencies,
                                 RemoteDate now, RemoteTimeZone timeZone,
                                 std::optional<RemoteDate> observedSince,
                                 std::chrono::steady_clock::time_point deadline);
};

}  // namespace korvanite
