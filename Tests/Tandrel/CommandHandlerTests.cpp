// The command handler in-process: which displays are targets when the application's census and the
// helper's own view are compared.
#include <gtest/gtest.h>

#include <sstream>

#include "Platform/Displays/Tool/DisplaysTool.h"
#include "Sources/DisplayCore/Model/DisplayTopologyChanged.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"
#include "Sources/Tandrel/CommandHandler.h"
#include "Tests/Support/CountingDisplayServices.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/Fixtures.h"
#include "Tests/Support/LogCapture.h"

namespace korvanite {
namespace {

using Attributes = std::map<std::string, std::int64_t>;

// The handler works on a world of the test's own in memory (built-in panel 1, external monitor 2).
class CommandHandlerTest : public ::testing::Test {
 protected:
  // Each test gets a fresh world from the fixture, so displays plugged in one test do not carry
  // over to the next.
  CommandHandlerTest() : services_(testsupport::fixtureWorld("laptop+external")) {}

  // A prepare command that carries only the census, which is all the targets() cases below need.
  static TandrelCommand prepareWith(DisplayCensus census) {
    TandrelCommand command;
    command.operation = TandrelCommand::Operation::prepare;
    command.observedDisplays = std::move(census);
    return command;
  }

  // What the handler logged.
  std::vector<std::string> logged() const { return log_.messages(); }

  testsupport::CountingDisplayServices services_;
  testsupport::LogCapture log_;
  // system_ is declared after services_ and log_, so both exist before it is constructed from
  // them.
  const KRVDisplaySystem system_{services_, log_};
};

// The attributes that display 1 and display 2 of the fixture world report. ownVirtual carries all
// three keys that together mark an own virtual display.
const Attributes panel{{"vendor", 9741}, {"product", 40995}, {"serial", 1}};
const Attributes monitor{{"vendor", 4268}, {"product", 16641}, {"serial", 808464432}};
const Attributes ownVirtual{{"vendor", 19286}, {"product", 1}, {"serial", 8017}};

TEST_F(CommandHandlerTest, TargetsAreTheDisplaysBothViewsAgreeOn) {
  struct Case {
    const char* name;
    DisplayCensus census;
    std::vector<std::uint32_t> targets;
  };
  // Targets come out sorted by ID whatever the census order. An entry with the full own-virtual
  // attributes is dropped, but an entry without a vendor, or with vendor 19286 and another
  // product, is still a target.
  const std::vector<Case> cases{
      {"physical displays, ascending", {{2, monitor}, {1, panel}}, {1, 2}},
      {"an own virtual display in the census is no target",
       {{1, panel}, {2, monitor}, {99, ownVirtual}},
       {1, 2}},
      {"an entry without vendor is a target", {{1, panel}, {2, {{"product", 16641}}}}, {1, 2}},
      {"vendor 19286 alone is not an own display",
       {{1, panel}, {2, {{"vendor", 19286}, {"product", 2}}}},
       {1, 2}},
  };
  // false selects ordinary mode, in which fixture displays get no special treatment.
  CommandHandler handler(system_, false);
  for (const Case& testCase : cases) {
    EXPECT_EQ(handler.targets(prepareWith(testCase.census)), testCase.targets) << testCase.name;
  }
  // Agreement logs nothing, and targets() alone creates no virtual display.
  EXPECT_TRUE(logged().empty());
  EXPECT_FALSE(handler.currentStatus()) << "no virtual display";
}

TEST_F(CommandHandlerTest, ADisagreementIsLoggedAndMeansAChangedTopology) {
  CommandHandler handler(system_, false);
  // The census lacks the monitor but names a display the helper does not see.
  EXPECT_THROW(handler.targets(prepareWith({{1, panel}, {77, {{"product", 5}}}})), DisplayTopologyChanged);
  ASSERT_EQ(logged().size(), 1u);
  // The single log line gives both ID lists, so the disagreement can be read from the log alone.
  EXPECT_EQ(logged()[0], "Target topology disagreement: probe=[1, 77], helper=[1, 2], localIDs=[1, 2]");
}

TEST_F(CommandHandlerTest, TestFixtureModeIgnoresOtherDisplaysOnBothSides) {
  // The world tool prints the ID the new fixture display gets, which the next line parses.
  const std::string plugged = testsupport::runWorldTool(
      services_.memoryWorld(), {"plug", "--vendor", "19286", "--product", "2", "--serial", "5", "--size",
                                "800x600", "--kind", "fixture", "--at", "3024,0"});
  const std::uint32_t fixture = static_cast<std::uint32_t>(std::stoul(plugged));
  // true selects test-fixture mode: displays other than the fixture are ignored on both sides, so
  // only the fixture is targeted.
  CommandHandler handler(system_, true);
  const Attributes fixtureAttributes{{"vendor", 19286}, {"product", 2}, {"serial", 5}};
  EXPECT_EQ(handler.targets(prepareWith({{1, panel}, {2, monitor}, {fixture, fixtureAttributes}})),
            std::vector<std::uint32_t>{fixture});
  // A census entry without vendor or product is no test fixture.
  EXPECT_EQ(handler.targets(prepareWith({{2, {{"serial", 1}}}, {fixture, fixtureAttributes}})),
            std::vector<std::uint32_t>{fixture});
  // Without the fixture in the census, the two views disagree again, and the handler throws.
  EXPECT_THROW(handler.targets(prepareWith({{1, panel}})), DisplayTopologyChanged);
}

TEST_F(CommandHandlerTest, MainIdentityIsTheBuiltInPanel) {
  CommandHandler handler(system_, false);
  // mainIdentity is taken from the helper's own view; no census is given.
  const auto main = handler.mainIdentity();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->vendor, 9741u);
  EXPECT_EQ(main->serial, 1u);
  // The uuid must be present and not empty.
  EXPECT_TRUE(main->uuid && !main->uuid->empty());
}

TEST_F(CommandHandlerTest, APreparationReadsTheWorldOnce) {
  CommandHandler handler(system_, false);
  TandrelCommand command = prepareWith({{1, panel}, {2, monitor}});
  command.requestID = platform::UUID::random();
  command.recoverySessionID = platform::UUID::random();
  // handle() needs a configuration to prepare, so one is built here from a geometry of the test's
  // own.
  command.configuration = DisplayConfiguration::make(IPadGeometry{"test-geometry", 2752, 2064, 264, {}},
                                                     DisplaySize::native, "Test iPad");
  // Reads made while the fixture and the handler were built are cleared, so only those of handle()
  // are counted.
  services_.resetReads();
  const CommandHandler::Result result = handler.handle(command);
  EXPECT_TRUE(result.reply.success);
  ASSERT_TRUE(result.reply.journal);
  // The journal holds two snapshots, and the whole preparation costs one read of the world.
  EXPECT_EQ(result.reply.journal->snapshots.size(), 2u);
  EXPECT_EQ(services_.reads(), 1);
}

}  // namespace
}  // namespace korvanite
