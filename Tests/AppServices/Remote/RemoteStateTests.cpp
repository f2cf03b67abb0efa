/*
 * Checks how a connection snapshot folds all of its sources into one state, how source states
 * compare, and how census lines become processes read in a named zone.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "RemoteTestSupport.h"
#include "Sources/AppServices/Remote/Census/RemoteSystemSnapshot.h"
#include "Sources/AppServices/Remote/Monitor/RemoteConnectionSnapshot.h"

namespace korvanite {
namespace {

using testsupport::utc;
using testsupport::zone;

const RemoteSourceState inactive = RemoteSourceState::inactive();
const RemoteSourceState unknown = RemoteSourceState::unknown();
RemoteSourceState active(std::int64_t count) {
  return RemoteSourceState::active(count);
}

// Positive counts add, and any connection outweighs unknown; only when none is active does a
// single unknown make the whole unknown. Counts of zero or below count as no connection, and the
// sum stops at the int64 maximum, so largest + 2 + largest stays largest.
TEST(RemoteConnectionSnapshot, FoldsEverySourceIntoOneState) {
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    RemoteConnectionSnapshot snapshot;
    RemoteSourceState expected;
  };
  const Case cases[] = {
      {"counts add, unknown does not hide a connection", {active(2), unknown, {active(1)}}, active(3)},
      {"all inactive", {inactive, inactive, {inactive, inactive, inactive, inactive, inactive}}, inactive},
      {"one unknown among inactive sources", {inactive, inactive, {inactive, unknown, inactive}}, unknown},
      {"before the first poll", RemoteConnectionSnapshot::unknown(), unknown},
      {"no additional sources", {inactive, inactive, {}}, inactive},
      {"the sum saturates instead of overflowing",
       {active(largest), active(2), {active(largest)}},
       active(largest)},
      {"active with count 0 counts as inactive", {inactive, active(0), {inactive}}, inactive},
      {"active with count 0 beside an unknown", {active(0), unknown, {}}, unknown},
      {"negative counts are ignored", {active(-5), active(2), {}}, active(2)},
      {"only a negative count", {active(-1), inactive, {}}, inactive},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.snapshot.state(), c.expected) << c.name;
  }
}

// Equality compares the count too, so active(0) differs from inactive even though the fold treats
// the two alike.
TEST(RemoteSourceState, ActiveStatesAreEqualOnlyWithEqualCounts) {
  EXPECT_EQ(active(2), active(2));
  EXPECT_NE(active(2), active(3));
  EXPECT_NE(active(0), inactive);
  EXPECT_NE(inactive, unknown);
}

// Each line holds a pid, a uid, a start time in the given zone and a command that may contain
// spaces. Empty lines, an out-of-range uid or pid, a wrong weekday, a missing command and a
// skipped local hour drop the line, while the last line counts even without a line break.
TEST(RemoteSystemSnapshot, ParsesCensusLinesInTheGivenZone) {
  const RemoteTimeZone berlin = zone("Europe/Berlin");
  const char* jump = "/Applications/Jump Desktop Connect.app/Contents/MacOS/JumpConnect";
  const std::string output = std::string("  412   501 Tue Mar  5 10:00:00 2024 ") + jump +
                             "\n"
                             "    1     0 Sun Oct 27 02:30:00 2024 /sbin/launchd\n"
                             "\n"
                             "  413 4294967296 Tue Mar  5 10:00:00 2024 /usr/bin/too-large-uid\n"
                             "  414   501 Mon Mar  5 10:00:00 2024 /usr/bin/wrong-weekday\n"
                             "  415   501 Tue Mar  5 10:00:00 2024\n"
                             "  416   501 Sun Mar 31 02:30:00 2024 /usr/bin/skipped-hour\n"
                             "99999999999999999999 501 Tue Mar  5 10:00:00 2024 /usr/bin/huge-pid\n"
                             "  417   502 Thu Feb 29 23:59:59 2024 /usr/bin/leap day\n"
                             "  418   503 Tue Mar  5 10:00:00 2024 /usr/bin/unterminated";
  const std::vector<RemoteProcess> expected = {
      {412, 501, utc(2024, 3, 5, 9, 0, 0), jump},
      // The repeated hour when clocks go back reads as its later occurrence.
      {1, 0, utc(2024, 10, 27, 1, 30, 0), "/sbin/launchd"},
      {417, 502, utc(2024, 2, 29, 22, 59, 59), "/usr/bin/leap day"},
      {418, 503, utc(2024, 3, 5, 9, 0, 0), "/usr/bin/unterminated"},
  };
  EXPECT_EQ(RemoteSystemSnapshot::processes(output, berlin), expected);
}

}  // namespace
}  // namespace korvanite
