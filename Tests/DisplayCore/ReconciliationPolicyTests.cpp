/*
 * Checks two parts of the display journal logic through tables of cases.
 * DisplayReconciliationPolicy::evaluate compares the committed mode, the observed mode, the own
 * display's identity, the previous target set and the current mirroring snapshots, and returns one
 * decision. HotplugRepairBudget decides whether a repair may run for a given set of identities.
 * Each policy case starts from an Observation that matches the committed state exactly, applies
 * one change, and compares the raw decision values. The budget steps all run in order on one
 * shared budget, so each expectation depends on the steps before it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "Sources/DisplayCore/Journal/DisplayReconciliationPolicy.h"
#include "Sources/DisplayCore/Journal/HotplugRepairBudget.h"
#include "Sources/DisplayCore/Model/OwnDisplaySerial.h"

namespace korvanite {
namespace {

using Decision = DisplayReconciliationDecision;

// kObserved below carries the same five numbers, so the baseline observation matches the committed
// mode and only a case's change can make them differ.
const DisplayMode kExpected(1600, 1200, 3200, 2400, 60);
const RecoveryMode kObserved{
    .width = 1600, .height = 1200, .pixelWidth = 3200, .pixelHeight = 2400, .refreshRate = 60};
// The own display is built from ownDisplayVendor and ownDisplayProduct with serial 8017; one case
// changes only the mirror source's serial to 8018, and that must already count as a different
// source.
const RecoveryIdentity kOwn{.uuid = "0F0F0F0F-1111-4222-8333-444444444444",
                            .vendor = ownDisplayVendor,
                            .product = ownDisplayProduct,
                            .serial = 8017};
// kA, kB and kC share vendor and product and differ only in uuid and serial, so the cases that
// swap them show that identity is not judged by model alone.
const RecoveryIdentity kA{
    .uuid = "AAAAAAAA-0000-4000-8000-000000000001", .vendor = 1552, .product = 1, .serial = 1};
const RecoveryIdentity kB{
    .uuid = "BBBBBBBB-0000-4000-8000-000000000002", .vendor = 1552, .product = 1, .serial = 2};
const RecoveryIdentity kC{
    .uuid = "CCCCCCCC-0000-4000-8000-000000000003", .vendor = 1552, .product = 1, .serial = 3};

// Builds a target snapshot that mirrors source, the own display by default. Its 1 x 1 mode at
// refresh 0 is far from kExpected, yet the baseline is still unchanged, so target modes take no
// part in the decision.
RecoverySnapshot mirroring(const RecoveryIdentity& identity, std::optional<RecoveryIdentity> source = kOwn) {
  return RecoverySnapshot{
      .identity = identity,
      .displayIDHint = identity.serial,
      .mode = {.width = 1, .height = 1, .pixelWidth = 1, .pixelHeight = 1, .refreshRate = 0},
      .modeNumberHint = 0,
      .x = 0,
      .y = 0,
      .mirrorSource = std::move(source)};
}

// The baseline is the observed mode equal to the committed one, kOwn as the own display, and
// previous targets {kA, kB} both present and both mirroring kOwn. Evaluated unchanged, it yields
// Decision::unchanged.
struct Observation {
  std::optional<RecoveryMode> observedMode = kObserved;
  RecoveryIdentity own = kOwn;
  RecoveryIdentitySet previous = {kA, kB};
  std::vector<RecoverySnapshot> current = {mirroring(kA), mirroring(kB)};
};

struct PolicyCase {
  const char* name;
  // Mutates a fresh copy of the baseline, so no case sees another case's change.
  std::function<void(Observation&)> change;
  Decision expected;
};

TEST(DisplayReconciliationPolicy, DecidesConservatively) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const PolicyCase cases[] = {
      {"as committed", [](Observation&) {}, Decision::unchanged},
      {"as committed, observed in another order",
       [](Observation& o) {
         // The current snapshots are matched as a set, so the order {B, A} still equals the
         // previous {A, B}.
         o.current = {mirroring(kB), mirroring(kA)};
       },
       Decision::unchanged},
      {"display numbers and modes of the targets do not count",
       [](Observation& o) {
         // Display number, position and target mode all change here, and the decision must stay
         // unchanged.
         o.current[0].displayIDHint = 77;
         o.current[0].x = 3000;
         o.current[0].mode.width = 640;
       },
       Decision::unchanged},
      // Unverifiable, whatever else changed.
      {"observed mode absent",
       [](Observation& o) {
         // A target is also gone here, which alone gives repairTopology. The expected unverifiable
         // shows that the checks on the inputs come before the topology comparison.
         o.observedMode.reset();
         o.current = {mirroring(kA)};
       },
       Decision::unverifiable},
      {"observed 0 x 0 points",
       [](Observation& o) {
         o.observedMode->width = 0;
         o.observedMode->height = 0;
         o.current = {mirroring(kA)};
       },
       Decision::unverifiable},
      {"observed pixel height 0", [](Observation& o) { o.observedMode->pixelHeight = 0; },
       Decision::unverifiable},
      {"observed refresh rate NaN", [nan](Observation& o) { o.observedMode->refreshRate = nan; },
       Decision::unverifiable},
      {"observed refresh rate 0", [](Observation& o) { o.observedMode->refreshRate = 0; },
       Decision::unverifiable},
      {"observed refresh rate negative", [](Observation& o) { o.observedMode->refreshRate = -60; },
       Decision::unverifiable},
      {"observed refresh rate infinite",
       [](Observation& o) { o.observedMode->refreshRate = std::numeric_limits<double>::infinity(); },
       Decision::unverifiable},
      {"own uuid empty", [](Observation& o) { o.own.uuid = ""; }, Decision::unverifiable},
      {"own uuid absent", [](Observation& o) { o.own.uuid.reset(); }, Decision::unverifiable},
      {"no previous targets", [](Observation& o) { o.previous.clear(); }, Decision::unverifiable},
      {"a previous target without uuid",
       [](Observation& o) {
         RecoveryIdentity anonymous = kC;
         anonymous.uuid.reset();
         o.previous.insert(anonymous);
       },
       Decision::unverifiable},
      {"no current targets", [](Observation& o) { o.current.clear(); }, Decision::unverifiable},
      {"the same display twice",
       [](Observation& o) {
         // The distinct set {A} would differ from {A, B}, yet a duplicate makes the observation
         // unverifiable rather than a topology change.
         o.current = {mirroring(kA), mirroring(kA)};
       },
       Decision::unverifiable},
      {"a current target with an empty uuid",
       [](Observation& o) {
         RecoveryIdentity anonymous = kC;
         anonymous.uuid = "";
         o.current.push_back(mirroring(anonymous));
       },
       Decision::unverifiable},
      // Topology changes come before mode and mirroring.
      {"a display unplugged", [](Observation& o) { o.current = {mirroring(kA)}; }, Decision::repairTopology},
      {"a display unplugged while the mode differs",
       [](Observation& o) {
         o.current = {mirroring(kA)};
         // The refresh rate mismatch alone gives configurationChanged, but the missing display
         // outranks it.
         o.observedMode->refreshRate = 59.94;
       },
       Decision::repairTopology},
      {"a display added", [](Observation& o) { o.current.push_back(mirroring(kC, std::nullopt)); },
       Decision::repairTopology},
      {"a display replaced by another",
       [](Observation& o) {
         // The count is still two, but kC stands where kB was, so this is a topology change and
         // not a mirroring change.
         o.current = {mirroring(kA), mirroring(kC)};
       },
       Decision::repairTopology},
      // Changes from outside.
      {"refresh rate 59.94 instead of 60", [](Observation& o) { o.observedMode->refreshRate = 59.94; },
       Decision::configurationChanged},
      {"other point size", [](Observation& o) { o.observedMode->width = 1376; },
       Decision::configurationChanged},
      {"other pixel size", [](Observation& o) { o.observedMode->pixelWidth = 1600; },
       Decision::configurationChanged},
      {"a display mirrors another physical display", [](Observation& o) { o.current[1].mirrorSource = kA; },
       Decision::configurationChanged},
      {"a display mirrors nothing", [](Observation& o) { o.current[0].mirrorSource.reset(); },
       Decision::configurationChanged},
      {"a display mirrors a display like the own one but with another serial",
       [](Observation& o) { o.current[0].mirrorSource->serial = 8018; }, Decision::configurationChanged},
      {"the uuid of the mirror source differs in case",
       [](Observation& o) { o.current[0].mirrorSource->uuid = "0f0f0f0f-1111-4222-8333-444444444444"; },
       Decision::configurationChanged},
  };
  // Each case gets a new Observation built from the defaults before its change is applied.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Observation o;
    c.change(o);
    EXPECT_EQ(rawValue(DisplayReconciliationPolicy::evaluate(kExpected, o.observedMode, o.own, o.previous,
                                                             o.current)),
              rawValue(c.expected));
  }
}

// A set is refused only when it equals the set authorised just before it, regardless of order. Any
// other set, or a reset, lets the next request through again.
TEST(HotplugRepairBudget, AuthorisesEachSetOnceInARow) {
  HotplugRepairBudget budget;
  // A fresh budget equals a default one; the end of the test uses the same comparison to show that
  // reset restores this state.
  EXPECT_EQ(budget, HotplugRepairBudget());
  struct Step {
    const char* name;
    std::function<bool(HotplugRepairBudget&)> action;
    bool authorised;
  };
  const Step steps[] = {
      {"A, new budget", [](HotplugRepairBudget& b) { return b.authorize({kA}); }, true},
      {"A again", [](HotplugRepairBudget& b) { return b.authorize({kA}); }, false},
      {"A, B",
       [](HotplugRepairBudget& b) {
         return b.authorize({kA, kB});
       },
       true},
      {"B, A in another order",
       [](HotplugRepairBudget& b) {
         // The same members in another order count as the same set, so this repeat of A, B is
         // refused.
         return b.authorize({kB, kA});
       },
       false},
      {"A after another set", [](HotplugRepairBudget& b) { return b.authorize({kA}); }, true},
      {"A, B after a reset",
       [](HotplugRepairBudget& b) {
         // Authorising A, B and then resetting lets the very same set through at once.
         b.authorize({kA, kB});
         b.reset();
         return b.authorize({kA, kB});
       },
       true},
      {"empty set", [](HotplugRepairBudget& b) { return b.authorize({}); }, true},
      {"empty set again", [](HotplugRepairBudget& b) { return b.authorize({}); }, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.action(budget), step.authorised);
  }
  // After the steps the budget holds the empty set; reset must still return it to the default
  // state, with lastAttempt reporting nothing.
  budget.reset();
  EXPECT_EQ(budget, HotplugRepairBudget());
  EXPECT_FALSE(budget.lastAttempt());
}

}  // namespace
}  // namespace korvanite
