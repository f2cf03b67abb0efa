// Process identities, the own-display check, the restore plan and the mode matching of a restore.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "Sources/DisplayNative/KRVRecoveryJournal.h"
#include "Tests/DisplayNative/NativeWorld.h"

namespace korvanite {
namespace {

using platform::json::Json;
using testing::LogCapture;

// The uuid is a fixed prefix with n appended, and product n and serial 100 + n make each n a
// distinct identity; identity(3), for example, has product 3 and serial 103. The plan tests tell
// displays apart only by these identities.
Json identity(int n) {
  return {{"uuid", "00000000-0000-0000-0000-00000000000" + std::to_string(n)},
          {"vendor", 1552},
          {"product", n},
          {"serial", 100 + n}};
}

// Logical and pixel sizes are set equal, which makes this a 1x mode. The refresh rate defaults to
// 60 Hz; the mode-index test passes other rates to probe the matching tolerance.
Json mode(std::uint32_t width, std::uint32_t height, double refresh = 60) {
  return {{"width", width},
          {"height", height},
          {"pixelWidth", width},
          {"pixelHeight", height},
          {"refreshRate", refresh}};
}

// A recorded display n at (x, y), 1920 x 1080 unless told, mirroring display `mirrors` when not 0.
Json snapshot(int n, std::int64_t x, std::int64_t y, int mirrors = 0, std::uint32_t width = 1920,
              std::uint32_t height = 1080) {
  // The recorded hint is 40 + n, while current() attaches display n as 10 + n. Because the plans
  // expect IDs such as 11 and 13, the planner must take the attached ID matched by identity and
  // ignore this hint.
  Json result = {{"identity", identity(n)},
                 {"displayIDHint", 40 + n},
                 {"mode", mode(width, height)},
                 {"modeNumberHint", 0},
                 {"x", x},
                 {"y", y}};
  // A mirrors value of 0 means "no mirror", so identity(0) can never be named as a mirror source
  // here.
  if (mirrors != 0) {
    result["mirrorSource"] = identity(mirrors);
  }
  return result;
}

// The displays attached now: recorded display n is display number 10 + n.
Json current(std::initializer_list<int> displays) {
  // Each attached entry carries only an identity and the ID 10 + n; current({3, 1}), for example,
  // gives IDs 13 and 11 in that order.
  Json result = Json::array();
  for (const int n : displays) {
    result.push_back({{"identity", identity(n)}, {"displayIDHint", 10 + n}});
  }
  return result;
}

// The journal uses makeJournal's defaults: own serial 8017 and this process as the owner. A given
// main becomes originalMainDisplay.
Json journalOf(Json snapshots, std::optional<Json> main = std::nullopt) {
  return testing::makeJournal(snapshots, std::move(main));
}

// A log of the application's default category that keeps its entries in log.
platform::Logger defaultLog(const LogCapture& log) {
  return platform::appLogger("default", log);
}

// A refusal records a non-fatal failure showing the error text and returns a null Json, so the
// checks that follow fail rather than the test stopping here.
Json plan(const Json& journal, const Json& now) {
  std::string error;
  const LogCapture log;
  const auto text =
      KRVPlanRecoveryJSON(defaultLog(log), platform::json::dump(journal), platform::json::dump(now), &error);
  EXPECT_TRUE(text) << error;
  return text ? platform::json::parse(*text) : Json();
}

// The log comes from the caller, so the caller can check the failure line that the refusal wrote.
std::string planError(const Json& journal, const Json& now, const LogCapture& log) {
  std::string error;
  EXPECT_FALSE(
      KRVPlanRecoveryJSON(defaultLog(log), platform::json::dump(journal), platform::json::dump(now), &error));
  return error;
}

// The x values follow the order of the planned snapshots, so a recorded display that is left out
// shifts every later entry down by one.
std::vector<std::int64_t> xs(const Json& plan) {
  std::vector<std::int64_t> result;
  for (const auto& entry : plan["snapshots"]) {
    result.push_back(entry["x"].get<std::int64_t>());
  }
  return result;
}

// The expected states are 1 for this live process with its own token, 0 for a live pid with
// another token, and -1 when the pid is not positive or the token is empty.
TEST(RecoveryOwnerState, TellsAliveGoneAndUnknown) {
  const pid_t self = ::getpid();
  const auto token = KRVProcessBirthToken(self);
  ASSERT_TRUE(token);
  EXPECT_NE(token->find(':'), std::string::npos);
  EXPECT_EQ(KRVRecoveryOwnerState(self, *token), 1);
  // "1:2" has the colon shape of a token but not this process's values, so the process counts as
  // gone (0) rather than unknown.
  EXPECT_EQ(KRVRecoveryOwnerState(self, "1:2"), 0);
  EXPECT_EQ(KRVRecoveryOwnerState(0, *token), -1);
  EXPECT_EQ(KRVRecoveryOwnerState(-5, *token), -1);
  EXPECT_EQ(KRVRecoveryOwnerState(self, ""), -1);
  EXPECT_FALSE(KRVProcessBirthToken(0));
}

// The child pauses until it is killed. _exit would keep it from running the test framework's exit
// handling if pause ever returned.
TEST(RecoveryOwnerState, AnEndedProcessIsGoneEvenBeforeItIsReaped) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const auto token = KRVProcessBirthToken(child);
  ASSERT_TRUE(token);
  EXPECT_EQ(KRVRecoveryOwnerState(child, *token), 1);
  ::kill(child, SIGKILL);
  // A zombie counts as gone: wait until the kernel has turned it into one, without reaping it.
  siginfo_t info{};
  // WNOWAIT reports the exit but leaves the zombie in place, so the next checks see a process that
  // has ended but has not been reaped.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(KRVRecoveryOwnerState(child, *token), 0);
  EXPECT_FALSE(KRVProcessBirthToken(child));
  ::waitpid(child, nullptr, 0);
  // After waitpid reaps the child, the state stays 0.
  EXPECT_EQ(KRVRecoveryOwnerState(child, *token), 0);
}

TEST(RecoveryDisplayValidation, TheOwnVirtualDisplayPassesOnlyForItsOwner) {
  const Json journal = journalOf(Json::array({snapshot(1, 0, 0)}));
  // These values equal the ownDisplay that makeJournal writes (vendor 19286, product 1, serial
  // 8017).
  const Json own = {{"uuid", "ANY"}, {"vendor", 19286}, {"product", 1}, {"serial", 8017}};
  // The uuid is not compared; another serial of the own vendor is another helper's display.
  const Json ownOtherUUID = {{"uuid", "OTHER"}, {"vendor", 19286}, {"product", 1}, {"serial", 8017}};
  const Json foreignSerial = {{"uuid", "X"}, {"vendor", 19286}, {"product", 1}, {"serial", 8018}};
  // This builds the attached list as JSON text, giving each entry the same hint 5.
  const auto entries = [](std::vector<Json> identities) {
    Json result = Json::array();
    for (const auto& identity : identities) {
      result.push_back({{"identity", identity}, {"displayIDHint", 5}});
    }
    return platform::json::dump(result);
  };
  const std::string text = platform::json::dump(journal);
  const std::string ownText =
      "Das eigene virtuelle Display ist noch aktiv oder nicht eindeutig diesem Helper zuzuordnen.";
  // owns is the fifth argument of the validator, and an empty error means the case must pass.
  struct Case {
    const char* name;
    std::string entries;
    bool owns;
    std::string error;  // empty: passes
  };
  // An absent own display passes either way, and one that is present passes only when owned. Two
  // matching entries fail even when owned, because the match is not unique. Malformed input gives
  // its own error text.
  const Case cases[] = {
      {"absent", entries({identity(1)}), false, ""},
      {"present once, owned", entries({identity(1), own}), true, ""},
      {"present once, not owned", entries({identity(1), own}), false, ownText},
      {"present twice, owned", entries({own, ownOtherUUID}), true, ownText},
      {"another serial is not the own display", entries({foreignSerial}), false, ""},
      {"entry without identity", R"([{"displayIDHint":5}])", true,
       "Die Display-Identität konnte nicht bestätigt werden."},
      {"entries not an array", R"({})", true, "Ungültige Display-Identitäten."},
  };
  // The return value must agree with whether an error is expected, and the error must match
  // exactly, including staying empty on a pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    LogCapture log;
    EXPECT_EQ(KRVValidateRecoveryDisplaysJSON(defaultLog(log), text, c.entries, 0, c.owns, &error),
              c.error.empty());
    EXPECT_EQ(error, c.error);
  }
  // Without ownDisplay the journal is refused even with an empty attached list and owns set to
  // true.
  Json withoutOwn = journal;
  withoutOwn.erase("ownDisplay");
  std::string error;
  LogCapture log;
  EXPECT_FALSE(KRVValidateRecoveryDisplaysJSON(defaultLog(log), platform::json::dump(withoutOwn), entries({}),
                                               0, true, &error));
  EXPECT_EQ(error, "Ungültige Display-Identitäten.");
}

// Displays 1, 2 and 3 are recorded at x 0, 1920 and -1920, with 2 as the main display. The
// attached list gives 3 before 1, yet the result keeps the recorded order: 1 maps to 11 and 3 maps
// to 13.
TEST(RecoveryPlan, MapsRecordedDisplaysOntoTheAttachedOnes) {
  const Json journal =
      journalOf(Json::array({snapshot(1, 0, 0), snapshot(2, 1920, 0), snapshot(3, -1920, 0)}), identity(2));
  const Json result = plan(journal, current({3, 1}));
  // Display 2 is not attached: left out, and so the main display is unknown.
  EXPECT_EQ(result["displayIDs"], Json::array({11, 13}));
  EXPECT_EQ(result["mirrorSourceIDs"], Json::array({0, 0}));
  EXPECT_EQ(result["mainDisplayID"], 0);
  EXPECT_EQ(xs(result), (std::vector<std::int64_t>{0, -1920}));
  EXPECT_EQ(result["snapshots"][0]["identity"], identity(1));

  // With display 2 attached, the original main display resolves to its attached ID 12.
  EXPECT_EQ(plan(journal, current({1, 2, 3}))["mainDisplayID"], 12);
}

// Each display is 1920 wide. With both at 0, the second moves to 1920. A third at x 100 overlaps
// both and ends at 3840. A display at y 1080 lies below the first and keeps x -500. A display at
// (-100, 500) spans x -100 to 1820 and y 500 to 1580, which overlaps the first, so it moves to
// that display's right edge, x 1920.
TEST(RecoveryPlan, MovesOverlappingOriginsApart) {
  struct Case {
    const char* name;
    std::vector<Json> snapshots;
    std::vector<std::int64_t> expected;
  };
  const Case cases[] = {
      {"same origin", {snapshot(1, 0, 0), snapshot(2, 0, 0)}, {0, 1920}},
      {"a third overlapping both",
       {snapshot(1, 0, 0), snapshot(2, 0, 0), snapshot(3, 100, 0)},
       {0, 1920, 3840}},
      {"below keeps its x", {snapshot(1, 0, 0), snapshot(2, -500, 1080)}, {0, -500}},
      {"side by side stays", {snapshot(1, 0, 0), snapshot(2, 1920, 0)}, {0, 1920}},
      {"overlap to the left moves right", {snapshot(1, 0, 0), snapshot(2, -100, 500)}, {0, 1920}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json recorded = Json::array();
    for (const auto& entry : c.snapshots) {
      recorded.push_back(entry);
    }
    // All three displays are attached even in the cases that record only two.
    const Json result = plan(journalOf(recorded), current({1, 2, 3}));
    EXPECT_EQ(xs(result), c.expected);
  }
}

// Display 4 stays at 0, and display 1, recorded on top of it, moves to 1920. Display 2 mirrors 1,
// and display 3 mirrors 2, so both follow 1 to 1920 instead of being spread apart. Each
// mirrorSourceID names the direct source: 11 for display 2 and 12 for display 3.
TEST(RecoveryPlan, MirrorsMoveWithTheirFinalSource) {
  // 2 mirrors 1, which moves by 1920; 3 mirrors 2 (a chain) and follows 1 as well.
  const Json journal = journalOf(
      Json::array({snapshot(4, 0, 0), snapshot(1, 0, 0), snapshot(2, 0, 0, 1), snapshot(3, 0, 0, 2)}));
  const Json result = plan(journal, current({1, 2, 3, 4}));
  EXPECT_EQ(result["displayIDs"], Json::array({14, 11, 12, 13}));
  EXPECT_EQ(result["mirrorSourceIDs"], Json::array({0, 0, 11, 12}));
  EXPECT_EQ(xs(result), (std::vector<std::int64_t>{0, 1920, 1920, 1920}));
}

// Source 3 is not attached, so display 2 is placed as an ordinary display and moves off display 1
// to 1920.
TEST(RecoveryPlan, AMirrorOfAnAbsentSourceIsNoMirror) {
  const Json result =
      plan(journalOf(Json::array({snapshot(1, 0, 0), snapshot(2, 0, 0, 3)})), current({1, 2}));
  EXPECT_EQ(result["mirrorSourceIDs"], Json::array({0, 0}));
  EXPECT_EQ(xs(result), (std::vector<std::int64_t>{0, 1920}));
}

TEST(RecoveryPlan, RefusesWhatCannotBeRestoredSafely) {
  const Json cycle = journalOf(Json::array({snapshot(1, 0, 0, 2), snapshot(2, 0, 0, 1)}));
  const Json selfMirror = journalOf(Json::array({snapshot(1, 0, 0, 1)}));
  // Display 2 is attached but was not recorded: nothing says where it belongs.
  const Json sourceNotRecorded = journalOf(Json::array({snapshot(1, 0, 0, 2)}));
  // Moving the second display by 1920 from 2147483000 gives 2147484920, which is above the 32-bit
  // limit of 2147483647. In farMirror, display 2 moves to 1920, and display 3 mirrors 2 and would
  // follow it by the same 1920 from 2147483000, so it overflows the same way but gets a different
  // error.
  const Json farRight = journalOf(Json::array({snapshot(1, 2147483000, 0), snapshot(2, 2147483000, 0)}));
  Json farMirror =
      journalOf(Json::array({snapshot(1, 0, 0), snapshot(2, 0, 0), snapshot(3, 2147483000, 0, 2)}));
  // One attached display has an empty uuid. In twoWithOneIdentity, two attached displays share
  // identity(1). In ambiguousSource, attached displays 2 and 3 both carry identity(2).
  Json noUUID = current({1});
  noUUID[0]["identity"]["uuid"] = "";
  Json twoWithOneIdentity = current({1, 2});
  twoWithOneIdentity[1]["identity"] = identity(1);
  Json ambiguousSource = current({1, 2, 3});
  ambiguousSource[2]["identity"] = identity(2);

  struct Case {
    const char* name;
    Json journal;
    Json now;
    std::string error;
  };
  const Case cases[] = {
      {"mirror cycle", cycle, current({1, 2}), "Die gespeicherte Spiegelgruppe ist ungültig."},
      {"mirror of itself", selfMirror, current({1}), "Die gespeicherte Spiegelgruppe ist ungültig."},
      {"source attached but not recorded", sourceNotRecorded, current({1, 2}),
       "Die gespeicherte Spiegelquelle fehlt."},
      {"moved beyond the display space", farRight, current({1, 2}),
       "Die ursprünglichen Displaypositionen lassen sich nicht sicher anordnen."},
      {"mirror moved beyond the display space", farMirror, current({1, 2, 3}),
       "Die gespeicherte Displayposition ist ungültig."},
      {"current display without uuid", journalOf(Json::array({snapshot(1, 0, 0)})), noUUID,
       "Unbestätigte Display-Identität."},
      {"one identity on two displays", journalOf(Json::array({snapshot(1, 0, 0)})), twoWithOneIdentity,
       "Ein ursprüngliches Display ist nicht eindeutig zuzuordnen."},
      {"ambiguous mirror source", journalOf(Json::array({snapshot(1, 0, 0, 2)})), ambiguousSource,
       "Die ursprüngliche Spiegelquelle ist mehrdeutig."},
      {"ambiguous main display", journalOf(Json::array({snapshot(1, 0, 0)}), identity(2)), ambiguousSource,
       "Das ursprüngliche Hauptdisplay ist mehrdeutig."},
      {"no snapshots", Json::object({{"ownDisplay", identity(1)}}), current({1}),
       "Ungültige Wiederherstellungsdaten."},
      {"current not an array", journalOf(Json::array({snapshot(1, 0, 0)})), Json::object(),
       "Ungültige Wiederherstellungsdaten."},
  };
  // Each refusal must also be logged, with the error text after the fixed prefix.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(planError(c.journal, c.now, log), c.error);
    EXPECT_TRUE(log.contains("Korvanite recovery failed: " + c.error));
  }
  std::string error;
  LogCapture log;
  // Unparseable journal text gets the same error as a journal without snapshots.
  EXPECT_FALSE(KRVPlanRecoveryJSON(defaultLog(log), "{not json", "[]", &error));
  EXPECT_EQ(error, "Ungültige Wiederherstellungsdaten.");
}

// A rate of 59.997 Hz is within 0.01 of 60, so it matches index 1 and not the 30 Hz mode at index
// 0. A rate of 59.98 Hz is 0.02 away and matches nothing. A pixelWidth of 3840 also fails, so
// pixel sizes are compared as well. Malformed text gives the not-found value, which equals the
// int64 maximum.
TEST(RecoveryModeIndex, MatchesSizesExactlyAndRefreshRatesWithinAHundredthOfAHertz) {
  const std::string modes =
      platform::json::dump(Json::array({mode(1920, 1080, 30), mode(1920, 1080, 60), mode(2560, 1440, 60)}));
  EXPECT_EQ(KRVResolveRecoveryModeIndex(platform::json::dump(mode(1920, 1080, 59.997)), modes), 1);
  EXPECT_EQ(KRVResolveRecoveryModeIndex(platform::json::dump(mode(1920, 1080, 59.98)), modes),
            KRVModeIndexNotFound);
  EXPECT_EQ(KRVResolveRecoveryModeIndex(platform::json::dump(mode(2560, 1440, 60)), modes), 2);
  Json otherPixels = mode(1920, 1080, 60);
  otherPixels["pixelWidth"] = 3840;
  EXPECT_EQ(KRVResolveRecoveryModeIndex(platform::json::dump(otherPixels), modes), KRVModeIndexNotFound);
  EXPECT_EQ(KRVResolveRecoveryModeIndex("{", modes), KRVModeIndexNotFound);
  EXPECT_EQ(KRVModeIndexNotFound, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace korvanite
