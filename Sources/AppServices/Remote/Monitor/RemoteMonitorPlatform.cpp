/*
 * Builds the live platform from the current user account. Each function member is a lambda over
 * this system's implementations and captures by value the user id, home or time zone it needs when
 * live() runs, so later changes to those fields of the returned value do not reach the lambdas.
 * One journal log store serves both the Screen Sharing queries and the vendor readers.
 */
#include "Sources/AppServices/Remote/Monitor/RemoteMonitorPlatform.h"

#include "Platform/Foundation/GuardedFileWalk.h"
#include "Platform/Log/JournalLogStore.h"
#include "Platform/Remote/VendorLocations.h"
#include "Platform/Session/ConsoleUser.h"
#include "Platform/Session/UserAccount.h"
#include "Sources/AppServices/Remote/Census/RemoteCensus.h"
#include "Sources/AppServices/Remote/Readers/AnyDeskConnectionReader.h"
#include "Sources/AppServices/Remote/Readers/RustDeskConnectionReader.h"
#include "Sources/AppServices/Remote/Readers/VendorConnectionReader.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {

std::optional<RemoteMonitorPlatform> RemoteMonitorPlatform::live() {
  const auto account = platform::UserAccount::current();
  if (!account) {
    return std::nullopt;
  }
  const auto locations = platform::VendorLocations::live();
  RemoteMonitorPlatform live;
  live.userID = account->userID;
  live.userName = account->name;
  live.home = account->home;
  live.timeZone = RemoteTimeZone::current();
  // time_point_cast truncates the system clock to the microseconds of RemoteDate.
  live.now = [] {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  };
  live.consoleUserID = [] { return platform::consoleUserID(); };
  live.census = [zone = live.timeZone] { return RemoteCensus::take(zone); };
  live.readFile = [](const std::filesystem::path& file, std::uint32_t owner) -> FileRead {
    // A file that does not exist is reported as missing, which jumpState accepts as normal. A
    // failed read or bytes that are not UTF-8 are reported as unreadable.
    if (!platform::GuardedFileWalk::exists(file)) {
      return RemoteFileProblem::missing;
    }
    // The read is given the uid that must own the file and a one-second bound on the steady clock.
    auto bytes = platform::GuardedFileWalk::readOwned(
        file, owner, false, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    if (!bytes || !RemoteLogFields::isValidUTF8(*bytes)) {
      return RemoteFileProblem::unreadable;
    }
    return std::move(*bytes);
  };
  live.jumpAccessLog = locations.jumpAccessLog();
  auto store = std::make_shared<platform::JournalLogStore>();
  live.logStore = store;
  live.rustDesk = [userID = live.userID](const std::vector<RemoteProcess>& processes) {
    return RustDeskConnectionReader::state(processes, userID);
  };
  live.anyDesk = [userID = live.userID, home = live.home](const std::vector<RemoteProcess>& processes) {
    return AnyDeskConnectionReader::state(processes, userID, home);
  };
  // The vendor reader dependencies are built once here, around the shared store, and kept in the
  // lambda. Each call passes the same fixed one-second duration.
  live.vendor = [userID = live.userID, zone = live.timeZone,
                 dependencies = VendorReaderDependencies::live(locations, store)](
                    RemoteVendor vendor, const std::vector<RemoteProcess>& processes, RemoteDate now,
                    RemoteDate observedSince) {
    return VendorConnectionReader::state(vendor, processes, userID, dependencies, std::chrono::seconds(1),
                                         now, zone, observedSince);
  };
  return live;
}

}  // namespace korvanite
