// The backend's queue-side state: the job discipline, initialisation, activation, mode selection,
// reconciliation with its retries, the helper's exit and the end of the backend's life.
#include "Sources/DisplayCore/Control/NativeBackendCore.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Sources/DisplayCore/Control/DisplayBackendFailure.h"
#include "Sources/DisplayCore/Journal/FileRecoveryJournalStore.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Model/DisplayTopologyChanged.h"
#include "Sources/DisplayCore/Protocol/TandrelProtocolError.h"

namespace korvanite {

namespace {

constexpr std::int64_t ownVendor = 19286;
constexpr std::int64_t ownProduct = 1;
constexpr std::int64_t fixtureProduct = 2;

std::optional<std::int64_t> attribute(const std::map<std::string, std::int64_t>& attributes,
                                      const char* name) {
  const auto found = attributes.find(name);
  if (found == attributes.end()) {
    return std::nullopt;
  }
  return found->second;
}

// The system's own virtual display: vendor 19286 and product 1, both present.
bool isOwnVirtualDisplay(const std::map<std::string, std::int64_t>& attributes) {
  return attribute(attributes, "vendor") == ownVendor && attribute(attributes, "product") == ownProduct;
}

bool isFixtureDisplay(const std::map<std::string, std::int64_t>& attributes) {
  return attribute(attributes, "vendor") == ownVendor && attribute(attributes, "product") == fixtureProduct;
}

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "Unknown error";
  }
}

TandrelCommand commandTemplate(TandrelCommand::Operation operation) {
  TandrelCommand command;
  command.requestID = platform::UUID::random();
  command.operation = operation;
  return command;
}

}  // namespace

NativeBackendCore::NativeBackendCore(std::filesystem::path helperURL, bool testFixturesOnly,
                                     std::filesystem::path recoveryDirectory,
                                     NativeDisplayBackend::Hooks hooks)
    : queue_(std::make_shared<platform::SerialQueue>(std::string(platform::applicationIdentifier()) +
                                                     ".backend")),
      logSink_(std::move(hooks.log)),
      logger_(platform::appLogger("DisplayBackend", logSink_ ? *logSink_ : platform::systemLogSink())),
      recoveryDirectory_(std::move(recoveryDirectory)),
      journalStore_(hooks.journalStore ? std::move(hooks.journalStore)
                                       : std::make_shared<FileRecoveryJournalStore>(recoveryDirectory_)),
      helperURL_(std::move(helperURL)),
      testFixturesOnly_(testFixturesOnly),
      clock_(hooks.clock ? std::move(hooks.clock) : BackendClock::system()),
      censusRunner_(std::move(hooks.census)),
      stepObserver_(std::move(hooks.stepObserver)),
      terminationPrepared_(std::move(hooks.terminationPrepared)) {
  if (!censusRunner_) {
    censusRunner_ = [](const std::filesystem::path& helper, BackendClock::Duration timeout) {
      return HostTransport::probeDisplays(helper, timeout, false);
    };
  }
}

void NativeBackendCore::noteFailure(const std::exception_ptr& error) {
  logger_.error("Display operation failed: " + describe(error));
  try {
    std::rethrow_exception(error);
  } catch (const DisplayBackendFailure& failure) {
    confirmed_ = failure.verifiedStatus();
  } catch (...) {
    confirmed_.reset();
  }
}

void NativeBackendCore::observe(BackendStep step) const {
  if (stepObserver_) {
    stepObserver_(step);
  }
}

DisplayCensus NativeBackendCore::census(BackendClock::Duration timeout) {
  return censusRunner_(helperURL_, timeout);
}

void NativeBackendCore::takeOwnership() {
  if (!ownership_) {
    ownership_.emplace(SessionLock::acquire(recoveryDirectory_));
  }
}

void NativeBackendCore::loadJournal() {
  std::optional<RecoveryJournal> loaded;
  try {
    loaded = journalStore_->load();
  } catch (...) {
    journalReadFailed_ = true;
    throw;
  }
  journalReadFailed_ = false;
  journal_ = std::move(loaded);
}

void NativeBackendCore::initializeOnQueue() {
  if (initialized_) {
    return;
  }
  takeOwnership();
  loadJournal();
  if (journal_) {
    stopOnQueue();
  }
  rejectUnownedDisplay(false);
  initialized_ = true;
}

void NativeBackendCore::rejectUnownedDisplay(bool requiresDisplay) {
  const DisplayCensus displays = census(probeTimeout);
  for (const auto& [displayID, attributes] : displays) {
    // The own helper has just been ended, or never started: such a display belongs to another running
    // session and must not be touched.
    if (isOwnVirtualDisplay(attributes)) {
      throw RecoveryError::liveOwner();
    }
  }
  if (requiresDisplay && targetIDs(displays, std::nullopt).empty()) {
    throw DisplayBackendFailure(
        "No attached display", std::nullopt,
        DisplayFailure{DisplayFailureReason::noAttachedDisplay, DisplayFailureDisposition::retryAllowed});
  }
}

std::set<std::uint32_t> NativeBackendCore::targetIDs(const DisplayCensus& displays,
                                                     std::optional<std::uint32_t> excluding) const {
  std::set<std::uint32_t> targets;
  for (const auto& [displayID, attributes] : displays) {
    if (excluding == displayID || isOwnVirtualDisplay(attributes)) {
      continue;
    }
    if (testFixturesOnly_ && !isFixtureDisplay(attributes)) {
      continue;
    }
    targets.insert(displayID);
  }
  return targets;
}

void NativeBackendCore::startSessionHelper() {
  // The exit report holds the backend weakly and only hands a job to the queue: it runs on the process
  // watcher's thread, which must never become the last owner of the transport it belongs to.
  std::weak_ptr<NativeBackendCore> weakCore = weak_from_this();
  std::shared_ptr<platform::SerialQueue> queue = queue_;
  const platform::UUID session = *sessionID_;
  transport_ =
      std::make_unique<HostTransport>(helperURL_, testFixturesOnly_, queue_, [weakCore, queue, session] {
        queue->async([weakCore, session] {
          if (auto core = weakCore.lock()) {
            core->helperExited(session);
          }
        });
      });
}

void NativeBackendCore::helperExited(const platform::UUID& session) {
  if (sessionID_ != session || expectedExit_) {
    return;  // an older helper, or one the backend ended itself
  }
  // transport, session, configuration and journal stay: the next stop path finds the dead helper and
  // restores the journal with fresh helpers.
  confirmed_.reset();
  events_.send(BackendEvent::helperExited(session));
}

void NativeBackendCore::activateOnQueue(const DisplayConfiguration& configuration) {
  initializeOnQueue();
  if (transport_ || journal_) {
    stopOnQueue();
  }
  rejectUnownedDisplay(true);
  sessionID_ = platform::UUID::random();
  expectedExit_ = false;
  startSessionHelper();

  TandrelCommand command = commandTemplate(TandrelCommand::Operation::activate);
  command.configuration = configuration;
  try {
    send(command);
  } catch (...) {
    // The session helper stays connected until the next stop path (the controller's cleanup).
    confirmed_.reset();
    throw;
  }
  configuration_ = configuration;
}

MirrorStatus NativeBackendCore::activateJob(const DisplayConfiguration& configuration) {
  activateOnQueue(configuration);
  if (!confirmed_) {
    throw TandrelProtocolError::invalidStatus();
  }
  return *confirmed_;
}

MirrorStatus NativeBackendCore::selectJob(const DisplayMode& mode) {
  if (!configuration_) {
    throw TandrelProtocolError::invalidCommand();
  }
  const auto& modes = configuration_->modes();
  if (std::find(modes.begin(), modes.end(), mode) == modes.end()) {
    throw TandrelProtocolError::invalidCommand();
  }
  TandrelCommand command = commandTemplate(TandrelCommand::Operation::select);
  command.mode = mode;
  send(command);
  if (!confirmed_) {
    throw TandrelProtocolError::invalidStatus();
  }
  return *confirmed_;
}

std::optional<MirrorStatus> NativeBackendCore::reconcileJob() {
  if (!configuration_ || !confirmed_) {
    return std::nullopt;
  }
  int retries = reconcileRetries;
  while (true) {
    try {
      send(commandTemplate(TandrelCommand::Operation::reconcile));
      break;
    } catch (const DisplayTopologyChanged&) {
      // Only a change of the attached displays between census and commit is worth another attempt.
      if (retries == 0) {
        throw DisplayTopologyChanged();
      }
      clock_->sleep(settleDelay);
      --retries;
    }
  }
  if (!confirmed_) {
    throw TandrelProtocolError::invalidStatus();
  }
  return confirmed_;
}

void NativeBackendCore::shutDown() {
  std::unique_ptr<HostTransport> transport = std::move(transport_);
  std::optional<SessionLock> lock = std::move(ownership_);
  sessionID_.reset();
  confirmed_.reset();
  if (transport) {
    // End of input makes the helper take its display down and end.
    transport->closeHandles();
    try {
      transport->waitForExit(exitTimeout);
    } catch (...) {
      // The helper ends on its own; the journal stays on disk for the next start either way.
    }
  }
  transport.reset();
  lock.reset();
}

}  // namespace korvanite
