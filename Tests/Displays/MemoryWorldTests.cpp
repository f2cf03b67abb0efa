// The world in memory: started from a JSON fixture or a preset, its time and its owners of the test's
// choosing, and krv-displays working on it.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "Platform/Displays/MemoryDisplayServices.h"
#include "Tests/Displays/WorldDisplays.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/Fixtures.h"

namespace korvanite::platform::displays {
namespace {

VirtualDisplayDescriptor descriptor() {
  VirtualDisplayDescriptor result;
  result.name = "iPad";
  result.vendorID = 19286;
  result.productID = 1;
  result.serialNumber = 3;
  result.maxPixelsWide = 4096;
  result.maxPixelsHigh = 3072;
  result.sizeInMillimeters = {264.8, 198.6};
  return result;
}

// The fixture holds an online panel and an offline monitor, so the private list reports both while
// the online list reports only the panel; the generation and the panel's mode come from the
// fixture too.
TEST(MemoryWorld, ServesTheDisplaysOfAJsonFixture) {
  MemoryDisplayServices services(testsupport::fixtureWorld("panel-and-offline-monitor"));
  EXPECT_EQ(services.privateDisplayList().ids, (std::vector<DisplayID>{kPanel, kMonitor}));
  EXPECT_EQ(services.onlineDisplayList().ids, std::vector<DisplayID>{kPanel});
  EXPECT_EQ(services.mainDisplay(), kPanel);
  const auto mode = services.currentMode(kPanel);
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->pixelWidth, 3024u);
  EXPECT_EQ(mode->refreshRate, 120);
  EXPECT_EQ(services.generation(), 7u);
  // A display entry whose id is text and that carries nothing else must be refused with
  // json::DecodingError, and an unknown preset name with std::invalid_argument.
  EXPECT_THROW(MemoryWorld::fromJsonText(R"({"format":1,"displays":[{"id":"one"}]})"), json::DecodingError);
  EXPECT_THROW(MemoryWorld::preset("no-such-preset"), std::invalid_argument);
}

TEST(MemoryWorld, ItsClockDecidesWhenTheModesOfAVirtualDisplayAppear) {
  TimePoint now{std::chrono::seconds(1)};
  // The clock lambda captures now by reference, so each later change to now moves the world's time
  // without sleeping.
  MemoryDisplayServices services(testsupport::fixtureWorld("empty"), [&] { return now; });
  auto display = services.createVirtualDisplay(descriptor());
  ASSERT_TRUE(display);
  ASSERT_TRUE(display->applySettings({{{1376, 1032, 60}}, true}));
  // Starting at -1 shows whether numberOfModes wrote the count at all.
  std::int32_t count = -1;
  ASSERT_EQ(services.numberOfModes(display->displayID(), count), errors::success);
  EXPECT_EQ(count, 0);
  now += std::chrono::milliseconds(199);
  // Only the first call checks its error code; these calls only reread the count.
  services.numberOfModes(display->displayID(), count);
  EXPECT_EQ(count, 0) << "the default mode delay is 0.2 s";
  // At 199 ms no modes are visible and at exactly 200 ms they are, so the delay boundary is
  // reached at equality.
  now += std::chrono::milliseconds(1);
  services.numberOfModes(display->displayID(), count);
  EXPECT_EQ(count, 2);
}

TEST(MemoryWorld, ItsOwnerCheckEndsTheAppOnlyChangesOfAnEndedOwner) {
  bool ended = false;
  // The empty braces leave the clock at its default; the owner check reports the owner as ended
  // whenever ended is true.
  MemoryDisplayServices services(testsupport::fixtureWorld("laptop+external"), {},
                                 [&](const OwnerIdentity&) { return ended; });
  DisplayConfiguration configuration;
  ASSERT_EQ(services.beginConfiguration(configuration), errors::success);
  ASSERT_EQ(services.configureMirror(configuration, kMonitor, kPanel), errors::success);
  ASSERT_EQ(services.completeConfiguration(configuration, CommitScope::appOnly), errors::success);
  EXPECT_EQ(services.mirrorsDisplay(kMonitor), kPanel);
  ended = true;
  // Once the owner counts as ended, its app-only mirror no longer shows and mirrorsDisplay reports
  // 0.
  EXPECT_EQ(services.mirrorsDisplay(kMonitor), 0u);
}

TEST(MemoryWorld, TheToolWorksOnItAndRefusesAnotherWorld) {
  MemoryDisplayServices services(testsupport::fixtureWorld("laptop+external"));
  const auto before = services.generation();
  // Replacing the world with the mirrored-pair preset must raise the generation so that waiters
  // wake.
  testsupport::runWorldTool(services.memoryWorld(), {"init", "mirrored-pair"});
  EXPECT_GT(services.generation(), before) << "waiters notice a replaced world";
  EXPECT_EQ(services.mirrorsDisplay(kMonitor), kPanel);
  EXPECT_NE(testsupport::runWorldTool(services.memoryWorld(), {"show"}).find("Display world memory"),
            std::string::npos);
  std::ostringstream out;
  std::ostringstream err;
  // A world held in memory has no path, so --world is refused with exit status 2 and a message on
  // err.
  EXPECT_EQ(runDisplaysTool(services.memoryWorld(), {"--world", "/tmp/elsewhere", "show"}, out, err), 2);
  EXPECT_EQ(err.str(), "krv-displays: option --world names no world here\n");
}

TEST(MemoryWorld, AWaitEndsAtTheChangeOfAnotherThread) {
  MemoryDisplayServices services(testsupport::fixtureWorld("laptop+external"));
  const auto generation = services.generation();
  // The change comes from another thread while this one blocks in waitForChange.
  std::thread mover([&] { testsupport::runWorldTool(services.memoryWorld(), {"move", "2", "-100", "0"}); });
  // The ten-second bound only keeps a broken notification from hanging the test.
  const auto changed = services.waitForChange(generation, std::chrono::seconds(10));
  mover.join();
  ASSERT_TRUE(changed);
  EXPECT_GT(*changed, generation);
  // With no further change after the returned generation, a one-millisecond wait ends empty.
  EXPECT_FALSE(services.waitForChange(*changed, std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace korvanite::platform::displays
