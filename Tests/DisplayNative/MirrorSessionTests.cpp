// The mirror session: activation with its configuration checks, the helper-only commits and their
// read-back, mode changes, reconciliation, stop with its restore, and failures of the display system.
#include <gtest/gtest.h>

#include <cmath>

#include "Sources/DisplayNative/KRVDisplaySnapshot.h"
#include "Sources/DisplayNative/KRVMirrorSession.h"
#include "Tests/DisplayNative/NativeWorld.h"

namespace korvanite {
namespace {

using platform::json::Json;
using testing::kMonitor;
using testing::kPanel;
using testing::NativeWorld;

// Drives KRVMirrorSession against the simulated display system: arm hands it targets and a
// recovery journal, activateConfigurationJSON creates a virtual display and mirrors the targets
// onto it, setWidth and reconcile change or repair that state, and stop or destruction must bring
// back the arrangement held in original_. SetUp records the journal and original_, so tests that
// switch preset call prepare again before arming. Failures are checked through lastError's exact
// text, a zero displayID, no leftover virtual display and an unchanged arrangement. kFactors are
// the mode widths for a 2752-pixel native width.
constexpr std::uint64_t kFactors[] = {1376, 1600, 1920, 2048};

// A display configuration as the application sends it: the four modes of the native size.
Json configuration(std::uint32_t nativeWidth = 2752, std::uint32_t nativeHeight = 2064, double ppi = 264,
                   std::size_t selected = 0) {
  Json modes = Json::array();
  for (const auto factor : kFactors) {
    // Adding 1376, half of 2752, rounds to nearest: for 2752×2064 the heights come out 1032, 1200,
    // 1440 and 1536, the values the tests below expect.
    const auto width = static_cast<std::uint32_t>((nativeWidth * factor + 1376) / 2752);
    const auto height = static_cast<std::uint32_t>((nativeHeight * factor + 1376) / 2752);
    // Pixel sizes are twice the point sizes and every rate is 60; the refusal cases break exactly
    // these rules one at a time.
    modes.push_back({{"width", width},
                     {"height", height},
                     {"pixelWidth", 2 * width},
                     {"pixelHeight", 2 * height},
                     {"refreshRate", 60}});
  }
  // selectedMode is a copy of one entry of modes; the refusal cases show that a selectedMode
  // differing from its entry in any key is refused.
  return {{"geometryID", "ipad-pro-13"},
          {"displayName", "iPad Pro 13"},
          {"nativeWidth", nativeWidth},
          {"nativeHeight", nativeHeight},
          {"ppi", ppi},
          {"modes", modes},
          {"selectedMode", modes[selected]}};
}

class MirrorSession : public NativeWorld {
 protected:
  void SetUp() override {
    // prepare runs after the base SetUp so the journal and original_ describe the default preset.
    NativeWorld::SetUp();
    prepare();
  }

  // Records the displays now in a journal this process owns, as the helper does before a commit.
  void prepare(std::optional<std::vector<std::uint32_t>> recorded = std::nullopt) {
    // Without an explicit list every online display is recorded; passing fewer lets a test leave a
    // display out of the journal.
    const auto ids = recorded.value_or(*KRVOnlineDisplayIDs(system()));
    journal_ = testing::makeJournal(
        platform::json::parse(*KRVCaptureRecoverySnapshots(system(), ids)),
        platform::json::parse(*KRVRecoveryIdentityJSON(system(), services().mainDisplay())));
    // original_ is the arrangement every restore is compared against.
    original_ = arrangement();
  }

  void arm(KRVMirrorSession& session) {
    // Both physical displays are targets, panel first; mirroredTargetIDs is later expected in this
    // same order.
    session.setTargetDisplayIDs(std::vector<std::uint32_t>{kPanel, kMonitor});
    session.setRecoveryJournalJSON(platform::json::dump(journal_));
  }

  bool activate(KRVMirrorSession& session, const Json& config = configuration()) {
    return session.activateConfigurationJSON(platform::json::dump(config));
  }

  // Keeps only the fields a restore must bring back, so comparisons ignore anything else the
  // display listing reports.
  Json arrangement() {
    Json result = Json::array();
    for (const auto& entry : displaysJSON()) {
      result.push_back({{"id", entry["id"]},
                        {"kind", entry["kind"]},
                        {"mode", entry["mode"]},
                        {"origin", entry["origin"]},
                        {"mirror", entry["mirror"]},
                        {"main", entry["main"]}});
    }
    return result;
  }

  // Counts displays of kind virtual; zero after a failure or stop means the session's display was
  // removed.
  std::size_t virtualDisplays() {
    std::size_t count = 0;
    for (const auto& entry : displaysJSON()) {
      count += entry["kind"] == "virtual" ? 1 : 0;
    }
    return count;
  }

  Json journal_;
  Json original_;
};

TEST_F(MirrorSession, MirrorsEveryTargetToTheRetinaModeAndPutsAllBackOnStop) {
  KRVMirrorSession session(system());
  arm(session);
  ASSERT_TRUE(activate(session)) << session.lastError().value_or("");
  EXPECT_FALSE(session.lastError());
  const std::uint32_t own = session.displayID();
  // A nonzero displayID is the virtual display's ID, which both targets now mirror.
  ASSERT_NE(own, 0u);
  // Selected mode 0 is factor 1376, so 1376×1032 points and 2752×2064 pixels.
  EXPECT_EQ(session.width(), 1376u);
  EXPECT_EQ(session.height(), 1032u);
  EXPECT_EQ(session.pixelWidth(), 2752u);
  EXPECT_EQ(session.pixelHeight(), 2064u);
  EXPECT_EQ(session.refreshRate(), 60.0);
  EXPECT_EQ(session.geometryID(), "ipad-pro-13");
  EXPECT_EQ(session.mirroredTargetIDs(), (std::vector<std::uint32_t>{kPanel, kMonitor}));
  EXPECT_EQ(display(kPanel)["mirror"], own);
  EXPECT_EQ(display(kMonitor)["mirror"], own);

  // The virtual display: the own vendor and product, the journal's serial, the iPad's physical size.
  EXPECT_EQ(services().vendorNumber(own), 19286u);
  EXPECT_EQ(services().modelNumber(own), 1u);
  EXPECT_EQ(services().serialNumber(own), 8017u);
  // The expected physical size is native pixels over ppi, in millimetres: 2752 / 264 × 25.4 ≈
  // 264.8 and 2064 / 264 × 25.4 ≈ 198.6.
  const auto size = services().screenSizeMillimeters(own);
  EXPECT_NEAR(size.width, 264.8, 0.05);
  EXPECT_NEAR(size.height, 198.6, 0.05);

  // After stop every accessor is back to its empty value and the arrangement equals the one
  // recorded before activation.
  ASSERT_TRUE(session.stop()) << session.lastError().value_or("");
  EXPECT_EQ(session.displayID(), 0u);
  EXPECT_FALSE(session.recoveryJournalJSON());
  EXPECT_FALSE(session.geometryID());
  EXPECT_EQ(session.width(), 0u);
  EXPECT_TRUE(session.mirroredTargetIDs().empty());
  EXPECT_EQ(arrangement(), original_);
}

TEST_F(MirrorSession, AMirroredPairIsDetachedFirstAndComesBackOnStop) {
  usePreset("mirrored-pair");
  // The preset changed after SetUp, so the journal and original_ are recorded again for the
  // mirrored pair.
  prepare();
  KRVMirrorSession session(system());
  arm(session);
  ASSERT_TRUE(activate(session)) << session.lastError().value_or("");
  EXPECT_EQ(session.mirroredTargetIDs(), (std::vector<std::uint32_t>{kPanel, kMonitor}));
  ASSERT_TRUE(session.stop()) << session.lastError().value_or("");
  EXPECT_EQ(arrangement(), original_);
  // Stop must put back the monitor's mirroring of the panel, not just leave both displays
  // unmirrored.
  EXPECT_EQ(display(kMonitor)["mirror"], kPanel);
}

TEST_F(MirrorSession, DestroyingTheSessionStopsIt) {
  {
    KRVMirrorSession session(system());
    arm(session);
    ASSERT_TRUE(activate(session)) << session.lastError().value_or("");
  }
  // Leaving the scope destroys the session; that alone must remove the virtual display and restore
  // the arrangement.
  EXPECT_EQ(arrangement(), original_);
  EXPECT_EQ(virtualDisplays(), 0u);
}

TEST_F(MirrorSession, RefusesConfigurationsThatDoNotHoldTogether) {
  const auto with = [](auto change) {
    Json config = configuration();
    change(config);
    return platform::json::dump(config);
  };
  struct Case {
    const char* name;
    std::string configuration;
  };
  // Each case breaks one rule of an otherwise valid configuration, the portrait one by swapping
  // native width and height; a malformed configuration gets the same text as unparsable JSON.
  const Case cases[] = {
      {"not JSON", "{\"geometryID\":"},
      {"three modes", with([](Json& c) { c["modes"].erase(3); })},
      {"five modes", with([](Json& c) { c["modes"].push_back(c["modes"][3]); })},
      {"modes in another order", with([](Json& c) { std::swap(c["modes"][0], c["modes"][1]); })},
      {"refresh rate 60.5", with([](Json& c) { c["modes"][2]["refreshRate"] = 60.5; })},
      {"refresh rate a boolean", with([](Json& c) { c["modes"][2]["refreshRate"] = true; })},
      {"selected mode differs in one key", with([](Json& c) { c["selectedMode"]["refreshRate"] = 59; })},
      {"selected mode with a key more", with([](Json& c) { c["selectedMode"]["extra"] = 1; })},
      {"portrait", platform::json::dump(configuration(2064, 2752))},
      {"empty geometry", with([](Json& c) { c["geometryID"] = ""; })},
      {"no display name", with([](Json& c) { c.erase("displayName"); })},
      {"ppi 0", with([](Json& c) { c["ppi"] = 0; })},
      {"fractional native width", with([](Json& c) { c["nativeWidth"] = 2752.5; })},
      {"pixel width not twice the width", with([](Json& c) { c["modes"][1]["pixelWidth"] = 3201; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KRVMirrorSession session(system());
    arm(session);
    EXPECT_FALSE(session.activateConfigurationJSON(c.configuration));
    EXPECT_EQ(session.lastError(), "Ungültige iPad-Konfiguration.");
    EXPECT_EQ(session.displayID(), 0u);
  }
  // After all refusals no virtual display was made and nothing moved.
  EXPECT_EQ(virtualDisplays(), 0u);
  EXPECT_EQ(arrangement(), original_);
}

TEST_F(MirrorSession, AcceptsASquareNativeSize) {
  KRVMirrorSession session(system());
  arm(session);
  // Selected mode 3 of a 2048×2048 native size has width (2048 × 2048 + 1376) / 2752 = 1524,
  // truncated.
  EXPECT_TRUE(activate(session, configuration(2048, 2048, 264, 3))) << session.lastError().value_or("");
  EXPECT_EQ(session.width(), 1524u);
}

TEST_F(MirrorSession, NothingIsCreatedBeforeAJournalIsCommitted) {
  KRVMirrorSession session(system());
  session.setTargetDisplayIDs(std::vector<std::uint32_t>{kPanel, kMonitor});
  // Without a journal, and then with one that is not JSON, activation is refused with the same
  // text before anything is created.
  EXPECT_FALSE(activate(session));
  EXPECT_EQ(session.lastError(), "Die dauerhafte Wiederherstellung wurde noch nicht vorbereitet.");
  session.setRecoveryJournalJSON("{not json");
  EXPECT_FALSE(activate(session));
  EXPECT_EQ(session.lastError(), "Die dauerhafte Wiederherstellung wurde noch nicht vorbereitet.");
  EXPECT_EQ(virtualDisplays(), 0u);
}

TEST_F(MirrorSession, ADisplayTheJournalDoesNotKnowIsNeverReconfigured) {
  // The journal records only the panel, so the monitor target is unknown and activation fails
  // before any display is touched.
  prepare(std::vector<std::uint32_t>{kPanel});
  KRVMirrorSession session(system());
  arm(session);
  EXPECT_FALSE(activate(session));
  EXPECT_EQ(session.lastError(), "Ein neues Display muss vor der Änderung dauerhaft gesichert werden.");
  EXPECT_EQ(session.displayID(), 0u);
  EXPECT_EQ(virtualDisplays(), 0u);
  EXPECT_EQ(arrangement(), original_);
}

TEST_F(MirrorSession, NeedsATarget) {
  KRVMirrorSession session(system());
  arm(session);
  // An empty list, unlike nullopt, is taken as the targets, so there is nothing to mirror.
  session.setTargetDisplayIDs(std::vector<std::uint32_t>{});
  EXPECT_FALSE(activate(session));
  EXPECT_EQ(session.lastError(), "Kein angeschlossenes Display zum Spiegeln vorhanden.");
}

TEST_F(MirrorSession, ObservedDisplaysReplaceTheSystemsListAndTheVirtualDisplayIsNeverATarget) {
  KRVMirrorSession session(system());
  arm(session);
  // With no target list the session takes its targets from the observed IDs, here only the
  // monitor, so the panel stays unmirrored.
  session.setTargetDisplayIDs(std::nullopt);
  session.setObservedDisplayIDs(std::vector<std::uint32_t>{kMonitor});
  ASSERT_TRUE(activate(session)) << session.lastError().value_or("");
  EXPECT_EQ(session.mirroredTargetIDs(), std::vector<std::uint32_t>{kMonitor});
  EXPECT_EQ(display(kPanel)["mirror"], 0);

  // Observing the virtual display's own ID does not make it a target.
  session.setObservedDisplayIDs(std::vector<std::uint32_t>{kMonitor, session.displayID()});
  EXPECT_EQ(session.mirroredTargetIDs(), std::vector<std::uint32_t>{kMonitor});
  EXPECT_TRUE(session.stop());
}

TEST_F(MirrorSession, ActivatingAgainReappliesTheSameConfigurationOnly) {
  KRVMirrorSession session(system());
  arm(session);
  ASSERT_TRUE(activate(session));
  const std::uint32_t own = session.displayID();
  // After switching to 1920, activating again with the same configuration keeps the virtual
  // display and returns to its selected mode, 1376.
  ASSERT_TRUE(session.setWidth(1920, 1440));
  ASSERT_TRUE(activate(session)) << session.lastError().value_or("");
  EXPECT_EQ(session.displayID(), own);
  EXPECT_EQ(session.width(), 1376u);

  // A configuration with another selected mode is refused while mirroring, leaving mode and
  // display as they were.
  EXPECT_FALSE(activate(session, configuration(2752, 2064, 264, 1)));
  EXPECT_EQ(session.lastError(), "Vor dem Profilwechsel muss die Spiegelung beendet werden.");
  EXPECT_EQ(session.width(), 1376u);
  EXPECT_EQ(session.displayID(), own);
}

TEST_F(MirrorSession, SwitchesBetweenTheConfigurationsModes) {
  KRVMirrorSession session(system());
  // Without an active session setWidth fails at once.
  EXPECT_FALSE(session.setWidth(1600, 1200));
  EXPECT_EQ(session.lastError(), "Die iPad-Spiegelung ist nicht aktiv.");

  arm(session);
  ASSERT_TRUE(activate(session));
  // Each pair is one of the configuration's modes; pixelHeight is twice the point height, and both
  // targets stay mirrored after every switch.
  for (const auto& [width, height] : {std::pair{2048u, 1536u}, {1600u, 1200u}, {1920u, 1440u}}) {
    ASSERT_TRUE(session.setWidth(width, height)) << session.lastError().value_or("");
    EXPECT_EQ(session.width(), width);
    EXPECT_EQ(session.pixelHeight(), 2 * height);
    EXPECT_EQ(session.mirroredTargetIDs().size(), 2u);
  }
  const Json before = arrangement();
  // 1280×800 is not among the configuration's modes, so it is refused and the arrangement stays
  // exactly as before.
  EXPECT_FALSE(session.setWidth(1280, 800));
  EXPECT_EQ(session.lastError(), "Unbekannte iPad-Auflösung.");
  EXPECT_EQ(arrangement(), before);
  // A reconciliation with nothing to repair succeeds and carries no earlier failure's text.
  EXPECT_TRUE(session.reconcile());
  EXPECT_FALSE(session.lastError());
}

TEST_F(MirrorSession, AFailedModeChangeFallsBackToThePreviousMode) {
  KRVMirrorSession session(system());
  arm(session);
  ASSERT_TRUE(activate(session));
  // A mode change detaches the targets first (for the helper only); that commit fails.
  tool({"fault", "add", "complete", "--scope", "app", "--once"});
  // As the fault fires only once, the fallback to 1376 commits, so the error text remains but the
  // session keeps its old mode and both mirrors.
  EXPECT_FALSE(session.setWidth(2048, 1536));
  EXPECT_EQ(session.lastError(), "Spiegelung lösen bestätigen fehlgeschlagen (macOS 1000).");
  EXPECT_EQ(session.width(), 1376u);
  EXPECT_EQ(session.mirroredTargetIDs().size(), 2u);
}

TEST_F(MirrorSession, WhenEvenThePreviousModeFailsTheSessionStops) {
  KRVMirrorSession session(system());
  arm(session);
  ASSERT_TRUE(activate(session));
  // Without --once every app-scoped complete fails, so the fallback fails as well and the session
  // stops itself.
  tool({"fault", "add", "complete", "--scope", "app"});
  EXPECT_FALSE(session.setWidth(2048, 1536));
  EXPECT_EQ(session.lastError(), "Spiegelung lösen bestätigen fehlgeschlagen (macOS 1000).");
  EXPECT_EQ(session.displayID(), 0u);
  // Even so the original arrangement is back, as compared through arrangement().
  EXPECT_EQ(arrangement(), original_);
}

TEST_F(MirrorSession, ReconcileRepairsLostMirrorsAndLeavesAWorkingSessionAlone) {
  KRVMirrorSession session(system());
  arm(session);
  ASSERT_TRUE(activate(session));
  // The generation counter stays put, so a reconcile on a working session commits nothing.
  const auto generation = services().generation();
  EXPECT_TRUE(session.reconcile());
  EXPECT_EQ(services().generation(), generation);

  // The tool unmirrors display 2 outside the session; the session then reports no mirrored
  // targets, and reconcile must mirror both again.
  tool({"mirror", "2", "0"});
  EXPECT_TRUE(session.mirroredTargetIDs().empty());
  ASSERT_TRUE(session.reconcile()) << session.lastError().value_or("");
  EXPECT_EQ(session.mirroredTargetIDs(), (std::vector<std::uint32_t>{kPanel, kMonitor}));

  // A session that was never activated has nothing to reconcile and succeeds.
  KRVMirrorSession idle(system());
  EXPECT_TRUE(idle.reconcile());
}

TEST_F(MirrorSession, ReportsMissingSystemInterfaces) {
  struct Case {
    const char* missing;
    std::string error;
  };
  const Case cases[] = {
      {"missing:mode-count", "Diese macOS-Version stellt die benötigte Auflösungssteuerung nicht bereit."},
      {"missing:virtual-display-settings",
       "Diese macOS-Version stellt die benötigten virtuellen Display-Schnittstellen nicht bereit."},
      {"missing:virtual-display",
       "Diese macOS-Version stellt die benötigten virtuellen Display-Schnittstellen nicht bereit."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    // Each case starts from a fresh preset so only its own missing interface applies; the two
    // virtual display cases share one text.
    usePreset("laptop+external");
    tool({"fault", "add", c.missing});
    KRVMirrorSession session(system());
    arm(session);
    EXPECT_FALSE(activate(session));
    EXPECT_EQ(session.lastError(), c.error);
    EXPECT_EQ(virtualDisplays(), 0u);
  }
}

TEST_F(MirrorSession, ARetinaModeThatNeverAppearsDiscardsTheVirtualDisplay) {
  double now = 0;
  // The clock's time moves only when the session sleeps through it, so now counts simulated
  // waiting.
  useClock({[&] { return KRVSeconds(now); }, [&](KRVSeconds duration) { now += duration.count(); }});
  tool({"fault", "add", "modes-never"});
  KRVMirrorSession session(system());
  arm(session);
  EXPECT_FALSE(activate(session));
  EXPECT_EQ(session.lastError(), "Der angeforderte 2×-Retina-Modus wird von macOS nicht angeboten.");
  EXPECT_EQ(session.displayID(), 0u);
  // The session waited two simulated seconds for the mode before discarding the virtual display.
  EXPECT_NEAR(now, 2.0, 1e-9);
  EXPECT_EQ(virtualDisplays(), 0u);
  EXPECT_EQ(arrangement(), original_);
}

TEST_F(MirrorSession, FailedCommitsNameTheOperationAndTheSystemsCode) {
  struct Case {
    const char* name;
    std::string preset;
    std::vector<std::string> fault;
    std::string error;
  };
  // Texts name the failing step and the system's code from --code, 1000 when none is given; the
  // detach text also names display 2 and its source 1.
  const Case cases[] = {
      {"begin",
       "laptop+external",
       {"fault", "add", "begin", "--once"},
       "Display-Konfiguration starten fehlgeschlagen (macOS 1000)."},
      {"mode",
       "laptop+external",
       {"fault", "add", "configure-mode", "--once"},
       "Retina-Modus setzen fehlgeschlagen (macOS 1000)."},
      {"mirror",
       "laptop+external",
       {"fault", "add", "configure-mirror", "--display", "2", "--code", "1001"},
       "Display spiegeln fehlgeschlagen (macOS 1001)."},
      {"complete",
       "laptop+external",
       {"fault", "add", "complete", "--scope", "app", "--code", "1004"},
       "Retina-Spiegelung bestätigen fehlgeschlagen (macOS 1004)."},
      {"complete applies nothing",
       "laptop+external",
       {"fault", "add", "complete-noop", "--scope", "app"},
       "macOS hat die angeforderte Retina-Spiegelung nicht bestätigt."},
      {"detach",
       "mirrored-pair",
       {"fault", "add", "configure-mirror", "--display", "2", "--once"},
       "Vorherige Spiegelung lösen (2, Quelle 1) fehlgeschlagen (macOS 1000)."},
      {"detach commit",
       "mirrored-pair",
       {"fault", "add", "complete", "--scope", "app", "--once"},
       "Spiegelung lösen bestätigen fehlgeschlagen (macOS 1000)."},
      {"creation",
       "laptop+external",
       {"fault", "add", "create-virtual"},
       "Das virtuelle Retina-Display konnte nicht angelegt werden."},
      {"settings",
       "laptop+external",
       {"fault", "add", "apply-settings"},
       "Das virtuelle Retina-Display konnte nicht angelegt werden."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    usePreset(c.preset);
    // Each case records the journal and original_ for its own preset.
    prepare();
    tool(c.fault);
    KRVMirrorSession session(system());
    arm(session);
    EXPECT_FALSE(activate(session));
    EXPECT_EQ(session.lastError(), c.error);
    EXPECT_EQ(session.displayID(), 0u);
    // The fault is cleared so it cannot leak into the next case; the checks after it still run
    // while the failed session exists.
    tool({"fault", "clear"});
    EXPECT_EQ(virtualDisplays(), 0u);
    EXPECT_EQ(arrangement(), original_);
  }
}

TEST_F(MirrorSession, AFailureNeverReportsAnEarlierFailuresText) {
  KRVMirrorSession session(system());
  session.setTargetDisplayIDs(std::vector<std::uint32_t>{kPanel, kMonitor});
  EXPECT_FALSE(activate(session));
  EXPECT_EQ(session.lastError(), "Die dauerhafte Wiederherstellung wurde noch nicht vorbereitet.");
  session.setRecoveryJournalJSON(platform::json::dump(journal_));
  tool({"fault", "add", "create-virtual", "--once"});
  // The create-virtual failure's text replaces the earlier journal text instead of being added to
  // it.
  EXPECT_FALSE(activate(session));
  EXPECT_EQ(session.lastError(), "Das virtuelle Retina-Display konnte nicht angelegt werden.");
  // The failed activation's stop restored the arrangement and let the journal go.
  EXPECT_FALSE(session.recoveryJournalJSON());
  // Since the failed activation released the journal, it must be set again before the next try.
  session.setRecoveryJournalJSON(platform::json::dump(journal_));
  ASSERT_TRUE(activate(session));
  EXPECT_FALSE(session.lastError());
}

TEST_F(MirrorSession, AStopWhoseRestoreFailsKeepsEverythingForTheNextTry) {
  KRVMirrorSession session(system());
  arm(session);
  ASSERT_TRUE(activate(session));
  const std::uint32_t own = session.displayID();
  // A session-scoped complete fault makes the stop's restore fail once; display, journal and
  // virtual display stay so the next stop can retry.
  tool({"fault", "add", "complete", "--scope", "session", "--once"});
  EXPECT_FALSE(session.stop());
  EXPECT_EQ(session.lastError(), "Die Spiegelung konnte nicht gelöst werden.");
  EXPECT_EQ(session.displayID(), own);
  EXPECT_TRUE(session.recoveryJournalJSON());
  EXPECT_EQ(virtualDisplays(), 1u);

  // The second stop succeeds and leaves no earlier error behind.
  ASSERT_TRUE(session.stop()) << session.lastError().value_or("");
  EXPECT_FALSE(session.lastError());
  EXPECT_EQ(session.displayID(), 0u);
  EXPECT_EQ(arrangement(), original_);
}

TEST_F(MirrorSession, AFailedActivationWhoseStopFailsReportsBothTextsAndKeepsTheDisplay) {
  usePreset("mirrored-pair");
  prepare();
  // The pair is detached for the helper; the commit of the mirroring (it touches the new virtual
  // display, number 3) applies nothing; the stop's restore then cannot commit once.
  tool({"fault", "add", "complete-noop", "--scope", "app", "--display", "3"});
  tool({"fault", "add", "complete", "--scope", "session", "--once"});
  KRVMirrorSession session(system());
  arm(session);
  EXPECT_FALSE(activate(session));
  // Both failures are joined in one text, the activation's first, then the restore's.
  EXPECT_EQ(
      session.lastError(),
      "macOS hat die angeforderte Retina-Spiegelung nicht bestätigt. Die ursprüngliche Display-Anordnung "
      "konnte nicht wiederhergestellt werden.");
  // The virtual display, number 3, and the journal are kept because the restore could not be
  // committed.
  EXPECT_EQ(session.displayID(), 3u);
  EXPECT_TRUE(session.recoveryJournalJSON());

  // A later stop can still finish the restore.
  ASSERT_TRUE(session.stop()) << session.lastError().value_or("");
  EXPECT_EQ(arrangement(), original_);
}

}  // namespace
}  // namespace korvanite
