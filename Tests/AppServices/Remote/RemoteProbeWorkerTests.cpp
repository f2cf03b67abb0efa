// The probe worker: a late probe is dropped, blocks further probes of its source only, and still
// finishes with everything it touches alive.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "Sources/AppServices/Remote/Readers/RemoteProbeWorker.h"

namespace korvanite {
namespace {

// A probe that answers before its deadline returns its own state, and its source name is free
// again once run returns.
TEST(RemoteProbeWorker, AnswerWithinTheDeadlineIsTheProbes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  EXPECT_EQ(RemoteProbeWorker::run("worker.quick", deadline, [] { return RemoteSourceState::active(2); }),
            RemoteSourceState::active(2));
  EXPECT_FALSE(RemoteProbeWorker::busy("worker.quick"));
}

// The slow probe blocks on a shared future that the test releases at will; it captures that future
// and the counter by value, so both outlive the run that gave up on it.
TEST(RemoteProbeWorker, LateProbeIsDroppedAndBlocksOnlyItsSource) {
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto touched = std::make_shared<int>(0);
  const auto shortDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  EXPECT_EQ(RemoteProbeWorker::run("worker.slow", shortDeadline,
                                   [released, touched] {
                                     released.wait();
                                     ++*touched;
                                     return RemoteSourceState::active(1);
                                   }),
            RemoteSourceState::unknown());
  // The dropped probe still holds its source name after run returned unknown.
  EXPECT_TRUE(RemoteProbeWorker::busy("worker.slow"));
  const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Still running: unknown at once, without a second probe.
  bool secondRan = false;
  EXPECT_EQ(RemoteProbeWorker::run("worker.slow", later,
                                   [&secondRan] {
                                     secondRan = true;
                                     return RemoteSourceState::inactive();
                                   }),
            RemoteSourceState::unknown());
  EXPECT_FALSE(secondRan);
  // A different source name is not held up by the stuck one.
  EXPECT_EQ(RemoteProbeWorker::run("worker.other", later, [] { return RemoteSourceState::inactive(); }),
            RemoteSourceState::inactive());

  release->set_value();
  // Waiting until the name is free shows the dropped probe ran to its end, which the counter then
  // confirms, and the name takes new probes again.
  while (RemoteProbeWorker::busy("worker.slow")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(*touched, 1);
  EXPECT_EQ(RemoteProbeWorker::run("worker.slow", later, [] { return RemoteSourceState::inactive(); }),
            RemoteSourceState::inactive());
}

}  // namespace
}  // namespace korvanite
