// The census reads the world once, however many displays it describes.
#include <gtest/gtest.h>

#include "Sources/DisplayNative/KRVDisplayModes.h"
#include "Sources/Tandrel/CensusRun.h"
#include "Tests/Support/CountingDisplayServices.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/Fixtures.h"

namespace korvanite {
namespace {

// The fixture world starts with two displays and each loop step plugs one more monitor, so 2, 8
// and 64 displays are described. CountingDisplayServices counts the world reads, and every census
// must still cost a single read.
TEST(CensusRun, ReadsTheWorldOnceForAnyNumberOfDisplays) {
  for (const int displays : {2, 8, 64}) {
    SCOPED_TRACE(displays);
    testsupport::CountingDisplayServices services(testsupport::fixtureWorld("laptop+external"));
    for (int index = 2; index < displays; ++index) {
      testsupport::runWorldTool(services.memoryWorld(),
                                {"plug", "--vendor", "4268", "--product", "16641", "--serial",
                                 std::to_string(index), "--size", "1920x1080"});
    }
    const KRVDisplaySystem system(services);
    const CensusOutcome outcome = takeCensus(system, true);
    ASSERT_TRUE(outcome.census) << outcome.error;
    EXPECT_EQ(outcome.census->size(), static_cast<std::size_t>(displays));
    // Entry 1 is still the fixture's main display, 3024 pixels wide, however many monitors were
    // plugged after it.
    EXPECT_EQ(outcome.census->at(1).at("pixelWidth"), 3024);
    EXPECT_EQ(outcome.census->at(1).at("main"), 1);
    EXPECT_EQ(services.reads(), 1);
  }
}

}  // namespace
}  // namespace korvanite
