// The interface the native layer calls, on a real world directory in one process.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Platform/Displays/FileDisplayServices.h"
#include "Platform/Displays/WorldStore.h"
#include "Platform/Log/Logger.h"
#include "Tests/Displays/WorldDisplays.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::platform::displays {
namespace {

using namespace std::chrono_literals;
using korvanite::testing::TemporaryDirectory;

// Builds the descriptor for every virtual display these tests create. Its vendor 19286, product 1
// and serial 77 are the three values the virtual display test later passes to identityUUID to
// check the new display's UUID.
VirtualDisplayDescriptor ipadDescriptor() {
  VirtualDisplayDescriptor descriptor;
  descriptor.name = "iPad Pro";
  descriptor.vendorID = 19286;
  descriptor.productID = 1;
  descriptor.serialNumber = 77;
  descriptor.maxPixelsWide = 4096;
  descriptor.maxPixelsHigh = 3072;
  descriptor.sizeInMillimeters = {264.8, 198.6};
  return descriptor;
}

class DisplayServicesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so temporary must stay above store and store above
  // services. The store creates its world folder below the temporary directory, and the services
  // then open store.directory(). Reordering the fields would hand an unconstructed path or store
  // to the next constructor.
  DisplayServicesTest() : store(temporary.path() / "world"), services(store.directory()) {}

  // Edits the world directly through the store, as another process would, without going through
  // the services under test. The services see the result on their later calls.
  void change(const std::function<void(WorldCore&)>& body) { store.access(body); }

  // Builds one FaultRule and stores it in the world. With the defaults the rule has no error code,
  // display 0, no commit scope, and stays until cleared. With once set, the first match uses the
  // rule up: the uuid and mode-record checks below succeed again on the next call.
  void addFault(FaultOp op, std::optional<std::int64_t> code = std::nullopt, DisplayID display = 0,
                bool once = false, std::optional<CommitScope> scope = std::nullopt) {
    FaultRule rule;
    rule.op = op;
    rule.code = code;
    rule.display = display;
    rule.once = once;
    rule.scope = scope;
    change([&](WorldCore& core) { core.addFault(rule); });
  }

  // Runs one whole transaction: begin, the given steps, then complete with the given scope. A
  // failed begin returns at once, because no configuration is open to cancel. A failed step
  // cancels before returning, so the configuration is not left open. Otherwise the result is
  // whatever complete reports.
  ErrorCode commit(DisplayServices& through, CommitScope scope,
                   const std::function<ErrorCode(DisplayConfiguration&)>& steps) {
    DisplayConfiguration configuration;
    if (const ErrorCode error = through.beginConfiguration(configuration); error != errors::success) {
      return error;
    }
    if (const ErrorCode error = steps(configuration); error != errors::success) {
      through.cancelConfiguration(configuration);
      return error;
    }
    return through.completeConfiguration(configuration, scope);
  }

  // Each test gets its own fixture instance, so each test has its own temporary folder and world.
  TemporaryDirectory temporary;
  WorldStore store;
  FileDisplayServices services;
};

// --- Lists

TEST_F(DisplayServicesTest, ListsNameOnlineAndOfflineDisplays) {
  // With the monitor unplugged, the private list still holds both displays while the online list
  // holds only the panel.
  change([](WorldCore& core) { core.unplug(kMonitor); });
  const auto all = services.privateDisplayList();
  EXPECT_EQ(all.status, errors::success);
  EXPECT_EQ(all.ids, (std::vector<DisplayID>{kPanel, kMonitor}));
  EXPECT_EQ(all.count, 2u);
  const auto online = services.onlineDisplayList();
  EXPECT_EQ(online.ids, (std::vector<DisplayID>{kPanel}));
  EXPECT_TRUE(services.isOnline(kPanel));
  EXPECT_FALSE(services.isOnline(kMonitor));
  // Display number 0 is not online.
  EXPECT_FALSE(services.isOnline(0));
  EXPECT_EQ(services.mainDisplay(), kPanel);
  // An offline display keeps its identity but has no geometry or mode.
  EXPECT_EQ(services.vendorNumber(kMonitor), 4268u);
  EXPECT_EQ(services.bounds(kMonitor), Rect{});
  EXPECT_FALSE(services.currentMode(kMonitor));
}

struct ListFaultCase {
  const char* name;
  FaultOp op;
  std::uint32_t maximum;
  ErrorCode privateStatus;
  std::uint32_t privateCount;
  ErrorCode onlineStatus;

  friend void PrintTo(const ListFaultCase& value, std::ostream* out) { *out << value.name; }
};

class ListFaultTest : public DisplayServicesTest, public ::testing::WithParamInterface<ListFaultCase> {};

TEST_P(ListFaultTest, ReportsWhatTheSystemClaims) {
  const auto& test = GetParam();
  // The latency case adds no rule at all; it only sets a maximum of 1 against the two-display
  // list. listOverflow is added without a code, and the two list errors use code 1003.
  if (test.op != FaultOp::latency) {
    addFault(test.op, test.op == FaultOp::listOverflow ? std::nullopt : std::optional<std::int64_t>(1003));
  }
  // maximum caps how many ids come back, while count keeps what the system claimed. In
  // longerThanTheList, a maximum of 1 gives count 2 and rangeCheck, yet the vector never holds
  // more than the maximum.
  const auto all = services.privateDisplayList(test.maximum);
  EXPECT_EQ(all.status, test.privateStatus);
  EXPECT_EQ(all.count, test.privateCount);
  EXPECT_LE(all.ids.size(), test.maximum);
  EXPECT_EQ(services.onlineDisplayList(test.maximum).status, test.onlineStatus);
}

// Each row gives the fault, the maximum and what each list call must report. A private-list error
// leaves the online list working, and an online-list error leaves the private list working. The
// overflow rule claims 257 displays against a maximum of 256, yet both calls report success.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListFaultTest,
    ::testing::Values(
        ListFaultCase{"longerThanTheList", FaultOp::latency, 1, errors::rangeCheck, 2, errors::rangeCheck},
        ListFaultCase{"privateListError", FaultOp::privateList, 256, 1003, 0, errors::success},
        ListFaultCase{"onlineListError", FaultOp::onlineList, 256, errors::success, 2, 1003},
        ListFaultCase{"overflow", FaultOp::listOverflow, 256, errors::success, 257, errors::success}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Identity

TEST_F(DisplayServicesTest, IdentityIsStableAcrossANewDisplayNumber) {
  // The monitor's identity numbers come from the world. Its UUID is identityUUID of those three
  // numbers, so it does not depend on the display number.
  EXPECT_EQ(services.vendorNumber(kMonitor), 4268u);
  EXPECT_EQ(services.modelNumber(kMonitor), 16641u);
  EXPECT_EQ(services.serialNumber(kMonitor), 808464432u);
  const auto uuid = services.displayUUID(kMonitor);
  ASSERT_TRUE(uuid);
  EXPECT_EQ(*uuid, identityUUID(4268, 16641, 808464432));
  // An unknown display number gives 0 and no UUID rather than an error.
  EXPECT_EQ(services.vendorNumber(99), 0u);
  EXPECT_FALSE(services.displayUUID(99));

  // replug makes the monitor leave and come back as display 3.
  addFault(FaultOp::replug, std::nullopt, kMonitor);
  EXPECT_FALSE(services.isOnline(kMonitor));  // the event happens at this call
  // The returning display keeps its UUID and its origin at -2560, 0; only its number changes.
  EXPECT_EQ(services.displayUUID(3), uuid);
  EXPECT_EQ(services.bounds(3).origin, (Point{-2560, 0}));

  // A once-only uuid fault on display 3: the first lookup fails, and the second gets the same UUID
  // back.
  addFault(FaultOp::uuid, std::nullopt, 3, true);
  EXPECT_FALSE(services.displayUUID(3));
  EXPECT_EQ(services.displayUUID(3), uuid);
}

// --- Modes

std::uint32_t u32At(const ModeRecord& record, std::size_t offset) {
  // memcpy reads the field at any offset, without the alignment and aliasing limits a pointer cast
  // into the byte array would carry.
  std::uint32_t value;
  std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

TEST_F(DisplayServicesTest, ModeRecordsCarryTheFieldsAtTheirOffsets) {
  std::int32_t count = 0;
  ASSERT_EQ(services.numberOfModes(kMonitor, count), errors::success);
  ASSERT_EQ(count, 3);
  const auto modes = services.allModes(kMonitor, true);
  ASSERT_EQ(modes.size(), 3u);
  const std::uint16_t hertz[] = {59, 60, 60};  // whole Hz, truncated
  const float scale[] = {1, 1, 2};
  for (std::int32_t number = 0; number < count; ++number) {
    ModeRecord record;
    // Filling with 0xEE makes a field the services left unwritten show up as a mismatch instead of
    // as a zero.
    record.fill(0xEE);
    ASSERT_EQ(services.modeDescription(kMonitor, number, record), errors::success);
    EXPECT_EQ(u32At(record, kModeRecordWidthOffset), modes[number].width);
    EXPECT_EQ(u32At(record, kModeRecordHeightOffset), modes[number].height);
    std::uint16_t refresh;
    std::memcpy(&refresh, record.data() + kModeRecordRefreshOffset, sizeof refresh);
    EXPECT_EQ(refresh, hertz[number]);
    float factor;
    std::memcpy(&factor, record.data() + kModeRecordScaleOffset, sizeof factor);
    EXPECT_EQ(factor, scale[number]);
    EXPECT_EQ(modes[number].modeNumber, number);
  }
  // The record holds this rate truncated to 59, while the DisplayMode keeps 59.951.
  EXPECT_DOUBLE_EQ(modes[0].refreshRate, 59.951);
  std::int32_t current = -1;
  ASSERT_EQ(services.currentModeNumber(kMonitor, current), errors::success);
  // The monitor starts in mode 1, its second 2560-wide mode.
  EXPECT_EQ(current, 1);
  EXPECT_EQ(services.currentMode(kMonitor), modes[1]);

  // Mode numbers run from 0 to count - 1, so 3 and -1 are both rejected. The rejected calls leave
  // the zeroed record as it was.
  ModeRecord untouched{};
  EXPECT_EQ(services.modeDescription(kMonitor, 3, untouched), errors::illegalArgument);
  EXPECT_EQ(services.modeDescription(kMonitor, -1, untouched), errors::illegalArgument);
  EXPECT_EQ(u32At(untouched, kModeRecordWidthOffset), 0u);

  // A once-only modeRecord fault makes the next description report success while leaving the width
  // unwritten, so it reads back as zero.
  addFault(FaultOp::modeRecord, std::nullopt, kMonitor, true);
  ModeRecord malformed{};
  ASSERT_EQ(services.modeDescription(kMonitor, 1, malformed), errors::success);
  EXPECT_EQ(u32At(malformed, kModeRecordWidthOffset), 0u);
}

TEST_F(DisplayServicesTest, DuplicateLowResolutionModesCanBeLeftOut) {
  const auto all = services.allModes(kPanel, true);
  const auto some = services.allModes(kPanel, false);
  // Leaving duplicates out keeps 4 of the panel's 6 modes. Each survivor is either scaled, with
  // more pixels than points, or the 3024-point mode. Its modeNumber still indexes the full list.
  EXPECT_EQ(all.size(), 6u);
  ASSERT_EQ(some.size(), 4u);
  for (const auto& mode : some) {
    EXPECT_TRUE(mode.pixelWidth > mode.width || mode.width == 3024) << mode.width;
    EXPECT_EQ(all[mode.modeNumber], mode);
  }
}

// --- Transactions

TEST_F(DisplayServicesTest, SessionCommitChangesEveryPropertyAtOnce) {
  const auto modes = services.allModes(kPanel, true);
  std::vector<std::pair<DisplayID, std::uint32_t>> notices;
  // The unary plus turns the captureless lambda into a plain function pointer for the callback.
  // info carries the address of the notices vector back to it.
  const auto callback = +[](DisplayID display, std::uint32_t flags, void* info) {
    static_cast<std::vector<std::pair<DisplayID, std::uint32_t>>*>(info)->emplace_back(display, flags);
  };
  ASSERT_EQ(services.registerReconfigurationCallback(callback, &notices), errors::success);
  // Registering the same callback with the same info twice is refused.
  EXPECT_EQ(services.registerReconfigurationCallback(callback, &notices), errors::illegalArgument);

  const auto generation = services.generation();
  ASSERT_EQ(commit(services, CommitScope::session,
                   [&](DisplayConfiguration& configuration) {
                     // An ErrorCode that converts to true ends the steps early. This relies on
                     // errors::success converting to false, which matches commit treating it as
                     // the only success.
                     if (const auto error = services.configureMode(configuration, kPanel, modes[2])) {
                       return error;
                     }
                     if (const auto error = services.configureOrigin(configuration, kMonitor, -2560, -1440)) {
                       return error;
                     }
                     return services.configureModeNumber(configuration, kMonitor, 0);
                   }),
            errors::success);
  // Three changes in one commit advance the generation by exactly one.
  EXPECT_EQ(services.generation(), generation + 1);
  EXPECT_EQ(services.currentMode(kPanel), modes[2]);
  EXPECT_EQ(services.bounds(kMonitor), (Rect{{-2560, -1440}, {2560, 1440}}));
  std::int32_t number = -1;
  services.currentModeNumber(kMonitor, number);
  EXPECT_EQ(number, 0);
  // The callback runs once per changed display. The monitor's move and mode change arrive combined
  // in one flag set.
  EXPECT_EQ(notices, (std::vector<std::pair<DisplayID, std::uint32_t>>{
                         {kPanel, reconfiguration::setMode},
                         {kMonitor, reconfiguration::moved | reconfiguration::setMode}}));
  EXPECT_EQ(services.removeReconfigurationCallback(callback, &notices), errors::success);
}

TEST_F(DisplayServicesTest, AppOnlyCommitIsVisibleToOtherClientsAtOnce) {
  // A second services object on the same folder sees the app-only mirror at once. Mirroring moves
  // the monitor to its master's origin, 0, 0.
  FileDisplayServices other(store.directory());
  ASSERT_EQ(commit(services, CommitScope::appOnly,
                   [&](DisplayConfiguration& configuration) {
                     return services.configureMirror(configuration, kMonitor, kPanel);
                   }),
            errors::success);
  EXPECT_EQ(other.mirrorsDisplay(kMonitor), kPanel);
  EXPECT_EQ(other.bounds(kMonitor).origin, (Point{0, 0}));
}

TEST_F(DisplayServicesTest, CompleteIsAllOrNothingWhenADisplayLeavesMeanwhile) {
  DisplayConfiguration configuration;
  ASSERT_EQ(services.beginConfiguration(configuration), errors::success);
  ASSERT_EQ(services.configureOrigin(configuration, kPanel, 100, 100), errors::success);
  ASSERT_EQ(services.configureMirror(configuration, kMonitor, kPanel), errors::success);
  // The monitor leaves after it was configured but before complete.
  change([](WorldCore& core) { core.unplug(kMonitor); });
  // Complete refuses the whole set, so the panel's valid origin change is not applied either. The
  // configuration is closed even though the commit failed.
  EXPECT_EQ(services.completeConfiguration(configuration, CommitScope::session), errors::illegalArgument);
  EXPECT_EQ(services.bounds(kPanel).origin, (Point{0, 0}));
  EXPECT_FALSE(configuration.isOpen());
}

TEST_F(DisplayServicesTest, ConfigureChecksEachChange) {
  // A configuration that was never begun is refused by configure, complete and cancel alike.
  DisplayConfiguration closed;
  EXPECT_EQ(services.configureOrigin(closed, kPanel, 0, 0), errors::illegalArgument);
  EXPECT_EQ(services.completeConfiguration(closed, CommitScope::session), errors::illegalArgument);
  EXPECT_EQ(services.cancelConfiguration(closed), errors::illegalArgument);

  DisplayConfiguration configuration;
  ASSERT_EQ(services.beginConfiguration(configuration), errors::success);
  // Each invalid change is refused when configured, not later at complete. The refused changes are
  // a display mirroring itself, an unknown display, mode number 6 (one past the panel's six
  // modes), and a mode taken from another display. None of them is recorded.
  EXPECT_EQ(services.configureMirror(configuration, kPanel, kPanel), errors::illegalArgument);
  EXPECT_EQ(services.configureMirror(configuration, 99, kPanel), errors::illegalArgument);
  EXPECT_EQ(services.configureModeNumber(configuration, kPanel, 6), errors::illegalArgument);
  auto foreignMode = services.allModes(kMonitor, true)[0];
  EXPECT_EQ(services.configureMode(configuration, kPanel, foreignMode), errors::illegalArgument);
  EXPECT_TRUE(configuration.changes().empty());
  EXPECT_EQ(services.cancelConfiguration(configuration), errors::success);
}

struct TransactionFaultCase {
  const char* name;
  FaultOp op;
  std::optional<CommitScope> ruleScope;
  ErrorCode expected;
  bool applied;

  friend void PrintTo(const TransactionFaultCase& value, std::ostream* out) { *out << value.name; }
};

class TransactionFaultTest : public DisplayServicesTest,
                             public ::testing::WithParamInterface<TransactionFaultCase> {};

TEST_P(TransactionFaultTest, FailsOrPretends) {
  const auto& test = GetParam();
  // Every rule here is once-only and targets no display. completeNoop takes no code, and the
  // others fail with 1004. ruleScope limits a complete rule to commits of that scope.
  addFault(test.op, test.op == FaultOp::completeNoop ? std::nullopt : std::optional<std::int64_t>(1004), 0,
           true, test.ruleScope);
  // The commit is app-only, so the session-scoped complete rule does not match and the move goes
  // through. completeNoop reports success without applying the move.
  const ErrorCode result = commit(services, CommitScope::appOnly, [&](DisplayConfiguration& configuration) {
    return services.configureOrigin(configuration, kMonitor, 1512, 0);
  });
  EXPECT_EQ(result, test.expected);
  // -2560 is the monitor's x before the commit.
  EXPECT_EQ(services.bounds(kMonitor).origin.x, test.applied ? 1512 : -2560);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransactionFaultTest,
    ::testing::Values(
        TransactionFaultCase{"begin", FaultOp::begin, std::nullopt, 1004, false},
        TransactionFaultCase{"configure", FaultOp::configureOrigin, std::nullopt, 1004, false},
        TransactionFaultCase{"completeAppOnly", FaultOp::complete, CommitScope::appOnly, 1004, false},
        TransactionFaultCase{"completeOtherScope", FaultOp::complete, CommitScope::session, errors::success,
                             true},
        TransactionFaultCase{"completeNoop", FaultOp::completeNoop, std::nullopt, errors::success, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Virtual displays

TEST_F(DisplayServicesTest, VirtualDisplayLivesWithItsObject) {
  // Shortens both world delays to 0.05 s so the polls and waits below end quickly.
  change([](WorldCore& core) { core.setTiming({Seconds(0.05), Seconds(0.05)}); });
  auto display = services.createVirtualDisplay(ipadDescriptor());
  ASSERT_TRUE(display);
  const DisplayID id = display->displayID();
  EXPECT_TRUE(services.isOnline(id));
  // A new virtual display is online but has no modes and no current mode until settings are
  // applied.
  EXPECT_FALSE(services.currentMode(id));
  std::int32_t count = -1;
  ASSERT_EQ(services.numberOfModes(id, count), errors::success);
  EXPECT_EQ(count, 0);

  // Applying two sizes with the flag set yields four modes. They appear only after a delay, so the
  // loop polls up to 200 times at 5 ms, about 1 s.
  ASSERT_TRUE(display->applySettings({{{1376, 1032, 60}, {2048, 1536, 60}}, true}));
  for (int attempt = 0; attempt < 200 && count == 0; ++attempt) {
    std::this_thread::sleep_for(5ms);
    services.numberOfModes(id, count);
  }
  ASSERT_EQ(count, 4);
  EXPECT_EQ(services.allModes(id, true)[1], (DisplayMode{1376, 1032, 2752, 2064, 60, 1}));
  // The UUID comes from the descriptor's vendor, product and serial, the same way a physical
  // display's does.
  EXPECT_EQ(services.displayUUID(id), identityUUID(19286, 1, 77));

  const auto generation = services.generation();
  // Releasing the object removes the display only after the removal delay, so the display is still
  // online right after the reset.
  display.reset();
  EXPECT_TRUE(services.isOnline(id)) << "still there during the removal delay";
  // waitForChange blocks until the generation moves past the recorded one, for at most 2 s.
  ASSERT_TRUE(services.waitForChange(generation, 2s));
  // Polls up to about 1 s more until the display is no longer online.
  for (int attempt = 0; attempt < 200 && services.isOnline(id); ++attempt) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(services.isOnline(id));
  // Removal drops the virtual display from the private list entirely; it does not merely go
  // offline.
  EXPECT_EQ(services.privateDisplayList().ids, (std::vector<DisplayID>{kPanel, kMonitor}));
}

struct CapabilityCase {
  const char* name;
  Capability capability;
  // Calls the one interface the capability controls and says whether that call succeeded.
  std::function<bool(DisplayServices&)> stillWorks;

  friend void PrintTo(const CapabilityCase& value, std::ostream* out) { *out << value.name; }
};

class MissingCapabilityTest : public DisplayServicesTest,
                              public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(MissingCapabilityTest, SwitchesTheInterfaceOff) {
  EXPECT_TRUE(services.hasCapability(GetParam().capability));
  EXPECT_TRUE(GetParam().stillWorks(services));
  // A missing rule names the capability it switches off.
  FaultRule rule;
  rule.op = FaultOp::missing;
  rule.capability = GetParam().capability;
  change([&](WorldCore& core) { core.addFault(rule); });
  EXPECT_FALSE(services.hasCapability(GetParam().capability));
  EXPECT_FALSE(GetParam().stillWorks(services));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingCapabilityTest,
    ::testing::Values(CapabilityCase{"privateList", Capability::privateDisplayList,
                                     [](DisplayServices& s) {
                                       return s.privateDisplayList().status == errors::success;
                                     }},
                      CapabilityCase{"currentModeNumber", Capability::currentModeNumber,
                                     [](DisplayServices& s) {
                                       std::int32_t number;
                                       return s.currentModeNumber(kPanel, number) == errors::success;
                                     }},
                      CapabilityCase{"modeCount", Capability::modeCount,
                                     [](DisplayServices& s) {
                                       std::int32_t count;
                                       return s.numberOfModes(kPanel, count) == errors::success;
                                     }},
                      CapabilityCase{"modeDescription", Capability::modeDescription,
                                     [](DisplayServices& s) {
                                       ModeRecord record;
                                       return s.modeDescription(kPanel, 0, record) == errors::success;
                                     }},
                      CapabilityCase{"uuid", Capability::displayUUID,
                                     [](DisplayServices& s) { return s.displayUUID(kPanel).has_value(); }},
                      CapabilityCase{"virtualDisplay", Capability::virtualDisplay,
                                     [](DisplayServices& s) {
                                       return s.createVirtualDisplay(ipadDescriptor()) != nullptr;
                                     }},
                      CapabilityCase{"virtualDisplaySettings", Capability::virtualDisplaySettings,
                                     [](DisplayServices& s) {
                                       // Settings need a display, so this case creates one and
                                       // applies a single size to it.
                                       auto display = s.createVirtualDisplay(ipadDescriptor());
                                       return display && display->applySettings({{{1376, 1032, 60}}, true});
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayServicesTest, AnUnusableWorldAnswersWithErrorsNotExceptions) {
  const auto path = temporary.path() / "open";
  // create_directory applies the process umask, so permissions sets all bits, 0777, afterwards.
  // Given that folder, the services answer every call below with an error and name 0777 in the
  // log.
  std::filesystem::create_directory(path);
  std::filesystem::permissions(path, std::filesystem::perms::all);
  // Captures only entries in the DisplayWorld category.
  const testsupport::LogCapture log([](const LogEntry& entry) { return entry.category == "DisplayWorld"; });
  FileDisplayServices broken(path, log);
  // Four calls of different kinds each fail, yet the log holds a single entry.
  EXPECT_EQ(broken.onlineDisplayList().status, errors::cannotComplete);
  EXPECT_FALSE(broken.isOnline(kPanel));
  DisplayConfiguration configuration;
  EXPECT_EQ(broken.beginConfiguration(configuration), errors::cannotComplete);
  EXPECT_FALSE(broken.createVirtualDisplay(ipadDescriptor()));
  const auto entries = log.entries();
  // Why goes to the log, once for the lasting failure.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, LogLevel::error);
  EXPECT_NE(entries[0].message.find("0777"), std::string::npos) << entries[0].message;
}

TEST_F(DisplayServicesTest, LatencyRuleSlowsEveryCall) {
  FaultRule rule;
  rule.op = FaultOp::latency;
  // The rule delays each call by 0.1 s, so even one isOnline takes at least 100 ms.
  rule.delay = Seconds(0.1);
  change([&](WorldCore& core) { core.addFault(rule); });
  const auto start = std::chrono::steady_clock::now();
  services.isOnline(kPanel);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

}  // namespace
}  // namespace korvanite::platform::displays
