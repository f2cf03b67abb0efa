// The native display backend against the scripted fake helper, a pretend display system and virtual
// time: the two-phase exchange, the journal's owner, initialisation, the stop path with its fresh
// helpers, reconciliation, the helper's exit, forced removal, the failure mapping and the backend's end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Log/Logger.h"
#include "Platform/Process/ProcessIdentity.h"
#include "Sources/DisplayCore/Control/DisplayBackendFailure.h"
#include "Sources/DisplayCore/Control/DisplayController.h"
#include "Sources/DisplayCore/Control/DisplayPreferences.h"
#include "Sources/DisplayCore/Control/NativeDisplayBackend.h"
#include "Sources/DisplayCore/Journal/FileRecoveryJournalStore.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Journal/SessionLock.h"
#include "Sources/DisplayCore/Model/DisplayTopologyChanged.h"
#include "Sources/DisplayCore/Model/HostError.h"
#include "Sources/DisplayCore/Protocol/TandrelProtocolError.h"
#include "Tests/DisplayCore/NativeBackendSupport.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite {
namespace {

namespace fs = std::filesystem;
using testing::FakeDisplays;
using testing::fixture;
using testing::physical;
using testing::QtLoop;
using testing::runOnLoop;
using testing::TemporaryDirectory;
using testing::VirtualClock;
using Operation = TandrelCommand::Operation;
using Reason = DisplayFailureReason;
using Disposition = DisplayFailureDisposition;

const IPadGeometry kGeometry{
    .id = "ipad-13", .nativeWidth = 2752, .nativeHeight = 2064, .ppi = 264, .sources = {}};
// The same configuration for every test; activations in this file request it.
const DisplayConfiguration kConfiguration = DisplayConfiguration::make(kGeometry, DisplaySize::roomy, "iPad");

// Runs the task to its end on the Qt loop and returns what it threw, or nullptr when it completed;
// a result value is thrown away.
template <class T>
std::exception_ptr errorOf(QCoro::Task<T> task) {
  try {
    runOnLoop(std::move(task));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Rethrows the stored error to test its type; on a match it copies the error into holder and
// returns a pointer into it, which stays valid only while holder lives. It returns null when there
// is no error or the type differs.
template <class Error>
const Error* as(const std::exception_ptr& error, std::optional<Error>& holder) {
  try {
    if (error) {
      std::rethrow_exception(error);
    }
  } catch (const Error& typed) {
    holder.emplace(typed);
    return &*holder;
  } catch (...) {
  }
  return nullptr;
}

// The what() text of a std::exception, or an empty string when there is no error.
std::string textOf(const std::exception_ptr& error) {
  try {
    if (error) {
      std::rethrow_exception(error);
    }
  } catch (const std::exception& exception) {
    return exception.what();
  }
  return {};
}

// The case of a RecoveryError, or nullopt for no error or another type.
std::optional<RecoveryError::Case> recoveryCase(const std::exception_ptr& error) {
  std::optional<RecoveryError> holder;
  const RecoveryError* typed = as<RecoveryError>(error, holder);
  return typed ? std::optional(typed->errorCase()) : std::nullopt;
}

// A process number that no running process has: a child that has ended and was reaped.
pid_t endedProcess() {
  // The child leaves at once, and waitpid reaps it, so the returned number names no running
  // process.
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  return child;
}

// A journal as a crashed session would leave it: one snapshot of the physical display that
// physical(11) describes, at display 1 in a 1920 × 1080 mode, and the fake helper's virtual
// display identified by FakeDisplays::ownSerial cut to 32 bits. The test decides the owner.
RecoveryJournal leftBehindJournal(RecoveryProcessIdentity owner) {
  const RecoverySnapshot snapshot{
      .identity = RecoveryIdentity{.uuid = "FAKE-1", .vendor = 1552, .product = 41011, .serial = 11},
      .displayIDHint = 1,
      .mode = RecoveryMode{1920, 1080, 1920, 1080, 60},
      .modeNumberHint = 1,
      .x = 0,
      .y = 0,
      .mirrorSource = std::nullopt};
  return RecoveryJournal::create(
      platform::UUID::random(),
      RecoveryIdentity{std::nullopt, 19286, 1, static_cast<std::uint32_t>(FakeDisplays::ownSerial)},
      std::nullopt, {snapshot}, owner, std::nullopt);
}

class NativeBackendTest : public QtLoop {
 protected:
  void SetUp() override {
    // The helper folder must exist before the fake helper writes its command log and active files
    // into it.
    fs::create_directories(helperFolder_);
    // Kept in an optional so the variable is set only from SetUp and restored when the fixture
    // ends.
    fakeHelper_.emplace("KRV_FAKE_TANDREL", helperFolder_.string());
    // A main physical display at 1 and a second one at 2 to its left, at x -2560.
    displays_.set({{1, physical(11, 0, true)}, {2, physical(22, -2560)}});
  }

  // Waiting for the lock here keeps one test's backend from overlapping the next.
  void TearDown() override { destroyBackend(); }

  // Overwrites the fake helper's script; "{}" restores the plain behaviour.
  void script(const std::string& json) { std::ofstream(helperFolder_ / "script.json") << json; }

  // Builds a new backend with every hook pointed at this fixture and returns it. An earlier
  // backend is replaced without waiting for its lock, so loops call destroyBackend first. A null
  // store lets the backend choose its own.
  NativeDisplayBackend& backend(bool testFixturesOnly = false,
                                std::shared_ptr<RecoveryJournalStore> store = nullptr) {
    NativeDisplayBackend::Hooks hooks;
    hooks.clock = clock_;
    // Routes every census through displays_, so tests can count calls, read timeouts and alter
    // results.
    hooks.census = [this](const fs::path& helper, BackendClock::Duration timeout) {
      return displays_(helper, timeout);
    };
    hooks.journalStore = std::move(store);
    hooks.log = log_;
    // Called from the backend's side, hence the mutex around steps_.
    hooks.stepObserver = [this](BackendStep step) {
      std::lock_guard lock(mutex_);
      steps_.push_back(std::string(backendStepName(step)));
    };
    hooks.terminationPrepared = [this] {
      // The journal is read before the mutex is taken, so the note records what was on disk at the
      // moment the hook ran.
      const bool journalLeft = storedJournal().has_value();
      std::lock_guard lock(mutex_);
      steps_.push_back("terminationPrepared");
      // Records whether the hook ran away from the thread that built the fixture.
      terminationNotes_.push_back({std::this_thread::get_id() != mainThread_, journalLeft});
    };
    // KRV_FAKE_TANDREL is the path of the fake helper binary, given at build time.
    backend_ = std::make_unique<NativeDisplayBackend>(fs::path(KRV_FAKE_TANDREL), testFixturesOnly, recovery_,
                                                      std::move(hooks));
    return *backend_;
  }

  // Destroys the backend and waits until its queue has let the session lock go.
  void destroyBackend() {
    if (!backend_) {
      return;
    }
    // Destroying the object does not free the lock by itself; the backend's queue frees it later,
    // hence the wait below.
    backend_.reset();
    // Real time, not the virtual clock: the lock is released by a real thread.
    if (!sessionLockFreedBefore(std::chrono::steady_clock::now() + std::chrono::seconds(10))) {
      FAIL() << "the backend never let its session lock go";
    }
  }

  // Whether this process can take the session lock before the deadline (the backend's queue lets it
  // go when the backend's life has ended).
  bool sessionLockFreedBefore(std::chrono::steady_clock::time_point deadline) {
    while (true) {
      try {
        // The lock taken is a temporary and goes again at once, so the probe leaves the lock free
        // for the next backend.
        SessionLock::acquire(recovery_);
        return true;
      } catch (const RecoveryError&) {
        // A RecoveryError means the lock is still held; the probe retries every 10 ms until the
        // deadline.
        if (std::chrono::steady_clock::now() >= deadline) {
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }

  // A separate store on the same folder, so the test sees what is on disk, not what the backend
  // holds in memory.
  std::optional<RecoveryJournal> storedJournal() { return FileRecoveryJournalStore(recovery_).load(); }
  std::vector<testing::ReceivedCommand> commands() { return testing::receivedCommands(helperFolder_); }
  std::vector<Operation> sent() { return testing::operations(commands()); }

  // Only messages of the DisplayBackend category.
  std::vector<std::string> logs() { return log_->messages("DisplayBackend"); }
  std::vector<std::string> steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  // What the backend told of each end of a quit's restore.
  struct TerminationNote {
    bool offTheMainThread;
    bool journalLeft;
  };
  std::vector<TerminationNote> terminationNotes() {
    std::lock_guard lock(mutex_);
    return terminationNotes_;
  }
  // Needs an exact match of a whole line.
  bool logged(const std::string& text) {
    const auto all = logs();
    return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line == text; });
  }

  // Needs backend() to have run first, since backend_ is dereferenced.
  MirrorStatus activate() { return runOnLoop(backend_->activate(kConfiguration)); }

  TemporaryDirectory folder_;
  // Built from folder_, which is declared first; members are initialised in declaration order, so
  // this order must stay.
  const fs::path helperFolder_ = folder_.path() / "helper";
  // The backend finds the helper that stands in for Tandrel through the environment, until the test ends.
  std::optional<testing::ScopedEnvironment> fakeHelper_;
  // The path contains a space, as the application's real recovery folder does.
  const fs::path recovery_ = folder_.path() / "Application Support" / "Recovery";
  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
  // Watches the helper folder for active.<pid> files to decide when the virtual display appears.
  FakeDisplays displays_{helperFolder_};
  std::unique_ptr<NativeDisplayBackend> backend_;
  // Guards steps_ and terminationNotes_, which the hooks write from the backend's side.
  std::mutex mutex_;
  const std::shared_ptr<testsupport::LogCapture> log_ = std::make_shared<testsupport::LogCapture>();
  std::vector<std::string> steps_;
  std::vector<TerminationNote> terminationNotes_;
  // The thread that built the fixture; the termination hook compares against it.
  const std::thread::id mainThread_ = std::this_thread::get_id();
};

// --- the failure mapping -------------------------------------------------------------------------

TEST(NativeBackendFailureMapping, FollowsTheTableForEveryKindOfError) {
  // Used only as the verified status that the unclassified backend failure carries.
  const MirrorStatus status(9, "ipad-13", kConfiguration.selectedMode(), {1});
  struct Row {
    const char* name;
    std::exception_ptr error;
    DisplayFailure withoutObligation;
    DisplayFailure withObligation;
  };
  // Each row gives the mapping with no restore owed and with one owed. When a restore is owed,
  // every error becomes restorationRequired, and only noAttachedDisplay and configurationChanged
  // keep their reason. When none is owed, liveOwner and locked become otherSession with
  // observerMayQuit, and everything else is retryAllowed.
  const std::vector<Row> rows{
      {"liveOwner",
       std::make_exception_ptr(RecoveryError::liveOwner()),
       {Reason::otherSession, Disposition::observerMayQuit},
       {Reason::operationFailed, Disposition::restorationRequired}},
      {"locked",
       std::make_exception_ptr(RecoveryError::locked()),
       {Reason::otherSession, Disposition::observerMayQuit},
       {Reason::operationFailed, Disposition::restorationRequired}},
      {"other recovery error",
       std::make_exception_ptr(RecoveryError::persistence()),
       {Reason::operationFailed, Disposition::retryAllowed},
       {Reason::operationFailed, Disposition::restorationRequired}},
      {"no attached display",
       std::make_exception_ptr(
           DisplayBackendFailure("No attached display", std::nullopt,
                                 DisplayFailure{Reason::noAttachedDisplay, Disposition::retryAllowed})),
       {Reason::noAttachedDisplay, Disposition::retryAllowed},
       {Reason::noAttachedDisplay, Disposition::restorationRequired}},
      // The failure's own disposition is never used.
      {"changed outside",
       std::make_exception_ptr(DisplayBackendFailure(
           "Display configuration changed outside Korvanite.", std::nullopt,
           DisplayFailure{Reason::configurationChanged, Disposition::restorationRequired})),
       {Reason::configurationChanged, Disposition::retryAllowed},
       {Reason::configurationChanged, Disposition::restorationRequired}},
      {"backend failure without classification",
       std::make_exception_ptr(
           DisplayBackendFailure("Die Displayänderung ist fehlgeschlagen.", status, std::nullopt)),
       {Reason::operationFailed, Disposition::retryAllowed},
       {Reason::operationFailed, Disposition::restorationRequired}},
      {"host error",
       std::make_exception_ptr(HostError::notRunning()),
       {Reason::operationFailed, Disposition::retryAllowed},
       {Reason::operationFailed, Disposition::restorationRequired}},
      {"topology changed",
       std::make_exception_ptr(DisplayTopologyChanged()),
       {Reason::operationFailed, Disposition::retryAllowed},
       {Reason::operationFailed, Disposition::restorationRequired}},
      {"no error at all",
       nullptr,
       {Reason::operationFailed, Disposition::retryAllowed},
       {Reason::operationFailed, Disposition::restorationRequired}},
  };
  for (const Row& row : rows) {
    // The static mapping takes the error and whether a restore is owed.
    EXPECT_EQ(NativeDisplayBackend::failure(row.error, false), row.withoutObligation) << row.name;
    EXPECT_EQ(NativeDisplayBackend::failure(row.error, true), row.withObligation) << row.name;
  }
}

TEST(NativeBackendSteps, NamesTravelBothWays) {
  // All eleven step names must map to a step and back to the same text.
  for (const char* name :
       {"firstCensus", "prepareReply", "journalSaved", "secondCensus", "commitReply", "helperStopped",
        "displayRemoved", "restoreRecorded", "restoreFinished", "verifyRecorded", "verifyFinished"}) {
    const auto step = backendStepNamed(name);
    ASSERT_TRUE(step.has_value()) << name;
    EXPECT_EQ(backendStepName(*step), name);
  }
  // The lookup is case-sensitive.
  EXPECT_FALSE(backendStepNamed("JournalSaved").has_value());
}

// --- activation and the two-phase exchange --------------------------------------------------------

TEST_F(NativeBackendTest, ActivationPreparesStoresTheJournalThenCommitsAndVerifies) {
  backend();
  const MirrorStatus status = activate();

  EXPECT_EQ(status.displayID, FakeDisplays::ownDisplayID);
  EXPECT_EQ(status.geometryID, "ipad-13");
  EXPECT_EQ(status.mode, kConfiguration.selectedMode());
  ASSERT_TRUE(status.sessionID.has_value()) << "the helper sends none; the backend puts its session in";

  const auto received = commands();
  // Exactly two commands: the prepare, then the commit as an activate.
  ASSERT_EQ(operations(received), (std::vector{Operation::prepare, Operation::activate}));
  const TandrelCommand& prepare = received[0].command;
  const TandrelCommand& commit = received[1].command;
  // The session that the status reports is the one sent with the prepare.
  EXPECT_EQ(prepare.recoverySessionID, status.sessionID);
  EXPECT_FALSE(prepare.journal.has_value());
  EXPECT_EQ(prepare.configuration, kConfiguration);
  // The commit refers to the preparation by its identifier.
  EXPECT_TRUE(commit.preparationID.has_value());
  EXPECT_EQ(commit.configuration, kConfiguration);
  // Both commands carry the same observed displays, which the second census confirmed.
  EXPECT_EQ(commit.observedDisplays, prepare.observedDisplays);

  // The journal was on disk before the commit and names the session helper as its owner.
  const auto journal = storedJournal();
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal->sessionID, *status.sessionID);
  ASSERT_TRUE(journal->ownerProcess.has_value());
  // The owner is the process that received the prepare, which is the session helper.
  EXPECT_EQ(journal->ownerProcess->pid, received[0].pid);
  // journalSaved comes before secondCensus and commitReply, so no commit can precede a stored
  // journal.
  EXPECT_EQ(steps(), (std::vector<std::string>{"firstCensus", "prepareReply", "journalSaved", "secondCensus",
                                               "commitReply"}));
  // Initialisation's and activation's foreign-display checks, then the two runs of the exchange.
  EXPECT_EQ(displays_.calls(), 4);
  // Every census in this exchange gets a 5-second limit.
  EXPECT_EQ(displays_.timeouts(), (std::vector<double>{5, 5, 5, 5}));
}

TEST_F(NativeBackendTest, InTestFixtureModeOnlyFixtureDisplaysAreTargets) {
  // A fixture display at 7 beside the main physical display.
  displays_.set({{1, physical(11, 0, true)}, {7, fixture(77)}});
  backend(true);
  const MirrorStatus status = activate();
  // In fixture mode the physical display at 1 is left out of the targets.
  EXPECT_EQ(status.mirroredTargetIDs, (std::vector<std::uint32_t>{7}));
}

TEST_F(NativeBackendTest, WithoutADisplayToMirrorNoHelperIsStarted) {
  struct Case {
    const char* name;
    bool fixtures;
    DisplayCensus census;
  };
  // Each case builds its own backend and destroys it at the end of the loop.
  for (const Case& test : {Case{"empty census", false, {}},
                           Case{"no fixture in fixture mode", true, {{1, physical(11, 0, true)}}}}) {
    displays_.set(test.census);
    backend(test.fixtures);
    const auto error = errorOf(backend_->activate(kConfiguration));
    std::optional<DisplayBackendFailure> holder;
    const DisplayBackendFailure* failure = as<DisplayBackendFailure>(error, holder);
    ASSERT_NE(failure, nullptr) << test.name << ": " << textOf(error);
    EXPECT_EQ(failure->message(), "No attached display");
    EXPECT_EQ(failure->failure(), (DisplayFailure{Reason::noAttachedDisplay, Disposition::retryAllowed}));
    EXPECT_TRUE(sent().empty()) << test.name;
    // The backend's own failure() agrees with the static mapping with no restore owed, since no
    // journal was stored.
    EXPECT_EQ(runOnLoop(backend_->failure(error)),
              (DisplayFailure{Reason::noAttachedDisplay, Disposition::retryAllowed}));
    // Frees the lock before the next case builds a new backend.
    destroyBackend();
  }
}

TEST_F(NativeBackendTest, APreparationWhoseJournalCannotBeRestoredIsRefusedBeforeItIsStored) {
  struct Case {
    const char* behaviour;
    const char* message;  // empty: RecoveryError::invalidJournal
  };
  // Behaviours of the fake helper's prepare: the first two yield an invalid journal, the rest a
  // HostError with the given text.
  for (const Case& test : {Case{"noOwner", ""}, Case{"foreignOwner", ""},
                           Case{"otherSession", "Wiederherstellung nicht vorbereitet."},
                           Case{"refuse", "Kein angeschlossenes Display zum Spiegeln vorhanden."},
                           Case{"refuseSilently", "Wiederherstellung nicht vorbereitet."}}) {
    SCOPED_TRACE(test.behaviour);
    // Clears the log so sent() covers only this case.
    fs::remove(helperFolder_ / "commands.log");
    // For example {"prepare":"noOwner"}.
    script(std::string(R"({"prepare":")") + test.behaviour + R"("})");
    backend();
    const auto error = errorOf(backend_->activate(kConfiguration));
    if (std::string(test.message).empty()) {
      EXPECT_EQ(recoveryCase(error), RecoveryError::Case::invalidJournal) << textOf(error);
    } else {
      std::optional<HostError> holder;
      ASSERT_NE(as<HostError>(error, holder), nullptr) << textOf(error);
      EXPECT_EQ(holder->message(), test.message);
    }
    // A refused preparation leaves nothing on disk.
    EXPECT_FALSE(storedJournal().has_value());
    EXPECT_EQ(sent(), std::vector{Operation::prepare}) << "nothing is committed";
    // Every failure is logged as "Display operation failed: " followed by the error's text.
    EXPECT_TRUE(logged("Display operation failed: " + textOf(error)));
    destroyBackend();
  }
}

TEST_F(NativeBackendTest, ATopologyChangeBetweenTheTwoCensusRunsCommitsNothing) {
  backend();
  // Calls 1 and 2 are the foreign-display checks, 3 and 4 the exchange's census runs.
  displays_.alter([](int call, DisplayCensus& census) {
    // Call 4 is the second census of the exchange; an added display at 3 makes it differ from the
    // first.
    if (call == 4) {
      census[3] = physical(33, 2560);
    }
  });
  const auto error = errorOf(backend_->activate(kConfiguration));
  std::optional<DisplayTopologyChanged> holder;
  EXPECT_NE(as<DisplayTopologyChanged>(error, holder), nullptr) << textOf(error);
  EXPECT_EQ(sent(), std::vector{Operation::prepare});
  EXPECT_TRUE(storedJournal().has_value()) << "the prepared journal is already stored";
}

TEST_F(NativeBackendTest, AStoreThatCannotWriteKeepsTheCommitBack) {
  // A store whose every write fails with io_error.
  auto store = std::make_shared<FileRecoveryJournalStore>(
      recovery_, [](int) { return std::make_error_code(std::errc::io_error); });
  backend(false, store);
  const auto error = errorOf(backend_->activate(kConfiguration));
  // The failed write stops the exchange before the commit, as the single prepare shows.
  EXPECT_EQ(recoveryCase(error), RecoveryError::Case::persistence) << textOf(error);
  EXPECT_EQ(sent(), std::vector{Operation::prepare});
}

TEST_F(NativeBackendTest, CommitRepliesThatAreNotAcceptedLeaveNoVerifiedStatus) {
  struct Case {
    const char* outcome;
    const char* expected;  // the error's text
  };
  // Outcomes of the fake helper's first commit and the text each must produce; missTarget and
  // selfTarget both fail as an invalid status.
  for (const Case& test :
       {Case{"refuse", "Display mutation failed."},
        Case{"refuseSilently", "Die Displayänderung ist fehlgeschlagen."},
        Case{"configurationChanged", "Display configuration changed outside Korvanite."},
        Case{"missTarget", "TandrelProtocolError.invalidStatus"},
        Case{"selfTarget", "TandrelProtocolError.invalidStatus"},
        Case{"topologyChanged",
             "Die Display-Anordnung hat sich geändert. Neue Vorbereitung erforderlich."}}) {
    SCOPED_TRACE(test.outcome);
    // For example {"commits":["refuse"]}.
    script(std::string(R"({"commits":[")") + test.outcome + R"("]})");
    backend();
    const auto error = errorOf(backend_->activate(kConfiguration));
    EXPECT_EQ(textOf(error), test.expected);
    if (std::string(test.outcome) == "configurationChanged") {
      std::optional<DisplayBackendFailure> holder;
      ASSERT_NE(as<DisplayBackendFailure>(error, holder), nullptr);
      // The classified reason survives, while the disposition becomes restorationRequired.
      EXPECT_EQ(holder->failure(),
                (DisplayFailure{Reason::configurationChanged, Disposition::restorationRequired}));
    }
    // Only missTarget and selfTarget contain "Target"; their rejected reply is logged with the
    // geometry, the mode and targets [1, 2].
    if (std::string(test.outcome).find("Target") != std::string::npos) {
      const auto all = logs();
      EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& line) {
        return line.rfind("Unverified display reply: geometry=ipad-13, mode=", 0) == 0 &&
               line.find("targets=[1, 2]") != std::string::npos;
      }));
    }
    // A session helper is connected and a journal held: the failure asks for a restore.
    EXPECT_EQ(runOnLoop(backend_->failure(error)).disposition, Disposition::restorationRequired);
    EXPECT_TRUE(storedJournal().has_value());
    // Nothing verified: a reconciliation has nothing to keep and contacts no helper.
    const int census = displays_.calls();
    // Returns an empty optional when nothing is verified.
    EXPECT_FALSE(runOnLoop(backend_->reconcile()).has_value());
    EXPECT_EQ(displays_.calls(), census);
    // Restores before the next case, so the journal does not carry over.
    runOnLoop(backend_->stop());
    destroyBackend();
  }
}

// --- select and reconcile -------------------------------------------------------------------------

TEST_F(NativeBackendTest, SelectChangesTheModeOfTheRunningDisplay) {
  backend();
  activate();
  const DisplayMode dense = kConfiguration.modes()[2];
  // Switches to the denser mode of the same configuration.
  const MirrorStatus status = runOnLoop(backend_->select(dense));
  EXPECT_EQ(status.mode, dense);
  const auto received = commands();
  // A select is always preceded by a prepareReconcile.
  ASSERT_EQ(operations(received), (std::vector{Operation::prepare, Operation::activate,
                                               Operation::prepareReconcile, Operation::select}));
  EXPECT_EQ(received[2].command.journal, storedJournal()) << "the held journal travels with the preparation";
  // The select sends the requested mode.
  EXPECT_EQ(received[3].command.mode, dense);
}

TEST_F(NativeBackendTest, SelectOutsideTheConfigurationSendsNothing) {
  backend();
  const DisplayMode dense = kConfiguration.modes()[2];
  // Before any activation there is no display whose mode could change.
  EXPECT_EQ(textOf(errorOf(backend_->select(dense))), "TandrelProtocolError.invalidCommand")
      << "no display on";
  activate();
  const DisplayMode foreign(1000, 700, 2000, 1400, 60);
  EXPECT_EQ(textOf(errorOf(backend_->select(foreign))), "TandrelProtocolError.invalidCommand");
  // Neither refused select sent a command.
  EXPECT_EQ(sent(), (std::vector{Operation::prepare, Operation::activate}));
}

TEST_F(NativeBackendTest, ARefusedSelectThatKeptTheOldModeReturnsTheVerifiedStatus) {
  // The first commit activates, the second (the select) is refused with the status kept, and the
  // third serves the reconciliation.
  script(R"({"commits":["ok","refuseKeepStatus","ok"]})");
  backend();
  const MirrorStatus before = activate();
  const auto error = errorOf(backend_->select(kConfiguration.modes()[3]));
  std::optional<DisplayBackendFailure> holder;
  ASSERT_NE(as<DisplayBackendFailure>(error, holder), nullptr) << textOf(error);
  EXPECT_EQ(holder->message(), "Display mutation failed.");
  // The failure carries the status verified before the select.
  EXPECT_EQ(holder->verifiedStatus(), before);
  // A refusal of this kind has no classification.
  EXPECT_FALSE(holder->failure().has_value());
  // The display is still verifiably on: a reconciliation goes ahead.
  EXPECT_EQ(runOnLoop(backend_->reconcile()), before);
}

TEST_F(NativeBackendTest, ReconcileRetriesOnlyATopologyChangeTwiceHalfASecondApart) {
  // The activation succeeds, then every reconcile attempt meets a topology change.
  script(R"({"commits":["ok","topologyChanged","topologyChanged","topologyChanged"]})");
  backend();
  activate();
  const auto error = errorOf(backend_->reconcile());
  std::optional<DisplayTopologyChanged> holder;
  EXPECT_NE(as<DisplayTopologyChanged>(error, holder), nullptr) << textOf(error);
  const auto all = sent();
  // One attempt and two retries, so 3 reconcile commands in all.
  EXPECT_EQ(std::count(all.begin(), all.end(), Operation::reconcile), 3);
  // Each attempt lets the topology settle before its second census; two retry pauses in between.
  EXPECT_EQ(clock_->sleeps(), std::vector<double>(5, 0.5));
}

TEST_F(NativeBackendTest, ReconcileSucceedsAfterOneTopologyChange) {
  // One retry is enough when the second attempt is accepted.
  script(R"({"commits":["ok","topologyChanged","ok"]})");
  backend();
  const MirrorStatus on = activate();
  const auto status = runOnLoop(backend_->reconcile());
  ASSERT_TRUE(status.has_value());
  // The status after the retry equals the activation's status.
  EXPECT_EQ(*status, on);
}

TEST_F(NativeBackendTest, ReconcileStopsAtOnceOnAnyOtherFailure) {
  script(R"({"commits":["ok","configurationChanged"]})");
  backend();
  activate();
  const auto error = errorOf(backend_->reconcile());
  EXPECT_EQ(textOf(error), "Display configuration changed outside Korvanite.");
  const auto all = sent();
  // A configuration change is not retried: one reconcile command only.
  EXPECT_EQ(std::count(all.begin(), all.end(), Operation::reconcile), 1);
}

TEST_F(NativeBackendTest, AReconcilePreparationThatDropsARecordedDisplayIsRefused) {
  // The fake helper's reconcile preparation leaves out a display the journal records.
  script(R"({"prepareReconcile":"dropSnapshot"})");
  backend();
  activate();
  const auto before = storedJournal();
  EXPECT_EQ(recoveryCase(errorOf(backend_->reconcile())), RecoveryError::Case::invalidJournal);
  // The refused preparation leaves the stored journal as it was.
  EXPECT_EQ(storedJournal(), before);
}

// --- initialisation -------------------------------------------------------------------------------

TEST_F(NativeBackendTest, InitializeRunsOnceAndThenReturnsWithoutACensus) {
  backend();
  runOnLoop(backend_->initialize());
  // The first initialisation takes a census.
  EXPECT_EQ(displays_.calls(), 1);
  runOnLoop(backend_->initialize());
  // The second call returns without a census.
  EXPECT_EQ(displays_.calls(), 1);
  EXPECT_TRUE(sent().empty());
}

TEST_F(NativeBackendTest, ALockHeldElsewhereIsAnotherSessionAndNothingIsTouched) {
  // Held in an optional so the test can release it later.
  std::optional<SessionLock> elsewhere(SessionLock::acquire(recovery_));
  backend();
  const auto error = errorOf(backend_->initialize());
  EXPECT_EQ(recoveryCase(error), RecoveryError::Case::locked);
  EXPECT_EQ(runOnLoop(backend_->failure(error)),
            (DisplayFailure{Reason::otherSession, Disposition::observerMayQuit}));
  // A locked session leaves the displays untouched, so no census is taken.
  EXPECT_EQ(displays_.calls(), 0);
  // Quitting owes nothing.
  runOnLoop(backend_->prepareToTerminate());
  EXPECT_EQ(displays_.calls(), 0);
  // Once the other instance is gone, initialisation runs again.
  elsewhere.reset();
  // With the lock free again, initialisation runs and takes its single census.
  runOnLoop(backend_->initialize());
  EXPECT_EQ(displays_.calls(), 1);
}

TEST_F(NativeBackendTest, AForeignOwnVirtualDisplayRefusesInitialisationEveryTime) {
  // Display 40 has the vendor and product of the application's own display but no active file in
  // the helper folder, so it belongs to no helper of this test.
  displays_.set({{1, physical(11, 0, true)}, {40, {{"vendor", 19286}, {"product", 1}, {"serial", 8017}}}});
  backend();
  const auto error = errorOf(backend_->initialize());
  // Such a display is refused as a live owner.
  EXPECT_EQ(recoveryCase(error), RecoveryError::Case::liveOwner);
  EXPECT_EQ(runOnLoop(backend_->failure(error)),
            (DisplayFailure{Reason::otherSession, Disposition::observerMayQuit}));
  EXPECT_EQ(recoveryCase(errorOf(backend_->initialize())), RecoveryError::Case::liveOwner);
  EXPECT_EQ(displays_.calls(), 2) << "a failed initialisation runs again";
  // An activation is refused for the same reason and sends nothing.
  EXPECT_EQ(recoveryCase(errorOf(backend_->activate(kConfiguration))), RecoveryError::Case::liveOwner);
  EXPECT_TRUE(sent().empty());
}

TEST_F(NativeBackendTest, AJournalLeftByACrashIsRestoredBeforeTheForeignDisplayCheck) {
  // The owner is an ended process with a made-up birth token.
  FileRecoveryJournalStore(recovery_).save(leftBehindJournal({endedProcess(), "1:1"}));
  backend();
  runOnLoop(backend_->initialize());

  const auto received = commands();
  // One restore and one verify-only command, from two different helpers.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_NE(received[0].pid, received[1].pid) << "two fresh helpers";
  EXPECT_EQ(received[0].command.verifyOnly, false);
  EXPECT_EQ(received[1].command.verifyOnly, true);
  // Each fresh helper is named in the journal it receives before it restores.
  EXPECT_EQ(received[0].command.journal->restorationProcess->pid, received[0].pid);
  EXPECT_EQ(received[1].command.journal->restorationProcess->pid, received[1].pid);
  // A verified restore removes the journal.
  EXPECT_FALSE(storedJournal().has_value());
  EXPECT_TRUE(
      logged("postHelperVerification stage=independentReadback role=physical success=1 participants=1"));
  // After the restore no journal is held, so nothing is owed.
  EXPECT_EQ(runOnLoop(backend_->failure(nullptr)).disposition, Disposition::retryAllowed)
      << "nothing is owed";
}

TEST_F(NativeBackendTest, AJournalWhoseOwnerStillLivesIsNotRestored) {
  // This test's own process with its real birth token: an owner that is alive.
  const RecoveryProcessIdentity self{static_cast<std::int32_t>(::getpid()),
                                     *platform::birthToken(::getpid())};
  FileRecoveryJournalStore(recovery_).save(leftBehindJournal(self));
  backend();
  const auto error = errorOf(backend_->initialize());
  EXPECT_EQ(recoveryCase(error), RecoveryError::Case::liveOwner);
  EXPECT_TRUE(sent().empty()) << "no fresh helper is started";
  // A live owner's journal is left in place.
  EXPECT_TRUE(storedJournal().has_value());
  // The journal is held: this is no other session but a restore that is still owed.
  EXPECT_EQ(runOnLoop(backend_->failure(error)),
            (DisplayFailure{Reason::operationFailed, Disposition::restorationRequired}));
}

TEST_F(NativeBackendTest, AnUnreadableJournalIsOwedAndQuittingTriesAgain) {
  fs::create_directories(recovery_);
  // The folder and the file get owner-only permissions, and the file's content is not JSON.
  fs::permissions(recovery_, fs::perms::owner_all, fs::perm_options::replace);
  { std::ofstream(recovery_ / "recovery.json") << "{not json"; }
  fs::permissions(recovery_ / "recovery.json", fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  backend();
  const auto error = errorOf(backend_->initialize());
  ASSERT_NE(error, nullptr);
  // A journal that cannot be read still counts as owed.
  EXPECT_EQ(runOnLoop(backend_->failure(error)).disposition, Disposition::restorationRequired);
  EXPECT_NE(errorOf(backend_->prepareToTerminate()), nullptr) << "the stop path reads the journal again";
  fs::remove(recovery_ / "recovery.json");
  // With the file gone, the stop path completes and nothing is owed.
  runOnLoop(backend_->prepareToTerminate());
  EXPECT_EQ(runOnLoop(backend_->failure(nullptr)).disposition, Disposition::retryAllowed);
}

// --- the stop path --------------------------------------------------------------------------------

TEST_F(NativeBackendTest, StopEndsTheSessionHelperThenRestoresWithTwoFreshHelpers) {
  backend();
  activate();
  const int before = displays_.calls();
  runOnLoop(backend_->stop());

  const auto received = commands();
  // Stop goes first, followed by a restore and then a verify-only restore.
  ASSERT_EQ(operations(received), (std::vector{Operation::prepare, Operation::activate, Operation::stop,
                                               Operation::restore, Operation::restore}));
  const pid_t session = received[0].pid;
  // The stop goes to the session helper, and each restore comes from a new process.
  EXPECT_EQ(received[2].pid, session);
  EXPECT_NE(received[3].pid, session);
  EXPECT_NE(received[4].pid, received[3].pid);
  EXPECT_EQ(received[3].command.verifyOnly, false);
  EXPECT_EQ(received[4].command.verifyOnly, true);
  EXPECT_EQ(received[3].command.journal->ownerProcess->pid, session) << "the owner is kept";
  EXPECT_FALSE(storedJournal().has_value());
  EXPECT_TRUE(
      logged("postHelperVerification stage=independentReadback role=physical success=1 participants=2"));
  // The verifier's end is the last step.
  EXPECT_EQ(steps().back(), "verifyFinished");
  // Census runs: one before stop, one removal poll, one per fresh helper.
  EXPECT_EQ(displays_.calls() - before, 4);
  EXPECT_EQ(runOnLoop(backend_->failure(nullptr)).disposition, Disposition::retryAllowed);
}

// The end of a quit's restore is told on the backend's queue, whatever holds the main thread, once the
// arrangement is given back (the journal gone, the verifier done) and only then: never for a restore that
// failed, and never for a switch-off.
TEST_F(NativeBackendTest, TheEndOfAQuitsRestoreIsToldOnTheQueueOnlyWhenTheArrangementIsBack) {
  struct Case {
    const char* name;
    bool displayOn;
    const char* script;
    bool quit;
    bool succeeds;
    bool told;
  };
  const Case cases[] = {
      {"a quit with the display on", true, "{}", true, true, true},
      {"a quit with nothing on", false, "{}", true, true, true},
      {"a quit whose restore cannot be verified", true, R"({"verify":"refuse"})", true, false, false},
      {"a switch-off", true, "{}", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.script);
    backend();
    if (c.displayOn) {
      activate();
    }
    // A quit runs prepareToTerminate, and a switch-off runs stop.
    const auto error = errorOf(c.quit ? backend_->prepareToTerminate() : backend_->stop());
    EXPECT_EQ(error == nullptr, c.succeeds) << textOf(error);
    const auto notes = terminationNotes();
    // The hook is told exactly once when told, and never otherwise.
    ASSERT_EQ(notes.size(), c.told ? 1u : 0u);
    if (c.told) {
      // The hook ran away from the test's main thread, that is, on the backend's queue.
      EXPECT_TRUE(notes.front().offTheMainThread);
      // The journal was already gone from disk when the hook ran.
      EXPECT_FALSE(notes.front().journalLeft);
      const auto seen = steps();
      EXPECT_EQ(seen.back(), "terminationPrepared");
      if (c.displayOn) {
        // With a display on, the verifier's end comes directly before the note.
        EXPECT_EQ(seen.at(seen.size() - 2), "verifyFinished");
      }
    }
    // A restore left owed is the next case's no more.
    script("{}");
    // Completes any owed restore with the plain script before the backend goes.
    runOnLoop(backend_->recover());
    destroyBackend();
    {
      // Cleared under the same mutex that the hooks use.
      std::lock_guard lock(mutex_);
      steps_.clear();
      terminationNotes_.clear();
    }
  }
}

TEST_F(NativeBackendTest, StopWithNothingOnTakesOneCensus) {
  backend();
  runOnLoop(backend_->stop());
  // With nothing on, the stop takes one census and sends no command.
  EXPECT_EQ(displays_.calls(), 1);
  EXPECT_TRUE(sent().empty());
  runOnLoop(backend_->initialize());
  EXPECT_EQ(displays_.calls(), 1) << "a complete stop path counts as initialisation";
}

TEST_F(NativeBackendTest, ASessionHelperThatRefusesToStopKeepsTheSession) {
  // The session helper refuses the stop command.
  script(R"({"stop":"refuse"})");
  backend();
  activate();
  const auto error = errorOf(backend_->stop());
  EXPECT_EQ(textOf(error), "Wiederherstellung fehlgeschlagen.");
  // The journal stays, because nothing was restored.
  EXPECT_TRUE(storedJournal().has_value());
  EXPECT_EQ(runOnLoop(backend_->failure(error)).disposition, Disposition::restorationRequired);
}

TEST_F(NativeBackendTest, AVirtualDisplayTheSystemKeepsLeavesTheJournalForALaterStop) {
  // The fake display never disappears, even after its helper has gone.
  displays_.neverRemove(true);
  backend();
  activate();
  // Virtual time, which moves only when the backend sleeps.
  const double before = clock_->elapsed();
  const auto error = errorOf(backend_->stop());
  EXPECT_EQ(textOf(error), "macOS hat das virtuelle Display noch nicht entfernt. Bitte erneut deaktivieren.");
  EXPECT_NEAR(clock_->elapsed() - before, 5.0, 1e-9) << "the removal is awaited for 5 s";
  // The census limit shrinks to the time left.
  const auto timeouts = displays_.timeouts();
  EXPECT_LT(timeouts.back(), 0.2);
  EXPECT_TRUE(storedJournal().has_value());
  EXPECT_EQ(runOnLoop(backend_->failure(error)).disposition, Disposition::restorationRequired);

  // Removal works again, so the recovery completes the stop path and removes the journal.
  displays_.neverRemove(false);
  runOnLoop(backend_->recover());
  EXPECT_FALSE(storedJournal().has_value());
}

TEST_F(NativeBackendTest, AFailedVerificationKeepsTheJournalNamingTheVerifier) {
  // The verify-only helper refuses.
  script(R"({"verify":"refuse"})");
  backend();
  activate();
  const auto error = errorOf(backend_->stop());
  EXPECT_EQ(textOf(error), "Wiederherstellung konnte nicht bestätigt werden.");
  const auto received = commands();
  const auto journal = storedJournal();
  ASSERT_TRUE(journal.has_value());
  ASSERT_TRUE(journal->restorationProcess.has_value());
  // The journal now names the last helper, the verifier, as its restoration process.
  EXPECT_EQ(journal->restorationProcess->pid, received.back().pid);
  EXPECT_TRUE(
      logged("postHelperVerification stage=independentReadback role=physical success=0 participants=2"));

  // The verifier still runs: the next stop ends it like a session helper, then restores again.
  script("{}");
  runOnLoop(backend_->recover());
  EXPECT_FALSE(storedJournal().has_value());
  const auto after = operations(commands());
  // The last three operations are the stop sent to the verifier, then two new restores.
  EXPECT_EQ(std::vector(after.end() - 3, after.end()),
            (std::vector{Operation::stop, Operation::restore, Operation::restore}));
}

TEST_F(NativeBackendTest, ActivatingAgainStopsTheOldSessionFirst) {
  backend();
  const MirrorStatus first = activate();
  const MirrorStatus second = activate();
  // A second activation gets a new session.
  EXPECT_NE(first.sessionID, second.sessionID);
  // Between the two activations the old session goes through the whole stop path.
  EXPECT_EQ(sent(), (std::vector{Operation::prepare, Operation::activate, Operation::stop, Operation::restore,
                                 Operation::restore, Operation::prepare, Operation::activate}));
}

// --- the helper's exit ----------------------------------------------------------------------------

TEST_F(NativeBackendTest, AKilledSessionHelperIsReportedOnceAndRestoredByTheNextStop) {
  backend();
  const MirrorStatus status = activate();
  const pid_t helper = commands().front().pid;
  // Kills the session helper, the receiver of the first command.
  ASSERT_EQ(::kill(helper, SIGKILL), 0);

  // Waits for the next event on the backend's stream.
  const auto event = runOnLoop(backend_->events().receive());
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(*event, BackendEvent::helperExited(*status.sessionID));
  // After the exit, changes are refused until a new activation.
  EXPECT_EQ(textOf(errorOf(backend_->select(kConfiguration.modes()[2]))),
            "Die Displayverwaltung läuft nicht mehr. Bitte erneut aktivieren.");

  runOnLoop(backend_->recover());
  const auto all = sent();
  EXPECT_EQ(std::count(all.begin(), all.end(), Operation::stop), 0) << "no command to a dead helper";
  // The recovery still restores with two new helpers.
  EXPECT_EQ(std::count(all.begin(), all.end(), Operation::restore), 2);
  EXPECT_FALSE(storedJournal().has_value());
}

TEST_F(NativeBackendTest, AHelperEndedByTheBackendRaisesNoEvent) {
  backend();
  activate();
  runOnLoop(backend_->stop());
  runOnLoop(backend_->failure(nullptr));  // every job given to the queue before this one has run
  // The receive starts before the backend goes, so it is waiting when the stream ends.
  QCoro::Task<std::optional<BackendEvent>> next = backend_->events().receive();
  destroyBackend();  // ends the stream
  // An empty optional means the stream ended without a helperExited event.
  EXPECT_FALSE(runOnLoop(std::move(next)).has_value());
}

// --- forced removal -------------------------------------------------------------------------------

TEST_F(NativeBackendTest, RemoveOwnedDisplayEndsOnlyTheProvenSessionHelper) {
  backend();
  // Without a journal there is no proven helper to end.
  EXPECT_EQ(recoveryCase(errorOf(backend_->removeOwnedDisplay())), RecoveryError::Case::unsafeIdentity)
      << "no journal";
  script(R"({"stop":"refuse"})");
  activate();
  const pid_t helper = commands().front().pid;
  // The refused stop leaves the journal and the session helper running.
  ASSERT_NE(errorOf(backend_->stop()), nullptr);

  runOnLoop(backend_->removeOwnedDisplay());
  EXPECT_FALSE(platform::birthToken(helper).has_value()) << "the session helper was ended";
  // Forced removal ends the helper and removes the journal.
  EXPECT_FALSE(storedJournal().has_value());
  EXPECT_EQ(recoveryCase(errorOf(backend_->removeOwnedDisplay())), RecoveryError::Case::unsafeIdentity)
      << "no running helper";
}

TEST_F(NativeBackendTest, RemoveOwnedDisplayRefusesAJournalThatNamesAnotherProcess) {
  script(R"({"stop":"refuse"})");
  backend();
  activate();
  // The stored journal is replaced by one whose owner is another (living) process.
  const RecoveryProcessIdentity self{static_cast<std::int32_t>(::getpid()),
                                     *platform::birthToken(::getpid())};
  // Changes only the owner and saves through a separate store.
  RecoveryJournal journal = *storedJournal();
  journal.ownerProcess = self;
  FileRecoveryJournalStore(recovery_).save(journal);
  EXPECT_EQ(recoveryCase(errorOf(backend_->removeOwnedDisplay())), RecoveryError::Case::unsafeIdentity);
  // The session helper is still alive.
  EXPECT_TRUE(platform::birthToken(commands().front().pid).has_value()) << "nothing was signalled";
}

// --- the end of the backend's life ---------------------------------------------------------------

TEST_F(NativeBackendTest, DestroyingTheBackendEndsTheHelperThenLetsTheLockGoAndKeepsTheJournal) {
  backend();
  activate();
  const pid_t helper = commands().front().pid;
  destroyBackend();  // returns once the lock is free again
  // Checked after the lock is free, so the helper's end came before it.
  EXPECT_FALSE(platform::birthToken(helper).has_value()) << "the helper ended before the lock was let go";
  // The journal survives the backend's destruction.
  EXPECT_TRUE(storedJournal().has_value()) << "the next start restores it";
}

TEST_F(NativeBackendTest, ACallerWaitingWhileTheBackendGoesAwayIsStillResumed) {
  backend();
  // The activation is started before the backend is destroyed.
  QCoro::Task<MirrorStatus> pending = backend_->activate(kConfiguration);
  backend_.reset();
  // The pending activation still completes with the fake helper's display.
  const MirrorStatus status = runOnLoop(std::move(pending));
  EXPECT_EQ(status.displayID, FakeDisplays::ownDisplayID);
  // The end of the backend's life follows the job: the helper ends and the lock is let go.
  backend_ = nullptr;
  // The queue frees the lock once that job is done.
  EXPECT_TRUE(sessionLockFreedBefore(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
}

TEST_F(NativeBackendTest, DestroyingTheControllerWhileTheBackendWorksLeavesNoCallerWaiting) {
  // A minimal catalog with one geometry and one model, "pro", that uses it.
  ProductCatalog catalog;
  catalog.metadata.publicName = "Korvanite";
  catalog.geometries = {kGeometry};
  IPadModel pro;
  pro.id = "pro";
  pro.geometryID = kGeometry.id;
  pro.names = {{"en", "pro"}};
  catalog.models = {pro};
  auto defaults = platform::UserDefaults::inMemory();
  auto preferences = std::make_shared<DisplayPreferences>(*defaults, catalog);
  // A confirmed selection in the roomy size, so toggling activates.
  preferences->saveConfirmed(DisplaySelection{"pro", DisplaySize::roomy});

  backend();
  // Moved into shared ownership for the controller, which leaves backend_ empty so TearDown has
  // nothing to destroy.
  std::shared_ptr<NativeDisplayBackend> shared(std::move(backend_));
  auto controller = std::make_unique<DisplayController>(shared, *defaults, preferences, catalog);
  std::weak_ptr<NativeDisplayBackend> watched = shared;
  // From here on only the controller and the work it started keep the backend alive.
  shared.reset();

  // Starts the toggle, then destroys the controller while the activation runs.
  QCoro::Task<void> toggling = controller->toggle();
  controller.reset();              // the activation is still running on the backend's queue
  runOnLoop(std::move(toggling));  // the caller is resumed, with nothing done

  // The backend lives until its activation has ended, then goes, and its end lets the lock go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Pumps the Qt loop in 10 ms slices until the backend is destroyed or the deadline passes.
  while (!watched.expired() && std::chrono::steady_clock::now() < deadline) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  EXPECT_TRUE(watched.expired()) << "a coroutine still holds the backend";
  EXPECT_TRUE(sessionLockFreedBefore(deadline));
  EXPECT_TRUE(storedJournal().has_value()) << "the next start restores what the activation left";
}

TEST_F(NativeBackendTest, ResultsComeBackOnTheMainThread) {
  backend();
  // Awaits initialize, then reports whether it resumed on the application's thread.
  const auto check = [](NativeDisplayBackend& backend) -> QCoro::Task<bool> {
    co_await backend.initialize();
    co_return QThread::currentThread() == QCoreApplication::instance()->thread();
  };
  EXPECT_TRUE(runOnLoop(check(*backend_)));
}

}  // namespace
}  // namespace korvanite
