// The state of the native display backend and the work of its jobs. Everything here runs on the
// backend's serial queue and only there; the backend object on the main thread merely submits jobs. A
// job holds this core, so the work it started can finish after the backend object is gone.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Log/Logger.h"
#include "Sources/DisplayCore/Control/BackendClock.h"
#include "Sources/DisplayCore/Control/BackendEvent.h"
#include "Sources/DisplayCore/Control/EventChannel.h"
#include "Sources/DisplayCore/Control/NativeDisplayBackend.h"
#include "Sources/DisplayCore/Journal/RecoveryJournal.h"
#include "Sources/DisplayCore/Journal/RecoveryJournalStore.h"
#include "Sources/DisplayCore/Journal/SessionLock.h"
#include "Sources/DisplayCore/Model/DisplayCensus.h"
#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Model/MirrorStatus.h"
#include "Sources/DisplayCore/Protocol/TandrelCommand.h"
#include "Sources/DisplayCore/Transport/HostTransport.h"

namespace korvanite {

class NativeBackendCore : public std::enable_shared_from_this<NativeBackendCore> {
 public:
  static constexpr std::chrono::seconds commandTimeout{15};  // every command exchange
  static constexpr std::chrono::seconds probeTimeout{5};     // every census run
  static constexpr std::chrono::seconds exitTimeout{5};      // the helper's end after stop or restore
  static constexpr std::chrono::seconds removalTimeout{5};  // the system's removal of the own virtual display
  static constexpr std::chrono::milliseconds removalPoll{100};
  // Before a reconciliation commits, and between its attempts.
  static constexpr std::chrono::milliseconds settleDelay{500};
  static constexpr int reconcileRetries = 2;

  NativeBackendCore(std::filesystem::path helperURL, bool testFixturesOnly,
                    std::filesystem::path recoveryDirectory, NativeDisplayBackend::Hooks hooks);

  // Runs one operation the way every job does: a failure is logged once, leaves the verified status
  // the error carries (or none) and reaches the caller unchanged.
  template <class Body>
  auto perform(Body&& body) -> decltype(body()) {
    try {
      return body();
    } catch (...) {
      noteFailure(std::current_exception());
      throw;
    }
  }

  void initializeOnQueue();
  MirrorStatus activateJob(const DisplayConfiguration& configuration);
  MirrorStatus selectJob(const DisplayMode& mode);
  std::optional<MirrorStatus> reconcileJob();
  void stopOnQueue();
  void removeOwnedDisplayJob();
  void prepareToTerminateJob();
  bool hasRestorationObligation() const;

  // The session helper of that session ended; runs as its own job.
  void helperExited(const platform::UUID& session);
  // The end of the backend's life: closes the session helper's pipes, waits for its end and lets the
  // lock go, here on the queue.
  void shutDown();

  const std::shared_ptr<platform::SerialQueue>& queue() const { return queue_; }
  EventChannel<BackendEvent>& events() { return events_; }

 private:
  void noteFailure(const std::exception_ptr& error);
  void takeOwnership();
  void loadJournal();
  DisplayCensus census(BackendClock::Duration timeout);
  void observe(BackendStep step) const;

  void activateOnQueue(const DisplayConfiguration& configuration);
  void rejectUnownedDisplay(bool requiresDisplay);
  std::set<std::uint32_t> targetIDs(const DisplayCensus& census,
                                    std::optional<std::uint32_t> excluding) const;
  void startSessionHelper();

  // The two-phase exchange of every change (prepare, durable journal, second census, commit, check).
  void send(const TandrelCommand& commandTemplate);
  void checkPreparation(const TandrelReply& reply) const;
  void acceptCommit(const TandrelCommand& commandTemplate, const TandrelReply& reply,
                    const DisplayCensus& firstCensus);
  [[noreturn]] void refuseCommit(const TandrelCommand& commandTemplate, const TandrelReply& reply,
                                 const DisplayCensus& firstCensus);

  void endSessionHelper();
  void waitForRemoval();
  void restoreUsingFreshHost(bool verifyOnly);
  std::optional<RecoveryJournal> reloadJournal();

  const std::shared_ptr<platform::SerialQueue> queue_;
  const std::shared_ptr<const platform::LogSink> logSink_;  // none: the system log
  const platform::Logger logger_;
  EventChannel<BackendEvent> events_;

  std::unique_ptr<HostTransport> transport_;
  std::optional<platform::UUID> sessionID_;
  bool expectedExit_ = false;
  std::optional<DisplayConfiguration> configuration_;
  std::optional<MirrorStatus> confirmed_;
  const std::filesystem::path recoveryDirectory_;
  std::shared_ptr<RecoveryJournalStore> journalStore_;
  std::optional<SessionLock> ownership_;
  std::optional<RecoveryJournal> journal_;
  bool initialized_ = false;
  bool journalReadFailed_ = false;
  const std::filesystem::path helperURL_;
  const bool testFixturesOnly_;

  std::shared_ptr<BackendClock> clock_;
  NativeDisplayBackend::CensusRunner censusRunner_;
  NativeDisplayBackend::StepObserver stepObserver_;
  NativeDisplayBackend::TerminationPrepared terminationPrepared_;
};

}  // namespace korvanite
