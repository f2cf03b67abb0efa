// Tasks handed from other threads to the Qt main loop.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "Sources/DisplayCore/Control/MainLoopHandOff.h"
#include "Tests/DisplayCore/QtTestLoop.h"

namespace korvanite {
namespace {

class MainLoopHandOffTest : public testing::QtLoop {};

TEST_F(MainLoopHandOffTest, TasksOfEverySenderRunOnTheMainLoopInTheirOrder) {
  // Attached on the test's own thread before any thread posts; the test then expects every task on
  // the application's thread.
  MainLoopHandOff::attach();
  constexpr int senders = 4;
  constexpr int tasksEach = 50;
  // Safe without a lock only because the check below proves every task ran on the main thread.
  std::map<int, std::vector<int>> ran;  // touched on the main thread only
  bool offMainThread = false;
  std::vector<std::thread> threads;
  for (int sender = 0; sender < senders; ++sender) {
    // Each thread copies its sender number; the rest is captured by reference and stays valid
    // because all threads are joined below.
    threads.emplace_back([&, sender] {
      for (int task = 0; task < tasksEach; ++task) {
        // The task copies sender and task, since the posting loop moves on before the task runs.
        MainLoopHandOff::post([&, sender, task] {
          offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
          ran[sender].push_back(task);
        });
      }
    });
  }
  // Joining means all 4 × 50 = 200 posts are queued before the loop is pumped.
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_TRUE(ran.empty()) << "nothing runs before the loop does";
  // Delivers every queued event on this thread, which runs all 200 tasks.
  QCoreApplication::sendPostedEvents();

  EXPECT_FALSE(offMainThread);
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(senders));
  // Each sender's tasks must arrive as 0 to 49 in order; how tasks of different senders interleave
  // is not checked.
  for (const auto& [sender, tasks] : ran) {
    std::vector<int> expected(tasksEach);
    for (int task = 0; task < tasksEach; ++task) {
      expected[task] = task;
    }
    EXPECT_EQ(tasks, expected) << "sender " << sender;
  }
}

// Each test runs in a process of its own, so this one may end its application.
TEST(MainLoopHandOffWithoutLoop, TasksThatCanNoLongerRunAreDroppedNotKept) {
  // QCoreApplication keeps references to argc and argv, so both must outlive it.
  int argc = 1;
  char name[] = "krv_tests";
  char* argv[] = {name, nullptr};
  auto application = std::make_unique<QCoreApplication>(argc, argv);
  MainLoopHandOff::attach();

  bool ran = false;
  // The task owns this shared_ptr through its capture; the weak_ptr shows whether the task object
  // itself has been destroyed.
  auto pending = std::make_shared<int>(1);
  const std::weak_ptr<int> pendingWatch = pending;
  MainLoopHandOff::post([&ran, pending = std::move(pending)] { ran = true; });
  // Ends the application while the task is still queued.
  application.reset();
  EXPECT_TRUE(pendingWatch.expired()) << "a task still waiting when the application ends is dropped";

  auto late = std::make_shared<int>(2);
  const std::weak_ptr<int> lateWatch = late;
  // Posted after the application is gone, so there is no loop to queue it on.
  MainLoopHandOff::post([&ran, late = std::move(late)] { ran = true; });
  EXPECT_TRUE(lateWatch.expired()) << "a task posted without an application is dropped at once";
  // Neither task was ever run, only destroyed.
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace korvanite
