// The display helper's model of one display session. Every change of the display configuration takes
// two commands: a preparation captures the attached displays and builds the recovery journal that the
// application stores before anything changes; a commit names that preparation and is carried out only
// while the displays are still exactly as prepared. The handler owns the one mirror session of the
// helper and runs on the helper's main thread, one command at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Displays/DisplayServices.h"
#include "Sources/DisplayCore/Journal/HotplugRepairBudget.h"
#include "Sources/DisplayCore/Journal/RecoveryJournal.h"
#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Model/DisplayMode.h"
#include "Sources/DisplayCore/Model/MirrorStatus.h"
#include "Sources/DisplayCore/Protocol/TandrelCommand.h"
#include "Sources/DisplayCore/Protocol/TandrelReply.h"
#include "Sources/DisplayNative/KRVMirrorSession.h"
#include "Sources/Tandrel/HandlerError.h"

namespace korvanite {

class CommandHandler {
 public:
  // The reply to one command, and whether the helper must end once the reply is written.
  struct Result {
    TandrelReply reply;
    bool exitAfterReply = false;
  };

  // Works on system (which must outlive the handler) and logs to its log. In test-fixture mode only
  // test-fixture displays are ever targets or restored.
  CommandHandler(const KRVDisplaySystem& system, bool testFixturesOnly);
  CommandHandler(const CommandHandler&) = delete;
  CommandHandler& operator=(const CommandHandler&) = delete;

  // Checks the command and carries it out. Throws TandrelProtocolError, RecoveryError, HandlerError,
  // DisplayTopologyChanged or a JSON error; none of them has changed the displays. A failed change is
  // returned as a reply with success false instead.
  Result handle(const TandrelCommand& command);

  // The live virtual display with its mode and mirroring targets, or nothing.
  std::optional<MirrorStatus> currentStatus();

  bool testFixturesOnly() const { return testFixturesOnly_; }
  KRVMirrorSession& session() { return session_; }

  // The mirror targets, ascending: the application's census and the helper's own view of the online
  // displays must name the same ones. Throws HandlerError or DisplayTopologyChanged.
  std::vector<std::uint32_t> targets(const TandrelCommand& command);
  // The displays as recovery snapshots, in ascending number order. Throws HandlerError or a JSON error.
  std::vector<RecoverySnapshot> capture(const std::vector<std::uint32_t>& displayIDs);
  // The identity of the main display, or nothing when it cannot be read.
  std::optional<RecoveryIdentity> mainIdentity();

  const std::optional<DisplayConfiguration>& activeConfiguration() const { return activeConfiguration_; }

 private:
  // A preparation waiting for its commit.
  struct Preparation {
    platform::UUID id;
    RecoveryJournal journal;                 // becomes the committed journal
    std::vector<RecoverySnapshot> topology;  // the target displays as prepared
    std::optional<RecoveryIdentity> main;    // the main display as prepared
  };

  Result prepare(const TandrelCommand& command, const std::vector<std::uint32_t>& targetIDs);
  RecoveryJournal newSessionJournal(const TandrelCommand& command, std::vector<RecoverySnapshot> current);
  RecoveryJournal reconcileJournal(const TandrelCommand& command,
                                   const std::vector<RecoverySnapshot>& current) const;

  Result commit(const TandrelCommand& command, const std::vector<std::uint32_t>& targetIDs);
  Result activate(const TandrelCommand& command, const std::vector<RecoverySnapshot>& topology,
                  const std::vector<std::uint32_t>& targetIDs);
  Result select(const TandrelCommand& command, const std::vector<RecoverySnapshot>& topology,
                const std::vector<std::uint32_t>& targetIDs);
  Result readBack(const TandrelCommand& command, const DisplayMode& mode,
                  const std::vector<RecoverySnapshot>& topology, const std::vector<std::uint32_t>& targetIDs);
  Result reconcile(const TandrelCommand& command, const std::vector<RecoverySnapshot>& topology,
                   const std::vector<std::uint32_t>& targetIDs);
  Result stop(const TandrelCommand& command);
  Result restore(const TandrelCommand& command);

  // The helper's own reading of its virtual display, which must agree with the application's census.
  struct SourceObservation {
    RecoveryMode mode;
    RecoveryIdentity identity;
  };
  SourceObservation sourceObservation(const TandrelCommand& command);
  // The status after a change, when it reads back exactly as requested; throws otherwise.
  MirrorStatus verifiedStatus(const DisplayMode& mode, const std::vector<RecoverySnapshot>& topology,
                              const std::vector<std::uint32_t>& targetIDs);

  Result failure(const TandrelCommand& command, std::string text,
                 std::optional<TandrelErrorCode> errorCode = std::nullopt);
  Result success(const TandrelCommand& command, MirrorStatus status) const;
  std::string sessionErrorOr(const char* fallback) const;

  // Whether the system reports this vendor and model for the display.
  bool systemReports(std::uint32_t displayID, std::uint32_t vendor, std::uint32_t product);

  const KRVDisplaySystem& system_;
  platform::displays::DisplayServices& services_;
  const platform::Logger logger_;
  KRVMirrorSession session_;
  bool testFixturesOnly_;
  std::optional<DisplayMode> confirmedMode_;
  RecoveryIdentitySet confirmedTargets_;
  HotplugRepairBudget repairBudget_;
  std::optional<DisplayConfiguration> activeConfiguration_;
  std::optional<Preparation> preparation_;
  std::optional<RecoveryJournal> committedJournal_;
  std::optional<RecoveryJournal> lastPreparedJournal_;
};

}  // namespace korvanite
