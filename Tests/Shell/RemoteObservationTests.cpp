// Remote observation in the application model: a connection monitor over the fixture platform, polled on
// the worker queue and paced by the virtual clock, whose snapshots switch the display through the real
// lifecycle and controller over the scripted backend.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ShellTestSupport.h"
#include "Sources/Korvanite/Program/Shell/AppDelegate.h"
#include "Tests/AppServices/Remote/RemoteMonitorFixture.h"

namespace korvanite {

// For the messages of failed expectations.
void PrintTo(const RemoteConnectionSnapshot& snapshot, std::ostream* out) {
  *out << "jump " << snapshot.jump << ", screen sharing " << snapshot.screenSharing << ", then";
  for (const auto& state : snapshot.additionalSources) {
    *out << " " << state;
  }
}

namespace {

using std::chrono::milliseconds;
using testing::settle;

const RemoteSourceState connected = RemoteSourceState::active(1);
const RemoteSourceState none = RemoteSourceState::inactive();

// What a poll of the system below gives when RustDesk answers this way and every other source sees none.
RemoteConnectionSnapshot snapshotWith(RemoteSourceState rustDesk) {
  return {none, none, {rustDesk, none, none, none, none}};
}

// The monitor's system for these tests: the fixture platform with RustDesk following a script of one
// answer per poll (the last one repeats), and a gate that holds polls in the census until the test lets
// them go. Polls run on the worker queue, so the script, the gate and the record of polls sit behind a
// lock; every platform handed out keeps a token, so the test sees when the monitors are gone.
class ObservedSystem {
 public:
  ObservedSystem() { fixture_.splashtop = none; }

  RemoteMonitorPlatform platform() {
    auto result = fixture_.platform();
    result.census = [this, census = result.census, token = token_] {
      std::unique_lock lock(mutex_);
      ++started_;
      pollThreads_.insert(std::this_thread::get_id());
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
      return census();
    };
    result.rustDesk = [this](const std::vector<RemoteProcess>&) {
      std::lock_guard lock(mutex_);
      const auto answer = script_.front();
      if (script_.size() > 1) {
        script_.pop_front();
      }
      return answer;
    };
    // RealVNC is the last source a poll asks, after its last look at the stop.
    result.vendor = [this, vendor = result.vendor](RemoteVendor which,
                                                   const std::vector<RemoteProcess>& processes,
                                                   RemoteDate now, RemoteDate since) {
      const auto answer = vendor(which, processes, now, since);
      if (which == RemoteVendor::realVNC) {
        std::lock_guard lock(mutex_);
        ++finished_;
        changed_.notify_all();
      }
      return answer;
    };
    return result;
  }

  // RustDesk's answers to the coming polls.
  void script(std::deque<RemoteSourceState> answers) {
    std::lock_guard lock(mutex_);
    script_ = std::move(answers);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Block until that many polls have begun, or have asked every source, at most 10 s.
  bool awaitPolls(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_ >= count; });
  }
  bool awaitCompletePolls(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return finished_ >= count; });
  }
  int polls() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  bool polledOnThisThread() const {
    std::lock_guard lock(mutex_);
    return pollThreads_.contains(std::this_thread::get_id());
  }
  long monitorsAlive() const { return token_.use_count() - 1; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  testsupport::FixturePlatform fixture_;
  std::deque<RemoteSourceState> script_{none};
  bool held_ = false;
  int started_ = 0;
  int finished_ = 0;
  std::set<std::thread::id> pollThreads_;
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

class RemoteObservationTest : public testing::ModelStage {
 protected:
  void SetUp() override {
    adjustParts = [this](AppModel::Parts& parts) {
      parts.remoteObservation.monitorPlatform = [this]() -> std::optional<RemoteMonitorPlatform> {
        return system.platform();
      };
      if (virtualPace) {
        parts.remoteObservation.pollWait = [clock = clock](milliseconds duration, std::stop_token) {
          return clock->sleep(duration);
        };
        parts.remoteObservation.clock = [clock = clock] {
          return RemoteActivationPolicy::Clock::time_point(clock->now());
        };
      }
      if (adjustMore) {
        adjustMore(parts);
      }
    };
    ModelStage::SetUp();
  }
  void TearDown() override {
    system.release();
    // The model of a test that handed it to a delegate goes with the delegate, before its backend.
    delegate.reset();
    settle();
    ModelStage::TearDown();
  }

  // The model with the switch on and the lifecycle started, the first poll handled.
  void observing() {
    model->setAutoActivateOnRemoteConnection(true);
    published.clear();
    // Also once the model was handed on to a delegate.
    QObject::connect(&model->remoteObservation(), &RemoteObservation::snapshotChanged, model.get(), [this] {
      published.push_back(current->remoteObservation().snapshot());
      publishedOnMainThread =
          publishedOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // Held until the start's own steps are done, which forget the display calls made so far.
    system.hold();
    const int sleeps = clock->sleepsStarted();
    started();
    system.release();
    ASSERT_TRUE(untilLoopWaits(sleeps));
  }

  // Runs the main loop until the polling loop waits again: for its pause on the clock, or for a display
  // call it started. At most 10 s; a hand-off from the worker wakes the loop at once.
  bool untilLoopWaits(int sleepsBefore) {
    return runUntil([&] { return clock->sleepsStarted() > sleepsBefore || backend->openCalls() > 0; });
  }
  static bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      QTimer::singleShot(milliseconds(50), QCoreApplication::instance(), [] {});
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    settle();
    return true;
  }
  // The pause ends; the next poll is handled.
  void nextPoll() {
    const int sleeps = clock->sleepsStarted();
    clock->advance(RemoteObservation::pollInterval);
    ASSERT_TRUE(untilLoopWaits(sleeps));
  }
  void answerActivation() {
    backend->answerVerified("activate");
    settle();
    ASSERT_TRUE(current->displayIsOn());
  }
  // Polls for that long without any display call.
  void quietFor(std::chrono::seconds duration) {
    for (auto elapsed = std::chrono::seconds(0); elapsed < duration;
         elapsed += RemoteObservation::pollInterval) {
      nextPoll();
    }
    EXPECT_TRUE(backend->takeCalls().empty());
  }
  std::vector<std::string> callNames() {
    std::vector<std::string> names;
    for (const auto& call : backend->takeCalls()) {
      names.push_back(call.substr(0, call.find(' ')));
    }
    return names;
  }

  ObservedSystem system;
  bool virtualPace = true;
  std::function<void(AppModel::Parts&)> adjustMore;
  std::vector<RemoteConnectionSnapshot> published;
  bool publishedOnMainThread = true;
  // The interface environment of the delegate's status menu and windows; it outlives them.
  testing::SceneUi ui;
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(RemoteObservationTest, PollsOnTheWorkerPublishOnTheMainThreadTwoSecondsAfterTheLastHandling) {
  observing();
  EXPECT_EQ(model->remoteObservation().snapshot(), snapshotWith(none));
  EXPECT_TRUE(model->remoteObservation().running());
  EXPECT_EQ(system.polls(), 1);
  EXPECT_FALSE(system.polledOnThisThread());

  clock->advance(RemoteObservation::pollInterval - milliseconds(1));
  settle();
  EXPECT_EQ(system.polls(), 1) << "not before the interval";
  system.script({RemoteSourceState::unknown()});
  const int sleeps = clock->sleepsStarted();
  clock->advance(milliseconds(1));
  ASSERT_TRUE(untilLoopWaits(sleeps));
  EXPECT_EQ(system.polls(), 2);
  nextPoll();
  EXPECT_EQ(system.polls(), 3);

  // An equal snapshot is not published again.
  EXPECT_EQ(published, (std::vector{snapshotWith(none), snapshotWith(RemoteSourceState::unknown())}));
  EXPECT_TRUE(publishedOnMainThread);
  EXPECT_TRUE(backend->takeCalls().empty());
}

TEST_F(RemoteObservationTest, NothingIsObservedUnlessEveryConditionHolds) {
  struct Case {
    const char* name;
    std::function<void(AppModel::Parts&)> parts;
    std::function<void()> then;
  };
  const Case cases[] = {
      {"switch off", {}, [this] { started(); }},
      {"lifecycle not started",
       {},
       [this] {
         model->setAutoActivateOnRemoteConnection(true);
         model->remoteObservation().restart(false, false);
       }},
      {"interface preview", [](AppModel::Parts& parts) { parts.isUIPreview = true; },
       [this] {
         model->setAutoActivateOnRemoteConnection(true);
         started();
       }},
      {"suspended",
       {},
       [this] {
         model->setAutoActivateOnRemoteConnection(true);
         model->remoteObservation().suspend();
         started();
       }},
      {"no platform for this user",
       [](AppModel::Parts& parts) { parts.remoteObservation.monitorPlatform = [] { return std::nullopt; }; },
       [this] {
         model->setAutoActivateOnRemoteConnection(true);
         started();
       }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    adjustMore = row.parts;
    build();
    row.then();
    clock->advance(std::chrono::seconds(10));
    settle();
    EXPECT_FALSE(model->remoteObservation().running());
    EXPECT_EQ(model->remoteObservation().snapshot(), RemoteConnectionSnapshot::unknown());
  }
  EXPECT_EQ(system.polls(), 0);
  EXPECT_EQ(system.monitorsAlive(), 0);
}

TEST_F(RemoteObservationTest, TurningTheSwitchOffEndsTheLoopAndPublishesUnknown) {
  observing();
  const auto generation = model->remoteObservation().generation();
  model->setAutoActivateOnRemoteConnection(false);
  EXPECT_FALSE(model->remoteObservation().running());
  EXPECT_EQ(model->remoteObservation().generation(), generation + 1);
  EXPECT_EQ(published, (std::vector{snapshotWith(none), RemoteConnectionSnapshot::unknown()}));
  clock->advance(std::chrono::seconds(10));
  ASSERT_TRUE(runUntil([&] { return system.monitorsAlive() == 0; }));
  EXPECT_EQ(system.polls(), 1);
}

TEST_F(RemoteObservationTest, TheMonotonicPauseEndsAtOnceWhenTheRunStops) {
  virtualPace = false;
  build();
  model->setAutoActivateOnRemoteConnection(true);
  started();
  ASSERT_TRUE(runUntil([&] { return model->remoteObservation().snapshot() == snapshotWith(none); }));
  // The loop now waits out its pause; a stop does not leave it waiting for the interval.
  const auto before = std::chrono::steady_clock::now();
  model->remoteObservation().stop();
  ASSERT_TRUE(runUntil([&] { return system.monitorsAlive() == 0; }));
  EXPECT_LT(std::chrono::steady_clock::now() - before, RemoteObservation::pollInterval);
  EXPECT_EQ(system.polls(), 1);
}

// A poll that has asked every source while its run ended, its result not yet back on the main thread.
TEST_F(RemoteObservationTest, APollThatReturnsAfterItsRunEndedIsDropped) {
  const auto pollAnsweredWhileTheLoopIsAway = [&] {
    system.hold();
    model->setAutoActivateOnRemoteConnection(true);
    const int earlier = system.polls();
    started();
    ASSERT_TRUE(system.awaitPolls(earlier + 1));
    system.release();
    ASSERT_TRUE(system.awaitCompletePolls(earlier + 1));
  };

  // Stopped: nothing is published or switched, and the run's monitor goes.
  system.script({connected});
  pollAnsweredWhileTheLoopIsAway();
  model->remoteObservation().stop();
  ASSERT_TRUE(runUntil([&] { return system.monitorsAlive() == 0; }));
  EXPECT_EQ(model->remoteObservation().snapshot(), RemoteConnectionSnapshot::unknown());
  EXPECT_TRUE(backend->takeCalls().empty());

  // The switch off and on within one poll: the new run publishes its own poll, and meanwhile the
  // published snapshot is unknown.
  build();
  system.script({connected, none});
  pollAnsweredWhileTheLoopIsAway();
  const int polls = system.polls();
  model->setAutoActivateOnRemoteConnection(false);
  model->setAutoActivateOnRemoteConnection(true);
  EXPECT_EQ(model->remoteObservation().snapshot(), RemoteConnectionSnapshot::unknown());
  ASSERT_TRUE(untilLoopWaits(clock->sleepsStarted()));
  EXPECT_EQ(system.polls(), polls + 1);
  EXPECT_EQ(model->remoteObservation().snapshot(), snapshotWith(none));
  EXPECT_TRUE(backend->takeCalls().empty()) << "the dropped connection switched nothing on";
  EXPECT_EQ(system.monitorsAlive(), 1);
}

TEST_F(RemoteObservationTest, AConnectionSwitchesOnAndFiveSecondsWithoutOneSwitchesOffWhatItOwned) {
  system.script({connected, none});
  observing();
  EXPECT_EQ(callNames(), std::vector<std::string>{"activate"});
  answerActivation();
  EXPECT_TRUE(model->remoteObservation().policy().ownsActivation());
  nextPoll();  // the first poll without a connection starts the grace period
  quietFor(std::chrono::seconds(4));
  nextPoll();
  EXPECT_EQ(callNames(), std::vector<std::string>{"stop"});
  answer("stop");
  EXPECT_FALSE(model->displayIsOn());
  EXPECT_FALSE(model->remoteObservation().policy().ownsActivation());
  quietFor(std::chrono::seconds(10));
  EXPECT_TRUE(windows.empty());

  // Switched on by hand: a connection that comes and goes leaves it on.
  build();
  switchedOn();
  system.script({connected, none});
  const int sleeps = clock->sleepsStarted();
  model->setAutoActivateOnRemoteConnection(true);
  ASSERT_TRUE(untilLoopWaits(sleeps));
  EXPECT_EQ(model->remoteObservation().snapshot(), snapshotWith(connected));
  quietFor(std::chrono::seconds(12));
  EXPECT_TRUE(model->displayIsOn());
}

TEST_F(RemoteObservationTest, AConnectionIsPublishedButDoesNotSwitchOn) {
  struct Case {
    const char* name;
    bool setupComplete;
    bool withSelection;
    std::function<void()> before;
  };
  const Case cases[] = {
      {"setup not completed", false, true, {}},
      {"switched off by hand during the connection", true, true,
       [this] {
         answerActivation();
         launch("off", model->setDisplayEnabled(false));
         answer("stop");
         backend->takeCalls();
       }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    build(row.setupComplete, row.withSelection);
    system.script({connected});
    observing();
    if (row.before) {
      row.before();
      nextPoll();
    }
    quietFor(std::chrono::seconds(6));
    EXPECT_EQ(model->remoteObservation().snapshot(), snapshotWith(connected));
    EXPECT_FALSE(model->displayIsOn());
  }
}

TEST_F(RemoteObservationTest, HeldBackAtLaunchUntilEveryConnectionHasEndedOnce) {
  adjustMore = [](AppModel::Parts& parts) {
    parts.defaults->set(AppPreferences::suppressAutoActivationOnceKey, true);
  };
  build();
  system.script({connected, connected, none, connected});
  observing();
  nextPoll();
  nextPoll();
  EXPECT_TRUE(backend->takeCalls().empty());
  nextPoll();
  EXPECT_EQ(callNames(), std::vector<std::string>{"activate"});
  answerActivation();
}

TEST_F(RemoteObservationTest, AFailedAutomaticSwitchOnShowsTheSettingsOnceAndIsNotRetried) {
  system.script({connected});
  observing();
  const int sleeps = clock->sleepsStarted();
  backend->fail("activate", std::make_exception_ptr(std::runtime_error("no display")));
  settle();
  for (int round = 0; round < 10 && backend->openCalls() > 0; ++round) {
    answer(backend->oldestOpenCall());
  }
  ASSERT_TRUE(untilLoopWaits(sleeps));
  ASSERT_TRUE(model->controller().errorMessage().has_value());
  EXPECT_EQ(windows.size(), 1u);
  EXPECT_FALSE(model->remoteObservation().policy().ownsActivation());
  backend->takeCalls();
  quietFor(std::chrono::seconds(6));
  EXPECT_EQ(windows.size(), 1u);
}

TEST_F(RemoteObservationTest, AnActivationThatEndsAfterARestartLeavesTheNewPolicyAlone) {
  system.script({connected});
  observing();
  ASSERT_EQ(callNames(), std::vector<std::string>{"activate"});
  // The new run's first poll finds the display busy and leaves it.
  const int sleeps = clock->sleepsStarted();
  model->remoteObservation().restart(false, false);
  ASSERT_TRUE(runUntil([&] { return clock->sleepsStarted() > sleeps; }));
  answerActivation();
  const auto& policy = model->remoteObservation().policy();
  EXPECT_FALSE(policy.ownsActivation());
  EXPECT_FALSE(policy.pending().has_value());
  // The new run sees the display on and leaves it so, also once the connection has gone.
  system.script({none});
  quietFor(std::chrono::seconds(10));
  EXPECT_TRUE(model->displayIsOn());
}

// Sleep, wake and a refused quit as the delegate runs them: observation pauses, and afterwards it
// resumes with the connection still open.
TEST_F(RemoteObservationTest, SuspendedForSleepOrQuitAndResumedWithTheConnectionStillOpen) {
  enum class Pause { sleep, refusedQuit };
  struct Case {
    const char* name;
    bool switchedOffByHandBefore;
    Pause pause;
    bool switchesOnAgainAtOnce;
  };
  const Case cases[] = {
      {"wake", false, Pause::sleep, true},
      {"wake after the user switched off during the connection", true, Pause::sleep, false},
      {"refused quit", false, Pause::refusedQuit, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    delegate.reset();
    settle();
    build();
    system.script({connected});
    observing();
    answerActivation();
    if (row.switchedOffByHandBefore) {
      launch("off", model->setDisplayEnabled(false));
      answer("stop");
    }
    backend->takeCalls();
    delegate =
        std::make_unique<AppDelegate>(std::move(model), std::vector<std::string>{"k"},
                                      std::filesystem::path(), ui.engineUi(), nullptr, testing::presentTray);
    AppModel& app = delegate->model();
    std::vector<bool> replies;
    if (row.pause == Pause::sleep) {
      launch("sleep", delegate->prepareForSleep());
      if (app.displayIsOn()) {
        answer("stop");
      }
      EXPECT_TRUE(app.remoteObservation().suspended());
    } else {
      delegate->applicationShouldTerminate([&](bool approved) { replies.push_back(approved); });
      settle();
      EXPECT_TRUE(app.remoteObservation().suspended());
      EXPECT_FALSE(app.remoteObservation().running());
    }
    if (row.pause == Pause::sleep) {
      EXPECT_FALSE(app.remoteObservation().running());
      backend->takeCalls();
      // Nothing restarts observation while it is suspended.
      app.remoteObservation().restart(false, true);
      EXPECT_FALSE(app.remoteObservation().running());
      const int polls = system.polls();
      clock->advance(std::chrono::seconds(10));
      settle();
      EXPECT_EQ(system.polls(), polls);
    }

    const int sleeps = clock->sleepsStarted();
    if (row.pause == Pause::sleep) {
      delegate->wake();
    } else {
      for (int round = 0; round < 10 && backend->openCalls() > 0; ++round) {
        backend->fail(backend->oldestOpenCall(), std::make_exception_ptr(std::runtime_error("stuck")));
        settle();
      }
      EXPECT_EQ(replies, std::vector<bool>{false});
    }
    ASSERT_TRUE(untilLoopWaits(sleeps));
    if (row.pause == Pause::refusedQuit) {
      backend->takeCalls();  // the attempt to restore
    }
    EXPECT_FALSE(app.remoteObservation().suspended());
    EXPECT_TRUE(app.remoteObservation().running());
    if (row.pause == Pause::refusedQuit) {
      // The display waits for its cleanup; automatic activation waits until the connection ended once.
      EXPECT_TRUE(app.remoteObservation().policy().suppressed());
      quietFor(std::chrono::seconds(4));
      continue;
    }
    if (row.switchesOnAgainAtOnce) {
      EXPECT_EQ(callNames(), std::vector<std::string>{"activate"});
      answerActivation();
      continue;
    }
    quietFor(std::chrono::seconds(4));
    system.script({none, connected});
    nextPoll();
    nextPoll();
    EXPECT_EQ(callNames(), std::vector<std::string>{"activate"});
    answerActivation();
  }
}

TEST_F(RemoteObservationTest, AWakeWhileAQuitRestoresLeavesObservationSuspended) {
  system.script({connected});
  observing();
  answerActivation();
  backend->takeCalls();
  delegate =
      std::make_unique<AppDelegate>(std::move(model), std::vector<std::string>{"k"}, std::filesystem::path(),
                                    ui.engineUi(), nullptr, testing::presentTray);
  AppModel& app = delegate->model();
  std::vector<bool> replies;
  delegate->applicationShouldTerminate([&](bool approved) { replies.push_back(approved); });
  settle();
  ASSERT_TRUE(delegate->terminationRunning());

  delegate->wake();
  settle();
  EXPECT_TRUE(app.remoteObservation().suspended());
  EXPECT_FALSE(app.remoteObservation().running());
  const int polls = system.polls();
  clock->advance(std::chrono::seconds(10));
  settle();
  EXPECT_EQ(system.polls(), polls) << "nothing polls while the quit runs";

  while (backend->openCalls() > 0) {
    answer(backend->oldestOpenCall());
  }
  EXPECT_EQ(replies, std::vector<bool>{true});
  EXPECT_FALSE(app.remoteObservation().running());
}

}  // namespace
}  // namespace korvanite
