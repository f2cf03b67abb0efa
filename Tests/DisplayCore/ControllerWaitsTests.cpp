// The waits of the display controller's coroutines, in virtual time: results and errors of awaited
// tasks, the controller's end, calling off one wait, the queue of idle waiters and the attempt helpers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Sources/DisplayCore/Control/ControllerWaits.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/DisplayCore/VirtualClock.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;
using testing::VirtualClock;

// Resumes only when the test advances the virtual clock by at least delay, so the test decides
// exactly when the value arrives.
QCoro::Task<int> valueAfter(VirtualClock& clock, std::chrono::milliseconds delay, int value) {
  co_await clock.sleep(delay);
  co_return value;
}

// Throws only after the delay. Its int result lets it stand wherever valueAfter does, so the
// awaiter gets the error from its co_await instead of a value.
QCoro::Task<int> failureAfter(VirtualClock& clock, std::chrono::milliseconds delay) {
  co_await clock.sleep(delay);
  throw std::runtime_error("broken");
}

// Finishes without suspending, so its value is ready before anything awaits it.
QCoro::Task<int> valueAtOnce(int value) {
  co_return value;
}

// One coroutine of a controller: awaits task and writes down what it saw.
QCoro::Task<void> awaitInto(ControllerWaits& waits, QCoro::Task<int> task,
                            std::shared_ptr<const void> keepAlive, std::string& seen,
                            ControllerWaits::Wait** slot = nullptr) {
  // Each outcome becomes one fixed string. ControllerGone and WaitCancelled are caught ahead of
  // the std::exception handler, so they are recorded as "gone" and "cancelled" and not under
  // "error".
  try {
    auto wait = waits.awaitTask(std::move(task), std::move(keepAlive));
    // The slot is optional. The test of calling off a wait passes one and expects it to hold the
    // suspended wait, then to be reset to null once the wait ends.
    if (slot != nullptr) {
      wait.exposeTo(slot);
    }
    seen = "value " + std::to_string(co_await std::move(wait));
  } catch (const ControllerGone&) {
    seen = "gone";
  } catch (const WaitCancelled&) {
    seen = "cancelled";
  } catch (const std::exception& error) {
    seen = std::string("error ") + error.what();
  }
}

// Writes "idle N" or "gone N", so a test can check both the order in which waiters resume and
// which of them a close reached.
QCoro::Task<void> awaitIdle(ControllerWaits& waits, int number, std::vector<std::string>& seen) {
  try {
    co_await waits.untilIdle();
    seen.push_back("idle " + std::to_string(number));
  } catch (const ControllerGone&) {
    seen.push_back("gone " + std::to_string(number));
  }
}

class ControllerWaitsTest : public testing::QtLoop {
 protected:
  // Delivers the events already posted to the loop without running the loop itself. The idle test
  // uses it to let released waiters resume at a moment it chooses.
  static void runPostedEvents() { QCoreApplication::sendPostedEvents(); }

  QObject context_;
  VirtualClock clock_;
  // Declared after context_, so it is built after context_ and destroyed before it.
  ControllerWaits waits_{context_};
};

TEST_F(ControllerWaitsTest, AnAwaitedTaskHandsOverItsValueOrItsError) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<int>(VirtualClock&)> task;
    std::string seenAtOnce;
    std::string seenAfter100ms;
  };
  // Each case gives what the awaiter must have written before any time passes and after exactly
  // 100 ms. The synchronous task's value is already there at the first check.
  const Case cases[] = {
      {"value later", [](VirtualClock& clock) { return valueAfter(clock, 100ms, 7); }, "", "value 7"},
      {"error later", [](VirtualClock& clock) { return failureAfter(clock, 100ms); }, "", "error broken"},
      {"value at once", [](VirtualClock&) { return valueAtOnce(3); }, "value 3", "value 3"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::string seen;
    // For "value later", seen stays empty at 0 ms and at 99 ms. At 100 ms valueAfter resumes, and
    // seen becomes "value 7".
    QCoro::Task<void> waiting = awaitInto(waits_, test.task(clock_), nullptr, seen);
    EXPECT_EQ(seen, test.seenAtOnce);
    clock_.advance(99ms);
    EXPECT_EQ(seen, test.seenAtOnce) << "the task's time has not come";
    clock_.advance(1ms);
    EXPECT_EQ(seen, test.seenAfter100ms);
  }
}

TEST_F(ControllerWaitsTest, ClosingEndsEveryWaitAtOnceWhileTheTasksRunOnWithWhatTheyNeed) {
  auto needed = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = needed;
  std::string first;
  std::string second;
  QCoro::Task<void> one = awaitInto(waits_, valueAfter(clock_, 100ms, 1), needed, first);
  // Both awaits share the one pointer, so it can expire only when the later task is done with it.
  QCoro::Task<void> two = awaitInto(waits_, failureAfter(clock_, 200ms), std::move(needed), second);
  EXPECT_FALSE(waits_.isClosed());

  // Both awaiters are expected to see "gone" within this call, while their tasks, due at 100 ms
  // and 200 ms, have not yet finished.
  waits_.close();
  EXPECT_EQ(first, "gone");
  EXPECT_EQ(second, "gone");
  EXPECT_TRUE(waits_.isClosed());
  EXPECT_THROW(waits_.throwIfClosed(), ControllerGone);

  // At 100 ms the first task ends, but the second, due at 200 ms, still keeps the pointer alive.
  clock_.advance(100ms);
  EXPECT_FALSE(watched.expired()) << "the second task still runs";
  clock_.advance(100ms);
  EXPECT_TRUE(watched.expired()) << "what the tasks needed ends with them";
  EXPECT_EQ(first, "gone") << "a late result is dropped";
  EXPECT_EQ(second, "gone");
}

TEST_F(ControllerWaitsTest, CallingOffOneWaitLeavesTheOthersWaiting) {
  ControllerWaits::Wait* debounce = nullptr;
  std::string calledOff;
  std::string other;
  QCoro::Task<void> one = awaitInto(waits_, valueAfter(clock_, 100ms, 1), nullptr, calledOff, &debounce);
  QCoro::Task<void> two = awaitInto(waits_, valueAfter(clock_, 100ms, 2), nullptr, other);
  ASSERT_NE(debounce, nullptr) << "the slot names the suspended wait";

  // Cancelling one wait resumes only its own awaiter, with WaitCancelled. The second wait, on an
  // equal delay, still gets its value at 100 ms.
  debounce->cancel();
  EXPECT_EQ(calledOff, "cancelled");
  EXPECT_EQ(debounce, nullptr) << "the slot forgets a wait that ended";
  EXPECT_EQ(other, "");

  clock_.advance(100ms);
  EXPECT_EQ(calledOff, "cancelled");
  EXPECT_EQ(other, "value 2");
}

TEST_F(ControllerWaitsTest, IdleWaitersResumeFromTheLoopInTheOrderTheyBegan) {
  std::vector<std::string> seen;
  QCoro::Task<void> first = awaitIdle(waits_, 1, seen);
  QCoro::Task<void> second = awaitIdle(waits_, 2, seen);
  QCoro::Task<void> third = awaitIdle(waits_, 3, seen);

  waits_.releaseIdle();
  EXPECT_TRUE(seen.empty()) << "never inside the call that releases them";
  // A waiter that begins after the release waits for the next one.
  QCoro::Task<void> late = awaitIdle(waits_, 4, seen);
  runPostedEvents();
  EXPECT_EQ(seen, (std::vector<std::string>{"idle 1", "idle 2", "idle 3"}));

  waits_.close();
  EXPECT_EQ(seen.back(), "gone 4");
}

QCoro::Task<void> doNothing() {
  co_return;
}

QCoro::Task<void> failWith(std::exception_ptr error) {
  std::rethrow_exception(error);
  // Unreachable, but it makes the function a coroutine, so the error is raised inside the task and
  // not when the function is called.
  co_return;
}

TEST_F(ControllerWaitsTest, AnAttemptReturnsItsErrorAndPassesTheControllersEndOn) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>()> operation;
    const char* outcome;
  };
  // Only ControllerGone is expected to pass through attempt. Every other error, WaitCancelled
  // included, and a throw before any task exists, is expected to come back in attempt.error.
  const Case cases[] = {
      {"success", [] { return doNothing(); }, "no error"},
      {"failing task", [] { return failWith(std::make_exception_ptr(std::runtime_error("x"))); }, "error"},
      {"throws before its task", []() -> QCoro::Task<void> { throw std::logic_error("no task"); }, "error"},
      {"controller gone", [] { return failWith(std::make_exception_ptr(ControllerGone{})); }, "gone"},
      {"wait called off", [] { return failWith(std::make_exception_ptr(WaitCancelled{})); }, "error"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string outcome = testing::runOnLoop([&]() -> QCoro::Task<std::string> {
      try {
        const ControllerWaits::Attempt attempt = co_await ControllerWaits::attempt(test.operation);
        co_return attempt.error ? "error" : "no error";
      } catch (const ControllerGone&) {
        co_return "gone";
      }
    }());
    EXPECT_EQ(outcome, test.outcome);
  }
}

TEST_F(ControllerWaitsTest, AnOperationEndedByClosingGivesItsFallback) {
  std::string seen;
  // The body awaits through waits_, so closing it ends the body. The test expects endedByClosing
  // to turn that end into the fallback -1.
  QCoro::Task<int> body = [](ControllerWaits& waits, VirtualClock& clock) -> QCoro::Task<int> {
    co_return co_await waits.awaitTask(valueAfter(clock, 100ms, 5), nullptr);
  }(waits_, clock_);
  QCoro::Task<void> caller = [](QCoro::Task<int> operation, std::string& result) -> QCoro::Task<void> {
    result = std::to_string(co_await ControllerWaits::endedByClosing(std::move(operation), -1));
  }(std::move(body), seen);

  waits_.close();
  EXPECT_EQ(seen, "-1");
  // valueAtOnce never waits on waits_, so its 8 passes through even though waits_ is closed.
  EXPECT_EQ(testing::runOnLoop(ControllerWaits::endedByClosing(valueAtOnce(8), -1)), 8);
}

}  // namespace
}  // namespace korvanite
