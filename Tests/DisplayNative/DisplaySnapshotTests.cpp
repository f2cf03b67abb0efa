// Display snapshots and the capture of displays as recovery snapshots.
#include <gtest/gtest.h>

#include "Sources/DisplayCore/Journal/RecoveryJournal.h"
#include "Sources/DisplayNative/KRVDisplaySnapshot.h"
#include "Tests/DisplayNative/NativeWorld.h"

namespace korvanite {
namespace {

using platform::json::Json;
using testing::kMonitor;
using testing::kPanel;
using testing::NativeWorld;

using DisplaySnapshots = NativeWorld;

// Checks the snapshot of one display as it is now, and KRVCaptureRecoverySnapshots, which turns a
// list of display IDs into the journal's JSON array of RecoverySnapshot. Each test first changes
// the simulated display system through the NativeWorld fixture, with presets and tool commands,
// and then reads it back through system(). The capture tests decode the text with the journal's
// own types, so they also pin the JSON form the journal reads. The failure table checks that each
// unclear display gives an empty result, an error text and a matching log line.
TEST_F(DisplaySnapshots, DescribeADisplayAsItIsNow) {
  const auto monitor = KRVDisplaySnapshot::initWithDisplayID(system(), kMonitor);
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->displayID(), kMonitor);
  EXPECT_EQ(monitor->mirrorSource(), 0u);
  EXPECT_EQ(monitor->origin(), (KRVDisplaySnapshot::Point{-2560, 0}));
  EXPECT_EQ(monitor->mode().width, 2560u);

  // In the mirrored-pair preset the monitor mirrors the panel, and its origin is reported as 0,0
  // instead of its own place left of the panel.
  usePreset("mirrored-pair");
  const auto mirror = KRVDisplaySnapshot::initWithDisplayID(system(), kMonitor);
  ASSERT_TRUE(mirror);
  EXPECT_EQ(mirror->mirrorSource(), kPanel);
  EXPECT_EQ(mirror->origin(), (KRVDisplaySnapshot::Point{0, 0}));

  // Once display 2, the monitor, is unplugged there is nothing to describe, so initWithDisplayID
  // gives an empty result instead of a stale snapshot.
  tool({"unplug", "2"});
  EXPECT_FALSE(KRVDisplaySnapshot::initWithDisplayID(system(), kMonitor));
}

TEST_F(DisplaySnapshots, CaptureInAscendingOrderInTheJournalsForm) {
  // The plug command prints the new display's ID, which is parsed here; the IDs are then passed
  // out of order so the capture's sorting can be seen.
  const auto third =
      static_cast<std::uint32_t>(std::stoul(tool({"plug", "--vendor", "1552", "--product", "7", "--serial",
                                                  "3", "--size", "1920x1080", "--at", "1512,0"})));
  const std::uint32_t ids[] = {third, kPanel, kMonitor};
  const auto text = KRVCaptureRecoverySnapshots(system(), ids);
  ASSERT_TRUE(text);
  const auto snapshots = platform::json::decodeText<std::vector<RecoverySnapshot>>(*text);
  ASSERT_EQ(snapshots.size(), 3u);
  // The result comes back sorted by ID: kPanel, then kMonitor, then the newly plugged display,
  // whatever order the input had.
  EXPECT_EQ(snapshots[0].displayIDHint, kPanel);
  EXPECT_EQ(snapshots[1].displayIDHint, kMonitor);
  EXPECT_EQ(snapshots[2].displayIDHint, third);

  const RecoverySnapshot& monitor = snapshots[1];
  // The identity stored in the snapshot must equal the one KRVRecoveryIdentityJSON reports for the
  // same display.
  EXPECT_EQ(monitor.identity,
            platform::json::decodeText<RecoveryIdentity>(*KRVRecoveryIdentityJSON(system(), kMonitor)));
  EXPECT_EQ(monitor.mode, (RecoveryMode{2560, 1440, 2560, 1440, 60}));
  EXPECT_EQ(monitor.modeNumberHint, 1);
  EXPECT_EQ(monitor.x, -2560);
  EXPECT_EQ(monitor.y, 0);
  EXPECT_FALSE(monitor.mirrorSource);
  // A display that mirrors nothing has no mirrorSource key at all in the text, not a null value.
  EXPECT_EQ(platform::json::parse(*text)[1].count("mirrorSource"), 0u);
  EXPECT_EQ(snapshots[2].x, 1512);
}

TEST_F(DisplaySnapshots, TheModeComesFromThePublicModeWithItsExactRefreshRate) {
  // Setting 59.951 Hz must come back as exactly 59.951, so the refresh rate is not rounded to 60;
  // the mode number hint also moves from 1 to 0 with the new mode.
  tool({"set-mode", "2", "2560x1440", "--hz", "59.951"});
  const std::uint32_t ids[] = {kMonitor};
  const auto snapshots =
      platform::json::decodeText<std::vector<RecoverySnapshot>>(*KRVCaptureRecoverySnapshots(system(), ids));
  EXPECT_EQ(snapshots[0].mode.refreshRate, 59.951);
  EXPECT_EQ(snapshots[0].modeNumberHint, 0);
}

TEST_F(DisplaySnapshots, WithoutAPublicModeThePrivateRecordGivesTheMode) {
  // With the current-mode query failing, the snapshot still gets the same full 2560×1440 at 60 Hz
  // mode as in the capture test above.
  tool({"fault", "add", "current-mode", "--display", "2"});
  const std::uint32_t ids[] = {kMonitor};
  const auto snapshots =
      platform::json::decodeText<std::vector<RecoverySnapshot>>(*KRVCaptureRecoverySnapshots(system(), ids));
  EXPECT_EQ(snapshots[0].mode, (RecoveryMode{2560, 1440, 2560, 1440, 60}));
}

TEST_F(DisplaySnapshots, AMirrorRecordsItsSourcesIdentity) {
  usePreset("mirrored-pair");
  // The IDs are given monitor first, but sorting puts the panel at index 0, so index 1 is the
  // monitor, whose mirrorSource holds the panel's identity.
  const std::uint32_t ids[] = {kMonitor, kPanel};
  const auto snapshots =
      platform::json::decodeText<std::vector<RecoverySnapshot>>(*KRVCaptureRecoverySnapshots(system(), ids));
  EXPECT_FALSE(snapshots[0].mirrorSource);
  ASSERT_TRUE(snapshots[1].mirrorSource);
  EXPECT_EQ(*snapshots[1].mirrorSource, snapshots[0].identity);
}

TEST_F(DisplaySnapshots, CaptureFailsOnUnclearDisplays) {
  const std::string unreadable = "Display-Identitäten oder ursprüngliche Modi sind nicht eindeutig lesbar.";
  struct Case {
    const char* name;
    std::string preset;
    std::vector<std::vector<std::string>> setup;
    std::vector<std::uint32_t> ids;
    std::string text;
  };
  // Every case but the last shares one text; the last captures only display 2, which reads fine
  // itself, yet its mirror source, display 1, has no readable uuid.
  const Case cases[] = {
      {"offline display", "laptop+external", {{"unplug", "2"}}, {1, 2}, unreadable},
      {"unknown display", "laptop+external", {}, {1, 9}, unreadable},
      {"no uuid", "laptop+external", {{"fault", "add", "uuid", "--display", "2"}}, {1, 2}, unreadable},
      {"no mode",
       "laptop+external",
       {{"fault", "add", "current-mode", "--display", "2"},
        {"fault", "add", "mode-record", "--display", "2"}},
       {1, 2},
       unreadable},
      {"two displays with one identity",
       "laptop+external",
       {{"fault", "add", "duplicate-identity", "--display", "2"}},
       {1, 2, 3},
       unreadable},
      {"unreadable mirror source",
       "mirrored-pair",
       {{"fault", "add", "uuid", "--display", "1"}},
       {2},
       "Die ursprüngliche Spiegelquelle ist nicht lesbar."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    usePreset(c.preset);
    for (const auto& command : c.setup) {
      tool(command);
    }
    // Clearing the log first means the contains check below can only match a line written by this
    // case's capture.
    log().clear();
    std::string error;
    EXPECT_FALSE(KRVCaptureRecoverySnapshots(system(), c.ids, &error));
    EXPECT_EQ(error, c.text);
    EXPECT_TRUE(log().contains("Korvanite recovery failed: " + c.text));
  }
}

// An empty ID list is not a failure: it captures nothing and yields an empty JSON array.
TEST_F(DisplaySnapshots, AnEmptyCaptureIsAnEmptyArray) {
  EXPECT_EQ(KRVCaptureRecoverySnapshots(system(), {}), "[]");
}

}  // namespace
}  // namespace korvanite
