/*
 * Carries out the helper's commands on the displays. handle() validates a command, records which
 * displays the application observed and dispatches it. Stop and restore act at once, while prepare
 * and the committing operations first agree the target set with the application's census. A
 * preparation captures recovery snapshots, builds a journal and keeps it under a fresh ID. A
 * commit must name that ID and find the same snapshots and main display, and it stores the journal
 * in the session before changing anything. Each change is then read back against the requested
 * mode and targets.
 */
#include "Sources/Tandrel/CommandHandler.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "Platform/Displays/DisplayServices.h"
#include "Platform/Json/StrictJson.h"
#include "Platform/Log/Logger.h"
#include "Platform/Process/OwnProcess.h"
#include "Sources/DisplayCore/Journal/DisplayReconciliationPolicy.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"
#include "Sources/DisplayCore/Model/DisplayTopologyChanged.h"
#include "Sources/DisplayCore/Model/OwnDisplaySerial.h"
#include "Sources/DisplayCore/Protocol/TandrelProtocolError.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"
#include "Sources/DisplayNative/KRVDisplaySnapshot.h"
#include "Sources/DisplayNative/KRVRecoveryJournal.h"

namespace korvanite {

namespace json = platform::json;
using Operation = TandrelCommand::Operation;

namespace {

// The handler's texts. The first eight are English: they describe failures of the display engine
// that the application maps to its own messages.
namespace texts {
constexpr const char* mutationFailed = "Display mutation failed.";
constexpr const char* mutationReadbackFailed = "Display mutation readback failed.";
constexpr const char* noConfirmedMode = "No confirmed source mode.";
constexpr const char* repairConsumed = "Hotplug repair attempt already consumed.";
constexpr const char* repairFailed = "Hotplug repair failed.";
constexpr const char* repairReadbackFailed = "Hotplug repair readback failed.";
constexpr const char* unverifiable = "Display configuration cannot be verified.";
constexpr const char* changedOutside = "Display configuration changed outside Korvanite.";
constexpr const char* tooManyVirtualDisplays =
    "Zu viele virtuelle Korvanite-Displays sind noch aktiv. Bitte andere Sitzungen beenden.";
constexpr const char* noTargetDisplay = "Kein angeschlossenes Display zum Spiegeln vorhanden.";
constexpr const char* captureFailed = "Displaydaten nicht lesbar.";
constexpr const char* onlineListUnreadable = "Online-Displays nicht lesbar.";
}  // namespace texts

// Unlike in the census, a failed listing here becomes a HandlerError that ends the command; an
// empty error text falls back to the fixed message.
std::vector<std::uint32_t> onlineDisplayIDs(const KRVDisplaySystem& system) {
  std::string error;
  auto ids = KRVOnlineDisplayIDs(system, &error);
  if (!ids) {
    throw HandlerError(error.empty() ? texts::onlineListUnreadable : error);
  }
  return std::move(*ids);
}

// An attribute of a census entry, when present.
std::optional<std::int64_t> attribute(const std::map<std::string, std::int64_t>& attributes,
                                      const std::string& name) {
  const auto found = attributes.find(name);
  if (found == attributes.end()) {
    return std::nullopt;
  }
  return found->second;
}

bool hasAttribute(const std::map<std::string, std::int64_t>& attributes, const std::string& name,
                  std::int64_t value) {
  // An absent attribute compares as nullopt and so never equals a value.
  return attribute(attributes, name) == value;
}

// "[1, 3]": display numbers for the log.
std::string listText(const std::vector<std::uint32_t>& ids) {
  std::string text = "[";
  for (std::size_t index = 0; index < ids.size(); ++index) {
    if (index > 0) {
      text += ", ";
    }
    text += std::to_string(ids[index]);
  }
  return text + "]";
}

std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

RecoveryIdentitySet identitiesOf(const std::vector<RecoverySnapshot>& snapshots) {
  RecoveryIdentitySet identities;
  for (const RecoverySnapshot& snapshot : snapshots) {
    identities.insert(snapshot.identity);
  }
  return identities;
}

std::optional<RecoveryIdentity> identityOf(const KRVDisplaySystem& system, std::uint32_t displayID) {
  // A missing identity and JSON that does not decode both give nothing, which callers treat as an
  // unusable display.
  const auto identityJSON = KRVRecoveryIdentityJSON(system, displayID);
  if (!identityJSON) {
    return std::nullopt;
  }
  try {
    return json::decodeText<RecoveryIdentity>(*identityJSON);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Reads the vendor and model numbers from the system, the counterparts of the census's "vendor"
// and "product" attributes.
bool CommandHandler::systemReports(std::uint32_t displayID, std::uint32_t vendor, std::uint32_t product) {
  return services_.vendorNumber(displayID) == vendor && services_.modelNumber(displayID) == product;
}

CommandHandler::CommandHandler(const KRVDisplaySystem& system, bool testFixturesOnly)
    : system_(system),
      services_(system.services()),
      logger_(platform::appLogger("Tandrel", system.log().sink())),
      session_(system),
      testFixturesOnly_(testFixturesOnly) {
  if (testFixturesOnly_) {
    // Until a command names its targets, a test helper may touch no display at all.
    session_.setTargetDisplayIDs(std::vector<std::uint32_t>{});
  }
}

CommandHandler::Result CommandHandler::handle(const TandrelCommand& command) {
  // The command is checked against the configuration this helper last activated, before any
  // display is read.
  command.validate(activeConfiguration_);
  // One command is one operation on the displays: its reads see one reading of the world.
  const platform::displays::DisplayServices::OperationScope operation(services_);

  std::vector<std::uint32_t> observed;
  if (command.observedDisplays) {
    for (const auto& [displayID, attributes] : *command.observedDisplays) {
      observed.push_back(displayID);
    }
  }
  // The observed IDs reach the session for every operation, stop and restore included. The list is
  // empty when the command carries no census.
  session_.setObservedDisplayIDs(std::move(observed));

  switch (command.operation) {
    case Operation::stop:
      return stop(command);
    case Operation::restore:
      return restore(command);
    default:
      break;
  }

  // targets() throws DisplayTopologyChanged when the census and the helper disagree, so no
  // preparation or commit runs on a disputed set.
  std::vector<std::uint32_t> targetIDs = targets(command);
  session_.setTargetDisplayIDs(targetIDs);
  switch (command.operation) {
    case Operation::prepare:
    case Operation::prepareReconcile:
      return prepare(command, targetIDs);
    default:
      return commit(command, targetIDs);
  }
}

std::optional<MirrorStatus> CommandHandler::currentStatus() {
  const platform::displays::DisplayServices::OperationScope operation(services_);
  const std::uint32_t displayID = session_.displayID();
  // A status needs an own display (ID 0 means none), at least one mirrored target and a geometry
  // ID. A mode that the DisplayMode constructor rejects also gives no status.
  if (displayID == 0) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> mirrored = session_.mirroredTargetIDs();
  std::optional<std::string> geometryID = session_.geometryID();
  if (mirrored.empty() || !geometryID) {
    return std::nullopt;
  }
  try {
    DisplayMode mode(session_.width(), session_.height(), session_.pixelWidth(), session_.pixelHeight(),
                     session_.refreshRate());
    return MirrorStatus(displayID, std::move(*geometryID), mode, std::move(mirrored));
  } catch (const DisplayConfigurationError&) {
    return std::nullopt;
  }
}

std::vector<std::uint32_t> CommandHandler::targets(const TandrelCommand& command) {
  const platform::displays::DisplayServices::OperationScope operation(services_);
  const std::uint32_t ownDisplayID = session_.displayID();

  // The application's census. An entry is dropped as an own virtual display only when it says so;
  // an entry that lacks vendor or product stays a target and must then be in the local view too.
  std::vector<std::uint32_t> probe;
  if (command.observedDisplays) {
    for (const auto& [displayID, attributes] : *command.observedDisplays) {
      const bool ownVirtual = hasAttribute(attributes, "vendor", ownDisplayVendor) &&
                              hasAttribute(attributes, "product", ownDisplayProduct);
      const bool fixture = hasAttribute(attributes, "vendor", ownDisplayVendor) &&
                           hasAttribute(attributes, "product", testFixtureDisplayProduct);
      // In test-fixture mode only entries reporting the own vendor and the fixture product pass.
      // The own display is excluded by its number, whatever it reports.
      if (displayID != ownDisplayID && !ownVirtual && (!testFixturesOnly_ || fixture)) {
        probe.push_back(displayID);
      }
    }
  }

  // The helper's own view.
  const std::vector<std::uint32_t> online = onlineDisplayIDs(system_);
  std::vector<std::uint32_t> local;
  for (const std::uint32_t displayID : online) {
    // The local filter mirrors the census filter using the system's own vendor and model numbers,
    // so the two lists can be compared.
    if (displayID != ownDisplayID && !systemReports(displayID, ownDisplayVendor, ownDisplayProduct) &&
        (!testFixturesOnly_ || systemReports(displayID, ownDisplayVendor, testFixtureDisplayProduct))) {
      local.push_back(displayID);
    }
  }

  probe = sorted(std::move(probe));
  local = sorted(std::move(local));
  // Both lists are sorted; duplicates cannot occur (the census is keyed by number, the list is a list
  // of distinct displays), so equal lists mean equal sets.
  if (probe == local) {
    // For example, census [3, 1] and local [1, 3] agree after sorting and give [1, 3].
    return probe;
  }
  logger_.error("Target topology disagreement: probe=" + listText(probe) + ", helper=" + listText(local) +
                ", localIDs=" + listText(online));
  throw DisplayTopologyChanged();
}

std::vector<RecoverySnapshot> CommandHandler::capture(const std::vector<std::uint32_t>& displayIDs) {
  std::string error;
  const auto snapshotsJSON = KRVCaptureRecoverySnapshots(system_, displayIDs, &error);
  if (!snapshotsJSON) {
    throw HandlerError(error.empty() ? texts::captureFailed : error);
  }
  return json::decodeText<std::vector<RecoverySnapshot>>(*snapshotsJSON);
}

std::optional<RecoveryIdentity> CommandHandler::mainIdentity() {
  return identityOf(system_, services_.mainDisplay());
}

// --- Preparation

CommandHandler::Result CommandHandler::prepare(const TandrelCommand& command,
                                               const std::vector<std::uint32_t>& targetIDs) {
  // An empty capture means there is no display to mirror, for example in test-fixture mode with no
  // fixture display online.
  std::vector<RecoverySnapshot> current = capture(targetIDs);
  if (current.empty()) {
    throw HandlerError(texts::noTargetDisplay);
  }
  // A plain prepare starts a new session journal, while prepareReconcile extends the committed
  // one.
  RecoveryJournal journal = command.operation == Operation::prepare ? newSessionJournal(command, current)
                                                                    : reconcileJournal(command, current);
  journal.validate();

  // The preparation keeps the captured topology and the main display's identity, the two things a
  // commit compares again.
  Preparation preparation{platform::UUID::random(), journal, std::move(current), mainIdentity()};
  const platform::UUID preparationID = preparation.id;
  preparation_ = std::move(preparation);
  // The journal is also kept apart from the preparation. A reconcile preparation can then still
  // accept it back after a failed commit has discarded the preparation.
  lastPreparedJournal_ = journal;

  TandrelReply reply;
  reply.requestID = command.requestID;
  reply.success = true;
  reply.status = currentStatus();
  reply.journal = std::move(journal);
  reply.preparationID = preparationID;
  return Result{std::move(reply), false};
}

RecoveryJournal CommandHandler::newSessionJournal(const TandrelCommand& command,
                                                  std::vector<RecoverySnapshot> current) {
  // One helper process serves one display session; a second session needs a new helper.
  if (committedJournal_ || session_.displayID() != 0) {
    throw TandrelProtocolError::invalidCommand();
  }
  // Without a birth token for this process, no journal is made.
  const pid_t ownPID = platform::ownProcessID();
  std::optional<std::string> birthToken = KRVProcessBirthToken(ownPID);
  if (!birthToken) {
    throw RecoveryError::unsafeIdentity();
  }

  // Serials in use: those the census reports for own virtual displays (even ones gone offline since)
  // and those the system reports for the online ones.
  std::set<std::uint32_t> occupied;
  for (const auto& [displayID, attributes] : *command.observedDisplays) {
    if (hasAttribute(attributes, "vendor", ownDisplayVendor) &&
        hasAttribute(attributes, "product", ownDisplayProduct)) {
      if (const auto serial = attribute(attributes, "serial")) {
        // The census holds serials as 64-bit integers, of which only the low 32 bits are kept; for
        // example, 4294967297 becomes 1.
        occupied.insert(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*serial) & 0xFFFFFFFFu));
      }
    }
  }
  // Own displays that the system reports online add their serials too, so a serial the census
  // missed is still taken.
  for (const std::uint32_t displayID : onlineDisplayIDs(system_)) {
    if (systemReports(displayID, ownDisplayVendor, ownDisplayProduct)) {
      occupied.insert(services_.serialNumber(displayID));
    }
  }
  // When no serial is left free for this user, the session cannot start.
  const std::optional<std::uint32_t> serial =
      OwnDisplaySerial::choose(platform::ownUserID(), testFixturesOnly_, occupied);
  if (!serial) {
    throw HandlerError(texts::tooManyVirtualDisplays);
  }

  // The new display's identity leaves its first field empty and carries the own vendor, product
  // and the chosen serial. In test-fixture mode no main-display identity is recorded.
  return RecoveryJournal::create(
      *command.recoverySessionID,
      RecoveryIdentity{std::nullopt, ownDisplayVendor, ownDisplayProduct, *serial},
      testFixturesOnly_ ? std::nullopt : mainIdentity(), std::move(current),
      RecoveryProcessIdentity{static_cast<std::int32_t>(ownPID), std::move(*birthToken)}, std::nullopt);
}

RecoveryJournal CommandHandler::reconcileJournal(const TandrelCommand& command,
                                                 const std::vector<RecoverySnapshot>& current) const {
  // Reconciling needs both a committed journal and the journal the application sends back.
  if (!committedJournal_ || !command.journal) {
    throw RecoveryError::invalidJournal();
  }
  // Only the journal this helper committed or last prepared is accepted back.
  const RecoveryJournal validated =
      command.journal->validatedForPreparation(*committedJournal_, lastPreparedJournal_);
  const RecoveryIdentitySet known = identitiesOf(validated.snapshots);
  std::vector<RecoverySnapshot> additions;
  for (const RecoverySnapshot& snapshot : current) {
    // For example, a journal holding displays A and B and a current capture of A, B and C adds
    // only C's snapshot.
    if (!known.contains(snapshot.identity)) {
      additions.push_back(snapshot);
    }
  }
  // Displays that appeared since the commit are recorded as they are before the repair; known displays
  // keep the state recorded first.
  return validated.addingSnapshots(additions);
}

// --- Commit

CommandHandler::Result CommandHandler::commit(const TandrelCommand& command,
                                              const std::vector<std::uint32_t>& targetIDs) {
  // A missing or different preparation ID also discards any pending preparation, so the
  // application must prepare again.
  if (!preparation_ || command.preparationID != preparation_->id) {
    preparation_.reset();
    throw DisplayTopologyChanged();
  }
  // A capture that fails keeps the preparation pending: nothing was compared yet.
  const std::vector<RecoverySnapshot> current = capture(targetIDs);
  // Any change in the target snapshots or in the main display since preparing drops the
  // preparation and fails the commit.
  if (current != preparation_->topology || mainIdentity() != preparation_->main) {
    preparation_.reset();
    throw DisplayTopologyChanged();
  }

  // The journal is encoded before anything is committed, so the session always holds the journal
  // that the handler counts as committed.
  std::string journalJSON = json::encodeText(preparation_->journal);
  Preparation prepared = std::move(*preparation_);
  preparation_.reset();
  // From now on committedJournal_ makes a new session or a restore in this helper an invalid
  // command.
  committedJournal_ = std::move(prepared.journal);
  lastPreparedJournal_.reset();
  session_.setRecoveryJournalJSON(std::move(journalJSON));

  // From here on the journal counts as committed even if the change fails: only a further preparation
  // and commit, or a stop, can follow.
  switch (command.operation) {
    case Operation::activate:
      return activate(command, prepared.topology, targetIDs);
    case Operation::select:
      return select(command, prepared.topology, targetIDs);
    default:
      return reconcile(command, prepared.topology, targetIDs);
  }
}

CommandHandler::Result CommandHandler::activate(const TandrelCommand& command,
                                                const std::vector<RecoverySnapshot>& topology,
                                                const std::vector<std::uint32_t>& targetIDs) {
  const DisplayConfiguration& configuration = *command.configuration;
  // A failed activation reports the session's last error when it has one, and leaves
  // activeConfiguration_ unchanged.
  if (!session_.activateConfigurationJSON(json::encodeText(configuration))) {
    return failure(command, sessionErrorOr(texts::mutationFailed));
  }
  // Set before the read-back, which checks the status against it.
  activeConfiguration_ = configuration;
  // For activate, the expected mode is the configuration's selected mode.
  return readBack(command, configuration.selectedMode(), topology, targetIDs);
}

CommandHandler::Result CommandHandler::select(const TandrelCommand& command,
                                              const std::vector<RecoverySnapshot>& topology,
                                              const std::vector<std::uint32_t>& targetIDs) {
  const DisplayMode& mode = *command.mode;
  // Only width and height go to the session; the read-back then checks the status against the
  // whole mode.
  if (!session_.setWidth(mode.width(), mode.height())) {
    return failure(command, sessionErrorOr(texts::mutationFailed));
  }
  return readBack(command, mode, topology, targetIDs);
}

CommandHandler::Result CommandHandler::readBack(const TandrelCommand& command, const DisplayMode& mode,
                                                const std::vector<RecoverySnapshot>& topology,
                                                const std::vector<std::uint32_t>& targetIDs) {
  std::optional<MirrorStatus> status;
  try {
    status = verifiedStatus(mode, topology, targetIDs);
  } catch (const std::exception&) {
    return failure(command, texts::mutationReadbackFailed);
  }
  // Only a verified change becomes the confirmed state that reconcile compares against, and it
  // gives the new targets a fresh repair budget.
  confirmedMode_ = mode;
  confirmedTargets_ = identitiesOf(topology);
  repairBudget_.reset();
  return success(command, std::move(*status));
}

CommandHandler::Result CommandHandler::reconcile(const TandrelCommand& command,
                                                 const std::vector<RecoverySnapshot>& topology,
                                                 const std::vector<std::uint32_t>& targetIDs) {
  // Without a confirmed mode, meaning no successful activate or select yet, there is nothing to
  // reconcile against.
  if (!confirmedMode_) {
    return failure(command, texts::noConfirmedMode);
  }
  // The confirmed mode stays as it is through a reconcile; a successful repair only replaces the
  // confirmed targets.
  const DisplayMode expected = *confirmedMode_;
  // sourceObservation throws when the own display's reading and the census disagree, which ends
  // the command before the policy is asked.
  const SourceObservation observed = sourceObservation(command);
  const DisplayReconciliationDecision decision = DisplayReconciliationPolicy::evaluate(
      expected, observed.mode, observed.identity, confirmedTargets_, topology);
  if (decision == DisplayReconciliationDecision::unchanged) {
    // Even an unchanged state is read back. A verification failure here throws out of the command
    // instead of becoming a failure reply.
    return success(command, verifiedStatus(expected, topology, targetIDs));
  }

  const long participants = static_cast<long>(topology.size());
  logger_.notice(KRVFormat(
      "reconcileDecision stage=policy role=virtual decision=%s expectedWidth=%u expectedHeight=%u "
      "expectedPixelWidth=%u expectedPixelHeight=%u expectedRefreshRate=%f actualWidth=%u actualHeight=%u "
      "actualPixelWidth=%u actualPixelHeight=%u actualRefreshRate=%f participants=%ld",
      std::string(rawValue(decision)).c_str(), expected.width(), expected.height(), expected.pixelWidth(),
      expected.pixelHeight(), expected.refreshRate(), observed.mode.width, observed.mode.height,
      observed.mode.pixelWidth, observed.mode.pixelHeight, observed.mode.refreshRate, participants));

  switch (decision) {
    case DisplayReconciliationDecision::repairTopology: {
      RecoveryIdentitySet displays = identitiesOf(topology);
      // A refused authorization ends with a failure reply before the session is asked to repair
      // anything.
      if (!repairBudget_.authorize(displays)) {
        return failure(command, texts::repairConsumed);
      }
      logger_.notice(
          KRVFormat("reconcileDecision stage=attempt role=virtual decision=repairTopology participants=%ld",
                    participants));
      if (!session_.reconcile()) {
        return failure(command, texts::repairFailed);
      }
      std::optional<MirrorStatus> status;
      try {
        status = verifiedStatus(expected, topology, targetIDs);
      } catch (const std::exception&) {
        return failure(command, texts::repairReadbackFailed);
      }
      // The budget is not reset: a repair that does not hold is not retried for the same displays.
      confirmedTargets_ = std::move(displays);
      return success(command, std::move(*status));
    }
    case DisplayReconciliationDecision::configurationChanged:
      // Changes made from outside are not undone.
      return failure(command, texts::changedOutside, TandrelErrorCode::configurationChanged);
    default:
      // Any other decision is reported as unverifiable, without touching the displays.
      return failure(command, texts::unverifiable);
  }
}

CommandHandler::SourceObservation CommandHandler::sourceObservation(const TandrelCommand& command) {
  const std::uint32_t displayID = session_.displayID();
  KRVDisplayMode mode;
  if (displayID == 0 || !KRVReadCurrentMode(system_, displayID, mode)) {
    throw DisplayTopologyChanged();
  }
  // A rate that is not finite, not positive, or too large for int64 cannot be compared with the
  // census's truncated integer; for example, NaN or 0 ends here.
  if (!std::isfinite(mode.refreshRate) || mode.refreshRate <= 0 || mode.refreshRate >= 0x1p63) {
    throw DisplayTopologyChanged();
  }
  const std::optional<RecoveryIdentity> identity = identityOf(system_, displayID);
  if (!identity) {
    throw DisplayTopologyChanged();
  }
  // The census must include the own display, since otherwise the reading cannot be checked.
  const auto entry = command.observedDisplays->find(displayID);
  if (entry == command.observedDisplays->end()) {
    throw DisplayTopologyChanged();
  }
  const auto& attributes = entry->second;
  // The census writes the refresh rate truncated toward zero, so 59.94 Hz read here must be 59 there.
  const bool agrees = hasAttribute(attributes, "vendor", identity->vendor) &&
                      hasAttribute(attributes, "product", identity->product) &&
                      hasAttribute(attributes, "serial", identity->serial) &&
                      hasAttribute(attributes, "width", mode.width) &&
                      hasAttribute(attributes, "height", mode.height) &&
                      hasAttribute(attributes, "pixelWidth", mode.pixelWidth) &&
                      hasAttribute(attributes, "pixelHeight", mode.pixelHeight) &&
                      hasAttribute(attributes, "refreshRate", static_cast<std::int64_t>(mode.refreshRate));
  // Any mismatch in identity or mode, or any of these attributes missing from the census, counts
  // as a changed topology.
  if (!agrees) {
    throw DisplayTopologyChanged();
  }
  return SourceObservation{
      RecoveryMode{mode.width, mode.height, mode.pixelWidth, mode.pixelHeight, mode.refreshRate}, *identity};
}

MirrorStatus CommandHandler::verifiedStatus(const DisplayMode& mode,
                                            const std::vector<RecoverySnapshot>& topology,
                                            const std::vector<std::uint32_t>& targetIDs) {
  // The capture runs first, so a capture failure throws a HandlerError rather than
  // DisplayTopologyChanged.
  const std::vector<RecoverySnapshot> after = capture(targetIDs);
  if (!activeConfiguration_) {
    throw DisplayTopologyChanged();
  }
  std::optional<MirrorStatus> status = currentStatus();
  if (!status) {
    throw DisplayTopologyChanged();
  }
  // The own display's identity is what each target's mirror source must equal below.
  const std::optional<RecoveryIdentity> own = identityOf(system_, session_.displayID());
  if (!own) {
    throw DisplayTopologyChanged();
  }
  const std::set<std::uint32_t> requestedTargets(targetIDs.begin(), targetIDs.end());
  if (!status->matches(*activeConfiguration_, mode, requestedTargets)) {
    throw DisplayTopologyChanged();
  }
  // The captured displays must be exactly those prepared, so an added or lost display fails the
  // read-back.
  if (identitiesOf(after) != identitiesOf(topology)) {
    throw DisplayTopologyChanged();
  }
  for (const RecoverySnapshot& snapshot : after) {
    // Every target must name the own display as its mirror source; for example, one target that
    // mirrors nothing fails the whole read-back.
    if (snapshot.mirrorSource != own) {
      throw DisplayTopologyChanged();
    }
  }
  return std::move(*status);
}

// --- Ending a helper

CommandHandler::Result CommandHandler::stop(const TandrelCommand& command) {
  // Stop needs no preparation or target check. The flag in Result is true only when the session
  // actually stopped.
  const bool stopped = session_.stop();
  TandrelReply reply;
  reply.requestID = command.requestID;
  reply.success = stopped;
  reply.status = currentStatus();
  if (!stopped) {
    reply.error = session_.lastError();
  }
  // A failed stop leaves the helper running with its display, so the application can try again.
  return Result{std::move(reply), stopped};
}

CommandHandler::Result CommandHandler::restore(const TandrelCommand& command) {
  const RecoveryJournal& journal = *command.journal;
  // In test-fixture mode every snapshot in the journal must name the own vendor and the fixture
  // product.
  if (testFixturesOnly_) {
    for (const RecoverySnapshot& snapshot : journal.snapshots) {
      if (snapshot.identity.vendor != ownDisplayVendor ||
          snapshot.identity.product != testFixtureDisplayProduct) {
        throw RecoveryError::unsafeIdentity();
      }
    }
  }
  // Only a fresh helper restores: one that committed a change or owns a display has its own stop.
  if (committedJournal_ || session_.displayID() != 0) {
    throw TandrelProtocolError::invalidCommand();
  }
  std::string error;
  // verifyOnly counts as false when the command omits it, and the error text is passed on only
  // when it is not empty.
  const bool restored = KRVRestoreRecoveryJournal(system_, json::encodeText(journal), 0, false,
                                                  command.verifyOnly.value_or(false), &error);
  TandrelReply reply;
  reply.requestID = command.requestID;
  reply.success = restored;
  if (!restored && !error.empty()) {
    reply.error = std::move(error);
  }
  // A successful restore sets the Result flag, as a successful stop does.
  return Result{std::move(reply), restored};
}

// --- Replies

CommandHandler::Result CommandHandler::failure(const TandrelCommand& command, std::string text,
                                               std::optional<TandrelErrorCode> errorCode) {
  TandrelReply reply;
  reply.requestID = command.requestID;
  reply.success = false;
  // A failure still carries the current status, so the application sees what the session holds
  // after a partial change.
  reply.status = currentStatus();
  reply.error = std::move(text);
  reply.errorCode = errorCode;
  return Result{std::move(reply), false};
}

CommandHandler::Result CommandHandler::success(const TandrelCommand& command, MirrorStatus status) const {
  TandrelReply reply;
  reply.requestID = command.requestID;
  reply.success = true;
  reply.status = std::move(status);
  // A success reply carries no error text or error code.
  return Result{std::move(reply), false};
}

std::string CommandHandler::sessionErrorOr(const char* fallback) const {
  const std::optional<std::string>& lastError = session_.lastError();
  // The session's last error takes precedence over the fixed fallback text.
  return lastError ? *lastError : std::string(fallback);
}

}  // namespace korvanite
