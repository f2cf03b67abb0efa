// The two-phase exchange through which every change of the display goes: census, preparation, durable
// journal, second census, commit, verification of the reply. The journal is on disk before anything is
// changed, so a crash at any later moment leaves enough behind to put the displays back; two equal
// census runs make a display plugged in meanwhile cancel the change instead of committing a stale plan.
#include <sstream>
#include <string>

#include "Platform/Process/ProcessIdentity.h"
#include "Sources/DisplayCore/Control/DisplayBackendFailure.h"
#include "Sources/DisplayCore/Control/NativeBackendCore.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Model/DisplayTopologyChanged.h"
#include "Sources/DisplayCore/Model/HostError.h"
#include "Sources/DisplayCore/Protocol/TandrelProtocolError.h"

namespace korvanite {

namespace {

using Operation = TandrelCommand::Operation;

std::string modeText(const DisplayMode& mode) {
  std::ostringstream text;
  text << mode.width() << "x" << mode.height() << " (" << mode.pixelWidth() << "x" << mode.pixelHeight()
       << " pixels) @" << mode.refreshRate() << "Hz";
  return text.str();
}

template <class Numbers>
std::string listText(const Numbers& numbers) {
  std::string text = "[";
  for (const auto number : numbers) {
    text += (text.size() > 1 ? ", " : "") + std::to_string(number);
  }
  return text + "]";
}

std::string statusText(const std::optional<MirrorStatus>& status) {
  if (!status) {
    return "none";
  }
  return "display " + std::to_string(status->displayID) + " geometry=" + status->geometryID +
         " mode=" + modeText(status->mode) + " targets=" + listText(status->mirroredTargetIDs);
}

MirrorStatus inSession(MirrorStatus status, const std::optional<platform::UUID>& sessionID) {
  status.sessionID = sessionID;
  return status;
}

}  // namespace

void NativeBackendCore::send(const TandrelCommand& commandTemplate) {
  if (!transport_ || !transport_->isRunning()) {
    confirmed_.reset();
    throw HostError("Die Displayverwaltung läuft nicht mehr. Bitte erneut aktivieren.");
  }
  const DisplayCensus firstCensus = census(probeTimeout);
  observe(BackendStep::firstCensus);

  const bool activating = commandTemplate.operation == Operation::activate;
  TandrelCommand preparation;
  preparation.requestID = platform::UUID::random();
  preparation.operation = activating ? Operation::prepare : Operation::prepareReconcile;
  preparation.configuration = commandTemplate.configuration;
  if (!activating) {
    preparation.journal = journal_;
  }
  preparation.recoverySessionID = sessionID_;
  preparation.observedDisplays = firstCensus;
  // A reconcile or select without a held journal stops here, before the helper hears of it.
  preparation.validate(configuration_);

  const TandrelReply prepared = transport_->exchange(preparation, commandTimeout);
  observe(BackendStep::prepareReply);
  checkPreparation(prepared);

  journalStore_->save(*prepared.journal);
  journal_ = prepared.journal;
  observe(BackendStep::journalSaved);

  if (commandTemplate.operation == Operation::reconcile) {
    clock_->sleep(settleDelay);  // the display topology settles after a hot-plug
  }
  const DisplayCensus secondCensus = census(probeTimeout);
  observe(BackendStep::secondCensus);
  if (secondCensus != firstCensus) {
    throw DisplayTopologyChanged();
  }

  TandrelCommand commit;
  commit.requestID = platform::UUID::random();
  commit.operation = commandTemplate.operation;
  commit.configuration = commandTemplate.configuration;
  commit.mode = commandTemplate.mode;
  commit.preparationID = prepared.preparationID;
  commit.observedDisplays = secondCensus;
  commit.validate(configuration_);

  const TandrelReply reply = transport_->exchange(commit, commandTimeout);
  observe(BackendStep::commitReply);

  if (reply.errorCode == TandrelErrorCode::topologyChanged) {
    throw DisplayTopologyChanged();
  }
  if (reply.errorCode == TandrelErrorCode::configurationChanged) {
    confirmed_.reset();
    throw DisplayBackendFailure("Display configuration changed outside Korvanite.", std::nullopt,
                                DisplayFailure{DisplayFailureReason::configurationChanged,
                                               DisplayFailureDisposition::restorationRequired});
  }
  if (!reply.success) {
    refuseCommit(commandTemplate, reply, firstCensus);
  }
  acceptCommit(commandTemplate, reply, firstCensus);
}

void NativeBackendCore::checkPreparation(const TandrelReply& reply) const {
  if (reply.errorCode == TandrelErrorCode::topologyChanged) {
    throw DisplayTopologyChanged();
  }
  if (!reply.success || !reply.journal || !reply.preparationID || !sessionID_ ||
      reply.journal->sessionID != *sessionID_) {
    throw HostError(reply.error.value_or("Wiederherstellung nicht vorbereitet."));
  }
  const RecoveryJournal& returned = *reply.journal;
  returned.validate();
  if (journal_ && !returned.preservesOriginals(*journal_)) {
    throw RecoveryError::invalidJournal();
  }
  // Only a journal that names the session helper as its owner can ever be restored: the restore waits
  // for exactly that process to end before it touches the displays. A journal without an owner, or with
  // another one, is refused before it is stored.
  const auto& owner = returned.ownerProcess;
  const pid_t helper = transport_->processIdentifier();
  const std::optional<std::string> helperToken = platform::birthToken(helper);
  if (!owner || owner->pid != helper || !helperToken || owner->birthToken != *helperToken) {
    throw RecoveryError::invalidJournal();
  }
}

void NativeBackendCore::acceptCommit(const TandrelCommand& commandTemplate, const TandrelReply& reply,
                                     const DisplayCensus& firstCensus) {
  const std::optional<DisplayConfiguration> expectedConfiguration =
      commandTemplate.configuration ? commandTemplate.configuration : configuration_;
  std::optional<DisplayMode> expectedMode = commandTemplate.mode;
  if (!expectedMode && commandTemplate.configuration) {
    expectedMode = commandTemplate.configuration->selectedMode();
  }
  if (!expectedMode && confirmed_) {
    expectedMode = confirmed_->mode;
  }
  const std::optional<std::uint32_t> ownDisplay =
      reply.status ? std::optional<std::uint32_t>(reply.status->displayID) : std::nullopt;
  const std::set<std::uint32_t> expectedTargets = targetIDs(firstCensus, ownDisplay);

  if (expectedConfiguration && expectedMode && reply.status &&
      reply.status->matches(*expectedConfiguration, *expectedMode, expectedTargets)) {
    confirmed_ = inSession(*reply.status, sessionID_);
    return;
  }
  logger_.error("Unverified display reply: geometry=" +
                (expectedConfiguration ? expectedConfiguration->geometryID() : std::string("none")) +
                ", mode=" + (expectedMode ? modeText(*expectedMode) : std::string("none")) +
                ", targets=" + listText(expectedTargets) + ", actual=" + statusText(reply.status));
  confirmed_.reset();
  throw TandrelProtocolError::invalidStatus();
}

void NativeBackendCore::refuseCommit(const TandrelCommand& commandTemplate, const TandrelReply& reply,
                                     const DisplayCensus& firstCensus) {
  const std::string message = reply.error.value_or("Die Displayänderung ist fehlgeschlagen.");
  // A refused mode change may leave the display verifiably on in its previous mode; the controller keeps
  // such a display.
  const bool keptPrevious = commandTemplate.operation == Operation::select && confirmed_ && configuration_ &&
                            reply.status && reply.status->displayID == confirmed_->displayID &&
                            reply.status->matches(*configuration_, confirmed_->mode,
                                                  targetIDs(firstCensus, reply.status->displayID));
  if (keptPrevious) {
    confirmed_ = inSession(*reply.status, sessionID_);
  } else {
    confirmed_.reset();
  }
  throw DisplayBackendFailure(message, confirmed_, std::nullopt);
}

}  // namespace korvanite
