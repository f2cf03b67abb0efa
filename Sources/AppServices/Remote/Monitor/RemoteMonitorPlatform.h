// Everything the connection monitor needs of the system, as replaceable parts: who the user is, who
// owns the console, the census, guarded file reads, the system's log and the vendor sources. The live
// platform wires in this system's implementations; tests and ports supply their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Log/LogStore.h"
#include "Sources/AppServices/Remote/Model/RemoteProcess.h"
#include "Sources/AppServices/Remote/Model/RemoteSourceState.h"
#include "Sources/AppServices/Remote/Model/RemoteTimeZone.h"
#include "Sources/AppServices/Remote/Model/RemoteVendor.h"

namespace korvanite {

enum class RemoteFileProblem { missing, unreadable };

struct RemoteMonitorPlatform {
  using FileRead = std::variant<std::string, RemoteFileProblem>;
  using VendorSource = std::function<RemoteSourceState(RemoteVendor, const std::vector<RemoteProcess>&,
                                                       RemoteDate now, RemoteDate observedSince)>;

  std::uint32_t userID = 0;
  std::string userName;
  std::filesystem::path home;
  RemoteTimeZone timeZone = RemoteTimeZone::utc();

  std::function<RemoteDate()> now;
  std::function<std::optional<std::uint32_t>()> consoleUserID;
  std::function<std::optional<std::vector<RemoteProcess>>()> census;
  // A whole file of the owner, at most 8 MiB, valid UTF-8.
  std::function<FileRead(const std::filesystem::path&, std::uint32_t owner)> readFile;
  std::filesystem::path jumpAccessLog;
  std::shared_ptr<const platform::LogStore> logStore;
  std::function<RemoteSourceState(const std::vector<RemoteProcess>&)> rustDesk;
  std::function<RemoteSourceState(const std::vector<RemoteProcess>&)> anyDesk;
  VendorSource vendor;

  // This system's platform for the user this process runs as; nothing when the user database has no
  // entry for it.
  static std::optional<RemoteMonitorPlatform> live();
};

}  // namespace korvanite
