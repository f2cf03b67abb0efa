// The whole connection monitor on a fixture platform: the console check, the census, the Jump Desktop
// inputs, Screen Sharing from a log store across polls, and the vendor sources asked in their order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RemoteMonitorFixture.h"
#include "RemoteTestSupport.h"
#include "Sources/AppServices/Remote/Monitor/RemoteConnectionMonitor.h"

namespace korvanite {
namespace {

using testsupport::FixturePlatform;
using testsupport::user;
using testsupport::utc;

TEST(RemoteConnectionMonitor, AsksEverySourceInOrder) {
  FixturePlatform fixture;
  fixture.rustDesk = RemoteSourceState::active(2);
  RemoteConnectionMonitor monitor(fixture.platform());
  const auto snapshot = monitor.snapshot();
  EXPECT_EQ(fixture.asked,
            (std::vector<std::string>{"rustDesk", "anyDesk", "teamViewer", "splashtop", "realVNC"}));
  EXPECT_EQ(snapshot.jump, RemoteSourceState::inactive());
  EXPECT_EQ(snapshot.screenSharing, RemoteSourceState::inactive());
  EXPECT_EQ(
      snapshot.additionalSources,
      (std::vector{RemoteSourceState::active(2), RemoteSourceState::inactive(), RemoteSourceState::inactive(),
                   RemoteSourceState::active(1), RemoteSourceState::inactive()}));
  EXPECT_EQ(snapshot.state(), RemoteSourceState::active(3));
}

TEST(RemoteConnectionMonitor, ForeignConsoleOrFailedCensusIsUnknown) {
  {
    FixturePlatform fixture;
    fixture.consoleUser = user + 1;
    RemoteConnectionMonitor monitor(fixture.platform());
    EXPECT_EQ(monitor.snapshot(), RemoteConnectionSnapshot::unknown());
    EXPECT_EQ(fixture.censusTaken, 0);
  }
  for (const auto& census :
       {std::optional<std::vector<RemoteProcess>>(), std::optional(std::vector<RemoteProcess>())}) {
    FixturePlatform fixture;
    fixture.census = census;
    RemoteConnectionMonitor monitor(fixture.platform());
    EXPECT_EQ(monitor.snapshot(), RemoteConnectionSnapshot::unknown());
    EXPECT_TRUE(fixture.asked.empty());
  }
}

TEST(RemoteConnectionMonitor, CancelledPollIsUnknown) {
  FixturePlatform fixture;
  RemoteConnectionMonitor monitor(fixture.platform());
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(monitor.snapshot(stop.get_token()), RemoteConnectionSnapshot::unknown());
  EXPECT_EQ(fixture.censusTaken, 0);
}

TEST(RemoteConnectionMonitor, JumpDesktopWithoutItsLog) {
  const std::string agent = "/Applications/Jump Desktop Connect.app/Contents/MacOS/JumpConnect";
  {
    FixturePlatform fixture;
    fixture.census->push_back({700, user, utc(2026, 12, 14, 9), agent});
    RemoteConnectionMonitor monitor(fixture.platform());
    EXPECT_EQ(monitor.snapshot().jump, RemoteSourceState::unknown());
  }
  {
    FixturePlatform fixture;
    fixture.files["/Library/Logs/Jump Desktop/access.log"] = std::string();
    fixture.files["/home/anna/Library/Logs/Jump Desktop/Agent_2026_12_13.log"] =
        RemoteFileProblem::unreadable;
    RemoteConnectionMonitor monitor(fixture.platform());
    EXPECT_EQ(monitor.snapshot().jump, RemoteSourceState::unknown());
  }
  {
    FixturePlatform fixture;
    fixture.files["/Library/Logs/Jump Desktop/access.log"] = RemoteFileProblem::unreadable;
    RemoteConnectionMonitor monitor(fixture.platform());
    EXPECT_EQ(monitor.snapshot().jump, RemoteSourceState::unknown());
  }
}

TEST(RemoteConnectionMonitor, ScreenSharingFollowsTheDaemonAcrossPolls) {
  FixturePlatform fixture;
  const std::string daemon = "/System/Library/CoreServices/RemoteManagement/screensharingd";
  fixture.census->push_back({300, 0, utc(2026, 12, 14, 11), daemon});
  const auto add = [&](RemoteDate date, std::string message) {
    fixture.store->add({.date = date,
                        .processID = 300,
                        .threadID = 1,
                        .subsystem = "screensharingd",
                        .message = std::move(message)},
                       daemon);
  };
  add(fixture.now - std::chrono::seconds(3), "new TCP viewer index 3 from 192.0.2.7");
  add(fixture.now - std::chrono::seconds(2),
      "Authentication: SUCCEEDED :: User Name: anna :: Viewer Address: 192.0.2.7 ::");
  RemoteConnectionMonitor monitor(fixture.platform());
  EXPECT_EQ(monitor.snapshot().screenSharing, RemoteSourceState::active(1));
  // The next poll reads the overlap again without counting the viewer twice.
  fixture.now += std::chrono::seconds(2);
  EXPECT_EQ(monitor.snapshot().screenSharing, RemoteSourceState::active(1));
  add(fixture.now - std::chrono::seconds(1), "set gViewerConnections index 3 to -1");
  add(fixture.now - std::chrono::seconds(1), "reset gMaxViewerConnection to -1");
  fixture.now += std::chrono::seconds(2);
  EXPECT_EQ(monitor.snapshot().screenSharing, RemoteSourceState::inactive());
  // An unreadable log starts over and cannot tell.
  fixture.store->setUnreadable(true);
  EXPECT_EQ(monitor.snapshot().screenSharing, RemoteSourceState::unknown());
}

// A message of the same length with the same std::hash as message but other bytes in two of its 8-byte
// blocks. The standard library's string hash folds in block k as h = (h ^ mix(k)) * m with an odd m and
// an invertible mix: a block whose mix differs in the top bit only makes h differ in the top bit only,
// the multiplications keep that so, and a second such block flips it back.
std::string hashTwin(std::string message, std::size_t firstBlock, std::size_t secondBlock) {
  constexpr std::uint64_t m = 0xc6a4a7935bd1e995ULL;
  std::uint64_t inverse = m;  // Newton's iteration: each step doubles the correct low bits
  for (int step = 0; step < 5; ++step) {
    inverse *= 2 - m * inverse;
  }
  const auto shiftMix = [](std::uint64_t value) { return value ^ (value >> 47); };  // its own inverse
  const auto mix = [&](std::uint64_t block) { return shiftMix(block * m) * m; };
  const auto unmix = [&](std::uint64_t value) { return shiftMix(value * inverse) * inverse; };
  for (const std::size_t block : {firstBlock, secondBlock}) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, message.data() + 8 * block, 8);
    bytes = unmix(mix(bytes) ^ (std::uint64_t(1) << 63));
    std::memcpy(message.data() + 8 * block, &bytes, 8);
  }
  return message;
}

TEST(RemoteConnectionMonitor, ScreenSharingTellsApartEntriesWithTheSameHash) {
  FixturePlatform fixture;
  const std::string daemon = "/System/Library/CoreServices/RemoteManagement/screensharingd";
  fixture.census->push_back({300, 0, utc(2026, 12, 14, 11), daemon});
  fixture.now = utc(2026, 12, 14, 12, 0, 0, 500);
  const auto add = [&](int millisecond, std::string message) {
    fixture.store->add({.date = utc(2026, 12, 14, 12, 0, 0, millisecond),
                        .processID = 300,
                        .threadID = 1,
                        .subsystem = "screensharingd",
                        .message = std::move(message)},
                       daemon);
  };
  // The viewer address fills the message's last two blocks; the twin differs there only.
  const std::string first =
      "Authentication: SUCCEEDED :: User Name: anna :: Viewer Address: 198.51.100.23 ::";
  ASSERT_EQ(first.size(), 80U);
  const std::string second = hashTwin(first, 8, 9);
  ASSERT_NE(first, second);
  ASSERT_TRUE(second.starts_with("Authentication: SUCCEEDED :: User Name: anna :: "));
#if defined(__GLIBCXX__)
  ASSERT_EQ(std::hash<std::string>{}(first), std::hash<std::string>{}(second));
#endif

  add(-3000, "new TCP viewer index 3 from 198.51.100.23");
  add(100, first);
  RemoteConnectionMonitor monitor(fixture.platform());
  EXPECT_EQ(monitor.snapshot().screenSharing, RemoteSourceState::active(1));
  // A second viewer of the same user in the same second, after the poll.
  add(600, "new TCP viewer index 4 from 203.0.113.9");
  add(800, second);
  fixture.now += std::chrono::seconds(2);
  EXPECT_EQ(monitor.snapshot().screenSharing, RemoteSourceState::active(2));
}

}  // namespace
}  // namespace korvanite
