// The display status presentation: block reason, status key and when a problem is presented.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Sources/AppServices/Status/DisplayActivationBlockReason.h"
#include "Sources/AppServices/Status/DisplayControlStatus.h"
#include "Sources/AppServices/Status/DisplayProblemPresentation.h"

namespace korvanite {
namespace {

using Reason = DisplayActivationBlockReason;
using Phase = DisplayPhase;
using Disposition = DisplayFailureDisposition;

// Read from the table: busy blocks first; a pending cleanup lets activation through even under
// maintenance and with no selection; maintenance blocks only while inactive; without a selection
// the profile is missing, whether active or not.
TEST(DisplayActivationBlockTest, FirstRuleThatHoldsDecides) {
  struct Case {
    bool busy, active, cleanup, selection, maintenance;
    std::optional<Reason> expect;
  };
  const std::vector<Case> cases = {
      {true, false, true, true, true, Reason::busy},
      {false, false, true, false, true, std::nullopt},
      {false, false, false, true, true, Reason::maintenance},
      {false, true, false, true, true, std::nullopt},
      {false, true, false, false, true, Reason::missingProfile},
      {false, true, false, false, false, Reason::missingProfile},
      {false, false, false, false, false, Reason::missingProfile},
      {false, false, false, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "busy=" << c.busy << " active=" << c.active << " cleanup=" << c.cleanup
                 << " selection=" << c.selection << " maintenance=" << c.maintenance);
    // The arguments go in the order busy, active, cleanup, selection, maintenance.
    EXPECT_EQ(DisplayActivationBlock::evaluate(c.busy, c.active, c.cleanup, c.selection, c.maintenance),
              c.expect);
  }
}

// Only missingProfile points settings at menu.ipadSettings; every other reason, and no reason,
// uses menu.settings.
TEST(DisplayActivationBlockTest, KeysPerReason) {
  struct Case {
    std::optional<Reason> reason;
    std::string copy;
    std::string settings;
  };
  const std::vector<Case> cases = {
      {Reason::busy, "state.starting", "menu.settings"},
      {Reason::maintenance, "menu.blockedMaintenance", "menu.settings"},
      {Reason::missingProfile, "menu.blockedProfile", "menu.ipadSettings"},
      {std::nullopt, "", "menu.settings"},
  };
  for (const auto& c : cases) {
    // copyKey takes a reason, so the case with no reason checks only the settings key.
    if (c.reason) {
      EXPECT_EQ(DisplayActivationBlock::copyKey(*c.reason), c.copy);
    }
    EXPECT_EQ(DisplayActivationBlock::settingsCopyKey(c.reason), c.settings);
  }
}

// observerMayQuit gives state.blocked in any phase, busy or not, while retryAllowed leaves
// inactive at state.off. Without a disposition the phase decides, and busy turns activating,
// active and restoring into starting, checkingDisplay and stopping.
TEST(DisplayControlStatusTest, KeyByDispositionThenPhase) {
  struct Case {
    Phase phase;
    bool busy;
    std::optional<Disposition> disposition;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {Phase::active, false, Disposition::observerMayQuit, "state.blocked"},
      {Phase::inactive, true, Disposition::observerMayQuit, "state.blocked"},
      {Phase::inactive, false, std::nullopt, "state.off"},
      {Phase::inactive, false, Disposition::retryAllowed, "state.off"},
      {Phase::activating, true, std::nullopt, "state.starting"},
      {Phase::active, true, std::nullopt, "state.checkingDisplay"},
      {Phase::active, false, std::nullopt, "state.active"},
      {Phase::restoring, true, std::nullopt, "state.stopping"},
      {Phase::recoveryRequired, false, Disposition::restorationRequired, "state.recoveryRequired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    EXPECT_EQ(DisplayControlStatus::key(c.phase, c.busy, c.disposition), c.expect);
  }
}

TEST(DisplayProblemPresentationTest, EachDistinctProblemIsPresentedOnce) {
  const DisplayFailure failed{DisplayFailureReason::operationFailed, Disposition::restorationRequired};
  const DisplayFailure otherSession{DisplayFailureReason::otherSession, Disposition::observerMayQuit};
  const std::optional<std::string> key = "error.display.operationFailed";
  struct Step {
    std::string what;
    std::int64_t generation;
    Phase phase;
    bool busy;
    std::optional<DisplayFailure> failure;
    std::optional<std::string> errorKey;
    bool expect;
  };
  // Steps run in order on one presentation, so each expectation depends on what the earlier steps
  // left remembered.
  const std::vector<Step> steps = {
      {"no problem", 1, Phase::inactive, false, std::nullopt, std::nullopt, false},
      {"first failure", 1, Phase::recoveryRequired, false, failed, key, true},
      {"the same again", 1, Phase::recoveryRequired, false, failed, key, false},
      {"while busy", 2, Phase::recoveryRequired, true, failed, key, false},
      {"while restoring", 2, Phase::restoring, false, failed, key, false},
      {"while activating", 2, Phase::activating, false, failed, key, false},
      // The steps above kept what was presented last.
      {"still the same", 1, Phase::recoveryRequired, false, failed, key, false},
      {"after a new operation", 2, Phase::recoveryRequired, false, failed, key, true},
      {"another failure", 2, Phase::recoveryRequired, false, otherSession, key, true},
      {"another phase", 2, Phase::inactive, false, otherSession, key, true},
      {"only a key", 3, Phase::recoveryRequired, false, std::nullopt, key, true},
      {"key gone", 3, Phase::recoveryRequired, false, otherSession, std::nullopt, true},
  };
  // Holds the last presented problem across consume calls; a new generation, failure, phase or key
  // presents again.
  DisplayProblemPresentation presentation;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // True means present now. The busy, restoring and activating steps answer false and, as the
    // later generation-1 step shows, leave the memory untouched.
    EXPECT_EQ(presentation.consume(s.generation, s.phase, s.busy, s.failure, s.errorKey), s.expect);
  }
}

}  // namespace
}  // namespace korvanite
