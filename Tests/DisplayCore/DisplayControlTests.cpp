#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Sources/DisplayCore/Control/DisplayBackend.h"
#include "Sources/DisplayCore/Control/DisplayBackendFailure.h"
#include "Sources/DisplayCore/Control/EventChannel.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Tests/DisplayCore/QtTestLoop.h"

namespace korvanite {
namespace {

using testing::QtLoop;
using testing::runOnLoop;

struct Stamp {
  int producer = 0;
  int sequence = 0;
};

struct Received {
  std::vector<Stamp> values;
  bool allOnMainThread = true;
  bool ended = false;
};

// Reads until the channel ends, noting whether every value arrived on the main thread.
QCoro::Task<void> drain(EventChannel<Stamp>& channel, Received& received) {
  while (auto value = co_await channel.receive()) {
    received.allOnMainThread = received.allOnMainThread && QThread::currentThread() == qApp->thread();
    received.values.push_back(*value);
  }
  received.ended = true;
}

using EventChannelTest = QtLoop;

TEST_F(EventChannelTest, DeliversEveryValueOfManyProducersInTheirOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  EventChannel<Stamp> channel;
  Received received;
  // The consumer waits before anything has been sent.
  QCoro::Task<void> consumer = drain(channel, received);
  EXPECT_TRUE(received.values.empty());

  std::vector<std::thread> producers;
  for (int producer = 0; producer < kProducers; ++producer) {
    producers.emplace_back([&channel, producer] {
      for (int sequence = 0; sequence < kPerProducer; ++sequence) {
        channel.send(Stamp{producer, sequence});
        if (sequence % 256 == 0) {
          std::this_thread::yield();
        }
      }
    });
  }
  std::thread finisher([&] {
    for (auto& producer : producers) {
      producer.join();
    }
    channel.finish();
  });
  runOnLoop(std::move(consumer));
  finisher.join();

  EXPECT_TRUE(received.ended);
  EXPECT_TRUE(received.allOnMainThread);
  ASSERT_EQ(received.values.size(), std::size_t{kProducers * kPerProducer});
  std::vector<int> next(kProducers, 0);
  for (const auto& stamp : received.values) {
    ASSERT_EQ(stamp.sequence, next[stamp.producer]) << "producer " << stamp.producer;
    ++next[stamp.producer];
  }
}

TEST_F(EventChannelTest, HandsOutBufferedValuesAtOnceAndThenWaits) {
  EventChannel<Stamp> channel;
  channel.send({0, 1});
  channel.send({0, 2});
  Received received;
  QCoro::Task<void> consumer = drain(channel, received);
  // Values sent before the consumer came are taken without a turn of the event loop.
  ASSERT_EQ(received.values.size(), 2u);
  EXPECT_EQ(received.values[1].sequence, 2);
  EXPECT_FALSE(received.ended);

  // A value sent on the main thread does not run the consumer inside send(): it arrives on the loop.
  channel.send({0, 3});
  EXPECT_EQ(received.values.size(), 2u);
  QTimer::singleShot(0, [&] { channel.finish(); });
  runOnLoop(std::move(consumer));
  ASSERT_EQ(received.values.size(), 3u);
  EXPECT_EQ(received.values[2].sequence, 3);
  EXPECT_TRUE(received.ended);
}

TEST_F(EventChannelTest, FinishingKeepsWhatWasSentAndRefusesMore) {
  EventChannel<Stamp> channel;
  EXPECT_TRUE(channel.send({1, 1}));
  channel.finish();
  EXPECT_FALSE(channel.send({1, 2}));
  Received received;
  runOnLoop(drain(channel, received));
  ASSERT_EQ(received.values.size(), 1u);
  EXPECT_EQ(received.values[0].sequence, 1);
  EXPECT_TRUE(received.ended);
}

TEST_F(EventChannelTest, DestroyingTheChannelEndsAWaitingConsumer) {
  auto channel = std::make_unique<EventChannel<Stamp>>();
  Received received;
  QCoro::Task<void> consumer = drain(*channel, received);
  channel.reset();
  runOnLoop(std::move(consumer));
  EXPECT_TRUE(received.ended);
  EXPECT_TRUE(received.values.empty());
}

// A backend that provides only what the interface requires, so the defaults can be observed.
class MinimalBackend : public DisplayBackend {
 public:
  std::exception_ptr stopError;
  int stopCalls = 0;

  EventChannel<BackendEvent>& events() override { return events_; }
  QCoro::Task<MirrorStatus> activate(DisplayConfiguration) override {
    throw std::logic_error("not used");
    co_return MirrorStatus(0, "", DisplayMode(1, 1, 2, 2, 60), {});
  }
  QCoro::Task<MirrorStatus> select(DisplayMode) override {
    throw std::logic_error("not used");
    co_return MirrorStatus(0, "", DisplayMode(1, 1, 2, 2, 60), {});
  }
  QCoro::Task<std::optional<MirrorStatus>> reconcile() override { co_return std::nullopt; }
  QCoro::Task<void> stop() override {
    ++stopCalls;
    if (stopError) {
      std::rethrow_exception(stopError);
    }
    co_return;
  }
  QCoro::Task<void> recover() override { co_return; }

 private:
  EventChannel<BackendEvent> events_;
};

using DisplayBackendDefaults = QtLoop;

TEST_F(DisplayBackendDefaults, FailureTakesTheCarriedClassificationElseRestorationRequired) {
  MinimalBackend backend;
  const DisplayFailure carried{DisplayFailureReason::otherSession,
                               DisplayFailureDisposition::observerMayQuit};
  const DisplayFailure unknown{DisplayFailureReason::operationFailed,
                               DisplayFailureDisposition::restorationRequired};
  struct Case {
    const char* name;
    std::exception_ptr error;
    DisplayFailure expected;
  };
  const Case cases[] = {
      {"backend failure with a classification",
       std::make_exception_ptr(DisplayBackendFailure("busy", std::nullopt, carried)), carried},
      {"backend failure without one",
       std::make_exception_ptr(DisplayBackendFailure("x", std::nullopt, std::nullopt)), unknown},
      {"journal error", std::make_exception_ptr(RecoveryError::invalidJournal()), unknown},
      {"any other exception", std::make_exception_ptr(std::runtime_error("cancelled")), unknown},
      {"not even an exception class", std::make_exception_ptr(42), unknown},
      {"no error at all", nullptr, unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runOnLoop(backend.failure(c.error)), c.expected);
  }
}

TEST_F(DisplayBackendDefaults, PrepareToTerminateIsStopWithItsError) {
  MinimalBackend backend;
  runOnLoop(backend.prepareToTerminate());
  EXPECT_EQ(backend.stopCalls, 1);

  backend.stopError =
      std::make_exception_ptr(DisplayBackendFailure("Stop failed", std::nullopt, std::nullopt));
  try {
    runOnLoop(backend.prepareToTerminate());
    ADD_FAILURE() << "prepareToTerminate() succeeded although stop() failed";
  } catch (const DisplayBackendFailure& failure) {
    EXPECT_EQ(failure.message(), "Stop failed");
  }
  EXPECT_EQ(backend.stopCalls, 2);
}

TEST_F(DisplayBackendDefaults, InitializeSucceedsAndRemovingTheOwnDisplayIsRefused) {
  MinimalBackend backend;
  EXPECT_NO_THROW(runOnLoop(backend.initialize()));
  try {
    runOnLoop(backend.removeOwnedDisplay());
    ADD_FAILURE() << "removeOwnedDisplay() succeeded";
  } catch (const RecoveryError& error) {
    EXPECT_EQ(error.errorCase(), RecoveryError::Case::unsafeIdentity);
  }
  EXPECT_EQ(backend.stopCalls, 0);
}

}  // namespace
}  // namespace korvanite
