// A display session of the real helper: preparation, activation, mode changes, reconciliation and stop,
// and the refusals that keep the displays as they are when the application's view is out of date.
#include <gtest/gtest.h>

#include <set>

#include "Sources/DisplayCore/Model/OwnDisplaySerial.h"
#include "Tests/Tandrel/TandrelTestSupport.h"

namespace korvanite::tandreltest {
namespace {

// The text of a topology refusal, compared against replies and searched for in the log.
constexpr const char* topologyText =
    "Die Display-Anordnung hat sich geändert. Neue Vorbereitung erforderlich.";

// The targets go into a set so comparisons ignore their order and repeats.
std::set<std::uint32_t> targetsOf(const MirrorStatus& status) {
  return {status.mirroredTargetIDs.begin(), status.mirroredTargetIDs.end()};
}

class TandrelSessionTest : public ::testing::Test {
 protected:
  // The preset names the starting world; the laptop fixture passes another one.
  explicit TandrelSessionTest(const std::string& preset = "fixtures") : world(preset) {}

  // The census is read fresh from the world, so it matches what the helper sees at the time.
  TandrelReply prepare(HelperRun& helper) {
    const TandrelReply reply = helper.exchange(prepareCommand(census(world.folder())));
    EXPECT_TRUE(reply.success) << reply.error.value_or("");
    return reply;
  }

  // Prepares and activates; the committed journal.
  RecoveryJournal activate(HelperRun& helper, DisplaySize size = DisplaySize::native) {
    // The journal comes from the preparation reply; if preparation fails, an empty journal is
    // returned and the expectation has already failed.
    const TandrelReply prepared = prepare(helper);
    const TandrelReply activated = helper.exchange(
        activateCommand(census(world.folder()), *prepared.preparationID, testConfiguration(size)));
    EXPECT_TRUE(activated.success) << activated.error.value_or("");
    EXPECT_TRUE(activated.status);
    return prepared.journal.value_or(RecoveryJournal{});
  }

  // prepareReconcile with the given journal, then the commit; the commit's reply and the journal prepared.
  std::pair<TandrelReply, RecoveryJournal> prepareAndCommit(HelperRun& helper, const RecoveryJournal& journal,
                                                            TandrelCommand commit) {
    // A failed prepareReconcile is handed back as the commit's reply, together with the journal
    // that was passed in.
    const TandrelReply prepared =
        helper.exchange(journalCommand(Operation::prepareReconcile, census(world.folder()), journal));
    EXPECT_TRUE(prepared.success) << prepared.error.value_or("");
    if (!prepared.success) {
      return {prepared, journal};
    }
    // The commit must name this preparation and carry the current census; a stale identifier is
    // refused as a topology change.
    commit.preparationID = prepared.preparationID;
    commit.observedDisplays = census(world.folder());
    return {helper.exchange(commit), *prepared.journal};
  }

  TestWorld world;
};

TEST_F(TandrelSessionTest, FixtureSessionFromPreparationToStop) {
  const json::Json original = world.arrangement();
  HelperRun helper(world.folder(), {"--test-fixtures"});

  const TandrelReply prepared = prepare(helper);
  // Both are dereferenced below, so a successful preparation must carry them.
  ASSERT_TRUE(prepared.journal && prepared.preparationID);
  const RecoveryJournal& journal = *prepared.journal;
  EXPECT_FALSE(prepared.status);
  // The own display uses product 1, while the fixtures in the census report product 2.
  EXPECT_EQ(journal.ownDisplay.vendor, 19286u);
  EXPECT_EQ(journal.ownDisplay.product, 1u);
  // The serial is the first in this user's pool; the pool depends on the uid and on the flag, true
  // with test fixtures and false in the laptop test.
  EXPECT_EQ(journal.ownDisplay.serial,
            OwnDisplaySerial::pool(static_cast<std::uint32_t>(::getuid()), true).front());
  EXPECT_FALSE(journal.originalMainDisplay) << "test fixtures never record the main display";
  ASSERT_TRUE(journal.ownerProcess);
  // The owner is the helper itself; the restore tests refuse a restore by other helpers while this
  // owner lives.
  EXPECT_EQ(journal.ownerProcess->pid, helper.pid());
  ASSERT_EQ(journal.snapshots.size(), 2u);
  EXPECT_EQ(journal.snapshots[0].displayIDHint, 1u);
  // The second snapshot keeps display 2's origin from the census, x = 1920.
  EXPECT_EQ(journal.snapshots[1].x, 1920);
  EXPECT_EQ(world.arrangement(), original) << "a preparation changes nothing";

  const TandrelReply activated =
      helper.exchange(activateCommand(census(world.folder()), *prepared.preparationID));
  ASSERT_TRUE(activated.success) << activated.error.value_or("");
  ASSERT_TRUE(activated.status);
  const MirrorStatus& status = *activated.status;
  EXPECT_EQ(status.geometryID, "test-geometry");
  EXPECT_EQ(status.mode, testConfiguration().selectedMode());
  // Both fixtures become targets of the one virtual display.
  EXPECT_EQ(targetsOf(status), (std::set<std::uint32_t>{1, 2}));
  EXPECT_FALSE(status.sessionID);
  const auto virtualDisplays = world.displaysOfKind("virtual");
  ASSERT_EQ(virtualDisplays.size(), 1u);
  // The virtual display in the world is the one the status names, and it has the serial the
  // journal set aside.
  EXPECT_EQ(virtualDisplays[0]["id"], status.displayID);
  EXPECT_EQ(virtualDisplays[0]["serial"], journal.ownDisplay.serial);
  for (const auto& fixture : world.displaysOfKind("fixture")) {
    EXPECT_EQ(fixture["mirror"], status.displayID);
  }

  // A second session needs a new helper.
  const TandrelReply again = helper.exchange(prepareCommand(census(world.folder())));
  EXPECT_FALSE(again.success);
  // After a commit a further preparation is refused with invalidText.
  EXPECT_EQ(again.error, invalidText);
  EXPECT_EQ(again.status, activated.status) << "error replies carry the live status";

  // Another of the four modes.
  TandrelCommand select = command(Operation::select, {});
  select.mode = testConfiguration(DisplaySize::dense).selectedMode();
  const auto [selected, selectJournal] = prepareAndCommit(helper, journal, select);
  ASSERT_TRUE(selected.success) << selected.error.value_or("");
  EXPECT_EQ(selected.status->mode, *select.mode);
  // A mode change records no new display, so the journal stays equal to the committed one.
  EXPECT_EQ(selectJournal, journal) << "no new display, so the journal stays as committed";

  // Nothing changed since: the reconciliation confirms the status and decides nothing.
  const auto [reconciled, reconcileJournal] =
      prepareAndCommit(helper, selectJournal, command(Operation::reconcile, {}));
  ASSERT_TRUE(reconciled.success) << reconciled.error.value_or("");
  EXPECT_EQ(reconciled.status, selected.status);
  // With nothing to decide, no reconcileDecision line appears in the log.
  EXPECT_EQ(helper.log().find("reconcileDecision"), std::string::npos);

  // The stop puts the arrangement back and ends the helper; its reply carries no status.
  const TandrelReply stopped = helper.exchange(command(Operation::stop, census(world.folder())));
  EXPECT_TRUE(stopped.success) << stopped.error.value_or("");
  EXPECT_FALSE(stopped.status);
  const auto exit = helper.waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->success());
  // The virtual display can linger after exit, so the test waits before comparing.
  world.waitUntilNoVirtualDisplay();
  EXPECT_EQ(world.arrangement(), original);
}

TEST_F(TandrelSessionTest, ACommitNamesTheLatestPreparationOnly) {
  HelperRun helper(world.folder(), {"--test-fixtures"});
  const TandrelReply first = prepare(helper);
  const TandrelReply second = prepare(helper);
  // Each preparation gets a new identifier.
  ASSERT_NE(first.preparationID, second.preparationID);

  for (const TandrelReply* stale : {&first, &second}) {
    // The first was replaced; the second was dropped by the refused commit of the first.
    const TandrelReply refused =
        helper.exchange(activateCommand(census(world.folder()), *stale->preparationID));
    EXPECT_FALSE(refused.success);
    // A stale identifier gets the same text and errorCode as a real topology change.
    EXPECT_EQ(refused.error, topologyText);
    EXPECT_EQ(refused.errorCode, TandrelErrorCode::topologyChanged);
  }
  // No refused commit leaves a virtual display behind.
  EXPECT_TRUE(world.displaysOfKind("virtual").empty());

  // After the refusals a fresh preparation still activates.
  const TandrelReply third = prepare(helper);
  const TandrelReply activated =
      helper.exchange(activateCommand(census(world.folder()), *third.preparationID));
  EXPECT_TRUE(activated.success) << activated.error.value_or("");
}

TEST_F(TandrelSessionTest, DisplaysThatChangedAfterThePreparationRefuseTheCommit) {
  HelperRun helper(world.folder(), {"--test-fixtures"});

  // A foreign mode change: the same displays, the census agrees, but they are not as captured.
  const TandrelReply prepared = prepare(helper);
  // Display 1's mode changes but the set of displays stays the same, so only a comparison with the
  // preparation's capture shows the change.
  world.tool({"set-mode", "1", "960x540", "--scale", "2"});
  const json::Json changed = world.arrangement();
  const TandrelReply modeChanged =
      helper.exchange(activateCommand(census(world.folder()), *prepared.preparationID));
  EXPECT_EQ(modeChanged.errorCode, TandrelErrorCode::topologyChanged);
  EXPECT_EQ(world.arrangement(), changed) << "nothing changes on the screen";

  // A display plugged in after the census: the helper sees more displays than the application.
  const DisplayCensus before = census(world.folder());
  const TandrelReply preparedAgain = helper.exchange(prepareCommand(before));
  ASSERT_TRUE(preparedAgain.success);
  world.tool({"plug", "--vendor", "19286", "--product", "2", "--serial", "3", "--size", "800x600", "--kind",
              "fixture", "--at", "3200,0"});
  const TandrelReply plugged = helper.exchange(activateCommand(before, *preparedAgain.preparationID));
  EXPECT_EQ(plugged.errorCode, TandrelErrorCode::topologyChanged);
  // The log line lists three ID sets: the census's, the helper's own view and the local IDs.
  EXPECT_NE(
      helper.log().find("Target topology disagreement: probe=[1, 2], helper=[1, 2, 3], localIDs=[1, 2, 3]"),
      std::string::npos);
  EXPECT_NE(helper.log().find("Display command failed: " + std::string(topologyText)), std::string::npos)
      << "a changed topology is logged";
  EXPECT_TRUE(world.displaysOfKind("virtual").empty());
}

TEST_F(TandrelSessionTest, PreparationsThatCannotBeMade) {
  HelperRun helper(world.folder(), {"--test-fixtures"});
  const DisplayCensus observed = census(world.folder());

  // The census claims every serial of this user's pool for own displays (some long gone).
  DisplayCensus crowded = observed;
  // IDs start at 100 so the added entries cannot collide with the fixture IDs 1 and 2.
  std::uint32_t number = 100;
  for (const std::uint32_t serial : OwnDisplaySerial::pool(static_cast<std::uint32_t>(::getuid()), true)) {
    // Each serial of the pool appears with the own display's vendor and product, so the helper
    // finds no free serial.
    crowded[number++] = {{"vendor", 19286}, {"product", 1}, {"serial", serial}};
  }
  // The census lacks a display the helper sees online.
  DisplayCensus partial = observed;
  // Without display 2 the census is one display short of what the helper sees online.
  partial.erase(2);

  struct Case {
    const char* name;
    TandrelCommand command;
    std::string error;
    // An empty errorCode means the reply must carry none.
    std::optional<TandrelErrorCode> errorCode;
  };
  const std::vector<Case> cases{
      {"every own serial in use", prepareCommand(crowded),
       "Zu viele virtuelle Korvanite-Displays sind noch aktiv. Bitte andere Sitzungen beenden.",
       std::nullopt},
      {"census and helper disagree", prepareCommand(partial), topologyText,
       TandrelErrorCode::topologyChanged},
      {"reconciliation before any commit",
       journalCommand(Operation::prepareReconcile, observed,
                      [&] {
                        // This journal was never committed by this helper, so prepareReconcile
                        // must refuse it.
                        RecoveryJournal journal;
                        journal.sessionID = platform::UUID::random();
                        journal.ownDisplay = {std::nullopt, 19286, 1, 7};
                        journal.snapshots.push_back(
                            RecoverySnapshot{{"AB", 19286, 2, 1}, 1, {1920, 1080, 1920, 1080, 60}});
                        return journal;
                      }()),
       "Gespeicherte Display-Wiederherstellung ist beschädigt oder nicht unterstützt.", std::nullopt},
  };
  for (const Case& testCase : cases) {
    const TandrelReply reply = helper.exchange(testCase.command);
    EXPECT_FALSE(reply.success) << testCase.name;
    EXPECT_EQ(reply.error, testCase.error) << testCase.name;
    EXPECT_EQ(reply.errorCode, testCase.errorCode) << testCase.name;
    // No refused preparation returns a journal.
    EXPECT_FALSE(reply.journal) << testCase.name;
  }
  // None of them changed the handler: a preparation still works.
  EXPECT_TRUE(prepare(helper).success);
}

TEST_F(TandrelSessionTest, NoTargetWhenTheWorldHasNoTestFixtures) {
  // This preset has no test fixtures, so a helper in fixture mode finds no display to mirror.
  world.tool({"init", "laptop+external"});
  HelperRun helper(world.folder(), {"--test-fixtures"});
  const TandrelReply reply = helper.exchange(prepareCommand(census(world.folder())));
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(reply.error, "Kein angeschlossenes Display zum Spiegeln vorhanden.");
}

TEST_F(TandrelSessionTest, ARetinaModeThatNeverAppearsFailsAndLeavesNoVirtualDisplay) {
  const json::Json original = world.arrangement();
  // This fault keeps the requested mode from ever appearing.
  world.tool({"fault", "add", "modes-never"});
  HelperRun helper(world.folder(), {"--test-fixtures"});
  const TandrelReply prepared = prepare(helper);
  // Timed so the test can check that the helper waited at least 2 seconds before it gave up.
  const auto start = std::chrono::steady_clock::now();
  const TandrelReply failed =
      helper.exchange(activateCommand(census(world.folder()), *prepared.preparationID));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s) << "the helper waits 2 s for the mode";
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error, "Der angeforderte 2×-Retina-Modus wird von macOS nicht angeboten.");
  EXPECT_FALSE(failed.errorCode);
  // No status: the virtual display was taken down again.
  EXPECT_FALSE(failed.status);
  world.waitUntilNoVirtualDisplay();
  EXPECT_EQ(world.arrangement(), original);

  // The journal counts as committed: this helper's session is over.
  const TandrelReply again = helper.exchange(prepareCommand(census(world.folder())));
  // The refusal is the same as after a successful activation.
  EXPECT_EQ(again.error, invalidText);
}

TEST_F(TandrelSessionTest, ACommitThatTheSystemRefusesChangesNothing) {
  const json::Json original = world.arrangement();
  struct Case {
    std::vector<std::string> fault;
    std::string error;
  };
  // Each case injects a failure at a different step of activation; the expected text names the
  // step and, where one is given, the code.
  const std::vector<Case> cases{
      {{"complete", "--scope", "app"}, "Retina-Spiegelung bestätigen fehlgeschlagen (macOS 1000)."},
      {{"configure-mirror", "--display", "2", "--code", "1001"},
       "Display spiegeln fehlgeschlagen (macOS 1001)."},
      {{"create-virtual"}, "Das virtuelle Retina-Display konnte nicht angelegt werden."},
  };
  for (const Case& testCase : cases) {
    // Builds the arguments "fault add …" for the world tool.
    std::vector<std::string> fault{"fault", "add"};
    fault.insert(fault.end(), testCase.fault.begin(), testCase.fault.end());
    world.tool(fault);
    HelperRun helper(world.folder(), {"--test-fixtures"});
    const TandrelReply prepared = prepare(helper);
    const TandrelReply failed =
        helper.exchange(activateCommand(census(world.folder()), *prepared.preparationID));
    EXPECT_FALSE(failed.success) << testCase.fault[0];
    EXPECT_EQ(failed.error, testCase.error) << testCase.fault[0];
    world.waitUntilNoVirtualDisplay();
    EXPECT_EQ(world.arrangement(), original) << testCase.fault[0];
    // A failed activation keeps the helper running; closing stdin must still end it with status 0.
    helper.closeInput();
    EXPECT_TRUE(helper.waitForExit().value_or(platform::ExitStatus{}).success());
    // The faults are cleared so the next case meets only its own.
    world.tool({"fault", "clear"});
  }
}

TEST_F(TandrelSessionTest, ReconciliationRepairsANewSetOfDisplaysOnce) {
  HelperRun helper(world.folder(), {"--test-fixtures"});
  const RecoveryJournal committed = activate(helper);

  // One display gone: the rest still mirrors, the repair only confirms the smaller set.
  world.tool({"unplug", "2"});
  // The journal returned is the one prepared by prepareReconcile, and it is passed on to the next
  // round.
  auto [repaired, journal] = prepareAndCommit(helper, committed, command(Operation::reconcile, {}));
  ASSERT_TRUE(repaired.success) << repaired.error.value_or("");
  EXPECT_EQ(targetsOf(*repaired.status), (std::set<std::uint32_t>{1}));
  // The expected virtual mode is 1376 × 1032 points at 2× scale: 1376 × 2 = 2752 and 1032 × 2 =
  // 2064 pixels.
  EXPECT_NE(helper.log().find(
                "reconcileDecision stage=policy role=virtual decision=repairTopology expectedWidth=1376 "
                "expectedHeight=1032 expectedPixelWidth=2752 expectedPixelHeight=2064 "
                "expectedRefreshRate=60.000000 actualWidth=1376"),
            std::string::npos);
  // participants=1, because display 1 is the only fixture left.
  EXPECT_NE(helper.log().find(
                "reconcileDecision stage=attempt role=virtual decision=repairTopology participants=1"),
            std::string::npos);

  // A new display: recorded in the journal before it is touched, then mirrored too.
  const std::string plugged = world.tool({"plug", "--vendor", "19286", "--product", "2", "--serial", "3",
                                          "--size", "800x600", "--kind", "fixture", "--at", "3200,0"});
  // The world tool prints the new display's ID, which is parsed here.
  const std::uint32_t newDisplay = static_cast<std::uint32_t>(std::stoul(plugged));
  const TandrelReply preparedWithNew =
      helper.exchange(journalCommand(Operation::prepareReconcile, census(world.folder()), journal));
  ASSERT_TRUE(preparedWithNew.success) << preparedWithNew.error.value_or("");
  // The prepared journal gains a third snapshot for the new display.
  ASSERT_EQ(preparedWithNew.journal->snapshots.size(), 3u);
  EXPECT_TRUE(std::equal(committed.snapshots.begin(), committed.snapshots.end(),
                         preparedWithNew.journal->snapshots.begin()))
      << "committed snapshots stay first and unchanged";
  EXPECT_EQ(preparedWithNew.journal->snapshots[2].identity.serial, 3u);
  // The new display mirrors nothing yet, so its snapshot records no mirror source.
  EXPECT_FALSE(preparedWithNew.journal->snapshots[2].mirrorSource);
  TandrelCommand reconcile =
      commitCommand(Operation::reconcile, census(world.folder()), *preparedWithNew.preparationID);
  const TandrelReply withNew = helper.exchange(reconcile);
  ASSERT_TRUE(withNew.success) << withNew.error.value_or("");
  // The targets are now display 1 and the new display.
  EXPECT_EQ(targetsOf(*withNew.status), (std::set<std::uint32_t>{1, newDisplay}));
  for (const auto& fixture : world.displaysOfKind("fixture")) {
    // Unplugged fixtures stay in the world as offline entries and are skipped.
    if (fixture["online"] == true) {
      EXPECT_EQ(fixture["mirror"], withNew.status->displayID) << fixture["id"];
    }
  }

  // A repair that fails is not tried again for the same displays.
  world.tool({"unplug", std::to_string(newDisplay)});
  world.tool({"plug", "--vendor", "19286", "--product", "2", "--serial", "4", "--size", "800x600", "--kind",
              "fixture", "--at", "3200,0"});
  // --once makes only the next completion fail, so the later refusal comes from the helper and not
  // from the fault.
  world.tool({"fault", "add", "complete", "--scope", "app", "--once"});
  const auto [failed, failedJournal] =
      prepareAndCommit(helper, *preparedWithNew.journal, command(Operation::reconcile, {}));
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error, "Hotplug repair failed.");
  // A second round for the same displays is refused without another attempt.
  const auto [refused, refusedJournal] =
      prepareAndCommit(helper, failedJournal, command(Operation::reconcile, {}));
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.error, "Hotplug repair attempt already consumed.");
}

TEST_F(TandrelSessionTest, ReconciliationLeavesForeignChangesAlone) {
  HelperRun helper(world.folder(), {"--test-fixtures"});
  const RecoveryJournal committed = activate(helper);
  // Display 2's mirror is set to 0 from outside the helper.
  world.tool({"mirror", "2", "0"});
  const json::Json changed = world.arrangement();

  const auto [reply, journal] = prepareAndCommit(helper, committed, command(Operation::reconcile, {}));
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(reply.error, "Display configuration changed outside Korvanite.");
  EXPECT_EQ(reply.errorCode, TandrelErrorCode::configurationChanged);
  EXPECT_EQ(world.arrangement(), changed) << "the helper does not undo a foreign change";
  const std::string log = helper.log();
  EXPECT_NE(log.find("reconcileDecision stage=policy role=virtual decision=configurationChanged"),
            std::string::npos);
  // This outcome is logged as a reconcile decision, not as a failed command.
  EXPECT_EQ(log.find("Display command failed: Display configuration changed"), std::string::npos)
      << "an expected outcome of reconciliation is not logged as a failure";
}

TEST_F(TandrelSessionTest, ReconciliationNeedsTheCensusToAgreeOnTheVirtualDisplay) {
  HelperRun helper(world.folder(), {"--test-fixtures"});
  const RecoveryJournal committed = activate(helper);

  const TandrelReply prepared =
      helper.exchange(journalCommand(Operation::prepareReconcile, census(world.folder()), committed));
  ASSERT_TRUE(prepared.success);
  DisplayCensus observed = census(world.folder());
  // The virtual display's ID is taken from the world.
  const std::uint32_t virtualDisplay = world.displaysOfKind("virtual").at(0)["id"].get<std::uint32_t>();
  ASSERT_EQ(observed.at(virtualDisplay).at("refreshRate"), 60);
  // Only the refresh rate in the census changes, which is enough for the commit to be refused as a
  // topology change.
  observed[virtualDisplay]["refreshRate"] = 59;
  const TandrelReply refused =
      helper.exchange(commitCommand(Operation::reconcile, observed, *prepared.preparationID));
  EXPECT_EQ(refused.errorCode, TandrelErrorCode::topologyChanged);

  // With the census as it is, the next round succeeds.
  const auto [reconciled, journal] = prepareAndCommit(helper, committed, command(Operation::reconcile, {}));
  EXPECT_TRUE(reconciled.success) << reconciled.error.value_or("");
}

TEST_F(TandrelSessionTest, AStopThatCannotRestoreKeepsTheHelperAndItsDisplay) {
  HelperRun helper(world.folder(), {"--test-fixtures"});
  activate(helper);
  // The first fixture no longer offers the mode it had before the session.
  world.tool({"fault", "add", "remove-mode", "--display", "1", "--code", "0"});
  world.arrangement();

  const TandrelReply refused = helper.exchange(command(Operation::stop, census(world.folder())));
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.error, "Der ursprüngliche Displaymodus ist nicht verfügbar.");
  // The status is still present because the session has not ended.
  ASSERT_TRUE(refused.status) << "the display is still there";
  EXPECT_TRUE(helper.isRunning());
  EXPECT_EQ(world.displaysOfKind("virtual").size(), 1u);
  // The failure is logged with the owned display's ID, which matches the status.
  EXPECT_NE(helper.log().find("Display command failed: Der ursprüngliche Displaymodus ist nicht verfügbar., "
                              "ownedDisplayID=" +
                              std::to_string(refused.status->displayID)),
            std::string::npos);

  // The end of input still ends the helper, and its display goes with it.
  helper.closeInput();
  const auto exit = helper.waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->success());
  world.waitUntilNoVirtualDisplay();
}

class TandrelLaptopTest : public TandrelSessionTest {
 protected:
  // Every test of this fixture starts from a world of physical displays.
  TandrelLaptopTest() : TandrelSessionTest("laptop+external") {}
};

TEST_F(TandrelLaptopTest, EndOfInputWhileActiveRestoresTheArrangement) {
  const json::Json original = world.arrangement();
  const auto marker = world.folder() / "marker";
  // The marker path is set, but without --test-fixtures the hook must not write it.
  const korvanite::testing::ScopedEnvironment markerFile("KRV_TEST_CRASH_MARKER", marker.string());
  // Without test fixtures the crash hook never fires.
  HelperRun helper(world.folder(), {"--test-crash-after-commit"});

  const TandrelReply prepared = prepare(helper);
  ASSERT_TRUE(prepared.journal);
  // With real displays the journal records the original main display.
  ASSERT_TRUE(prepared.journal->originalMainDisplay);
  EXPECT_EQ(prepared.journal->originalMainDisplay->vendor, 9741u) << "the built-in panel";
  EXPECT_EQ(prepared.journal->ownDisplay.serial,
            OwnDisplaySerial::pool(static_cast<std::uint32_t>(::getuid()), false).front());
  EXPECT_EQ(prepared.journal->snapshots.size(), 2u);

  const TandrelReply activated =
      helper.exchange(activateCommand(census(world.folder()), *prepared.preparationID));
  ASSERT_TRUE(activated.success) << activated.error.value_or("");
  EXPECT_EQ(targetsOf(*activated.status), (std::set<std::uint32_t>{1, 2}));
  // No marker file: the crash hook did not fire after the commit.
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Each physical display mirrors the virtual display.
  for (const auto& display : world.displaysOfKind("physical")) {
    EXPECT_EQ(display["mirror"], activated.status->displayID);
  }

  helper.closeInput();
  const auto exit = helper.waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->success());
  // End of input while a session is active restores the arrangement and exits without a reply.
  EXPECT_EQ(helper.remainingOutput(), "") << "no reply to the end of input";
  world.waitUntilNoVirtualDisplay();
  EXPECT_EQ(world.arrangement(), original);
}

}  // namespace
}  // namespace korvanite::tandreltest
