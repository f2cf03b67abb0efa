// The sleep coordinator in virtual time: one shared preparation, every acknowledgement given exactly
// once, at the preparation's end or at its own timeout.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Sources/AppServices/Power/SleepCoordinator.h"
#include "Tests/AppServices/ServiceTestSupport.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/DisplayCore/VirtualClock.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;
using testing::settle;

class SleepCoordinatorTest : public testing::QtLoop {
 protected:
  void SetUp() override {
    // The 25-second value bounds how long each acknowledgement waits. The preparation counts its
    // runs, waits preparationTime on the virtual clock and may throw. The last argument runs the
    // coordinator's own waits on that same clock.
    coordinator = std::make_unique<SleepCoordinator>(
        25s,
        [this]() -> QCoro::Task<void> {
          ++preparations;
          co_await clock->sleep(preparationTime);
          if (preparationFails) {
            throw std::runtime_error("display did not stop");
          }
        },
        [clock = clock](std::chrono::milliseconds d) { return clock->sleep(d); });
  }
  void TearDown() override {
    // The coordinator goes first; then pending virtual sleeps are cancelled and the loop settled,
    // so no suspended coroutine is left holding the fixture.
    coordinator.reset();
    clock->cancelAll();
    settle();
  }

  SleepCoordinator::Acknowledge acknowledgement(std::string name) {
    return [this, name] {
      // Records the name with the virtual time in whole seconds, for example 3000 ms gives "first
      // at 3s".
      acknowledged.push_back(name + " at " + std::to_string(clock->now().count() / 1000) + "s");
    };
  }
  void advance(std::chrono::milliseconds by) {
    // Advancing the clock only makes sleeps due. settle then runs the loop so the resumed
    // coroutines act before the test checks.
    clock->advance(by);
    settle();
  }

  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  std::chrono::milliseconds preparationTime = 3s;
  bool preparationFails = false;
  int preparations = 0;
  std::vector<std::string> acknowledged;
  std::unique_ptr<SleepCoordinator> coordinator;
};

TEST_F(SleepCoordinatorTest, TwoAcknowledgementsDuringOnePreparationAreEachGivenOnceAtItsEnd) {
  // The first call starts the preparation at 0s. The second, at 1s, joins it and starts no new
  // one, and both are acknowledged when it ends at 3s.
  coordinator->systemWillSleep(acknowledgement("first"));
  advance(1s);
  coordinator->systemWillSleep(acknowledgement("second"));
  EXPECT_EQ(preparations, 1);
  advance(2s);
  EXPECT_EQ(acknowledged, (std::vector<std::string>{"first at 3s", "second at 3s"}));
  EXPECT_FALSE(coordinator->isPreparing());
  // Going past the 25s bound gives no second acknowledgement.
  advance(60s);
  EXPECT_EQ(acknowledged.size(), 2u) << "no timeout acknowledges again";
}

TEST_F(SleepCoordinatorTest, ALongPreparationIsAcknowledgedAtTheTimeoutAndNotAgainAtItsEnd) {
  preparationTime = 40s;
  coordinator->systemWillSleep(acknowledgement("held"));
  // At 24.999s the acknowledgement is still pending; one more millisecond reaches 25s.
  advance(24'999ms);
  EXPECT_TRUE(acknowledged.empty());
  advance(1ms);
  EXPECT_EQ(acknowledged, std::vector<std::string>{"held at 25s"});
  // The preparation ends at 40s and the coordinator stops preparing. The acknowledgement was
  // already given at the timeout, so it is not given again.
  advance(15s);
  EXPECT_FALSE(coordinator->isPreparing());
  EXPECT_EQ(acknowledged, std::vector<std::string>{"held at 25s"});
}

TEST_F(SleepCoordinatorTest, EachAcknowledgementHasItsOwnTimeout) {
  preparationTime = 40s;
  // Each timeout counts from its own call: 0+25 gives 25s for the first and 10+25 gives 35s for
  // the second, both before the preparation ends at 40s.
  coordinator->systemWillSleep(acknowledgement("first"));
  advance(10s);
  coordinator->systemWillSleep(acknowledgement("second"));
  advance(30s);
  EXPECT_EQ(acknowledged, (std::vector<std::string>{"first at 25s", "second at 35s"}));
}

TEST_F(SleepCoordinatorTest, AWillSleepAfterThePreparationStartsANewOne) {
  coordinator->systemWillSleep(acknowledgement("night"));
  advance(3s);
  // By 3s the first preparation has ended, so this call runs a second one, which ends at 6s.
  coordinator->systemWillSleep(acknowledgement("next night"));
  EXPECT_EQ(preparations, 2);
  advance(3s);
  EXPECT_EQ(acknowledged, (std::vector<std::string>{"night at 3s", "next night at 6s"}));
}

TEST_F(SleepCoordinatorTest, AFailedPreparationStillLetsTheSystemSleep) {
  // The preparation throws at 3s, and the acknowledgement is still given at that moment.
  preparationFails = true;
  coordinator->systemWillSleep(acknowledgement("first"));
  advance(3s);
  EXPECT_EQ(acknowledged, std::vector<std::string>{"first at 3s"});
}

TEST_F(SleepCoordinatorTest, AcknowledgementsStillTimeOutWhenTheCoordinatorIsGone) {
  preparationTime = 40s;
  coordinator->systemWillSleep(acknowledgement("held"));
  // The coordinator is destroyed right away, yet the acknowledgement's timeout still fires at 25s,
  // and the preparation's later end adds nothing.
  coordinator.reset();
  advance(25s);
  EXPECT_EQ(acknowledged, std::vector<std::string>{"held at 25s"});
  advance(15s);
  EXPECT_EQ(acknowledged.size(), 1u);
}

}  // namespace
}  // namespace korvanite
