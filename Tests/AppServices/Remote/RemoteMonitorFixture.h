// A connection monitor's platform made of fixtures: the user 501 "anna" at the console, a census of
// one row, files and log entries the test puts in, and vendor sources that record the order in which
// they were asked (RustDesk and Splashtop answer as the test sets them, the others none).
// Not for use from two threads at once: the monitor's polls read these fields unguarded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Log/MemoryLogStore.h"
#include "RemoteTestSupport.h"
#include "Sources/AppServices/Remote/Monitor/RemoteMonitorPlatform.h"

namespace korvanite::testsupport {

inline constexpr std::uint32_t user = 501;

struct FixturePlatform {
  std::optional<std::uint32_t> consoleUser = user;
  std::optional<std::vector<RemoteProcess>> census =
      std::vector<RemoteProcess>{{1, 0, utc(2026, 12, 14, 8), "/sbin/init"}};
  std::map<std::filesystem::path, RemoteMonitorPlatform::FileRead> files;
  std::shared_ptr<platform::MemoryLogStore> store = std::make_shared<platform::MemoryLogStore>();
  std::vector<std::string> asked;
  RemoteDate now = utc(2026, 12, 14, 12);
  int censusTaken = 0;
  RemoteSourceState rustDesk = RemoteSourceState::inactive();
  RemoteSourceState splashtop = RemoteSourceState::active(1);

  RemoteMonitorPlatform platform() {
    RemoteMonitorPlatform result;
    result.userID = user;
    result.userName = "anna";
    result.home = "/home/anna";
    result.now = [this] { return now; };
    result.consoleUserID = [this] { return consoleUser; };
    result.census = [this] {
      ++censusTaken;
      return census;
    };
    result.readFile = [this](const std::filesystem::path& file,
                             std::uint32_t) -> RemoteMonitorPlatform::FileRead {
      const auto found = files.find(file);
      return found == files.end() ? RemoteMonitorPlatform::FileRead(RemoteFileProblem::missing)
                                  : found->second;
    };
    result.jumpAccessLog = "/Library/Logs/Jump Desktop/access.log";
    result.logStore = store;
    result.rustDesk = [this](const std::vector<RemoteProcess>&) {
      asked.push_back("rustDesk");
      return rustDesk;
    };
    result.anyDesk = [this](const std::vector<RemoteProcess>&) {
      asked.push_back("anyDesk");
      return RemoteSourceState::inactive();
    };
    result.vendor = [this](RemoteVendor vendor, const std::vector<RemoteProcess>&, RemoteDate, RemoteDate) {
      asked.push_back(std::string(RemoteVendors::rawValue(vendor)));
      return vendor == RemoteVendor::splashtop ? splashtop : RemoteSourceState::inactive();
    };
    return result;
  }
};

}  // namespace korvanite::testsupport
