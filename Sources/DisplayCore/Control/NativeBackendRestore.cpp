// Ending a display session and putting the arrangement back. The system removes a virtual display when
// the process that created it ends and reverts what was committed for that process, so the backend
// first ends the session helper, waits until the virtual display is really gone, and then lets two fresh
// helpers apply and check the arrangement the journal records. Only after both passes is the journal
// deleted. The same path serves switching off, recovery, cleanup, the start-up restore and quitting.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/Process/ProcessIdentity.h"
#include "Sources/DisplayCore/Control/NativeBackendCore.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Model/HostError.h"

namespace korvanite {

namespace {

// The journal's recorded processes in the order they are examined: owner first, then the restorer.
std::vector<RecoveryProcessIdentity> recordedProcesses(const RecoveryJournal& journal) {
  std::vector<RecoveryProcessIdentity> processes;
  if (journal.ownerProcess) {
    processes.push_back(*journal.ownerProcess);
  }
  if (journal.restorationProcess) {
    processes.push_back(*journal.restorationProcess);
  }
  return processes;
}

// Whether a census entry is the display with this vendor, product and serial. A census carries the
// serial as the system reports it, so only its low 32 bits are compared.
bool isDisplay(const std::map<std::string, std::int64_t>& attributes, const RecoveryIdentity& identity) {
  const auto vendor = attributes.find("vendor");
  const auto product = attributes.find("product");
  const auto serial = attributes.find("serial");
  return vendor != attributes.end() && product != attributes.end() && serial != attributes.end() &&
         vendor->second == identity.vendor && product->second == identity.product &&
         static_cast<std::uint32_t>(serial->second) == identity.serial;
}

}  // namespace

bool NativeBackendCore::hasRestorationObligation() const {
  return transport_ != nullptr || journal_.has_value() || journalReadFailed_;
}

void NativeBackendCore::endSessionHelper() {
  expectedExit_ = true;  // the end that follows is not reported as an unexpected exit
  if (transport_ && transport_->isRunning()) {
    try {
      TandrelCommand stop;
      stop.requestID = platform::UUID::random();
      stop.operation = TandrelCommand::Operation::stop;
      stop.observedDisplays = census(probeTimeout);
      const TandrelReply reply = transport_->exchange(stop, commandTimeout);
      if (!reply.success) {
        throw HostError(reply.error.value_or("Wiederherstellung fehlgeschlagen."));
      }
      transport_->waitForExit(exitTimeout);
    } catch (...) {
      expectedExit_ = false;
      throw;
    }
  }
  const bool hadHelper = transport_ != nullptr;
  if (transport_) {
    transport_->closeHandles();
  }
  transport_.reset();
  sessionID_.reset();
  confirmed_.reset();
  if (hadHelper) {
    observe(BackendStep::helperStopped);
  }
}

void NativeBackendCore::stopOnQueue() {
  takeOwnership();
  loadJournal();
  endSessionHelper();
  if (journal_) {
    waitForRemoval();
    observe(BackendStep::displayRemoved);
    restoreUsingFreshHost(false);
    restoreUsingFreshHost(true);
    journalStore_->remove();
    journal_.reset();
  } else {
    census(probeTimeout);
  }
  configuration_.reset();
  initialized_ = true;
}

void NativeBackendCore::waitForRemoval() {
  if (!journal_) {
    return;
  }
  const RecoveryIdentity wanted = journal_->ownDisplay;
  const BackendClock::TimePoint deadline = clock_->now() + removalTimeout;
  do {
    const BackendClock::Duration left = deadline - clock_->now();
    if (left <= BackendClock::Duration::zero()) {
      break;
    }
    const DisplayCensus displays = census(std::min<BackendClock::Duration>(left, probeTimeout));
    const bool present = std::any_of(displays.begin(), displays.end(),
                                     [&](const auto& entry) { return isDisplay(entry.second, wanted); });
    if (!present) {
      return;
    }
    clock_->sleep(std::max(BackendClock::Duration::zero(),
                           std::min<BackendClock::Duration>(removalPoll, deadline - clock_->now())));
  } while (clock_->now() < deadline);
  throw HostError("macOS hat das virtuelle Display noch nicht entfernt. Bitte erneut deaktivieren.");
}

std::optional<RecoveryJournal> NativeBackendCore::reloadJournal() {
  try {
    std::optional<RecoveryJournal> loaded = journalStore_->load();
    journalReadFailed_ = false;
    return loaded;
  } catch (...) {
    journalReadFailed_ = true;
    throw;
  }
}

void NativeBackendCore::restoreUsingFreshHost(bool verifyOnly) {
  bool passed = false;
  // Every end of a verify-only pass, successful or not, leaves its line in the log.
  struct VerificationReport {
    const NativeBackendCore& core;
    const bool verifyOnly;
    const bool& passed;
    ~VerificationReport() {
      if (verifyOnly) {
        const std::size_t participants = core.journal_ ? core.journal_->snapshots.size() : 0;
        core.logger_.notice("postHelperVerification stage=independentReadback role=physical success=" +
                            std::to_string(passed ? 1 : 0) + " participants=" + std::to_string(participants));
      }
    }
  } report{*this, verifyOnly, passed};

  const std::optional<RecoveryJournal> loaded = reloadJournal();
  if (!loaded) {
    throw RecoveryError::invalidJournal();
  }
  // A helper that may still own the display would undo or fight the restore.
  for (const RecoveryProcessIdentity& process : recordedProcesses(*loaded)) {
    if (platform::ownerState(process.pid, process.birthToken) != platform::OwnerState::gone) {
      throw RecoveryError::liveOwner();
    }
  }

  transport_ =
      std::make_unique<HostTransport>(helperURL_, testFixturesOnly_, queue_, std::function<void()>());
  const pid_t helper = transport_->processIdentifier();
  const std::optional<std::string> token = platform::birthToken(helper);
  if (!token) {
    throw RecoveryError::unsafeIdentity();
  }
  // From here on a crash leaves a journal that names the restoring helper, which a later restore waits
  // for before it starts.
  const RecoveryJournal recorded = loaded->restoring(RecoveryProcessIdentity{helper, *token});
  journalStore_->save(recorded);
  journal_ = recorded;
  observe(verifyOnly ? BackendStep::verifyRecorded : BackendStep::restoreRecorded);

  TandrelCommand restore;
  restore.requestID = platform::UUID::random();
  restore.operation = TandrelCommand::Operation::restore;
  restore.journal = recorded;
  restore.verifyOnly = verifyOnly;
  restore.observedDisplays = census(probeTimeout);
  restore.validate(std::nullopt);

  const TandrelReply reply = transport_->exchange(restore, commandTimeout);
  if (!reply.success) {
    throw HostError(reply.error.value_or("Wiederherstellung konnte nicht bestätigt werden."));
  }
  // The next pass refuses to start while this helper lives.
  transport_->waitForExit(exitTimeout);
  passed = true;
  transport_.reset();
  observe(verifyOnly ? BackendStep::verifyFinished : BackendStep::restoreFinished);
}

void NativeBackendCore::removeOwnedDisplayJob() {
  takeOwnership();
  loadJournal();
  if (!journal_ || !transport_ || !transport_->isRunning()) {
    throw RecoveryError::unsafeIdentity();
  }
  // Only a process this backend started itself and that the journal names with a matching birth token
  // is ever signalled.
  const pid_t helper = transport_->processIdentifier();
  for (const RecoveryProcessIdentity& process : recordedProcesses(*journal_)) {
    if (process.pid != helper ||
        platform::ownerState(process.pid, process.birthToken) != platform::OwnerState::alive) {
      continue;
    }
    expectedExit_ = true;
    try {
      transport_->terminateOwnedProcess(process);
    } catch (...) {
      expectedExit_ = false;
      throw;
    }
    transport_.reset();
    sessionID_.reset();
    confirmed_.reset();
    stopOnQueue();
    return;
  }
  throw RecoveryError::unsafeIdentity();
}

void NativeBackendCore::prepareToTerminateJob() {
  if (hasRestorationObligation()) {
    stopOnQueue();
  }
  if (terminationPrepared_) {
    terminationPrepared_();
  }
}

}  // namespace korvanite
