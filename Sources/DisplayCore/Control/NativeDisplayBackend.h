// The display backend of the running application: it drives the display helper Tandrel through
// HostTransport. One session helper per display session, a short census helper before and between the
// steps of every change, and two fresh helpers for every restore (restore, then a verify-only read-back).
// Every change is two-phase and journalled: the recovery journal is on disk before the helper commits.
//
// All state lives on one private serial queue (the application identifier followed by ".backend"); each
// operation is one job there, and its caller on the main thread is suspended until the job has finished
// and resumed from the Qt main loop. Destroying the backend closes the session helper's pipes and lets
// the session lock go on that queue, after every job already given to it; the journal stays on disk for
// the next start.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Platform/Log/Logger.h"
#include "Sources/DisplayCore/Control/BackendClock.h"
#include "Sources/DisplayCore/Control/DisplayBackend.h"
#include "Sources/DisplayCore/Journal/RecoveryJournalStore.h"
#include "Sources/DisplayCore/Model/DisplayCensus.h"

namespace korvanite {

class NativeBackendCore;

// Named points of the backend's work, reported to a test observer (the crash tests stop the program
// there). They follow one another in this order through an activation and a stop.
enum class BackendStep {
  firstCensus,      // the census before a preparation was taken
  prepareReply,     // the session helper answered the preparation
  journalSaved,     // the prepared journal is durably stored
  secondCensus,     // the census before the commit was taken
  commitReply,      // the session helper answered the commit
  helperStopped,    // the session helper of a stop has ended and its pipes are closed
  displayRemoved,   // the system no longer shows the own virtual display
  restoreRecorded,  // the stored journal names the fresh helper that restores
  restoreFinished,  // that helper confirmed the restore and ended
  verifyRecorded,   // the stored journal names the fresh helper that verifies
  verifyFinished,   // that helper confirmed the arrangement and ended
};

// The step's name as the test programs write it, e.g. "journalSaved"; every name, in order.
std::string_view backendStepName(BackendStep step);
std::optional<BackendStep> backendStepNamed(std::string_view name);

class NativeDisplayBackend final : public DisplayBackend {
 public:
  // One census run: helper location and time limit; throws the transport's errors.
  using CensusRunner =
      std::function<DisplayCensus(const std::filesystem::path& helperURL, BackendClock::Duration timeout)>;
  // Called on the backend's queue at each step; must not call into the backend.
  using StepObserver = std::function<void(BackendStep)>;
  // Called on the backend's queue when the restore before the application's end has succeeded; must not
  // call into the backend.
  using TerminationPrepared = std::function<void()>;

  // What the backend uses of its surroundings. The application leaves all of it empty but the end of the
  // quit's restore: the system's clock, the helper's census runs ("--probe", without physical sizes), the
  // journal file in the recovery folder and no observer. Tests replace parts of it.
  struct Hooks {
    std::shared_ptr<BackendClock> clock;
    CensusRunner census;
    std::shared_ptr<RecoveryJournalStore> journalStore;
    StepObserver stepObserver;
    // Told on the queue, whatever holds the main thread, that the arrangement is given back for the
    // application's end (or nothing was owed): what remains of the quit is the main thread's, which the
    // application bounds from here.
    TerminationPrepared terminationPrepared;
    // Where the backend logs (category "DisplayBackend"); none: the system log. Kept alive by the backend.
    std::shared_ptr<const platform::LogSink> log;
  };

  // Touches neither the disk nor the lock nor any helper. helperURL absent: the helper beside the
  // running program (HostTransport::defaultHelperURL()). testFixturesOnly: every session and restore
  // helper works on test-fixture displays only, and only those are mirror targets.
  NativeDisplayBackend(std::optional<std::filesystem::path> helperURL, bool testFixturesOnly,
                       std::filesystem::path recoveryDirectory);
  NativeDisplayBackend(std::optional<std::filesystem::path> helperURL, bool testFixturesOnly,
                       std::filesystem::path recoveryDirectory, Hooks hooks);
  NativeDisplayBackend(const NativeDisplayBackend&) = delete;
  NativeDisplayBackend& operator=(const NativeDisplayBackend&) = delete;
  // Returns at once; see the header comment for what follows on the queue. Ends the event stream: a
  // reader waiting for the next event is resumed with nothing from the main loop, so the loop must run
  // once more after the backend is gone for that reader's coroutine to end.
  ~NativeDisplayBackend() override;

  EventChannel<BackendEvent>& events() override;
  // Never fails; reads on the queue whether a restoration is still owed.
  QCoro::Task<DisplayFailure> failure(std::exception_ptr error) override;
  // Takes the session lock, restores a journal left behind by an earlier run and refuses a virtual
  // display of this system that another session owns. Does nothing once it has succeeded.
  QCoro::Task<void> initialize() override;
  QCoro::Task<MirrorStatus> activate(DisplayConfiguration configuration) override;
  QCoro::Task<MirrorStatus> select(DisplayMode mode) override;
  QCoro::Task<std::optional<MirrorStatus>> reconcile() override;
  QCoro::Task<void> stop() override;
  QCoro::Task<void> recover() override;
  QCoro::Task<void> removeOwnedDisplay() override;
  QCoro::Task<void> prepareToTerminate() override;

  // A census off the main thread, for callers that want one; touches no backend.
  static QCoro::Task<DisplayCensus> probeDisplays(std::optional<std::filesystem::path> helperURL,
                                                  BackendClock::Duration timeout, bool includePhysicalSize);

  // The classification the backend publishes for an error, given whether a restoration is still owed.
  static DisplayFailure failure(const std::exception_ptr& error, bool hasRestorationObligation);

 private:
  std::shared_ptr<NativeBackendCore> core_;
};

}  // namespace korvanite
