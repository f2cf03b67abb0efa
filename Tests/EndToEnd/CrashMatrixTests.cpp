// The crash matrix: the application is killed (SIGKILL) at every step of switching on, changing and
// switching off the display, and the helper is killed while the display is on. Each row then starts a
// fresh application whose initialisation must put the original arrangement back: no virtual display,
// no journal, every display as it was before the first run.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "Tests/EndToEnd/EndToEndSupport.h"

namespace korvanite::endtoend {
namespace {

struct CrashRow {
  const char* name;
  // Runs before the fresh start; each but the last is expected to be killed unless the row says so.
  std::vector<std::vector<std::string>> runs;
  bool lastRunEndsNormally = false;
};

void PrintTo(const CrashRow& row, std::ostream* out) {
  *out << row.name;
}

std::vector<std::string> killedWhileSwitchingOn(const char* step) {
  return {std::string("killAt=") + step, "initialize", "toggle"};
}

std::vector<std::string> killedWhileChangingSize(const char* step) {
  return {"initialize", "toggle", std::string("killAt=") + step, "select=ipad-pro-13-m4/dense"};
}

std::vector<std::string> killedWhileSwitchingOff(const char* step) {
  return {"initialize", "toggle", std::string("killAt=") + step, "stop"};
}

const std::vector<CrashRow> kRows{
    {"switchOnAfterFirstCensus", {killedWhileSwitchingOn("firstCensus")}},
    {"switchOnAfterPrepareReply", {killedWhileSwitchingOn("prepareReply")}},
    {"switchOnAfterJournalSaved", {killedWhileSwitchingOn("journalSaved")}},
    {"switchOnAfterSecondCensus", {killedWhileSwitchingOn("secondCensus")}},
    {"switchOnAfterCommitReply", {killedWhileSwitchingOn("commitReply")}},
    {"whileActive", {{"initialize", "toggle", "crash"}}},
    {"helperKilledWhileActive", {{"initialize", "toggle", "killHelper"}}, true},
    {"helperKilledThenApplicationKilled", {{"initialize", "toggle", "killHelper", "crash"}}},
    {"sizeChangeAfterJournalSaved", {killedWhileChangingSize("journalSaved")}},
    {"sizeChangeAfterCommitReply", {killedWhileChangingSize("commitReply")}},
    {"modelChangeWhileRestoringTheOldSession",
     {{"initialize", "toggle", "killAt=restoreRecorded", "select=ipad-pro-11-m4/roomy"}}},
    {"switchOffAfterHelperStopped", {killedWhileSwitchingOff("helperStopped")}},
    {"switchOffAfterDisplayRemoved", {killedWhileSwitchingOff("displayRemoved")}},
    {"switchOffAfterRestoreRecorded", {killedWhileSwitchingOff("restoreRecorded")}},
    {"switchOffAfterRestoreFinished", {killedWhileSwitchingOff("restoreFinished")}},
    {"switchOffAfterVerifyRecorded", {killedWhileSwitchingOff("verifyRecorded")}},
    {"switchOffAfterVerifyFinished", {killedWhileSwitchingOff("verifyFinished")}},
    {"startUpRestoreKilledAfterRestoreRecorded",
     {killedWhileSwitchingOn("commitReply"), {"killAt=restoreRecorded", "initialize"}}},
    {"startUpRestoreKilledAfterVerifyRecorded",
     {killedWhileSwitchingOn("commitReply"), {"killAt=verifyRecorded", "initialize"}}},
};

class CrashMatrix : public ::testing::TestWithParam<CrashRow> {};

TEST_P(CrashMatrix, AFreshStartPutsTheOriginalArrangementBack) {
  const CrashRow& row = GetParam();
  Stage stage;
  const Json original = stage.arrangement();

  for (std::size_t index = 0; index < row.runs.size(); ++index) {
    // A start-up restore left behind by an earlier crash waits until that run's helpers are gone.
    stage.waitForRecordedProcesses();
    DriverRun run(stage, row.runs[index]);
    const platform::ExitStatus status = run.finish();
    const bool endsNormally = row.lastRunEndsNormally && index + 1 == row.runs.size();
    if (endsNormally) {
      EXPECT_TRUE(status.success()) << run.diagnosis();
    } else {
      EXPECT_EQ(status.signalNumber, SIGKILL) << "run " << index << " was not killed\n" << run.diagnosis();
    }
  }

  stage.waitForRecordedProcesses();
  const auto fresh = drive(stage, {"initialize"});
  const Json started = fresh->step("initialize");
  EXPECT_EQ(started["phase"], "inactive") << fresh->diagnosis();
  EXPECT_EQ(started["failure"], nullptr) << fresh->diagnosis();
  EXPECT_EQ(stage.arrangement(), original) << fresh->diagnosis();
  EXPECT_TRUE(stage.displaysOfKind("virtual").empty());
  EXPECT_FALSE(fs::exists(stage.journalFile()));
}

INSTANTIATE_TEST_SUITE_P(EveryStep, CrashMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<CrashRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korvanite::endtoend
