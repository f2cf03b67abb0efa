// The display switched on, changed, reconciled and switched off by the real controller and backend, the
// real Tandrel and a simulated display world of each test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Tests/EndToEnd/EndToEndSupport.h"

namespace korvanite::endtoend {
namespace {

// The shipped catalog's ipad-pro-13 geometry (2752 x 2064 pixels) in its roomy and dense sizes.
const Json kRoomy{
    {"width", 1600}, {"height", 1200}, {"pixelWidth", 3200}, {"pixelHeight", 2400}, {"refreshRate", 60}};
// Both sizes give pixels at twice the points, for example 1600 x 1200 points is 3200 x 2400
// pixels. The tests compare whole objects, so every field, refreshRate included, must match.
const Json kDense{
    {"width", 1920}, {"height", 1440}, {"pixelWidth", 3840}, {"pixelHeight", 2880}, {"refreshRate", 60}};

// lstat reports a symlink's own mode rather than its target's. The 07777 mask drops the file-type
// bits, so a folder compares equal to 0700. A failed lstat is a non-fatal failure naming the path,
// and the zeroed stat then yields 0.
mode_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

bool contains(const std::vector<std::string>& values, const std::string& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Both fresh helpers of a restore ran: the restore and the verify-only read-back.
void expectTwoFreshHelpers(const DriverRun& run) {
  const auto steps = run.backendSteps();
  EXPECT_TRUE(contains(steps, "restoreFinished")) << run.diagnosis();
  EXPECT_TRUE(contains(steps, "verifyFinished")) << run.diagnosis();
  const auto logs = run.logs();
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& line) {
    // rfind at position 0 matches only at the start, so this is a prefix test and fields after
    // success=1 do not matter.
    return line.rfind("postHelperVerification stage=independentReadback role=physical success=1", 0) == 0;
  })) << run.diagnosis();
}

class DisplayControlEndToEnd : public ::testing::Test {
 protected:
  Stage stage_;
  // Declared after stage_, so it is read only once the stage exists; each test gets a fresh stage
  // and its own snapshot.
  const Json original_ = stage_.arrangement();

  // A clean end is all three at once: the arrangement as the test found it, no virtual display and
  // no journal file.
  void expectOriginalArrangement() {
    EXPECT_EQ(stage_.arrangement(), original_);
    EXPECT_TRUE(stage_.displaysOfKind("virtual").empty());
    EXPECT_FALSE(fs::exists(stage_.journalFile()));
  }
};

TEST_F(DisplayControlEndToEnd, SwitchingOnMirrorsEveryDisplayAndKeepsAPrivateJournalNamingTheHelper) {
  DriverRun run(stage_, {"initialize", "toggle", "hold", "stop"});
  // The hold step writes a held line and then waits for a line on standard input, so what follows
  // inspects the world and journal while the display is on; the toggle line was written before it.
  ASSERT_TRUE(run.readUntil([](const Json& line) { return line.contains("held"); })) << run.diagnosis();

  const Json on = run.step("toggle");
  ASSERT_EQ(on["phase"], "active") << run.diagnosis();
  const Json& status = on["status"];
  EXPECT_EQ(status["geometryID"], "ipad-pro-13");
  EXPECT_EQ(status["mode"], kRoomy);
  EXPECT_EQ(status["mirroredTargetIDs"], Json::array({1, 2}));
  EXPECT_TRUE(status.contains("sessionID"));

  // The world shows the same: the own virtual display, mirrored by both physical displays.
  const auto virtuals = stage_.displaysOfKind("virtual");
  ASSERT_EQ(virtuals.size(), 1u);
  EXPECT_EQ(virtuals[0]["id"], status["displayID"]);
  EXPECT_EQ(virtuals[0]["vendor"], 19286);
  EXPECT_EQ(virtuals[0]["product"], 1);
  EXPECT_EQ(virtuals[0]["mode"], kRoomy);
  for (const auto& display : stage_.displaysOfKind("physical")) {
    EXPECT_EQ(display["mirror"], status["displayID"]) << display.dump();
  }

  // The journal: 0600 in a 0700 folder, schema 1, the running helper as its owner.
  EXPECT_EQ(modeOf(stage_.recovery()), 0700u);
  EXPECT_EQ(modeOf(stage_.journalFile()), 0600u);
  const Json stored = platform::json::parse(readFile(stage_.journalFile()));
  EXPECT_EQ(stored["schemaVersion"], 1);
  EXPECT_EQ(stored["sessionID"], status["sessionID"]);
  const auto journal = stage_.journal();
  ASSERT_TRUE(journal.has_value() && journal->ownerProcess.has_value());
  // The owner is the running helper: ownerState finds its pid alive with the recorded birth token,
  // and /proc/PID/exe names the Tandrel binary, not the driver.
  EXPECT_EQ(platform::ownerState(journal->ownerProcess->pid, journal->ownerProcess->birthToken),
            platform::OwnerState::alive);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(journal->ownerProcess->pid) + "/exe").filename(),
            "Tandrel");
  EXPECT_EQ(journal->snapshots.size(), 2u);

  // Release comes before finish, or the driver would sit in hold until its three-minute wait ends;
  // the stop line is only written after the release.
  run.release();
  EXPECT_TRUE(run.finish().success());
  EXPECT_EQ(run.step("stop")["result"], true);
  expectOriginalArrangement();
}

TEST_F(DisplayControlEndToEnd, SwitchingOffPutsTheOriginalArrangementBackWithTwoFreshHelpers) {
  const auto run = drive(stage_, {"initialize", "toggle", "stop"});
  EXPECT_EQ(run->step("toggle")["phase"], "active") << run->diagnosis();
  const Json off = run->step("stop");
  EXPECT_EQ(off["result"], true);
  EXPECT_EQ(off["phase"], "inactive");
  EXPECT_EQ(off["status"], nullptr);
  expectTwoFreshHelpers(*run);
  expectOriginalArrangement();
  const auto events = run->events();
  ASSERT_FALSE(events.empty());
  // Only the last event is checked: it must be the restoration started by the switch-off, and it
  // must have succeeded.
  EXPECT_EQ(events.back()["kind"], "restorationFinished");
  EXPECT_EQ(events.back()["source"], "switchOff");
  EXPECT_EQ(events.back()["succeeded"], true);
}

TEST_F(DisplayControlEndToEnd, AnotherSizeOfTheSameModelChangesOnlyTheMode) {
  const auto run = drive(stage_, {"initialize", "toggle", "select=ipad-pro-13-m4/dense", "stop"});
  const Json before = run->step("toggle");
  const Json after = run->step("select=ipad-pro-13-m4/dense");
  ASSERT_EQ(after["phase"], "active") << run->diagnosis();
  // The mode moves from kRoomy to kDense while the display and session IDs stay the same.
  EXPECT_EQ(after["status"]["mode"], kDense);
  EXPECT_EQ(after["status"]["displayID"], before["status"]["displayID"]) << "the same virtual display";
  EXPECT_EQ(after["status"]["sessionID"], before["status"]["sessionID"]) << "the same session";
  // The change went through a reconcile preparation and the select commit.
  const auto steps = run->backendSteps();
  // Two commit replies in the run: the toggle's and the size change's.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "commitReply"), 2);
  EXPECT_EQ(run->step("stop")["result"], true);
  expectOriginalArrangement();
}

TEST_F(DisplayControlEndToEnd, AnotherModelStartsANewSession) {
  const auto run = drive(stage_, {"initialize", "toggle", "select=ipad-pro-11-m4/roomy", "stop"});
  const Json before = run->step("toggle");
  const Json after = run->step("select=ipad-pro-11-m4/roomy");
  ASSERT_EQ(after["phase"], "active") << run->diagnosis();
  // Another model yields a new session ID, unlike the size change above, and the old session is
  // restored by two fresh helpers first.
  EXPECT_EQ(after["status"]["geometryID"], "ipad-pro-11");
  EXPECT_NE(after["status"]["sessionID"], before["status"]["sessionID"]);
  // The old session was restored with fresh helpers before the new one started.
  expectTwoFreshHelpers(*run);
  EXPECT_EQ(run->step("stop")["result"], true);
  expectOriginalArrangement();
}

TEST_F(DisplayControlEndToEnd, APluggedInDisplayIsMirroredAfterReconciliationAndKeptAsPluggedAfterwards) {
  // The world step plugs a display in behind the controller's back. screenChanged then waits up to
  // 60 s for the operation generation to move on and the controller to be idle; reconciled records
  // whether it did.
  const auto run =
      drive(stage_, {"initialize", "toggle",
                     "world=plug --vendor 1234 --product 5 --serial 77 --size 1920x1080 --at 3000,0",
                     "screenChanged", "stop"});
  const Json reconciled = run->step("screenChanged");
  ASSERT_EQ(reconciled["reconciled"], true) << run->diagnosis();
  ASSERT_EQ(reconciled["phase"], "active") << run->diagnosis();
  const Json targets = reconciled["status"]["mirroredTargetIDs"];
  EXPECT_EQ(targets.size(), 3u) << run->diagnosis();
  EXPECT_EQ(run->step("stop")["result"], true);

  // The original displays are back as they were; the new one as it was plugged in.
  const Json after = stage_.arrangement();
  // The plugged display is the third entry. Restoring gives it back as it was plugged in: not
  // mirroring (mirror 0) and at the origin given by --at.
  ASSERT_EQ(after.size(), 3u) << after.dump();
  EXPECT_EQ(after[0], original_[0]);
  EXPECT_EQ(after[1], original_[1]);
  EXPECT_EQ(after[2]["serial"], 77);
  EXPECT_EQ(after[2]["mirror"], 0);
  EXPECT_EQ(after[2]["origin"], Json::array({3000, 0}));
  EXPECT_FALSE(fs::exists(stage_.journalFile()));
}

TEST_F(DisplayControlEndToEnd, AChangeMadeFromOutsideEndsTheSessionAndRestores) {
  // The world step changes the mirroring outside the controller; the following screen change ends
  // the session through the failure cleanup.
  const auto run = drive(stage_, {"initialize", "toggle", "world=mirror 2 0", "screenChanged"});
  const Json after = run->step("screenChanged");
  EXPECT_EQ(after["phase"], "inactive") << run->diagnosis();
  EXPECT_EQ(after["failure"]["reason"], "configurationChanged") << run->diagnosis();
  EXPECT_EQ(after["errorMessage"], "error.display.configurationChanged");
  const auto events = run->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["kind"], "restorationFinished");
  EXPECT_EQ(events.back()["source"], "failureCleanup");
  expectOriginalArrangement();
}

TEST_F(DisplayControlEndToEnd, ADisplayPluggedInBetweenTheTwoCensusRunsCancelsTheCommit) {
  // worldAt runs the plug when the backend reports journalSaved, so the display appears after the
  // journal is written and before the commit.
  const auto run = drive(
      stage_, {"worldAt=journalSaved:plug --vendor 1234 --product 5 --serial 77 --size 1920x1080 --at 3000,0",
               "initialize", "toggle"});
  const Json after = run->step("toggle");
  EXPECT_EQ(after["phase"], "inactive") << run->diagnosis();
  EXPECT_EQ(after["status"], nullptr);
  // No commitReply step: the switch-on was cancelled, yet its saved journal still had to be
  // restored by the same two fresh helpers as a switch-off.
  EXPECT_FALSE(contains(run->backendSteps(), "commitReply")) << "nothing was committed";
  // The cleanup restored what the saved journal records.
  expectTwoFreshHelpers(*run);
  const Json arrangement = stage_.arrangement();
  ASSERT_EQ(arrangement.size(), 3u);
  EXPECT_EQ(arrangement[0], original_[0]);
  EXPECT_EQ(arrangement[1], original_[1]);
  EXPECT_TRUE(stage_.displaysOfKind("virtual").empty());
  EXPECT_FALSE(fs::exists(stage_.journalFile()));
}

TEST_F(DisplayControlEndToEnd, ASecondInstanceOnlyObserves) {
  // The first run holds while its display is on, so the second driver initialises against a live
  // session it does not own.
  DriverRun first(stage_, {"initialize", "toggle", "hold", "stop"});
  ASSERT_TRUE(first.readUntil([](const Json& line) { return line.contains("held"); })) << first.diagnosis();
  ASSERT_EQ(first.step("toggle")["phase"], "active") << first.diagnosis();
  const Json whileOn = stage_.arrangement();

  const auto second = drive(stage_, {"initialize", "terminate"});
  const Json refused = second->step("initialize");
  EXPECT_EQ(refused["phase"], "recoveryRequired");
  EXPECT_EQ(refused["failure"], (Json{{"reason", "otherSession"}, {"disposition", "observerMayQuit"}}));
  EXPECT_EQ(refused["errorMessage"], "error.display.otherSession");
  EXPECT_EQ(second->step("terminate")["result"], true) << "it owes nothing and may quit";
  // No backend steps at all: the observer neither starts a helper nor restores, and its terminate
  // succeeds because it owes nothing.
  EXPECT_TRUE(second->backendSteps().empty());
  EXPECT_EQ(stage_.arrangement(), whileOn) << "the second instance touched nothing";

  first.release();
  EXPECT_TRUE(first.finish().success());
  expectOriginalArrangement();
}

TEST_F(DisplayControlEndToEnd, AForeignOwnVirtualDisplayIsLeftAlone) {
  // Same vendor and product as the program's own virtual display in the first test, but another
  // serial. It is added directly to the world, with no journal behind it.
  stage_.tool({"add-virtual", "--vendor", "19286", "--product", "1", "--serial", "8017"});
  // Its modes appear after the world's mode delay.
  ASSERT_TRUE(eventually([&] {
    const auto virtuals = stage_.displaysOfKind("virtual");
    return virtuals.size() == 1 && virtuals[0]["mode"] != nullptr;
  })) << stage_.arrangement().dump();
  const Json withForeign = stage_.arrangement();
  const auto run = drive(stage_, {"initialize", "toggle", "toggle"});
  const Json refused = run->step("initialize");
  EXPECT_EQ(refused["phase"], "recoveryRequired");
  EXPECT_EQ(refused["failure"], (Json{{"reason", "otherSession"}, {"disposition", "observerMayQuit"}}));
  // The first toggle clears the failure (nothing to restore), the second refuses to switch on.
  const Json last = run->lines().back();
  EXPECT_EQ(last["phase"], "inactive") << run->diagnosis();
  EXPECT_EQ(last["failure"]["reason"], "otherSession") << run->diagnosis();
  EXPECT_FALSE(contains(run->backendSteps(), "prepareReply"));
  EXPECT_EQ(stage_.arrangement(), withForeign);
  EXPECT_FALSE(fs::exists(stage_.journalFile()));
}

TEST(DisplayControlEndToEndWithoutDisplays, NothingToMirrorStartsNoHelper) {
  // A world with no displays: the toggle fails before any backend step, with a retryable failure
  // and no journal.
  Stage stage("empty");
  const auto run = drive(stage, {"initialize", "toggle"});
  const Json after = run->step("toggle");
  EXPECT_EQ(after["phase"], "inactive") << run->diagnosis();
  EXPECT_EQ(after["failure"], (Json{{"reason", "noAttachedDisplay"}, {"disposition", "retryAllowed"}}));
  EXPECT_EQ(after["errorMessage"], "error.display.noAttachedDisplay");
  EXPECT_TRUE(run->backendSteps().empty());
  EXPECT_FALSE(fs::exists(stage.journalFile()));
}

TEST_F(DisplayControlEndToEnd, QuittingIsRefusedWhileTheVirtualDisplayStaysAndAllowedOnceItIsGone) {
  // The timing step means the virtual display is never removed, so the first terminate fails and
  // hold pauses there. After release, the driver replaces {virtual} with the first virtual
  // display's number, so unplug removes it before the second terminate.
  DriverRun run(stage_, {"initialize", "toggle", "world=timing --removal-delay never", "terminate", "hold",
                         "world=unplug {virtual}", "terminate"});
  ASSERT_TRUE(run.readUntil([](const Json& line) { return line.contains("held"); })) << run.diagnosis();
  // Refused: the released virtual display stays, and so does the journal to restore from.
  EXPECT_EQ(stage_.displaysOfKind("virtual").size(), 1u);
  EXPECT_TRUE(fs::exists(stage_.journalFile()));
  run.release();
  EXPECT_TRUE(run.finish().success());

  std::vector<Json> terminations;
  for (const auto& line : run.lines()) {
    // Only step lines carry a step key; event, log, backendStep and held lines are skipped,
    // leaving the two terminate results.
    if (line.contains("step") && line["step"] == "terminate") {
      terminations.push_back(line);
    }
  }
  ASSERT_EQ(terminations.size(), 2u) << run.diagnosis();
  EXPECT_EQ(terminations[0]["result"], false);
  EXPECT_EQ(terminations[0]["phase"], "recoveryRequired");
  EXPECT_EQ(terminations[0]["failure"],
            (Json{{"reason", "operationFailed"}, {"disposition", "restorationRequired"}}));
  // The removal wait gives up after 5 s. Its last census may only use the time left and can run into
  // that limit on a busy machine; either way the wait ends with the request to switch off again.
  const auto logs = run.logs();
  EXPECT_TRUE(contains(logs,
                       "Display operation failed: macOS hat das virtuelle Display noch nicht entfernt. "
                       "Bitte erneut deaktivieren.") ||
              contains(logs,
                       "Display operation failed: Die Prüfung des Displayzustands hat zu lange gedauert. "
                       "Bitte erneut deaktivieren."))
      << run.diagnosis();
  EXPECT_EQ(terminations[1]["result"], true) << run.diagnosis();
  EXPECT_EQ(terminations[1]["phase"], "inactive");
  expectOriginalArrangement();
}

TEST_F(DisplayControlEndToEnd, SwitchingOffWhileSwitchingOnWaitsAndThenRestores) {
  // startToggle is not awaited, so stop arrives while switching on. Exactly two events show that
  // the stop waited for the activation to succeed and restored afterwards.
  const auto run = drive(stage_, {"initialize", "startToggle", "stop"});
  const Json off = run->step("stop");
  EXPECT_EQ(off["result"], true) << run->diagnosis();
  EXPECT_EQ(off["phase"], "inactive");
  const auto events = run->events();
  ASSERT_EQ(events.size(), 2u) << run->diagnosis();
  EXPECT_EQ(events[0]["kind"], "activationFinished");
  EXPECT_EQ(events[0]["succeeded"], true);
  EXPECT_EQ(events[1]["kind"], "restorationFinished");
  EXPECT_EQ(events[1]["source"], "switchOff");
  expectOriginalArrangement();
}

TEST_F(DisplayControlEndToEnd, ALostHelperAsksForRecoveryWhichRestores) {
  // killHelper sends SIGKILL to the journal's owner and waits up to 10 s for recoveryRequired;
  // noticed records that it came. recover then restores with fresh helpers.
  const auto run = drive(stage_, {"initialize", "toggle", "killHelper", "recover"});
  const Json lost = run->step("killHelper");
  EXPECT_EQ(lost["killed"], true) << run->diagnosis();
  EXPECT_EQ(lost["noticed"], true);
  EXPECT_EQ(lost["phase"], "recoveryRequired");
  EXPECT_EQ(lost["failure"], (Json{{"reason", "operationFailed"}, {"disposition", "restorationRequired"}}));
  const Json recovered = run->step("recover");
  EXPECT_EQ(recovered["result"], true) << run->diagnosis();
  EXPECT_EQ(recovered["phase"], "inactive");
  expectTwoFreshHelpers(*run);
  expectOriginalArrangement();
}

}  // namespace
}  // namespace korvanite::endtoend
