// The operations through which the vendor connection reader touches the system; each may be called
// from any thread. Tests and ports replace them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sources/AppServices/Remote/Census/RemoteProcessInspection.h"
#include "Sources/AppServices/Remote/Census/VendorProcessRole.h"
#include "Sources/AppServices/Remote/Model/RemoteVendor.h"
#include "Sources/AppServices/Remote/Parsers/VendorLogEvent.h"

namespace korvanite {

namespace platform {
class LogStore;
struct VendorLocations;
}  // namespace platform

struct VendorReaderDependencies {
  using Deadline = std::chrono::steady_clock::time_point;

  // The console user, the kernel identities and this process's users (its signature check is unused).
  RemoteProcessInspection inspection;
  std::function<bool(std::int32_t, VendorProcessRole)> signatureIsValid;
  // The vendor's root-owned log file: Splashtop's (writable by others) or RealVNC's (not writable).
  std::function<std::optional<std::string>(RemoteVendor, Deadline)> fileLog;
  // TeamViewer's desktop-service entries of the system's log for the verified processes.
  std::function<std::optional<std::vector<VendorLogEvent>>(const std::vector<RemoteProcess>&, RemoteDate,
                                                           Deadline)>
      systemLog;

  static VendorReaderDependencies live(const platform::VendorLocations& locations,
                                       std::shared_ptr<const platform::LogStore> store);
};

}  // namespace korvanite
