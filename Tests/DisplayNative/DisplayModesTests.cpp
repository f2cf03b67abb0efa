// Mode records, the current mode, the Retina mode search, mode changes in a configuration, display
// lists and display identities.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Sources/DisplayCore/Journal/RecoveryJournal.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"
#include "Sources/DisplayNative/KRVDisplaySnapshot.h"
#include "Tests/DisplayNative/NativeWorld.h"

namespace korvanite {
namespace {

using testing::kMonitor;
using testing::kPanel;
using testing::NativeWorld;

// Builds a 212-byte record with every byte zero except width, height, refresh and scale, copied in
// native byte order at the offsets the decoder reads.
std::array<std::uint8_t, 212> record(std::uint32_t width, std::uint32_t height, std::uint16_t refresh,
                                     float scale) {
  std::array<std::uint8_t, 212> bytes{};
  std::memcpy(bytes.data() + 8, &width, sizeof width);
  std::memcpy(bytes.data() + 12, &height, sizeof height);
  std::memcpy(bytes.data() + 190, &refresh, sizeof refresh);
  std::memcpy(bytes.data() + 208, &scale, sizeof scale);
  return bytes;
}

// pixelWidth is only compared when the case is accepted.
struct RecordCase {
  const char* name;
  std::uint32_t width;
  float scale;
  bool accepted;
  std::uint32_t pixelWidth;
};

TEST(ModeRecord, DecodesPlausibleRecordsOnly) {
  // Width 32768 is the largest accepted; 0 and 32769 are refused. Scales 1 and 4 pass, while 0.5,
  // 4.5, infinity and NaN are refused. Pixel width is width times scale rounded half to even: 5 x
  // 1.5 = 7.5 gives 8, 7 x 1.5 = 10.5 gives 10.
  const RecordCase cases[] = {
      {"width 0", 0, 1, false, 0},
      {"width above 32768", 32769, 1, false, 0},
      {"width 32768", 32768, 1, true, 32768},
      {"scale 0.5", 1000, 0.5f, false, 0},
      {"scale 4.5", 1000, 4.5f, false, 0},
      {"scale infinity", 1000, std::numeric_limits<float>::infinity(), false, 0},
      {"scale NaN", 1000, std::numeric_limits<float>::quiet_NaN(), false, 0},
      {"scale 1.0", 1000, 1.0f, true, 1000},
      {"scale 4.0", 1000, 4.0f, true, 4000},
      {"scale 2 width 1366", 1366, 2.0f, true, 2732},
      {"7.5 rounds to even 8", 5, 1.5f, true, 8},
      {"10.5 rounds to even 10", 7, 1.5f, true, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KRVDisplayMode mode;
    const auto bytes = record(c.width, 600, 60, c.scale);
    EXPECT_EQ(KRVDecodeModeRecord(bytes, 7, mode), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(mode.width, c.width);
      EXPECT_EQ(mode.pixelWidth, c.pixelWidth);
      // Pixel height follows the same rounding from the fixed height 600; at scale 4 that is 2400.
      EXPECT_EQ(mode.pixelHeight, static_cast<std::uint32_t>(std::nearbyint(600 * c.scale)));
      EXPECT_EQ(mode.modeNumber, 7);
      // density carries the record's scale unchanged.
      EXPECT_EQ(mode.density, c.scale);
      EXPECT_EQ(mode.refreshRate, 60.0);
    }
  }
}

TEST(ModeRecord, RefusesShortRecordsAndNegativeModeNumbers) {
  const auto bytes = record(1000, 600, 0, 1);
  KRVDisplayMode mode;
  // 211 bytes, one short of a full record, are refused, as are an empty span and a negative mode
  // number.
  EXPECT_FALSE(KRVDecodeModeRecord(std::span(bytes).first(211), 0, mode));
  EXPECT_FALSE(KRVDecodeModeRecord(bytes, -1, mode));
  EXPECT_FALSE(KRVDecodeModeRecord({}, 0, mode));
  ASSERT_TRUE(KRVDecodeModeRecord(bytes, 0, mode));
  // A refresh of 0 is accepted and read as 0.0 rather than refused.
  EXPECT_EQ(mode.refreshRate, 0.0);
  const auto tallRecord = record(1000, 32769, 60, 1);
  // Height has the same 32768 limit as width.
  EXPECT_FALSE(KRVDecodeModeRecord(tallRecord, 0, mode));
}

using DisplayModes = NativeWorld;

TEST_F(DisplayModes, ReadsTheCurrentModeOfOnlineDisplays) {
  KRVDisplayMode panel;
  ASSERT_TRUE(KRVReadCurrentMode(system(), kPanel, panel));
  // The panel runs at logical 1512x982, pixels 3024x1964 and 120 Hz, as mode 0 at density 2.
  EXPECT_EQ(panel, (KRVDisplayMode{{{1512, 982, 3024, 1964, 120}, 0}, 2.0f}));
  KRVDisplayMode monitor;
  ASSERT_TRUE(KRVReadCurrentMode(system(), kMonitor, monitor));
  EXPECT_EQ(monitor, (KRVDisplayMode{{{2560, 1440, 2560, 1440, 60}, 1}, 1.0f}));

  KRVDisplayMode none;
  // Display 0 and an unplugged monitor both give no current mode.
  EXPECT_FALSE(KRVReadCurrentMode(system(), 0, none));
  tool({"unplug", "2"});
  EXPECT_FALSE(KRVReadCurrentMode(system(), kMonitor, none));
}

TEST_F(DisplayModes, AMalformedRecordIsNoMode) {
  // The fault damages only display 1's record, so the monitor still reads.
  tool({"fault", "add", "mode-record", "--display", "1"});
  KRVDisplayMode mode;
  EXPECT_FALSE(KRVReadCurrentMode(system(), kPanel, mode));
  EXPECT_TRUE(KRVReadCurrentMode(system(), kMonitor, mode));
}

TEST_F(DisplayModes, EveryModeFunctionFailsWithoutThePrivateModeInterfaces) {
  // One missing interface makes KRVModeAPIsAvailable false, and the mode functions then fail as
  // well.
  tool({"fault", "add", "missing:mode-description"});
  EXPECT_FALSE(KRVModeAPIsAvailable(system()));
  KRVDisplayMode mode;
  EXPECT_FALSE(KRVReadCurrentMode(system(), kPanel, mode));
  std::int32_t number = -1;
  EXPECT_FALSE(KRVFindRetinaMode(system(), kPanel, 1512, 982, number));
}

// Each display system keeps its own world, interfaces and log: one without the mode interfaces and one
// with them work side by side in one process.
TEST_F(DisplayModes, TwoDisplaySystemsOfOneProcessKeepToTheirOwnWorlds) {
  // A second services object with its own world and log; the fault below is applied to that world
  // only.
  platform::displays::MemoryDisplayServices otherServices(
      platform::displays::MemoryWorld::preset("fixtures"));
  testsupport::runWorldTool(otherServices.memoryWorld(), {"fault", "add", "missing:mode-description"});
  testsupport::LogCapture otherLog;
  const KRVDisplaySystem other(otherServices, otherLog);

  EXPECT_TRUE(KRVModeAPIsAvailable(system()));
  EXPECT_FALSE(KRVModeAPIsAvailable(other));
  const auto fixtures = KRVOnlineDisplayIDs(other);
  ASSERT_TRUE(fixtures && !fixtures->empty());
  const auto fixture = KRVRecoveryIdentityObject(other, fixtures->front());
  const auto panel = KRVRecoveryIdentityObject(system(), kPanel);
  ASSERT_TRUE(fixture && panel);
  // Different vendors show each system reads its own world.
  EXPECT_EQ((*fixture)["vendor"], 19286);
  EXPECT_EQ((*panel)["vendor"], 9741);
  KRVDisplayMode mode;
  EXPECT_TRUE(KRVReadCurrentMode(system(), kPanel, mode));

  log().clear();
  const std::uint32_t offline[] = {99};
  // Display 99 is not online, so capturing fails and the failure is logged to this system's log
  // only.
  EXPECT_FALSE(KRVCaptureRecoverySnapshots(system(), offline));
  EXPECT_TRUE(log().contains("Korvanite recovery failed: "));
  EXPECT_TRUE(otherLog.entries().empty()) << "the other system's log hears nothing of this one";
}

TEST_F(DisplayModes, FindsTheTwoTimesModeOfALogicalSize) {
  std::int32_t number = -1;
  ASSERT_TRUE(KRVFindRetinaMode(system(), kPanel, 1352, 878, number));
  // The panel's 2x mode for logical 1352x878 is mode number 2.
  EXPECT_EQ(number, 2);
  // The monitor's 2x mode runs at 60 Hz, its current 1x mode at 59.951 or 60: the rate is not compared.
  ASSERT_TRUE(KRVFindRetinaMode(system(), kMonitor, 1920, 1080, number));
  EXPECT_EQ(number, 2);
}

// A clock that never sleeps: each wait moves its time on by the requested amount.
struct FakeClock {
  // Seconds; the tests only check how far this moves, so any start works.
  double now = 1000;
  int waits = 0;
  KRVRunLoopClock clock() {
    return {[this] { return KRVSeconds(now); },
            [this](KRVSeconds duration) {
              ++waits;
              now += duration.count();
            }};
  }
};

TEST_F(DisplayModes, TheSearchLogsUnderTheApplicationsSubsystem) {
  FakeClock fake;
  // With the fake clock installed, the search's waiting loop finishes instantly while still
  // counting its waits.
  useClock(fake.clock());
  std::int32_t number = -1;
  EXPECT_FALSE(KRVFindRetinaMode(system(), kMonitor, 2560, 1440, number));
  const std::vector<platform::LogEntry> entries = log().entries();
  ASSERT_FALSE(entries.empty());
  for (const auto& entry : entries) {
    // Every entry must use the application's identifier as subsystem and "default" as category.
    EXPECT_EQ(entry.subsystem, platform::applicationIdentifier()) << entry.message;
    EXPECT_EQ(entry.category, "default");
  }
}

TEST_F(DisplayModes, ASizeOfferedOnlyAtOneTimesIsNoRetinaModeAndTheSearchGivesUpAfterTwoSeconds) {
  FakeClock fake;
  useClock(fake.clock());
  log().clear();
  std::int32_t number = -1;
  EXPECT_FALSE(KRVFindRetinaMode(system(), kMonitor, 2560, 1440, number));
  EXPECT_EQ(number, -1);
  // Exactly two seconds pass before the search gives up. About 100 waits means each waits about
  // 2.0 / 100 = 0.02 seconds.
  EXPECT_NEAR(fake.now, 1002.0, 1e-9);
  EXPECT_NEAR(fake.waits, 100, 1);
  EXPECT_TRUE(log().contains("Korvanite Retina mode missing display=2 count=3 requested=2560x1440"));
  // All three offered modes of the monitor are logged, one line each.
  EXPECT_EQ(log().count("Korvanite offered mode="), 3u);
  EXPECT_TRUE(log().contains("Korvanite offered mode=2 logical=1920x1080 pixels=3840x2160"));
}

TEST_F(DisplayModes, ADisplayWithoutModesLogsNoOfferedModes) {
  // With the modes delayed, the fake-clock search ends before any mode appears, giving count=0 and
  // no offered-mode lines.
  tool({"timing", "--mode-delay", "600"});
  const auto virtualID = static_cast<std::uint32_t>(
      std::stoul(tool({"add-virtual", "--vendor", "19286", "--product", "1", "--serial", "9"})));
  FakeClock fake;
  useClock(fake.clock());
  log().clear();
  std::int32_t number = -1;
  EXPECT_FALSE(KRVFindRetinaMode(system(), virtualID, 1280, 800, number));
  EXPECT_TRUE(log().contains("Retina mode missing display=" + std::to_string(virtualID) + " count=0"));
  EXPECT_FALSE(log().contains("offered mode"));
}

TEST_F(DisplayModes, WaitsForTheModesOfANewVirtualDisplay) {
  // The real clock is used here: the search waits until the delayed modes appear and must finish
  // within a second.
  tool({"timing", "--mode-delay", "0.15"});
  platform::displays::VirtualDisplayDescriptor descriptor;
  descriptor.name = "late";
  descriptor.vendorID = 19286;
  descriptor.productID = 1;
  descriptor.serialNumber = 77;
  descriptor.maxPixelsWide = 2752;
  descriptor.maxPixelsHigh = 2064;
  descriptor.sizeInMillimeters = {264.8, 198.6};
  auto virtualDisplay = services().createVirtualDisplay(descriptor);
  ASSERT_TRUE(virtualDisplay);
  // One logical mode of 1376x1032 at 60 Hz is offered, so its 2x mode has pixel width 2 x 1376 =
  // 2752.
  ASSERT_TRUE(virtualDisplay->applySettings({{{1376, 1032, 60}}, true}));

  const auto start = std::chrono::steady_clock::now();
  std::int32_t number = -1;
  ASSERT_TRUE(KRVFindRetinaMode(system(), virtualDisplay->displayID(), 1376, 1032, number));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  KRVDisplayMode mode;
  std::array<std::uint8_t, 212> bytes{};
  // Reads the raw record of the found mode number and decodes it to check the pixel width.
  services().modeDescription(virtualDisplay->displayID(), number, bytes);
  ASSERT_TRUE(KRVDecodeModeRecord(bytes, number, mode));
  EXPECT_EQ(mode.pixelWidth, 2752u);
}

TEST_F(DisplayModes, ConfiguresOnlyModesTheDisplayOffers) {
  platform::displays::DisplayConfiguration configuration;
  // Before beginConfiguration the configuration is not open, so even an offered mode is refused.
  EXPECT_FALSE(KRVConfigureMode(system(), configuration, kPanel, 2));  // not open
  ASSERT_EQ(services().beginConfiguration(configuration), 0);
  // Mode 99 is not offered, and -1 is never a mode number.
  EXPECT_FALSE(KRVConfigureMode(system(), configuration, kPanel, 99));
  EXPECT_FALSE(KRVConfigureMode(system(), configuration, kPanel, -1));
  ASSERT_TRUE(KRVConfigureMode(system(), configuration, kPanel, 2));
  // After committing, the current mode reads back as mode 2 with logical width 1352.
  ASSERT_EQ(services().completeConfiguration(configuration, platform::displays::CommitScope::appOnly), 0);
  KRVDisplayMode mode;
  ASSERT_TRUE(KRVReadCurrentMode(system(), kPanel, mode));
  EXPECT_EQ(mode.width, 1352u);
  EXPECT_EQ(mode.modeNumber, 2);
}

TEST_F(DisplayModes, AModeChangeTheSystemRefusesIsReportedAtOnce) {
  // With the fault on display 1, the change fails at once, and the open configuration is cancelled
  // rather than committed.
  tool({"fault", "add", "configure-mode", "--display", "1"});
  platform::displays::DisplayConfiguration configuration;
  ASSERT_EQ(services().beginConfiguration(configuration), 0);
  EXPECT_FALSE(KRVConfigureMode(system(), configuration, kPanel, 2));
  services().cancelConfiguration(configuration);
}

TEST(DisplayIDsForResult, AcceptsOnlyCompleteSuccessfulLists) {
  const auto all = [](std::uint32_t) { return true; };
  // IDs 1 to 257, one more than the largest list accepted.
  std::array<std::uint32_t, 257> ids{};
  for (std::uint32_t i = 0; i < ids.size(); ++i) {
    ids[i] = i + 1;
  }
  // A nonzero result code refuses the list whatever it holds.
  EXPECT_FALSE(KRVDisplayIDsForResult(1000, ids.data(), 2, all));
  // 257 entries are refused and 256 accepted, so 256 is the limit.
  EXPECT_FALSE(KRVDisplayIDsForResult(0, ids.data(), 257, all));
  // A null array with a nonzero count is refused, but with count 0 it is an empty list.
  EXPECT_FALSE(KRVDisplayIDsForResult(0, nullptr, 1, all));
  EXPECT_EQ(KRVDisplayIDsForResult(0, nullptr, 0, all), std::vector<std::uint32_t>{});
  EXPECT_EQ(KRVDisplayIDsForResult(0, ids.data(), 256, all)->size(), 256u);
  // The filter keeps matching IDs in their original order.
  const auto odd = KRVDisplayIDsForResult(0, ids.data(), 6, [](std::uint32_t id) { return id % 2 == 1; });
  EXPECT_EQ(odd, (std::vector<std::uint32_t>{1, 3, 5}));
  EXPECT_EQ(KRVDisplayIDsForResult(0, ids.data(), 3, [](std::uint32_t) { return false; }),
            std::vector<std::uint32_t>{});
}

TEST_F(DisplayModes, ListsTheOnlineDisplaysOnly) {
  EXPECT_EQ(KRVOnlineDisplayIDs(system()), (std::vector<std::uint32_t>{1, 2}));
  // The private list still names the unplugged monitor; it is not online.
  tool({"unplug", "2"});
  // The private list still names display 2, yet the online list drops it.
  EXPECT_EQ(services().privateDisplayList().ids, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(KRVOnlineDisplayIDs(system()), (std::vector<std::uint32_t>{1}));
}

TEST_F(DisplayModes, UsesThePublicListWhenThePrivateOneIsMissing) {
  // With the private list both missing and failing, the public list supplies the same displays.
  tool({"fault", "add", "missing:private-display-list"});
  tool({"fault", "add", "private-list", "--code", "1004"});
  EXPECT_EQ(KRVOnlineDisplayIDs(system()), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(DisplayModes, ExplainsAnUnreadableDisplayList) {
  struct Case {
    std::vector<std::string> fault;
    std::string text;
  };
  // Each fault is added with --once, so the next call succeeds again, as checked at the end of the
  // loop.
  const Case cases[] = {
      {{"fault", "add", "private-list", "--code", "1004", "--once"},
       "Die Online-Displays konnten nicht gelesen werden (macOS 1004)."},
      {{"fault", "add", "list-overflow", "--once"},
       "Die Liste der Online-Displays ist ungültig oder unvollständig."},
  };
  for (const auto& c : cases) {
    tool(c.fault);
    std::string error;
    EXPECT_FALSE(KRVOnlineDisplayIDs(system(), &error));
    EXPECT_EQ(error, c.text);
    EXPECT_TRUE(KRVOnlineDisplayIDs(system()));  // the rule was met once
  }
}

// A world that cannot be used reads to the native layer as the system's "cannot complete": its texts
// stay the system's, and why the world failed is in the log, once however often it is met.
TEST_F(DisplayModes, AnUnusableWorldKeepsTheSystemsTextAndLogsWhyOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& world)> spoil;
    std::string reason;
  };
  const Case cases[] = {
      {"folder open to everyone",
       [](const std::filesystem::path& world) {
         std::filesystem::permissions(world, std::filesystem::perms::all);
       },
       "0777"},
      {"damaged world file",
       [](const std::filesystem::path& world) { std::ofstream(world / "world.json") << "{\"displays\":"; },
       "world.json is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh file world before spoiling it.
    useFileWorld("laptop+external");
    c.spoil(folder_->path() / "world");
    log().clear();
    // Three failing reads all give the system's text, while the reason is logged only once, as
    // checked below.
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::string error;
      EXPECT_FALSE(KRVOnlineDisplayIDs(system(), &error));
      EXPECT_EQ(error, "Die Online-Displays konnten nicht gelesen werden (macOS 1004).");
    }
    // The identity lookup fails against the spoiled world as well.
    EXPECT_FALSE(KRVRecoveryIdentityJSON(system(), kPanel));
    EXPECT_EQ(log().count(c.reason, "DisplayWorld"), 1u) << ::testing::PrintToString(log().messages());
  }
}

TEST_F(DisplayModes, DescribesADisplayIdentityAsJSON) {
  const auto text = KRVRecoveryIdentityJSON(system(), kMonitor);
  ASSERT_TRUE(text);
  const auto identity = platform::json::decodeText<RecoveryIdentity>(*text);
  // Vendor, product and serial come straight from the monitor's entry in the world.
  EXPECT_EQ(identity.vendor, 4268u);
  EXPECT_EQ(identity.product, 16641u);
  EXPECT_EQ(identity.serial, 808464432u);
  ASSERT_TRUE(identity.uuid);
  EXPECT_EQ(*identity.uuid, display(kMonitor)["uuid"]);
  // Compact text: no spaces at all.
  EXPECT_EQ(text->find(' '), std::string::npos);  // compact
  // Display 0 has no identity.
  EXPECT_FALSE(KRVRecoveryIdentityJSON(system(), 0));
}

TEST_F(DisplayModes, ADisplayWithoutUUIDHasNoIdentity) {
  // Only display 2 loses its UUID, so the panel still has an identity.
  tool({"fault", "add", "uuid", "--display", "2"});
  EXPECT_FALSE(KRVRecoveryIdentityJSON(system(), kMonitor));
  EXPECT_TRUE(KRVRecoveryIdentityJSON(system(), kPanel));
}

TEST_F(DisplayModes, NoIdentityWithoutTheUUIDInterface) {
  tool({"fault", "add", "missing:display-uuid"});
  EXPECT_FALSE(KRVRecoveryIdentityJSON(system(), kPanel));
}

TEST(JSONEqual, ComparesObjectsKeyByKeyAndNumbersByValue) {
  using platform::json::parse;
  // Key order is ignored, and 60 equals 60.0.
  EXPECT_TRUE(KRVJSONEqual(parse(R"({"a":1,"b":[60,2]})"), parse(R"({"b":[60.0,2],"a":1})")));
  EXPECT_FALSE(KRVJSONEqual(parse(R"({"a":1})"), parse(R"({"a":1,"b":2})")));
  // 1 and true differ, so types are compared, not truthiness.
  EXPECT_FALSE(KRVJSONEqual(parse(R"({"a":1})"), parse(R"({"a":true})")));
  // -1 and the largest 64-bit unsigned value differ; no wraparound makes them equal.
  EXPECT_FALSE(KRVJSONEqual(parse("-1"), parse("18446744073709551615")));
  EXPECT_TRUE(KRVJSONEqual(parse("5"), parse("5")));
  // Array order matters.
  EXPECT_FALSE(KRVJSONEqual(parse("[1,2]"), parse("[2,1]")));
}

}  // namespace
}  // namespace korvanite
