// The rules of the display world on an in-memory world with a fake clock and fake owners.
#include <gtest/gtest.h>

#include <set>

#include "Platform/Displays/WorldCore.h"
#include "Platform/Displays/WorldPresets.h"
#include "Tests/Displays/WorldDisplays.h"
#include "Tests/Support/Fixtures.h"

namespace korvanite::platform::displays {
namespace {

// kTick is one nanosecond, the smallest step of the fake clock. Advancing by it runs advance()
// without crossing any delay worth counting.
constexpr std::chrono::nanoseconds kSecond = std::chrono::seconds(1);
constexpr std::chrono::nanoseconds kTick{1};

// Two owners with distinct pids; putting a pid in gone marks that owner as ended.
const OwnerIdentity kAlice{100, "10:0"};
const OwnerIdentity kBob{200, "20:0"};

class WorldCoreTest : public ::testing::Test {
 protected:
  WorldCoreTest() : world(testsupport::fixtureWorld("laptop+external", "boot")) {}

  // One access at the current fake time.
  WorldCore access() {
    // Each call builds a new WorldCore over the fixture's world at the current fake time; changes
    // it makes are seen in world afterwards. An owner counts as ended exactly when its pid is in
    // gone.
    return WorldCore(world, now, [this](const OwnerIdentity& owner) { return gone.contains(owner.pid); });
  }

  // Computes the effective state (session values with overlays applied) and returns a default
  // EffectiveDisplay when the id is not found.
  EffectiveDisplay state(DisplayID id) const {
    const auto states = WorldCore::effective(world);
    const auto* found = WorldCore::find(states, id);
    return found != nullptr ? *found : EffectiveDisplay{};
  }

  // Commits through a fresh core, so each commit sees the fake time and owners as they stand now.
  ErrorCode commit(std::vector<ConfigurationChange> changes, CommitScope scope,
                   const OwnerIdentity& owner = kAlice) {
    auto core = access();
    return core.commit(changes, scope, owner);
  }

  // Asks for 1376×1032 and 2048×1536 at 60 Hz, within a descriptor limit of 2752×2064 pixels. A
  // refused setting is recorded as a failure, but the id is still returned.
  DisplayID createVirtual(const OwnerIdentity& owner, std::uint32_t serial = 7) {
    VirtualDisplayDescriptor descriptor;
    descriptor.name = "iPad";
    descriptor.vendorID = 19286;
    descriptor.productID = 1;
    descriptor.serialNumber = serial;
    descriptor.maxPixelsWide = 2752;
    descriptor.maxPixelsHigh = 2064;
    descriptor.sizeInMillimeters = {264.8, 198.6};
    auto core = access();
    const DisplayID id = core.createVirtual(descriptor, owner);
    EXPECT_EQ(core.applySettings(id, {{{1376, 1032, 60}, {2048, 1536, 60}}, true}, owner), errors::success);
    return id;
  }

  // Sets the fake time first, then lets advance() act on whatever is due by then: ended owners,
  // registration and removal delays.
  void advanceTo(TimePoint time) {
    now = time;
    auto core = access();
    core.advance();
  }

  World world;
  // The clock starts at 1000 s, not 0.
  TimePoint now = TimePoint(1000 * kSecond);
  std::set<pid_t> gone;
};

// --- Commits by scope, overlays and their revert

TEST_F(WorldCoreTest, PresetDefaultArrangement) {
  // The preset's starting facts: the panel is main at its 3024×1964 120 Hz mode, the monitor is
  // left of it at -2560 with three modes, and nothing has been committed yet.
  EXPECT_EQ(world.mainDisplay, kPanel);
  const Display& panel = *world.find(kPanel);
  EXPECT_EQ(panel.modes[*state(kPanel).modeIndex], (ModeSignature{1512, 982, 3024, 1964, 120}));
  EXPECT_EQ(state(kMonitor).x, -2560);
  EXPECT_EQ(world.find(kMonitor)->modes.size(), 3u);
  EXPECT_EQ(world.generation, 0u);
}

// effectiveX is the origin seen after the commit, sessionX the one stored on the display, and
// overlays the number of app-only layers expected.
struct ScopeCase {
  const char* name;
  CommitScope scope;
  std::int32_t effectiveX;
  std::int32_t sessionX;
  std::size_t overlays;

  friend void PrintTo(const ScopeCase& value, std::ostream* out) { *out << value.name; }
};

class CommitScopeTest : public WorldCoreTest, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(CommitScopeTest, WritesItsLayerOnly) {
  const auto& test = GetParam();
  const auto before = world.generation;
  // Moves the monitor to (1512, 0), to the right of the 1512-wide panel.
  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofOrigin(1512, 0)}}, test.scope), errors::success);
  EXPECT_EQ(state(kMonitor).x, test.effectiveX);
  EXPECT_EQ(world.find(kMonitor)->x, test.sessionX);
  EXPECT_EQ(world.overlays.size(), test.overlays);
  // A commit raises the generation by exactly one, whatever its scope.
  EXPECT_EQ(world.generation, before + 1);

  // The committing process ends: only an app-only change goes with it.
  gone.insert(kAlice.pid);
  advanceTo(now + 1 * kTick);
  // After the owner ends, the effective origin falls back to the stored session value.
  EXPECT_EQ(state(kMonitor).x, test.sessionX);
  EXPECT_TRUE(world.overlays.empty());
}

// A session commit writes the display itself (1512 both ways) and leaves no overlay. An app-only
// commit leaves the display at -2560 and adds one overlay.
INSTANTIATE_TEST_SUITE_P(Scopes, CommitScopeTest,
                         ::testing::Values(ScopeCase{"session", CommitScope::session, 1512, 1512, 0},
                                           ScopeCase{"appOnly", CommitScope::appOnly, 1512, -2560, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Alice's app-only commit sets both an origin and a mirror, and Bob's sets an origin; then a
// session commit sets the origin again.
TEST_F(WorldCoreTest, SessionCommitDropsTheSameEntriesFromEveryOverlay) {
  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofOrigin(100, 0)}, {kMonitor, PropertyValue::ofMirror(kPanel)}},
                   CommitScope::appOnly, kAlice),
            errors::success);
  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofOrigin(200, 0)}}, CommitScope::appOnly, kBob),
            errors::success);
  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofOrigin(-3000, 0)}}, CommitScope::session), errors::success);

  // Both origin entries are gone; Alice's mirror entry stays.
  ASSERT_EQ(world.overlays.size(), 1u);
  EXPECT_EQ(world.overlays[0].owner, kAlice);
  ASSERT_EQ(world.overlays[0].entries.size(), 1u);
  EXPECT_EQ(world.overlays[0].entries[0].value.property, Property::mirror);
  EXPECT_EQ(state(kMonitor).mirror, kPanel);

  gone.insert(kAlice.pid);
  advanceTo(now + 1 * kTick);
  // With Alice's mirror entry gone, nothing mirrors the panel, and the session origin of -3000
  // remains.
  EXPECT_EQ(state(kMonitor).mirror, 0u);
  EXPECT_EQ(state(kMonitor).x, -3000);
}

TEST_F(WorldCoreTest, OverlaysApplyInCommitOrderAndRevertIndependently) {
  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofOrigin(100, 0)}}, CommitScope::appOnly, kAlice),
            errors::success);
  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofOrigin(200, 0)}}, CommitScope::appOnly, kBob),
            errors::success);
  // Bob's overlay was committed later, so it applies over Alice's.
  EXPECT_EQ(state(kMonitor).x, 200);
  // Alice commits again: hers is now the latest.
  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofOrigin(300, 0)}}, CommitScope::appOnly, kAlice),
            errors::success);
  EXPECT_EQ(state(kMonitor).x, 300);

  gone.insert(kAlice.pid);
  advanceTo(now + 1 * kTick);
  // Removing Alice's overlay uncovers Bob's 200. When Bob ends as well, the session's -2560 is
  // back.
  EXPECT_EQ(state(kMonitor).x, 200);
  gone.insert(kBob.pid);
  advanceTo(now + 2 * kTick);
  EXPECT_EQ(state(kMonitor).x, -2560);
}

struct RefusedCase {
  const char* name;
  std::vector<ConfigurationChange> changes;
  ErrorCode error;

  friend void PrintTo(const RefusedCase& value, std::ostream* out) { *out << value.name; }
};

class RefusedCommitTest : public WorldCoreTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCommitTest, ChangesNothing) {
  // The monitor mirrors the panel already, so cycles can be made.
  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofMirror(kPanel)}}, CommitScope::session), errors::success);
  // The whole world is compared as text, so a refused commit may change nothing, not even the
  // generation.
  const std::string before = json::dump(world.toJson());
  EXPECT_EQ(commit(GetParam().changes, CommitScope::appOnly), GetParam().error);
  EXPECT_EQ(json::dump(world.toJson()), before);
}

// "modeNotOffered" pairs a valid origin with a mode the panel does not offer, so the whole commit
// is refused, not just the bad part. A cycle gives invalidOperation rather than illegalArgument.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommitTest,
    ::testing::Values(
        RefusedCase{"unknownDisplay", {{99, PropertyValue::ofOrigin(0, 0)}}, errors::illegalArgument},
        RefusedCase{"mirrorsItself", {{kPanel, PropertyValue::ofMirror(kPanel)}}, errors::illegalArgument},
        RefusedCase{"unknownMaster", {{kPanel, PropertyValue::ofMirror(42)}}, errors::illegalArgument},
        RefusedCase{"modeNotOffered",
                    {{kPanel, PropertyValue::ofOrigin(5, 5)},
                     {kPanel, PropertyValue::ofMode({1600, 1000, 3200, 2000, 60})}},
                    errors::illegalArgument},
        RefusedCase{"mirrorCycle", {{kPanel, PropertyValue::ofMirror(kMonitor)}}, errors::invalidOperation}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Normalisation

TEST_F(WorldCoreTest, MirrorChainsCollapseAndMirrorsTakeTheMastersOrigin) {
  auto core = access();
  PlugRequest third;
  third.name = "Third";
  third.vendor = 5;
  // The third display is 1280×800 at 60 Hz and is placed at (1512, 0), right of the panel.
  third.modes = panelModes(1280, 800, 1, 60);
  third.origin = std::make_pair(1512, 0);
  const DisplayID other = core.plug(third);

  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofMirror(kPanel)}}, CommitScope::session), errors::success);
  // Only the panel's mirror is app-only; the session keeps monitor → panel underneath.
  ASSERT_EQ(commit({{kPanel, PropertyValue::ofMirror(other)}}, CommitScope::appOnly), errors::success);

  EXPECT_EQ(state(kMonitor).mirror, other);  // monitor -> panel -> other collapses to other
  EXPECT_EQ(state(kPanel).mirror, other);
  // Every display in the collapsed chain takes the final master's origin, 1512.
  EXPECT_EQ(state(kMonitor).x, 1512);
  EXPECT_EQ(state(kPanel).x, 1512);
  // Nothing is at (0,0) any more: the lowest display that mirrors nothing is main.
  EXPECT_EQ(world.mainDisplay, other);

  // The app-only part goes away: the session's chain monitor -> panel is back.
  gone.insert(kAlice.pid);
  advanceTo(now + 1 * kTick);
  EXPECT_EQ(state(kMonitor).mirror, kPanel);
  // The monitor mirrors the panel again and so takes its origin, 0.
  EXPECT_EQ(state(kMonitor).x, 0);
  EXPECT_EQ(state(kPanel).mirror, 0u);
  EXPECT_EQ(world.mainDisplay, kPanel);
}

struct MainCase {
  const char* name;
  std::vector<ConfigurationChange> changes;
  DisplayID main;

  friend void PrintTo(const MainCase& value, std::ostream* out) { *out << value.name; }
};

class MainDisplayTest : public WorldCoreTest, public ::testing::WithParamInterface<MainCase> {};

TEST_P(MainDisplayTest, FollowsTheRule) {
  // Main is worked out again after each session commit, following the rules the cases describe.
  ASSERT_EQ(commit(GetParam().changes, CommitScope::session), errors::success);
  EXPECT_EQ(world.mainDisplay, GetParam().main);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainDisplayTest,
    ::testing::Values(
        // Two displays at (0,0): the previous main keeps the role.
        MainCase{"keepsPreviousMain", {{kMonitor, PropertyValue::ofOrigin(0, 0)}}, kPanel},
        // The main display leaves (0,0); the other one arrives there.
        MainCase{"movesToTheDisplayAtTheOrigin",
                 {{kPanel, PropertyValue::ofOrigin(2560, 0)}, {kMonitor, PropertyValue::ofOrigin(0, 0)}},
                 kMonitor},
        // Nothing at (0,0): the lowest number that mirrors nothing.
        MainCase{"lowestNumberWithoutOrigin", {{kPanel, PropertyValue::ofOrigin(10, 0)}}, kPanel},
        // A mirror at (0,0) is never main.
        MainCase{"mirrorIsNotMain", {{kPanel, PropertyValue::ofMirror(kMonitor)}}, kMonitor}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorldCoreTest, ACycleUncoveredByAnEndedOverlayIsBrokenAtTheLowestNumber) {
  // Alice hides the session's panel -> monitor behind "panel mirrors nothing", then the session
  // makes the monitor mirror the panel. When Alice ends, both would mirror each other.
  ASSERT_EQ(commit({{kPanel, PropertyValue::ofMirror(kMonitor)}}, CommitScope::session), errors::success);
  ASSERT_EQ(commit({{kPanel, PropertyValue::ofMirror(0)}}, CommitScope::appOnly, kAlice), errors::success);
  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofMirror(kPanel)}}, CommitScope::session), errors::success);
  gone.insert(kAlice.pid);
  advanceTo(now + 1 * kTick);
  // Both displays would mirror each other. The panel, the lower number of the two, drops its
  // mirror; the monitor keeps its mirror of the panel.
  EXPECT_EQ(state(kPanel).mirror, 0u);
  EXPECT_EQ(state(kMonitor).mirror, kPanel);
}

// --- Virtual display lifecycle on the fake clock

TEST_F(WorldCoreTest, VirtualDisplayModesAppearAfterTheRegistrationDelay) {
  const TimePoint start = now;
  // A new virtual display is online at once but offers no modes and has no current mode yet. Its
  // UUID comes from vendor 19286, product 1 and serial 7.
  const DisplayID id = createVirtual(kAlice);
  const Display* display = world.find(id);
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(display->online);
  EXPECT_TRUE(display->modes.empty());
  EXPECT_FALSE(state(id).modeIndex);
  EXPECT_EQ(display->uuid, identityUUID(19286, 1, 7));

  const auto generation = world.generation;
  // At 199 ms nothing has changed, not even the generation. At 200 ms the modes arrive with a
  // single generation step.
  advanceTo(start + 199 * kSecond / 1000);
  EXPECT_TRUE(world.find(id)->modes.empty());
  EXPECT_EQ(world.generation, generation);

  advanceTo(start + 200 * kSecond / 1000);
  EXPECT_EQ(world.generation, generation + 1);
  // Each requested size is offered at 1x and also at 2x when that fits. 1376 × 2 = 2752 equals the
  // limit and is offered, so the limit counts as reached, not exceeded.
  const std::vector<ModeSignature> expected = {
      {1376, 1032, 1376, 1032, 60}, {1376, 1032, 2752, 2064, 60}, {2048, 1536, 2048, 1536, 60}};
  // 2048 x 1536 at 2x exceeds the descriptor's 2752 x 2064 pixels and is not offered.
  EXPECT_EQ(world.find(id)->modes, expected);
  // The first offered mode becomes the current one.
  EXPECT_EQ(state(id).modeIndex, 0u);
}

struct EndCase {
  const char* name;
  bool killOwner;  // otherwise the owner releases it
  // An empty removalDelay means the display is never removed.
  std::optional<Seconds> removalDelay;

  friend void PrintTo(const EndCase& value, std::ostream* out) { *out << value.name; }
};

class VirtualDisplayEndTest : public WorldCoreTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(VirtualDisplayEndTest, RemovedAfterTheRemovalDelay) {
  const auto& test = GetParam();
  world.timing.removalDelay = test.removalDelay;
  const DisplayID id = createVirtual(kAlice);
  advanceTo(now + kSecond);
  // The panel mirrors the virtual display through Alice's overlay. The monitor mirrors it at
  // session level, which stays after Alice ends.
  ASSERT_EQ(commit({{kPanel, PropertyValue::ofMirror(id)}}, CommitScope::appOnly, kAlice), errors::success);
  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofMirror(id)}}, CommitScope::session), errors::success);

  const TimePoint end = now;
  if (test.killOwner) {
    gone.insert(kAlice.pid);
    // Advancing to the same time is enough for advance() to see that Alice has ended.
    advanceTo(end);
    EXPECT_EQ(state(kPanel).mirror, 0u) << "the overlay goes at once";
  } else {
    auto core = access();
    EXPECT_TRUE(core.releaseVirtual(id, kAlice));
    // Only the owner can release the display. Releasing does not end the owner, so Alice's overlay
    // stays.
    EXPECT_FALSE(core.releaseVirtual(id, kBob));
    EXPECT_EQ(state(kPanel).mirror, id) << "releasing keeps the process's overlay";
  }
  ASSERT_NE(world.find(id), nullptr);

  // At 299 ms, inside the 0.3 s delay, the display is still there.
  advanceTo(end + 299 * kSecond / 1000);
  ASSERT_NE(world.find(id), nullptr);
  advanceTo(end + 60 * kSecond);
  if (!test.removalDelay) {
    EXPECT_NE(world.find(id), nullptr) << "never removed";
    return;
  }
  // Once the display is removed, the session mirror onto it is dropped: the monitor goes back to
  // -2560 and the panel is main.
  EXPECT_EQ(world.find(id), nullptr);
  EXPECT_EQ(state(kMonitor).mirror, 0u);
  EXPECT_EQ(state(kMonitor).x, -2560);
  EXPECT_EQ(world.mainDisplay, kPanel);
  // Numbers are never reused.
  EXPECT_EQ(createVirtual(kBob), id + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, VirtualDisplayEndTest,
                         ::testing::Values(EndCase{"released", false, Seconds(0.3)},
                                           EndCase{"ownerKilled", true, Seconds(0.3)},
                                           EndCase{"neverRemoved", true, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorldCoreTest, OnlyTheOwnerAppliesSettingsAndTheModesMustFit) {
  const DisplayID id = createVirtual(kAlice);
  auto core = access();
  // The cases in turn: Bob is not the owner; 4000×3000 is beyond 2752×2064; the refresh rate is 0;
  // the mode list is empty; the panel is not a virtual display. A descriptor left default gives
  // display number 0.
  EXPECT_EQ(core.applySettings(id, {{{1376, 1032, 60}}, true}, kBob), errors::illegalArgument);
  EXPECT_EQ(core.applySettings(id, {{{4000, 3000, 60}}, true}, kAlice), errors::illegalArgument);
  EXPECT_EQ(core.applySettings(id, {{{1376, 1032, 0}}, true}, kAlice), errors::illegalArgument);
  EXPECT_EQ(core.applySettings(id, {{}, true}, kAlice), errors::illegalArgument);
  EXPECT_EQ(core.applySettings(kPanel, {{{1376, 1032, 60}}, true}, kAlice), errors::illegalArgument);
  VirtualDisplayDescriptor empty;
  EXPECT_EQ(core.createVirtual(empty, kAlice), 0u);
}

TEST_F(WorldCoreTest, UnpluggedDisplaysStayOfflineAndNumbersGrow) {
  auto core = access();
  // A second unplug of the same display reports false. The record stays in the world, marked
  // offline.
  EXPECT_TRUE(core.unplug(kMonitor));
  EXPECT_FALSE(core.unplug(kMonitor));
  ASSERT_NE(world.find(kMonitor), nullptr);
  EXPECT_FALSE(world.find(kMonitor)->online);
  PlugRequest again;
  again.vendor = 4268;
  again.product = 16641;
  again.serial = 808464432;
  again.modes = panelModes(2560, 1440, 1, 60);
  // Plugging the same vendor, product and serial again gives a new number, 3, yet the same UUID,
  // since the UUID comes from the identity.
  const DisplayID id = core.plug(again);
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(world.find(id)->uuid, world.find(kMonitor)->uuid);
  // Placed right of the others: the only online display is the panel, from 0 to 1512.
  EXPECT_EQ(state(id).x, 1512) << "placed right of the others";
}

TEST_F(WorldCoreTest, AnotherBootEndsEveryOwnerAndEveryDelay) {
  const DisplayID id = createVirtual(kAlice);
  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofOrigin(0, 900)}}, CommitScope::appOnly), errors::success);
  auto core = access();
  // After the boot ID changes, advance() treats every owner as ended and drops every pending
  // delay. The overlay and the virtual display go at once, not after the removal delay.
  core.rebaseBoot("another boot");
  core.advance();
  EXPECT_TRUE(world.overlays.empty());
  EXPECT_EQ(world.find(id), nullptr);
  EXPECT_EQ(world.bootID, "another boot");
}

// --- Faults

TEST_F(WorldCoreTest, FailureRulesMatchByDisplayAndScopeAndOnceIsUsedUp) {
  auto core = access();
  // This rule matches only complete on the monitor with app-only scope, and fires once with code
  // 1004.
  FaultRule complete;
  complete.op = FaultOp::complete;
  complete.display = kMonitor;
  complete.scope = CommitScope::appOnly;
  complete.code = 1004;
  complete.once = true;
  core.addFault(complete);
  // With no display or scope set, the begin rule matches any begin call and is never used up.
  FaultRule always;
  always.op = FaultOp::begin;
  core.addFault(always);

  const DisplayID panel[] = {kPanel};
  const DisplayID monitor[] = {kMonitor};
  // A display or scope that does not match neither fires the rule nor uses up its once.
  EXPECT_FALSE(core.takeFault(FaultOp::complete, panel, CommitScope::appOnly));
  EXPECT_FALSE(core.takeFault(FaultOp::complete, monitor, CommitScope::session));
  const auto met = core.takeFault(FaultOp::complete, monitor, CommitScope::appOnly);
  ASSERT_TRUE(met);
  EXPECT_EQ(met->code, 1004);
  EXPECT_FALSE(core.takeFault(FaultOp::complete, monitor, CommitScope::appOnly)) << "once";
  EXPECT_TRUE(core.takeFault(FaultOp::begin));
  EXPECT_TRUE(core.takeFault(FaultOp::begin)) << "always";
}

TEST_F(WorldCoreTest, LatencyMissingAndModesNever) {
  auto core = access();
  FaultRule latency;
  latency.op = FaultOp::latency;
  latency.delay = Seconds(0.25);
  core.addFault(latency);
  latency.display = kMonitor;
  latency.delay = Seconds(0.5);
  latency.once = true;
  core.addFault(latency);
  FaultRule missing;
  missing.op = FaultOp::missing;
  missing.capability = Capability::displayUUID;
  core.addFault(missing);
  FaultRule never;
  never.op = FaultOp::modesNever;
  core.addFault(never);

  // Latencies of all matching rules add up: 0.25 for every display plus 0.5 for the monitor gives
  // 0.75. Once the once-rule is used, the monitor gets 0.25.
  EXPECT_DOUBLE_EQ(core.latency(kPanel).count(), 0.25);
  EXPECT_DOUBLE_EQ(core.latency(kMonitor).count(), 0.75);
  EXPECT_DOUBLE_EQ(core.latency(kMonitor).count(), 0.25);
  // The missing rule affects only the capability it names.
  EXPECT_TRUE(core.takeMissing(Capability::displayUUID));
  EXPECT_FALSE(core.takeMissing(Capability::privateDisplayList));

  // With modesNever in place, the modes never appear even after 10 s. After clearFaults, the next
  // advance delivers them.
  const DisplayID id = createVirtual(kAlice);
  advanceTo(now + 10 * kSecond);
  EXPECT_TRUE(world.find(id)->modes.empty());
  access().clearFaults();
  advanceTo(now + 1 * kTick);
  EXPECT_FALSE(world.find(id)->modes.empty());
}

struct EventCase {
  const char* name;
  FaultOp op;
  DisplayID display;
  std::optional<std::int64_t> code;
  // Checks the world after the event has fired.
  std::function<void(const World&)> expect;

  friend void PrintTo(const EventCase& value, std::ostream* out) { *out << value.name; }
};

class EventFaultTest : public WorldCoreTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventFaultTest, HappensOnceAfterItsDelay) {
  const auto& test = GetParam();
  FaultRule rule;
  rule.op = test.op;
  rule.display = test.display;
  rule.code = test.code;
  // Every case fires after 1 s; the check at 0.5 s proves it does not fire earlier.
  rule.delay = Seconds(1);
  access().addFault(rule);
  const std::string before = json::dump(world.toJson());

  now += kSecond / 2;
  access().fireEvents();
  EXPECT_EQ(json::dump(world.toJson()), before) << "not before its delay";

  now += kSecond / 2;
  access().fireEvents();
  // An event fires once, and its rule is removed.
  EXPECT_TRUE(world.faults.empty());
  test.expect(world);
}

// Dereferences the search result without a check, so it is used only where the display exists.
const auto effectiveOf = [](const World& world, DisplayID id) {
  return *WorldCore::find(WorldCore::effective(world), id);
};

INSTANTIATE_TEST_SUITE_P(
    Cases, EventFaultTest,
    ::testing::Values(
        EventCase{"plug", FaultOp::plug, 0, 9,
                  [](const World& world) {
                    // For plug, the code becomes the new display's serial, and the display gets
                    // the next number, 3.
                    ASSERT_NE(world.find(3), nullptr);
                    EXPECT_EQ(world.find(3)->serial, 9u);
                  }},
        EventCase{"unplug", FaultOp::unplug, kMonitor, std::nullopt,
                  [](const World& world) { EXPECT_FALSE(world.find(kMonitor)->online); }},
        EventCase{"replug", FaultOp::replug, kMonitor, std::nullopt,
                  [](const World& world) {
                    // For replug, the monitor goes offline and number 3 takes its identity, its
                    // origin of -2560 and its mode index of 1.
                    EXPECT_FALSE(world.find(kMonitor)->online);
                    ASSERT_NE(world.find(3), nullptr);
                    EXPECT_EQ(world.find(3)->uuid, world.find(kMonitor)->uuid);
                    EXPECT_EQ(effectiveOf(world, 3).x, -2560);
                    EXPECT_EQ(effectiveOf(world, 3).modeIndex, 1u);
                  }},
        EventCase{"foreignMode", FaultOp::foreignMode, kMonitor, 2,
                  [](const World& world) { EXPECT_EQ(effectiveOf(world, kMonitor).modeIndex, 2u); }},
        EventCase{"foreignModeDefault", FaultOp::foreignMode, kPanel, std::nullopt,
                  [](const World& world) { EXPECT_EQ(effectiveOf(world, kPanel).modeIndex, 1u); }},
        EventCase{"foreignOrigin", FaultOp::foreignOrigin, kMonitor, -1920,
                  [](const World& world) { EXPECT_EQ(world.find(kMonitor)->x, -1920); }},
        EventCase{"foreignMirror", FaultOp::foreignMirror, kMonitor, std::nullopt,
                  [](const World& world) { EXPECT_EQ(effectiveOf(world, kMonitor).mirror, kPanel); }},
        EventCase{"removeMode", FaultOp::removeMode, kMonitor, std::nullopt,
                  [](const World& world) {
                    // One of the monitor's three modes is removed, and the current mode falls back
                    // to index 0. In the cases above, foreignMode with no code picks index 1, and
                    // foreignOrigin writes its code as the stored x.
                    EXPECT_EQ(world.find(kMonitor)->modes.size(), 2u);
                    EXPECT_EQ(effectiveOf(world, kMonitor).modeIndex, 0u) << "falls back to the first mode";
                  }},
        EventCase{"duplicateIdentity", FaultOp::duplicateIdentity, kPanel, std::nullopt,
                  [](const World& world) {
                    // For duplicateIdentity, the new display copies both the panel's UUID and its
                    // serial.
                    ASSERT_NE(world.find(3), nullptr);
                    EXPECT_EQ(world.find(3)->uuid, world.find(kPanel)->uuid);
                    EXPECT_EQ(world.find(3)->serial, world.find(kPanel)->serial);
                  }},
        EventCase{"foreignVirtual", FaultOp::foreignVirtual, 0, 4,
                  [](const World& world) {
                    // For foreignVirtual, the code 4 becomes the serial of a virtual display with
                    // no owner.
                    const Display* display = world.find(3);
                    ASSERT_NE(display, nullptr);
                    EXPECT_EQ(display->vendor, 19286u);
                    EXPECT_EQ(display->product, 1u);
                    EXPECT_EQ(display->serial, 4u);
                    EXPECT_FALSE(display->virtualState->owner);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The stored form

TEST_F(WorldCoreTest, WorldSurvivesItsJsonForm) {
  // The world holds a virtual display, an overlay, a null removal delay and a fault rule with a
  // negative code; each of these must survive being written and read again.
  createVirtual(kAlice);
  ASSERT_EQ(commit({{kMonitor, PropertyValue::ofMirror(kPanel)}, {kPanel, PropertyValue::ofOrigin(0, 0)}},
                   CommitScope::appOnly),
            errors::success);
  world.timing.removalDelay = std::nullopt;
  FaultRule rule;
  rule.op = FaultOp::missing;
  rule.capability = Capability::modeCount;
  rule.scope = CommitScope::session;
  rule.code = -5;
  access().addFault(rule);
  const std::string text = json::dump(world.toJson());
  const World back = json::decodeText<World>(text);
  // Writing the decoded world must give the same text, so nothing is lost or reordered on the way.
  EXPECT_EQ(json::dump(back.toJson()), text);
}

struct BadWorldCase {
  const char* name;
  std::string from;
  std::string to;

  friend void PrintTo(const BadWorldCase& value, std::ostream* out) { *out << value.name; }
};

class BadWorldTest : public WorldCoreTest, public ::testing::WithParamInterface<BadWorldCase> {};

// Replaces only the first occurrence of from; any DecodingError counts as a refusal.
TEST_P(BadWorldTest, IsRefusedWhenRead) {
  std::string text = json::dump(world.toJson());
  const auto at = text.find(GetParam().from);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, GetParam().from.size(), GetParam().to);
  EXPECT_THROW(json::decodeText<World>(text), json::DecodingError);
}

// The cases are: an unknown format; display number 0; a number repeated or out of order; a counter
// not above the numbers in use; an unknown kind; a virtual display without its state; a vendor
// beyond 32 bits; a negative delay; a bad UUID; and a zero mode width, which the world's own check
// refuses.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadWorldTest,
    ::testing::Values(BadWorldCase{"format", "\"format\":1", "\"format\":2"},
                      BadWorldCase{"displayZero", "\"id\":1", "\"id\":0"},
                      BadWorldCase{"numbersOutOfOrder", "\"id\":2", "\"id\":1"},
                      BadWorldCase{"numberBeyondCounter", "\"nextDisplayID\":3", "\"nextDisplayID\":2"},
                      BadWorldCase{"unknownKind", "\"kind\":\"physical\"", "\"kind\":\"hologram\""},
                      BadWorldCase{"virtualWithoutState", "\"kind\":\"physical\"", "\"kind\":\"virtual\""},
                      BadWorldCase{"vendorTooLarge", "\"vendor\":9741", "\"vendor\":4294967296"},
                      BadWorldCase{"negativeDelay", "\"modeDelay\":0.2", "\"modeDelay\":-1"},
                      BadWorldCase{"badUUID", "\"uuid\":\"", "\"uuid\":\"X"},
                      BadWorldCase{"zeroWidthMode", "\"width\":1512", "\"width\":0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdentityUUID, StableUpperCaseAndDistinct) {
  // The same identity always gives the same 36-character UUID, with no lower-case letters.
  const std::string uuid = identityUUID(4268, 16641, 808464432);
  EXPECT_EQ(uuid, identityUUID(4268, 16641, 808464432));
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos);
  // The serial, and the order of vendor and product, change the UUID, even when all of them are 0.
  EXPECT_NE(uuid, identityUUID(4268, 16641, 808464433));
  EXPECT_NE(uuid, identityUUID(16641, 4268, 808464432));
  EXPECT_NE(identityUUID(0, 0, 0), identityUUID(0, 0, 1));
}

TEST(Presets, EveryPresetHasItsDisplays) {
  // In mirrored-pair the monitor mirrors the panel and so sits at x = 0. Main is still the panel.
  const auto mirrored = *makePreset("mirrored-pair", "boot");
  const auto states = WorldCore::effective(mirrored);
  EXPECT_EQ(WorldCore::find(states, kMonitor)->mirror, kPanel);
  EXPECT_EQ(WorldCore::find(states, kMonitor)->x, 0);
  EXPECT_EQ(mirrored.mainDisplay, kPanel);

  const auto fixtures = *makePreset("fixtures", "boot");
  ASSERT_FALSE(fixtures.displays.empty());
  for (const auto& display : fixtures.displays) {
    EXPECT_EQ(display.kind, DisplayKind::fixture);
    EXPECT_EQ(display.vendor, 19286u);
    EXPECT_EQ(display.product, 2u);
  }
  EXPECT_TRUE(makePreset("empty", "boot")->displays.empty());
  EXPECT_EQ(makePreset("empty", "boot")->mainDisplay, 0u);
  // An unknown preset name gives an empty result.
  EXPECT_FALSE(makePreset("laptop", "boot"));
}

// The tests take their worlds from files; a world directory starts from "krv-displays init". Both
// must stay the same world, display for display, or a suite run on both kinds of world would test two
// different arrangements.
TEST(Presets, EveryPresetHasItsTestWorldFile) {
  for (const std::string_view name : presetNames()) {
    SCOPED_TRACE(name);
    // Comparing the full dumped text catches any difference between the stored test world and the
    // preset made here, down to single values.
    EXPECT_EQ(json::dump(testsupport::fixtureWorld(name).toJson()),
              json::dump(makePreset(name, "fixture")->toJson()));
  }
}

}  // namespace
}  // namespace korvanite::platform::displays
