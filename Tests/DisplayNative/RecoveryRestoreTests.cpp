// The restore of a recorded arrangement and its verify-only read-back, against simulated worlds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Sources/DisplayNative/KRVDisplaySnapshot.h"
#include "Sources/DisplayNative/KRVMirrorSession.h"
#include "Sources/DisplayNative/KRVRecoveryJournal.h"
#include "Tests/DisplayNative/NativeWorld.h"

namespace korvanite {
namespace {

using platform::json::Json;
using testing::kMonitor;
using testing::kPanel;
using testing::NativeWorld;

// A process of its own, paused until the object goes.
class OtherProcess {
 public:
  // The child pauses until it is killed. The parent reads the birth token while the child lives,
  // and a token it cannot read becomes an empty string.
  OtherProcess() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
    token_ = KRVProcessBirthToken(pid_).value_or("");
  }
  ~OtherProcess() { end(); }
  // The process is killed and reaped only once. Negating the pid makes the destructor's call a
  // no-op, and identity() still reports the original pid.
  void end() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -pid_;
    }
  }
  // The result has the ownerProcess shape that makeJournal writes: a pid and the token taken at
  // birth.
  Json identity() const { return {{"pid", pid_ > 0 ? pid_ : -pid_}, {"birthToken", token_}}; }

 private:
  pid_t pid_ = 0;
  std::string token_;
};

struct Outcome {
  bool success = false;
  std::string error;
};

class Restore : public NativeWorld {
 protected:
  // A journal of the displays now, owned by a helper that has ended, as a fresh helper receives it.
  Json recordNow() {
    // The journal records the online displays and, as originalMainDisplay, the identity of the
    // current main display.
    std::string error;
    const auto online = KRVOnlineDisplayIDs(system());
    const auto captured = KRVCaptureRecoverySnapshots(system(), *online, &error);
    EXPECT_TRUE(captured) << error;
    Json journal = testing::makeJournal(
        platform::json::parse(*captured),
        platform::json::parse(*KRVRecoveryIdentityJSON(system(), services().mainDisplay())));
    // A process that has been killed and reaped becomes the owner, so a restore sees an ended
    // owner rather than this live process.
    OtherProcess ended;
    ended.end();
    journal["ownerProcess"] = ended.identity();
    return journal;
  }

  // The 0 and false arguments are the same in every call here. The log expected in
  // PutsForeignChangesBack shows ownedDisplayID=0 ownsDisplay=0.
  Outcome restore(const Json& journal, bool verifyOnly = false) {
    Outcome outcome;
    outcome.success = KRVRestoreRecoveryJournal(system(), platform::json::dump(journal), 0, false, verifyOnly,
                                                &outcome.error);
    return outcome;
  }

  // What the restore must put back: per display its mode, origin and mirror, and the main display.
  Json arrangement() {
    // Only online displays count, and only the fields a restore must bring back, so comparing two
    // results tells whether the arrangement matches.
    Json result = Json::array();
    for (const auto& entry : displaysJSON()) {
      if (entry["online"] == true) {
        result.push_back({{"id", entry["id"]},
                          {"mode", entry["mode"]},
                          {"origin", entry["origin"]},
                          {"mirror", entry["mirror"]},
                          {"main", entry["main"]}});
      }
    }
    return result;
  }
};

TEST_F(Restore, PutsForeignChangesBack) {
  const Json journal = recordNow();
  const Json original = arrangement();
  // The test changes the monitor's mode to 1920x1080 at scale 2, moves it next to the panel at x
  // 1512, changes the panel's mode, and sets up a mirror.
  tool({"set-mode", "2", "1920x1080", "--scale", "2"});
  tool({"move", "2", "1512", "0"});
  tool({"set-mode", "1", "1352x878", "--scale", "2"});
  tool({"mirror", "1", "2"});
  ASSERT_NE(arrangement(), original);

  // Clearing the log keeps only the entries written by this restore.
  log().clear();
  const Outcome outcome = restore(journal);
  ASSERT_TRUE(outcome.success) << outcome.error;
  EXPECT_EQ(arrangement(), original);
  const auto results = log().messages("DisplayRecovery");
  // A restore that had changes to make logs its readback result just before its restore result.
  // The beforeRestore line compares the recorded 2560x1440 mode with the scaled 1920x1080 mode,
  // whose pixels are 3840x2160.
  ASSERT_GE(results.size(), 2u);
  EXPECT_EQ(results[results.size() - 2], "restoreResult stage=readback role=physical success=1");
  EXPECT_EQ(results.back(), "restoreResult stage=restore role=physical success=1");
  EXPECT_TRUE(
      log().contains("restoreRequired stage=beforeRestore role=physical expectedWidth=2560 "
                     "expectedHeight=1440 expectedPixelWidth=2560 expectedPixelHeight=1440 "
                     "expectedRefreshRate=60.000000 actualWidth=1920 actualHeight=1080 actualPixelWidth=3840 "
                     "actualPixelHeight=2160 actualRefreshRate=60.000000 participants=2",
                     "DisplayRecovery"));
  EXPECT_TRUE(log().contains("Korvanite recovery mismatch display=2 modeMatches=0 expectedOrigin=(-2560,0)"));
  EXPECT_TRUE(log().contains("Korvanite recovery ownedDisplayID=0 ownsDisplay=0 ownerPID="));
  EXPECT_TRUE(log().contains("Korvanite recovery online=1 vendor=9741 product=40995 serial=1 mirror="));
}

TEST_F(Restore, PutsAMirroredPairBack) {
  usePreset("mirrored-pair");
  const Json journal = recordNow();
  ASSERT_TRUE(journal["snapshots"][1].contains("mirrorSource"));
  const Json original = arrangement();
  tool({"mirror", "2", "0"});
  tool({"move", "2", "-2560", "0"});
  tool({"set-mode", "2", "1920x1080", "--scale", "2"});
  ASSERT_NE(arrangement(), original);

  const Outcome outcome = restore(journal);
  ASSERT_TRUE(outcome.success) << outcome.error;
  EXPECT_EQ(arrangement(), original);
  EXPECT_EQ(display(kMonitor)["mirror"], kPanel);
}

// Here the arrangement already matches the journal. An unchanged generation shows that neither run
// committed anything. The full run logs only its restore result and the verify-only run only its
// readback result.
TEST_F(Restore, AnArrangementInOrderIsLeftUntouched) {
  const Json journal = recordNow();
  const auto generation = services().generation();
  log().clear();
  for (const bool verifyOnly : {false, true}) {
    const Outcome outcome = restore(journal, verifyOnly);
    EXPECT_TRUE(outcome.success) << outcome.error;
  }
  EXPECT_EQ(services().generation(), generation);
  EXPECT_EQ(log().messages("DisplayRecovery"), (std::vector<std::string>{
                                                   "restoreResult stage=restore role=physical success=1",
                                                   "restoreResult stage=readback role=physical success=1",
                                               }));
}

TEST_F(Restore, MovesRecordedOriginsThatWouldOverlapApart) {
  Json journal = recordNow();
  // Recording the monitor at x 0 puts it on top of the panel. The plan moves it to the panel's
  // right edge at 1512, and the panel stays main.
  journal["snapshots"][1]["x"] = 0;  // the monitor recorded on top of the panel
  const Outcome outcome = restore(journal);
  ASSERT_TRUE(outcome.success) << outcome.error;
  EXPECT_EQ(display(kPanel)["origin"], Json::array({0, 0}));
  EXPECT_EQ(display(kMonitor)["origin"], Json::array({1512, 0}));
  EXPECT_EQ(display(kPanel)["main"], true);
  // Verify-only agrees afterwards, so the read-back checks against the moved plan rather than the
  // raw recorded x.
  EXPECT_TRUE(restore(journal, true).success);
}

// Display 2 is unplugged, so it is skipped, and the panel still gets back its recorded width of
// 1512.
TEST_F(Restore, ADisplayNoLongerAttachedIsSkipped) {
  const Json journal = recordNow();
  tool({"set-mode", "1", "1352x878", "--scale", "2"});
  tool({"unplug", "2"});
  const Outcome outcome = restore(journal);
  ASSERT_TRUE(outcome.success) << outcome.error;
  EXPECT_EQ(display(kPanel)["mode"]["width"], 1512);
}

// The move leaves work to do, so verify-only reports failure and leaves the moved arrangement as
// it is.
TEST_F(Restore, VerifyOnlyReportsWorkLeftAndChangesNothing) {
  const Json journal = recordNow();
  tool({"move", "2", "1512", "0"});
  const Json moved = arrangement();
  const Outcome outcome = restore(journal, true);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.error, "Die ursprüngliche Display-Anordnung wurde noch nicht vollständig bestätigt.");
  EXPECT_EQ(arrangement(), moved);
}

TEST_F(Restore, RefusesJournalsItCannotTrust) {
  const Json journal = recordNow();
  Json schema2 = journal;
  schema2["schemaVersion"] = 2;
  Json noSnapshots = journal;
  noSnapshots["snapshots"] = Json::array();
  Json noOwner = journal;
  noOwner.erase("ownerProcess");
  const std::string invalid = "Ungültige gespeicherte Display-Wiederherstellung.";
  struct Case {
    const char* name;
    std::string journal;
    std::string error;
  };
  const Case cases[] = {
      {"schema version 2", platform::json::dump(schema2), invalid},
      {"no snapshots", platform::json::dump(noSnapshots), invalid},
      {"not JSON", "{\"schemaVersion\":1", invalid},
      {"no owner", platform::json::dump(noOwner), "Die ursprüngliche Helper-Identität fehlt."},
  };
  // The monitor is moved first, so an unchanged arrangement afterwards proves that no refused
  // journal applied anything.
  tool({"move", "2", "1512", "0"});
  const Json moved = arrangement();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log().clear();
    std::string error;
    EXPECT_FALSE(KRVRestoreRecoveryJournal(system(), c.journal, 0, false, false, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(log().contains("Korvanite recovery failed: " + c.error));
    // Every refusal logs the failure text and a restore result with success=0.
    EXPECT_TRUE(log().contains("restoreResult stage=restore role=physical success=0", "DisplayRecovery"));
  }
  EXPECT_EQ(arrangement(), moved);
}

// A live owner, a live restoring process, and an owner with pid 0 and an empty token are all
// refused with the same busy error.
TEST_F(Restore, RefusesWhileTheOwnerOrARestoringProcessLivesElsewhere) {
  const std::string busy =
      "Die ursprüngliche Displayverwaltung oder Wiederherstellung ist noch aktiv oder nicht sicher "
      "zuzuordnen.";
  OtherProcess running;
  Json ownedElsewhere = recordNow();
  ownedElsewhere["ownerProcess"] = running.identity();
  Json restoringElsewhere = recordNow();
  restoringElsewhere["restorationProcess"] = running.identity();
  Json unknownOwner = recordNow();
  unknownOwner["ownerProcess"] = {{"pid", 0}, {"birthToken", ""}};
  tool({"move", "2", "1512", "0"});
  const Json moved = arrangement();
  for (const Json& journal : {ownedElsewhere, restoringElsewhere, unknownOwner}) {
    const Outcome outcome = restore(journal);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error, busy);
  }
  EXPECT_EQ(arrangement(), moved);

  // This very process may restore what it owns or is restoring.
  Json ownJournal = recordNow();
  // The restoring process is set to this process's own identity, which is accepted.
  ownJournal["restorationProcess"] = testing::makeJournal(Json::array())["ownerProcess"];
  EXPECT_TRUE(restore(ownJournal).success);
}

TEST_F(Restore, RefusesWhileAVirtualDisplayOfTheSystemIsPresent) {
  const Json journal = recordNow();
  // This virtual display has the vendor, product and serial that makeJournal records as the own
  // display, and this restore claims no display of its own, so the restore is refused.
  tool({"add-virtual", "--vendor", "19286", "--product", "1", "--serial", "8017"});
  const Outcome outcome = restore(journal);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.error,
            "Das eigene virtuelle Display ist noch aktiv oder nicht eindeutig diesem Helper zuzuordnen.");
}

// The panel moves too, but the missing mode on display 2 stops both the full and the verify-only
// runs before anything changes, and the moved panel stays where it is.
TEST_F(Restore, ARecordedModeNoLongerOfferedStopsBeforeAnyChange) {
  const Json journal = recordNow();
  tool({"set-mode", "2", "1920x1080", "--scale", "2"});
  tool({"move", "1", "100", "0"});
  tool({"fault", "add", "remove-mode", "--display", "2", "--code", "1"});
  const Json changed = arrangement();
  for (const bool verifyOnly : {false, true}) {
    const Outcome outcome = restore(journal, verifyOnly);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error, "Der ursprüngliche Displaymodus ist nicht verfügbar.");
  }
  EXPECT_EQ(arrangement(), changed);
}

TEST_F(Restore, ReportsAnUnreadableDisplayList) {
  const Json journal = recordNow();
  // The fault's code, 1004, appears in the reported error.
  tool({"fault", "add", "private-list", "--code", "1004"});
  const Outcome outcome = restore(journal);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.error, "Die Online-Displays konnten nicht gelesen werden (macOS 1004).");
}

TEST_F(Restore, ADisplayWithoutIdentityStopsTheRestore) {
  const Json journal = recordNow();
  tool({"fault", "add", "uuid", "--display", "2"});
  const Outcome outcome = restore(journal);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.error, "Die Display-Identität konnte nicht bestätigt werden.");
}

// Each fault applies only once. After the failed restore, the same journal must restore fully. The
// complete-noop case commits without changing anything, so only the read-back catches it, and no
// step failure is logged.
TEST_F(Restore, FailedCommitsAreReportedAndLeaveTheJournalUsable) {
  const std::string notRestored =
      "Die ursprüngliche Display-Anordnung konnte nicht wiederhergestellt werden.";
  struct Case {
    const char* name;
    std::vector<std::string> fault;
    std::string error;
    std::string logLine;
  };
  const Case cases[] = {
      {"complete fails",
       {"fault", "add", "complete", "--scope", "session", "--once"},
       notRestored,
       "Korvanite recovery complete step failed error=1000"},
      {"origin refused",
       {"fault", "add", "configure-origin", "--display", "2", "--code", "1001", "--once"},
       notRestored,
       "Korvanite recovery origin step failed display=2 error=1001"},
      {"mode refused",
       {"fault", "add", "configure-mode", "--display", "2", "--once"},
       notRestored,
       "Korvanite recovery mode step failed display=2 error=1000"},
      {"complete applies nothing",
       {"fault", "add", "complete-noop", "--scope", "session", "--once"},
       "Die ursprüngliche Display-Anordnung wurde noch nicht vollständig bestätigt.",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh preset drops any changes and faults that the previous case left behind.
    usePreset("laptop+external");
    const Json journal = recordNow();
    const Json original = arrangement();
    tool({"set-mode", "2", "1920x1080", "--scale", "2"});
    tool({"move", "2", "1512", "0"});
    tool(c.fault);
    log().clear();
    const Outcome outcome = restore(journal);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error, c.error);
    if (!c.logLine.empty()) {
      EXPECT_TRUE(log().contains(c.logLine));
      EXPECT_TRUE(log().contains("Korvanite recovery restore failed error="));
    }
    // The rule was met once: the same journal restores now.
    const Outcome retry = restore(journal);
    EXPECT_TRUE(retry.success) << retry.error;
    EXPECT_EQ(arrangement(), original);
  }
}

// The begin fault stops the restore at its start. The complete fault then makes detaching the
// mirror fail, and the monitor stays mirrored. The third run meets no fault and removes the
// mirror, matching the recording.
TEST_F(Restore, DetachingMirrorsThatCannotStartIsReported) {
  const Json journal = recordNow();
  tool({"mirror", "2", "1"});
  tool({"fault", "add", "begin", "--once"});
  Outcome outcome = restore(journal);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.error, "Wiederherstellung konnte nicht gestartet werden.");

  tool({"fault", "add", "complete", "--scope", "session", "--once"});
  log().clear();
  outcome = restore(journal);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.error, "Die Spiegelung konnte nicht gelöst werden.");
  EXPECT_TRUE(log().contains("Korvanite recovery detach failed error=1000"));
  EXPECT_EQ(display(kMonitor)["mirror"], kPanel);

  outcome = restore(journal);
  EXPECT_TRUE(outcome.success) << outcome.error;
  EXPECT_EQ(display(kMonitor)["mirror"], 0);
}

TEST_F(Restore, AfterTheOwningHelperIsKilledAFreshHelperConfirmsTheArrangement) {
  // The helper is another process, so the world is the one on disk that both share.
  useFileWorld("mirrored-pair");
  const Json original = arrangement();
  const Json snapshots = recordNow()["snapshots"];
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    // The session helper: owns the journal, mirrors both displays, then waits to be killed.
    KRVMirrorSession session(system());
    session.setTargetDisplayIDs(std::vector<std::uint32_t>{kPanel, kMonitor});
    session.setRecoveryJournalJSON(platform::json::dump(testing::makeJournal(snapshots)));
    const Json config = platform::json::parse(
        R"({"geometryID":"g","displayName":"iPad","nativeWidth":2752,"nativeHeight":2064,"ppi":264,)"
        R"("modes":[{"width":1376,"height":1032,"pixelWidth":2752,"pixelHeight":2064,"refreshRate":60},)"
        R"({"width":1600,"height":1200,"pixelWidth":3200,"pixelHeight":2400,"refreshRate":60},)"
        R"({"width":1920,"height":1440,"pixelWidth":3840,"pixelHeight":2880,"refreshRate":60},)"
        R"({"width":2048,"height":1536,"pixelWidth":4096,"pixelHeight":3072,"refreshRate":60}],)"
        R"("selectedMode":{"width":1376,"height":1032,"pixelWidth":2752,"pixelHeight":2064,"refreshRate":60}})");
    // The helper writes one byte, 'y' or 'n', to tell whether activation succeeded, which lets the
    // parent wait until the helper's changes are in place.
    const char result = session.activateConfigurationJSON(platform::json::dump(config)) ? 'y' : 'n';
    (void)!::write(ready[1], &result, 1);
    for (;;) {
      ::pause();
    }
  }
  ::close(ready[1]);
  char result = 0;
  // Closing the write end first means a helper that dies before writing makes the read return 0,
  // not block.
  ASSERT_EQ(::read(ready[0], &result, 1), 1);
  ::close(ready[0]);
  Json journal = testing::makeJournal(snapshots);
  // The journal now names the live helper and its birth token as owner.
  journal["ownerProcess"] = {{"pid", helper}, {"birthToken", KRVProcessBirthToken(helper).value_or("")}};
  ASSERT_EQ(result, 'y');
  // The helper's session has changed the mirror away from the recorded one.
  ASSERT_NE(display(kMonitor)["mirror"], kPanel);

  // While the helper lives, nobody else restores.
  EXPECT_EQ(restore(journal).error,
            "Die ursprüngliche Displayverwaltung oder Wiederherstellung ist noch aktiv oder nicht sicher "
            "zuzuordnen.");

  ::kill(helper, SIGKILL);
  ::waitpid(helper, nullptr, 0);
  // Its helper-only configuration ended with it, and its virtual display goes (at once here).
  const Outcome verified = restore(journal, true);
  // Once the helper is killed and reaped, its changes are gone, so a verify-only run confirms the
  // recorded arrangement without any full restore.
  EXPECT_TRUE(verified.success) << verified.error;
  EXPECT_EQ(arrangement(), original);
}

}  // namespace
}  // namespace korvanite
