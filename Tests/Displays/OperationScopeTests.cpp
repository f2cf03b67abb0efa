// One reading of the world per operation: what an open scope serves from its reading, what still
// goes to the world, and when the world is read again.
#include <gtest/gtest.h>

#include <thread>

#include "Tests/Displays/WorldDisplays.h"
#include "Tests/Support/CountingDisplayServices.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/Fixtures.h"

namespace korvanite::platform::displays {
namespace {

using testsupport::CountingDisplayServices;
using Scope = DisplayServices::OperationScope;

// What a census asks of every display.
void lookAtEveryDisplay(DisplayServices& services) {
  // The results are ignored; only the number of world reads these calls cause matters.
  services.mainDisplay();
  for (const DisplayID display : services.onlineDisplayList().ids) {
    services.bounds(display);
    services.vendorNumber(display);
    services.modelNumber(display);
    services.serialNumber(display);
    services.mirrorsDisplay(display);
    services.screenSizeMillimeters(display);
    // Starts at -1 and is filled in by currentModeNumber before modeDescription uses it.
    std::int32_t number = -1;
    services.currentModeNumber(display, number);
    ModeRecord record{};
    services.modeDescription(display, number, record);
  }
}

class OperationScopeTest : public ::testing::Test {
 protected:
  // The counting services run over an in-memory copy of the laptop+external world and count each
  // time it is read.
  OperationScopeTest() : services(testsupport::fixtureWorld("laptop+external")) {}

  std::string tool(const std::vector<std::string>& arguments) {
    // The world tool changes the same in-memory world from outside these services.
    return testsupport::runWorldTool(services.memoryWorld(), arguments);
  }

  CountingDisplayServices services;
};

TEST_F(OperationScopeTest, AnOperationReadsTheWorldOnceWhateverItsDisplays) {
  // The single read must hold with 0, 6 or 62 extra displays; serials 100 + index keep each
  // plugged display distinct.
  for (const int extra : {0, 6, 62}) {
    SCOPED_TRACE(extra);
    // Each round starts again from the two-display fixture, so displays do not pile up across
    // rounds.
    services.memoryWorld().replace(testsupport::fixtureWorld("laptop+external"));
    for (int index = 0; index < extra; ++index) {
      tool({"plug", "--vendor", "4268", "--product", "16641", "--serial", std::to_string(100 + index),
            "--size", "1920x1080"});
    }
    // Cleared so that reads caused by the tool's plugs are not counted.
    services.resetReads();
    {
      const Scope operation(services);
      lookAtEveryDisplay(services);
    }
    EXPECT_EQ(services.reads(), 1);
    services.resetReads();
    lookAtEveryDisplay(services);
    // Without a scope each call reads on its own, so there are more reads than 8 plus the number
    // of extra displays.
    EXPECT_GT(services.reads(), 8 + extra) << "without a scope every call reads";
  }
}

TEST_F(OperationScopeTest, AReadingStaysOneConsistentWorldUntilReadAgain) {
  const Scope operation(services);
  // The first call in the scope takes the one reading, in which the monitor is at -2560.
  EXPECT_EQ(services.bounds(kMonitor).origin.x, -2560);
  tool({"move", "2", "-100", "0"});
  EXPECT_EQ(services.bounds(kMonitor).origin.x, -2560) << "a change from outside is not half seen";
  // readAgain replaces the reading, so the tool's move to -100 becomes visible; that makes two
  // reads in all.
  services.readAgain();
  EXPECT_EQ(services.bounds(kMonitor).origin.x, -100);
  EXPECT_EQ(services.reads(), 2);
}

TEST_F(OperationScopeTest, AChangeGoesToTheWorldAtOnceAndLaterReadsSeeIt) {
  const Scope operation(services);
  services.mirrorsDisplay(kMonitor);
  DisplayConfiguration configuration;
  ASSERT_EQ(services.beginConfiguration(configuration), errors::success);
  ASSERT_EQ(services.configureMirror(configuration, kMonitor, kPanel), errors::success);
  ASSERT_EQ(services.completeConfiguration(configuration, CommitScope::session), errors::success);
  // Every other user of the world sees it as soon as complete returns.
  EXPECT_EQ(testsupport::worldDisplays(services.memoryWorld())[1]["mirror"], kPanel);
  // The scope's later answers already show the committed mirror without a further read being
  // counted.
  EXPECT_EQ(services.mirrorsDisplay(kMonitor), kPanel);
  // The first read and the change; the configure calls and the read after the change come from them.
  EXPECT_EQ(services.reads(), 2);
}

TEST_F(OperationScopeTest, AWorldWithFaultRulesIsReadPerCallSoEveryRuleActsWhereItWouldWithoutAScope) {
  // The first rule fails reading the panel's current mode once; the second adds latency to display
  // 2.
  tool({"fault", "add", "current-mode", "--display", "1", "--once"});
  tool({"fault", "add", "latency", "--display", "2"});
  const Scope operation(services);
  // The first call meets the once rule. The next two succeed because the rule was removed from the
  // world itself, and each of the three calls reads, giving 3.
  EXPECT_FALSE(services.currentMode(kPanel));
  EXPECT_TRUE(services.currentMode(kPanel)) << "the rule was used up in the world, not only in a reading";
  EXPECT_TRUE(services.currentMode(kPanel));
  EXPECT_EQ(services.reads(), 3);
  // The show output no longer lists the rule, which proves it was used up in the stored world.
  EXPECT_EQ(testsupport::runWorldTool(services.memoryWorld(), {"show"}).find("current-mode"),
            std::string::npos);
}

TEST_F(OperationScopeTest, InnerScopesJoinTheOuterOneAndClosingItEndsTheReading) {
  {
    // The inner scope adds no reading of its own: three calls give one read. After the outer scope
    // closes, the next call reads again.
    const Scope outer(services);
    services.mainDisplay();
    {
      const Scope inner(services);
      services.mainDisplay();
    }
    services.mainDisplay();
  }
  EXPECT_EQ(services.reads(), 1);
  services.mainDisplay();
  EXPECT_EQ(services.reads(), 2);
}

TEST_F(OperationScopeTest, AScopeServesOnlyItsOwnThread) {
  // The other thread's call is not served from this scope, so it reads the world itself, making 2
  // reads.
  const Scope operation(services);
  services.mainDisplay();
  std::thread([&] { services.mainDisplay(); }).join();
  EXPECT_EQ(services.reads(), 2);
}

}  // namespace
}  // namespace korvanite::platform::displays
