// A scripted stand-in for the display helper, for the native backend's tests. It speaks the helper's
// line protocol with the real records, but changes no display: its answers follow a script.
//
// The folder named by KRV_FAKE_TANDREL holds "script.json" (read at start) and receives
// "commands.log" (one line per command: process number, a tab, the command line). A helper whose
// activation was committed creates "active.<pid>" there, so the test's census can show its virtual
// display exactly while that process lives. Script keys, each optional ("ok" when absent):
//   "prepare", "prepareReconcile": ok | refuse | refuseSilently | topologyChanged | otherSession |
//                                  noOwner | foreignOwner | dropSnapshot
//   "commits": a list of outcomes for the commits of one process, in order, the last one repeating:
//              ok | refuse | refuseSilently | refuseKeepStatus | configurationChanged |
//              topologyChanged | missTarget | selfTarget
//   "stop": ok | refuse | linger (answers but does not end)
//   "restore", "verify": ok | refuse
// Every helper ends itself after 60 s at the latest, so a failed test leaves nothing behind.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Json/StrictJson.h"
#include "Platform/Process/ProcessIdentity.h"
#include "Sources/DisplayCore/Protocol/TandrelCommand.h"
#include "Sources/DisplayCore/Protocol/TandrelReply.h"

namespace {

using korvanite::DisplayCensus;
using korvanite::MirrorStatus;
using korvanite::RecoveryIdentity;
using korvanite::RecoveryJournal;
using korvanite::RecoveryMode;
using korvanite::RecoveryProcessIdentity;
using korvanite::RecoverySnapshot;
using korvanite::TandrelCommand;
using korvanite::TandrelErrorCode;
using korvanite::TandrelReply;
using Operation = TandrelCommand::Operation;

// Runs a scripted fake helper that logs each command line, decodes it and passes it to handle,
// which writes exactly one reply and tracks state in one Session per process. Any prepare that is
// not refused builds or echoes a recovery journal and issues a fresh preparation ID. activate,
// select and reconcile go ahead only with that ID, and they consume it. Outcomes come from the
// script through behaviour, and commit outcomes through nextCommitOutcome, which advances once per
// commit. targets derives the mirror set from the command's census, leaving out the helper's own
// display and, with --test-fixtures, everything that is not a fixture entry.
constexpr std::uint32_t ownDisplayID = 900;
// Used as the serial of the journal's own identity, next to the vendor and product that isOwn
// matches.
constexpr std::uint32_t ownSerial = 0x80000011;

// Set once in main before any command is read; the log and the active marker are built from it.
std::string folder;
// Stays an empty object when script.json is absent, so every key then yields "ok".
nlohmann::json script = nlohmann::json::object();

// A key whose value is not a string counts as absent. For example, {"stop":"linger"} gives
// "linger" and {"stop":3} gives "ok".
std::string behaviour(const char* key) {
  const auto found = script.find(key);
  return found != script.end() && found->is_string() ? found->get<std::string>() : "ok";
}

// Opens the log in append mode for each command, so several helpers can share one log file. The
// line is logged before decoding, so undecodable lines appear too.
void logCommand(const std::string& line) {
  std::ofstream log(folder + "/commands.log", std::ios::app);
  log << ::getpid() << '\t' << line << '\n';
}

// Flushes after every reply so the transport gets it before this process blocks on its next read.
void writeReply(const TandrelReply& reply) {
  const std::string line = korvanite::platform::json::encodeText(reply) + "\n";
  std::cout << line << std::flush;
}

std::int64_t value(const std::map<std::string, std::int64_t>& attributes, const char* name,
                   std::int64_t fallback) {
  const auto found = attributes.find(name);
  return found == attributes.end() ? fallback : found->second;
}

// Matches the vendor and product that journalFor records as the helper's own identity, so that
// display is never a target.
bool isOwn(const std::map<std::string, std::int64_t>& attributes) {
  return value(attributes, "vendor", -1) == 19286 && value(attributes, "product", -1) == 1;
}

std::vector<std::uint32_t> targets(const DisplayCensus& census, bool fixturesOnly) {
  std::vector<std::uint32_t> ids;
  for (const auto& [id, attributes] : census) {
    if (isOwn(attributes)) {
      continue;
    }
    // In fixture-only mode a display must also have the fixture's vendor and product 2, as in the
    // fake census fixture.
    if (fixturesOnly &&
        !(value(attributes, "vendor", -1) == 19286 && value(attributes, "product", -1) == 2)) {
      continue;
    }
    ids.push_back(id);
  }
  return ids;
}

// Writes one snapshot per target with a fixed 1920×1080 at 60 mode and mode hint 1. For display 5
// with serial 7 at (0,0), the snapshot gets identity "FAKE-5", serial 7 and displayIDHint 5, and
// the serial falls back to the display ID when absent.
RecoveryJournal journalFor(const TandrelCommand& command, bool fixturesOnly) {
  std::vector<RecoverySnapshot> snapshots;
  // A command without an observed census gives a journal with no snapshots.
  const DisplayCensus census = command.observedDisplays.value_or(DisplayCensus{});
  for (const std::uint32_t id : targets(census, fixturesOnly)) {
    const auto& attributes = census.at(id);
    RecoverySnapshot snapshot;
    snapshot.identity = RecoveryIdentity{"FAKE-" + std::to_string(id),
                                         static_cast<std::uint32_t>(value(attributes, "vendor", 1)),
                                         static_cast<std::uint32_t>(value(attributes, "product", 1)),
                                         static_cast<std::uint32_t>(value(attributes, "serial", id))};
    snapshot.displayIDHint = id;
    snapshot.mode = RecoveryMode{1920, 1080, 1920, 1080, 60};
    snapshot.modeNumberHint = 1;
    snapshot.x = static_cast<std::int32_t>(value(attributes, "x", 0));
    snapshot.y = static_cast<std::int32_t>(value(attributes, "y", 0));
    snapshots.push_back(snapshot);
  }
  std::optional<RecoveryProcessIdentity> owner;
  const std::string prepare = behaviour("prepare");
  // foreignOwner names the parent process as owner, using "1:1" when its token cannot be read, so
  // the owner is not this helper.
  if (prepare == "foreignOwner") {
    owner = RecoveryProcessIdentity{static_cast<std::int32_t>(::getppid()),
                                    korvanite::platform::birthToken(::getppid()).value_or("1:1")};
  } else if (prepare != "noOwner") {
    // If this process's own token cannot be read, value() throws; main's loop turns that into a
    // failure reply.
    owner = RecoveryProcessIdentity{static_cast<std::int32_t>(::getpid()),
                                    korvanite::platform::birthToken(::getpid()).value()};
  }
  korvanite::platform::UUID session = command.recoverySessionID.value_or(korvanite::platform::UUID{});
  // otherSession swaps in a random session ID, so the journal no longer carries the command's
  // session.
  if (prepare == "otherSession") {
    session = korvanite::platform::UUID::random();
  }
  return RecoveryJournal::create(session, RecoveryIdentity{std::nullopt, 19286, 1, ownSerial}, std::nullopt,
                                 snapshots, owner, std::nullopt);
}

// One Session lives for the whole input loop of one process.
struct Session {
  bool fixturesOnly = false;
  std::optional<RecoveryJournal> journal;  // the last prepared or committed one
  // Set by every prepare that is not refused, and cleared by the next commit that matches it, so a
  // second commit needs a new prepare.
  std::optional<korvanite::platform::UUID> preparationID;
  // Only activate sets this; select and reconcile reuse it for the geometry ID and as the last
  // fallback for the mode.
  std::optional<korvanite::DisplayConfiguration> configuration;
  // Status of the last successful commit. prepare returns it, and refuseKeepStatus returns it too.
  std::optional<MirrorStatus> status;
  std::size_t commits = 0;
};

// The index stops at the last entry. With ["refuse","ok"], the first commit refuses and every
// later one succeeds. A missing, non-array or empty list gives "ok", and a non-string entry
// throws, which becomes a failure reply.
std::string nextCommitOutcome(Session& session) {
  const auto found = script.find("commits");
  if (found == script.end() || !found->is_array() || found->empty()) {
    return "ok";
  }
  const std::size_t index = std::min(session.commits, found->size() - 1);
  ++session.commits;
  return (*found)[index].get<std::string>();
}

// Copies the requestID so the transport can match the failure to its command.
TandrelReply failure(const TandrelCommand& command, std::optional<std::string> text) {
  TandrelReply reply;
  reply.requestID = command.requestID;
  reply.success = false;
  reply.error = std::move(text);
  return reply;
}

// Returns whether the helper ends after the reply.
bool handle(Session& session, const TandrelCommand& command) {
  TandrelReply reply;
  reply.requestID = command.requestID;
  switch (command.operation) {
    case Operation::prepare:
    case Operation::prepareReconcile: {
      const std::string outcome =
          behaviour(command.operation == Operation::prepare ? "prepare" : "prepareReconcile");
      // "refuse" carries a text, while refuseSilently sends a failure with no text at all.
      if (outcome == "refuse") {
        writeReply(failure(command, "Kein angeschlossenes Display zum Spiegeln vorhanden."));
        return false;
      }
      if (outcome == "refuseSilently") {
        writeReply(failure(command, std::nullopt));
        return false;
      }
      if (outcome == "topologyChanged") {
        reply = failure(command, "Die Display-Anordnung hat sich geändert.");
        reply.errorCode = TandrelErrorCode::topologyChanged;
        writeReply(reply);
        return false;
      }
      // prepare builds the journal from the census; prepareReconcile echoes the journal the
      // command carries.
      RecoveryJournal journal = command.operation == Operation::prepare
                                    ? journalFor(command, session.fixturesOnly)
                                    : *command.journal;
      // Drops the last snapshot only when more than one exists, so the echoed journal differs from
      // what was asked.
      if (outcome == "dropSnapshot" && journal.snapshots.size() > 1) {
        journal.snapshots.pop_back();
      }
      session.journal = journal;
      // A fresh ID on every prepare makes any earlier ID stop matching.
      session.preparationID = korvanite::platform::UUID::random();
      reply.success = true;
      reply.journal = journal;
      reply.preparationID = session.preparationID;
      reply.status = session.status;
      writeReply(reply);
      return false;
    }
    case Operation::activate:
    case Operation::select:
    case Operation::reconcile: {
      // A preparation ID that differs from the stored one gets topologyChanged, and nothing else
      // is done.
      if (command.preparationID != session.preparationID) {
        reply = failure(command, "Die Display-Anordnung hat sich geändert.");
        reply.errorCode = TandrelErrorCode::topologyChanged;
        writeReply(reply);
        return false;
      }
      // The ID is consumed before the outcome is known, so even a refused commit needs a new
      // prepare.
      session.preparationID.reset();
      const std::string outcome = nextCommitOutcome(session);
      if (command.operation == Operation::activate) {
        session.configuration = command.configuration;
      }
      // Takes the mode from the first source present: the command's mode, then the command's
      // configuration, then the last status, then the stored configuration.
      korvanite::DisplayMode mode = command.mode            ? *command.mode
                                    : command.configuration ? command.configuration->selectedMode()
                                    : session.status        ? session.status->mode
                                                            : session.configuration->selectedMode();
      std::vector<std::uint32_t> mirrored =
          targets(command.observedDisplays.value_or(DisplayCensus{}), session.fixturesOnly);
      // missTarget reports a mirror set that lacks its last target.
      if (outcome == "missTarget" && !mirrored.empty()) {
        mirrored.pop_back();
      }
      // selfTarget adds the helper's own display to the mirror set.
      if (outcome == "selfTarget") {
        mirrored.push_back(ownDisplayID);
      }
      // Built before the outcome checks, but stored and sent only on success.
      const MirrorStatus status(ownDisplayID, session.configuration->geometryID(), mode, mirrored);
      if (outcome == "refuse" || outcome == "refuseSilently" || outcome == "refuseKeepStatus") {
        reply = failure(command, outcome == "refuseSilently"
                                     ? std::nullopt
                                     : std::optional<std::string>("Display mutation failed."));
        // refuseKeepStatus returns the previous status with the failure; the other refusals return
        // none.
        reply.status = outcome == "refuseKeepStatus" ? session.status : std::nullopt;
        writeReply(reply);
        return false;
      }
      if (outcome == "configurationChanged" || outcome == "topologyChanged") {
        reply = failure(command, "changed");
        reply.errorCode = outcome == "configurationChanged" ? TandrelErrorCode::configurationChanged
                                                            : TandrelErrorCode::topologyChanged;
        writeReply(reply);
        return false;
      }
      // Only a successful activate writes the marker.
      if (command.operation == Operation::activate) {
        std::ofstream(folder + "/active." + std::to_string(::getpid())) << "on";
      }
      // Stored only on success, so a failed commit leaves the previous status in place.
      session.status = status;
      reply.success = true;
      reply.status = status;
      writeReply(reply);
      return false;
    }
    case Operation::stop: {
      const std::string outcome = behaviour("stop");
      if (outcome == "refuse") {
        writeReply(failure(command, std::nullopt));
        return false;
      }
      reply.success = true;
      writeReply(reply);
      // linger answers but goes on reading; a plain "ok" ends the helper after the reply.
      if (outcome == "linger") {
        return false;
      }
      return true;
    }
    case Operation::restore: {
      // verifyOnly picks the "verify" key. Success ends the helper, and a refusal keeps it
      // running.
      const std::string outcome = behaviour(command.verifyOnly.value_or(false) ? "verify" : "restore");
      if (outcome == "refuse") {
        writeReply(failure(command, std::nullopt));
        return false;
      }
      reply.success = true;
      writeReply(reply);
      return true;
    }
  }
  // Reached only for an operation outside the listed cases, and then no reply is written.
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ::alarm(60);
  const char* environment = std::getenv("KRV_FAKE_TANDREL");
  if (environment == nullptr) {
    return 64;
  }
  folder = environment;
  {
    std::ifstream file(folder + "/script.json");
    // A missing file keeps the empty script. A file that is not a JSON object ends the helper with
    // 65 before any command is read.
    if (file) {
      script = nlohmann::json::parse(file, nullptr, false);
      if (!script.is_object()) {
        return 65;
      }
    }
  }
  Session session;
  for (int index = 1; index < argc; ++index) {
    // --test-fixtures anywhere among the arguments turns fixture-only mode on.
    session.fixturesOnly = session.fixturesOnly || std::string(argv[index]) == "--test-fixtures";
    if (std::string(argv[index]) == "--probe") {
      return 66;  // the tests give the backend a census of their own
    }
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    logCommand(line);
    bool exitAfterReply = false;
    try {
      // Decoding errors and anything thrown inside handle become a failure reply with the
      // exception text and no requestID. The loop then goes on.
      exitAfterReply = handle(session, korvanite::platform::json::decodeText<TandrelCommand>(line));
    } catch (const std::exception& error) {
      TandrelReply reply;
      reply.success = false;
      reply.error = error.what();
      writeReply(reply);
    }
    // The helper ends here only after a stop or restore that asks for it; otherwise it runs until
    // end of input.
    if (exitAfterReply) {
      return 0;
    }
  }
  return 0;
}
