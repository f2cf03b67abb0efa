/*
 * Tests of a queue that runs the jobs given to it one after another on a thread named from the end
 * of its label. async returns at once. sync waits and passes back the job's result or exception.
 * isCurrent tells whether the caller is inside one of this queue's jobs. Destroying the queue
 * still runs every job already given, the last owner may let go from inside a job, and sync from
 * the queue's own job stops the program instead of waiting for itself.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Dispatch/ThreadName.h"

namespace korvanite::platform {
namespace {

using namespace std::chrono_literals;

// Every fiftieth job sleeps a millisecond so that jobs run side by side would have time to meet;
// running counts the jobs inside their body, and a count above zero on entry marks an overlap.
TEST(SerialQueue, JobsRunOneAtATimeInTheOrderGiven) {
  SerialQueue queue("io.korvanite.tests.order");
  std::vector<int> order;
  std::atomic<int> running = 0;
  std::atomic<bool> overlapped = false;
  for (int job = 0; job < 200; ++job) {
    queue.async([&, job] {
      if (running.fetch_add(1) != 0) {
        overlapped = true;
      }
      if (job % 50 == 0) {
        std::this_thread::sleep_for(1ms);
      }
      order.push_back(job);
      running.fetch_sub(1);
    });
  }
  // An empty sync returns only after every job given before it has run, so all 200 entries are in
  // order by now; order needs no lock because only the queue's jobs write it.
  queue.sync([] {});
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int job = 0; job < 200; ++job) {
    EXPECT_EQ(order[static_cast<std::size_t>(job)], job);
  }
}

TEST(SerialQueue, IsCurrentOnlyInsideItsOwnJobs) {
  SerialQueue queue("io.korvanite.tests.current");
  SerialQueue other("io.korvanite.tests.other");
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
  // Inside another queue's job this queue is still not current: isCurrent is tied to one queue,
  // not to any queue thread.
  EXPECT_FALSE(other.sync([&] { return queue.isCurrent(); }));
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, SyncGivesTheResultOrTheErrorOfTheJob) {
  SerialQueue queue("io.korvanite.tests.sync");
  EXPECT_EQ(queue.sync([] { return 42; }), 42);
  EXPECT_THROW(queue.sync([]() -> int { throw std::invalid_argument("bad"); }), std::invalid_argument);
  // The queue goes on after a job failed.
  EXPECT_EQ(queue.sync([] { return std::string("still here"); }), "still here");
}

// The job owns a unique_ptr moved into it, so async must take jobs that cannot be copied; the
// promise carries the value back to the test thread.
TEST(SerialQueue, JobsMayOwnWhatTheyFinishWith) {
  SerialQueue queue("io.korvanite.tests.moveonly");
  auto owned = std::make_unique<int>(7);
  std::promise<int> seen;
  queue.async([owned = std::move(owned), &seen] { seen.set_value(*owned); });
  EXPECT_EQ(seen.get_future().get(), 7);
}

TEST(SerialQueue, KeepsTheWholeLabelAndNamesItsThreadByTheLabelsEnd) {
  const std::string label = "io.korvanite.Korvanite.backend";
  SerialQueue queue(label);
  EXPECT_EQ(queue.label(), label);
  // A Linux thread name holds 15 bytes plus the terminator, hence the 16-byte buffer; the 30-byte
  // label keeps its last 15, "rvanite.backend".
  const std::string threadName = queue.sync([] {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return std::string(name);
  });
  EXPECT_EQ(threadName, "rvanite.backend");
  SerialQueue shortLabel("short");
  EXPECT_EQ(shortLabel.sync([] {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return std::string(name);
  }),
            "short");
}

TEST(ThreadName, KeepsTheLabelsEndStartingOnAWholeCharacter) {
  struct Case {
    std::string label;
    std::string name;
  };
  // Worked cuts: "xx", "ä" and 14 letters make 18 bytes, so the last 15 would begin on the second
  // byte of "ä"; that byte is dropped, leaving 14. With "€" the last 15 begin on its second byte,
  // so two bytes are dropped and 13 remain. In the 17-byte last case the cut lands on the first
  // "€" itself.
  const Case cases[] = {
      {"short", "short"},
      {"fifteen.bytes.x", "fifteen.bytes.x"},
      {"io.korvanite.Korvanite.input", "Korvanite.input"},
      // A cut inside "ä" (two bytes) or "€" (three): the name starts after that character.
      {"xx\u00e4abcdefghijklmn", "abcdefghijklmn"},
      {"xx\u20acabcdefghijklm", "abcdefghijklm"},
      {"xx\u20ac\u20acabcdefghi", "\u20ac\u20acabcdefghi"},  // the cut falls on a character's start
  };
  for (const Case& testCase : cases) {
    std::string name;
    // Each label is tried on a fresh thread, because nameCallingThread renames the thread that
    // calls it and the test thread keeps its own name.
    std::thread named([&] {
      nameCallingThread(testCase.label);
      char buffer[16] = {};
      ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
      name = buffer;
    });
    named.join();
    EXPECT_EQ(name, testCase.name) << testCase.label;
  }
}

// Five 5 ms jobs are still waiting when the queue leaves scope; finished reaches 5 only if the
// destructor lets them all run rather than dropping them.
TEST(SerialQueue, DestructionRunsTheJobsAlreadyGiven) {
  std::atomic<int> finished = 0;
  {
    SerialQueue queue("io.korvanite.tests.drain");
    for (int job = 0; job < 5; ++job) {
      queue.async([&] {
        std::this_thread::sleep_for(5ms);
        ++finished;
      });
    }
  }
  EXPECT_EQ(finished, 5);
}

TEST(SerialQueue, TheLastOwnerMayLetGoInsideAJob) {
  auto queue = std::make_shared<SerialQueue>("io.korvanite.tests.selfrelease");
  std::promise<bool> laterJobRan;
  std::promise<void> go;
  std::shared_future<void> goSignal = go.get_future().share();
  // This job holds the last reference once the test lets go of its own; it ends the queue from the
  // queue's own thread, which must not wait for itself.
  queue->async([keep = queue, goSignal]() mutable {
    goSignal.wait();
    keep.reset();
  });
  queue->async([&] { laterJobRan.set_value(true); });
  // From here on the first job's copy is the last owner. The go signal holds that job until this
  // reset, so the queue is destroyed inside its own job, and the job given after it must still run
  // within five seconds.
  queue.reset();
  go.set_value();
  auto later = laterJobRan.get_future();
  ASSERT_EQ(later.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(later.get());
}

TEST(SerialQueueDeathTest, SyncFromItsOwnJobStopsTheProgram) {
  // The threadsafe style starts the death-test child afresh instead of forking this process with
  // its queue threads; the child must die with a message containing "same queue".
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SerialQueue queue("io.korvanite.tests.deadlock");
        queue.sync([&] { queue.sync([] {}); });
      },
      "same queue");
}

}  // namespace
}  // namespace korvanite::platform
