/*
 * Unit tests for the display recovery journal and the pieces it is built from. The tests cover the
 * fixed error texts, journal validation, the journals derived by restoring, adding snapshots and
 * preparing, identity and mode resolution, identity hashing, the own-display serial pool, and the
 * strict JSON form. Most tests start from validJournal(), apply one change through a lambda in a
 * table of cases, and check a single outcome per case under SCOPED_TRACE so that a failure names
 * its case. No test shares state with another, because every case copies or rebuilds its journal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Journal/RecoveryJournal.h"
#include "Sources/DisplayCore/Model/OwnDisplaySerial.h"
#include "Tests/DisplayCore/JsonPrinting.h"

namespace korvanite {
namespace {

using platform::UUID;
using platform::json::DecodingError;
using platform::json::EncodingError;

// Every display made here shares vendor 1552 and product 41011, so two identities differ only by
// uuid and serial. A call such as display(*kBuiltIn.uuid, 1) therefore builds a value equal to
// kBuiltIn.
RecoveryIdentity display(const std::string& uuid, std::uint32_t serial = 7) {
  return RecoveryIdentity{.uuid = uuid, .vendor = 1552, .product = 41011, .serial = serial};
}

// All snapshots share one mode and the origin 0,0. Only the identity, the display ID hint and the
// optional mirror source vary, which keeps "same mode" comparisons trivially true unless a case
// edits the mode.
RecoverySnapshot snapshotOf(const RecoveryIdentity& identity, std::uint32_t displayID,
                            std::optional<RecoveryIdentity> mirrorSource = std::nullopt) {
  return RecoverySnapshot{
      .identity = identity,
      .displayIDHint = displayID,
      .mode =
          RecoveryMode{
              .width = 1512, .height = 982, .pixelWidth = 3024, .pixelHeight = 1964, .refreshRate = 120},
      .modeNumberHint = 42,
      .x = 0,
      .y = 0,
      .mirrorSource = std::move(mirrorSource),
  };
}

// The literal is a valid UUID, so dereferencing the parse result is well defined here. The JSON
// tests expect exactly this text back as sessionID.
const UUID kJournalSession = *UUID::parse("6A1B9F3E-0C44-4E1A-9C35-2B7D8E4F1A20");
// The journal's own display has no uuid and uses the own-display vendor and product constants.
// Serial 8017 is the first serial of the real pool for user 501, as the serial pool tests below
// show.
const RecoveryIdentity kJournalOwner{
    .uuid = std::nullopt, .vendor = ownDisplayVendor, .product = ownDisplayProduct, .serial = 8017};
const RecoveryIdentity kBuiltIn = display("37D8832A-2D66-02CA-B9F7-8F30A301B230", 1);
const RecoveryIdentity kExternal = display("9C1F4E2B-5A6D-4B7C-8E9F-0A1B2C3D4E5F", 2);

// The baseline journal has the built-in panel as original main display, with the external display
// mirroring it. It has an owner process and no restoring process, since the last argument is
// nullopt. The JSON tests confirm that no restorationProcess key is written for it.
RecoveryJournal validJournal() {
  return RecoveryJournal::create(
      kJournalSession, kJournalOwner, kBuiltIn, {snapshotOf(kBuiltIn, 1), snapshotOf(kExternal, 3, kBuiltIn)},
      RecoveryProcessIdentity{.pid = 4242, .birthToken = "1712:250000"}, std::nullopt);
}

// Each RecoveryError factory must return exactly its fixed text from what(). The comparison is
// byte for byte, so any change to a message must be mirrored here.
TEST(RecoveryErrorTexts, EveryCaseHasItsGermanDescription) {
  const std::pair<RecoveryError, const char*> cases[] = {
      {RecoveryError::invalidJournal(),
       "Gespeicherte Display-Wiederherstellung ist beschädigt oder nicht unterstützt."},
      {RecoveryError::unsafeIdentity(),
       "Ein ursprüngliches Display fehlt oder ist nicht eindeutig zuzuordnen."},
      {RecoveryError::unavailableMode(), "Der ursprüngliche Displaymodus ist nicht verfügbar."},
      {RecoveryError::locked(), "Eine andere App-Instanz verwaltet bereits die Display-Wiederherstellung."},
      {RecoveryError::unsafeStorage(), "Der private Wiederherstellungsordner ist nicht sicher zugänglich."},
      {RecoveryError::persistence(),
       "Die Display-Wiederherstellung konnte nicht dauerhaft gespeichert werden."},
      {RecoveryError::liveOwner(),
       "Ein von dieser App verwaltetes Display gehört einer anderen oder nicht bestätigten Sitzung. Bitte "
       "diese "
       "Sitzung zuerst beenden."},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_STREQ(error.what(), text);
  }
}

// One row of the validation table: a name for the trace, an edit applied to a fresh valid journal,
// and whether validate() must then accept it.
struct JournalValidationCase {
  const char* name;
  std::function<void(RecoveryJournal&)> change;
  bool valid;
};

// The accepted cases mark the edges of the rules. An own display may carry a uuid. The same uuid
// with another serial counts as another identity, because identities compare all fields. A refresh
// rate of 0 or -0 passes, while NaN, infinity and negative values fail. A display may name itself
// as mirror source, but only an identity present among the snapshots. Display ID hints, mode
// number hints and origins are never range-checked.
TEST(RecoveryJournalValidation, AcceptsOnlyJournalsThatCanDriveARestore) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const JournalValidationCase cases[] = {
      {"as built", [](RecoveryJournal&) {}, true},
      {"schema version 2", [](RecoveryJournal& j) { j.schemaVersion = 2; }, false},
      {"schema version 0", [](RecoveryJournal& j) { j.schemaVersion = 0; }, false},
      {"own display of product 2", [](RecoveryJournal& j) { j.ownDisplay.product = 2; }, false},
      {"own display of another vendor", [](RecoveryJournal& j) { j.ownDisplay.vendor = 1552; }, false},
      {"own display serial 0", [](RecoveryJournal& j) { j.ownDisplay.serial = 0; }, false},
      {"own display with a uuid", [](RecoveryJournal& j) { j.ownDisplay.uuid = "X"; }, true},
      {"no snapshots", [](RecoveryJournal& j) { j.snapshots.clear(); }, false},
      {"same identity twice with other modes",
       [](RecoveryJournal& j) {
         // The copy keeps its identity while the mode and hint differ, so validation must reject
         // duplicate identities themselves and not only fully identical snapshots.
         auto twin = j.snapshots[0];
         twin.mode.width = 800;
         twin.displayIDHint = 9;
         j.snapshots.push_back(twin);
       },
       false},
      {"same uuid, other serial",
       [](RecoveryJournal& j) { j.snapshots.push_back(snapshotOf(display(*kBuiltIn.uuid, 99), 9)); }, true},
      {"snapshot uuid empty", [](RecoveryJournal& j) { j.snapshots[1].identity.uuid = ""; }, false},
      {"snapshot uuid absent", [](RecoveryJournal& j) { j.snapshots[1].identity.uuid.reset(); }, false},
      {"width 0", [](RecoveryJournal& j) { j.snapshots[0].mode.width = 0; }, false},
      {"height 0", [](RecoveryJournal& j) { j.snapshots[0].mode.height = 0; }, false},
      {"pixel width 0", [](RecoveryJournal& j) { j.snapshots[0].mode.pixelWidth = 0; }, false},
      {"pixel height 0", [](RecoveryJournal& j) { j.snapshots[0].mode.pixelHeight = 0; }, false},
      {"refresh rate NaN", [nan](RecoveryJournal& j) { j.snapshots[0].mode.refreshRate = nan; }, false},
      {"refresh rate infinity",
       [infinity](RecoveryJournal& j) { j.snapshots[0].mode.refreshRate = infinity; }, false},
      {"refresh rate -1", [](RecoveryJournal& j) { j.snapshots[0].mode.refreshRate = -1; }, false},
      {"refresh rate 0", [](RecoveryJournal& j) { j.snapshots[0].mode.refreshRate = 0; }, true},
      {"refresh rate -0", [](RecoveryJournal& j) { j.snapshots[0].mode.refreshRate = -0.0; }, true},
      {"main display not among snapshots",
       [](RecoveryJournal& j) { j.originalMainDisplay = display("OTHER"); }, false},
      {"main display absent", [](RecoveryJournal& j) { j.originalMainDisplay.reset(); }, true},
      {"mirror source not among snapshots",
       [](RecoveryJournal& j) { j.snapshots[1].mirrorSource = display("OTHER"); }, false},
      {"display mirrors itself", [](RecoveryJournal& j) { j.snapshots[1].mirrorSource = kExternal; }, true},
      {"owner pid 0", [](RecoveryJournal& j) { j.ownerProcess->pid = 0; }, false},
      {"owner pid negative", [](RecoveryJournal& j) { j.ownerProcess->pid = -5; }, false},
      {"owner birth token empty", [](RecoveryJournal& j) { j.ownerProcess->birthToken = ""; }, false},
      {"owner absent", [](RecoveryJournal& j) { j.ownerProcess.reset(); }, true},
      {"restorer pid 0",
       [](RecoveryJournal& j) {
         // A restorer, once present, must have a positive pid and a non-empty birth token. The
         // owner process follows the same rule.
         j.restorationProcess = RecoveryProcessIdentity{.pid = 0, .birthToken = "1:2"};
       },
       false},
      {"restorer birth token empty",
       [](RecoveryJournal& j) {
         j.restorationProcess = RecoveryProcessIdentity{.pid = 77, .birthToken = ""};
       },
       false},
      {"restorer present and sound",
       [](RecoveryJournal& j) {
         j.restorationProcess = RecoveryProcessIdentity{.pid = 77, .birthToken = "1:2"};
       },
       true},
      {"hints and origins are not checked",
       [](RecoveryJournal& j) {
         j.snapshots[0].displayIDHint = 0;
         j.snapshots[0].modeNumberHint = -1;
         j.snapshots[0].x = -100000;
       },
       true},
  };
  // Each rejected journal must fail with the invalidJournal case specifically. Any other
  // RecoveryError case reaches the EXPECT_EQ and fails there. An exception of another type escapes
  // the loop and fails the test.
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    RecoveryJournal journal = validJournal();
    testCase.change(journal);
    if (testCase.valid) {
      EXPECT_NO_THROW(journal.validate());
    } else {
      try {
        journal.validate();
        // Reached only when validate() returns normally for a journal that should have been
        // refused.
        ADD_FAILURE() << "validate() accepted the journal";
      } catch (const RecoveryError& error) {
        EXPECT_EQ(error.errorCase(), RecoveryError::Case::invalidJournal);
      }
    }
  }
}

// restoring() always writes schema version 1, even when the source journal carries 7. It sets the
// given restorer and leaves the owner and snapshots unchanged.
TEST(RecoveryJournalDerivation, CreatingAndRestoringAlwaysWriteSchemaVersion1) {
  RecoveryJournal old = validJournal();
  old.schemaVersion = 7;
  const RecoveryProcessIdentity restorer{.pid = 99, .birthToken = "5:6"};
  const RecoveryJournal restoring = old.restoring(restorer);
  EXPECT_EQ(restoring.schemaVersion, 1);
  EXPECT_EQ(restoring.restorationProcess, restorer);
  EXPECT_EQ(restoring.ownerProcess, old.ownerProcess);
  EXPECT_EQ(restoring.snapshots, old.snapshots);
}

// addingSnapshots appends only snapshots whose identity is not yet known. Here the changed copy of
// snapshots[0] is dropped, so the first recorded state of a display is never overwritten. The two
// snapshots of the new display keep only the first, with hint 5. That gives 2 + 1 = 3 snapshots.
// Owner and main display carry over, so the result still preserves the originals.
TEST(RecoveryJournalDerivation, AddingSnapshotsAppendsOnlyUnknownDisplaysOnce) {
  const RecoveryJournal journal = validJournal();
  const RecoveryIdentity added = display("0D1E2F30-4152-6374-8596-A7B8C9DAEBFC", 3);
  auto changedKnown = journal.snapshots[0];
  changedKnown.mode.width = 1024;
  changedKnown.x = 500;
  changedKnown.mirrorSource = kExternal;

  const RecoveryJournal extended =
      journal.addingSnapshots({changedKnown, snapshotOf(added, 5), snapshotOf(added, 6)});

  ASSERT_EQ(extended.snapshots.size(), 3u);
  EXPECT_EQ(extended.snapshots[0], journal.snapshots[0]);  // the known display keeps its first snapshot
  EXPECT_EQ(extended.snapshots[1], journal.snapshots[1]);
  EXPECT_EQ(extended.snapshots[2], snapshotOf(added, 5));
  EXPECT_EQ(extended.ownerProcess, journal.ownerProcess);
  EXPECT_EQ(extended.originalMainDisplay, journal.originalMainDisplay);
  EXPECT_TRUE(extended.preservesOriginals(journal));
}

// The derived journal is validated before it is returned. An empty uuid in an added snapshot makes
// the call throw.
TEST(RecoveryJournalDerivation, AddingSnapshotsValidatesTheResult) {
  RecoveryJournal journal = validJournal();
  auto broken = snapshotOf(display(""), 8);
  EXPECT_THROW(journal.addingSnapshots({broken}), RecoveryError);
  // The source's schema version is not checked. The derived journal is stamped with version 1
  // before validation, so version 3 here does not cause a throw.
  journal.schemaVersion = 3;
  // The derived journal is of the current version again, so an old version does not stop it.
  EXPECT_EQ(journal.addingSnapshots({}).schemaVersion, 1);
}

// preservesOriginals asks whether a candidate keeps everything a committed journal promised. The
// candidate may have another restorer, extra snapshots, or the same snapshots in another order.
// Owner, session, own display, main display and every committed snapshot must match exactly, and a
// dropped owner counts as a change.
TEST(RecoveryJournalDerivation, PreservesOriginalsComparesEverythingButTheRestorer) {
  const RecoveryJournal committed = validJournal();
  struct Case {
    const char* name;
    std::function<void(RecoveryJournal&)> change;
    bool preserves;
  };
  const Case cases[] = {
      {"same journal", [](RecoveryJournal&) {}, true},
      {"other restorer",
       [](RecoveryJournal& j) {
         j.restorationProcess = RecoveryProcessIdentity{1, "1:1"};
       },
       true},
      {"extra snapshot", [](RecoveryJournal& j) { j.snapshots.push_back(snapshotOf(display("NEW"), 9)); },
       true},
      {"snapshots reordered", [](RecoveryJournal& j) { std::swap(j.snapshots[0], j.snapshots[1]); }, true},
      {"other owner", [](RecoveryJournal& j) { j.ownerProcess->birthToken = "1712:250001"; }, false},
      {"owner dropped", [](RecoveryJournal& j) { j.ownerProcess.reset(); }, false},
      {"other session", [](RecoveryJournal& j) { j.sessionID = UUID(); }, false},
      {"other own display", [](RecoveryJournal& j) { j.ownDisplay.serial = 8018; }, false},
      {"main display dropped", [](RecoveryJournal& j) { j.originalMainDisplay.reset(); }, false},
      {"snapshot dropped", [](RecoveryJournal& j) { j.snapshots.pop_back(); }, false},
      {"snapshot changed", [](RecoveryJournal& j) { j.snapshots[1].y = 1; }, false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    RecoveryJournal candidate = committed;
    testCase.change(candidate);
    EXPECT_EQ(candidate.preservesOriginals(committed), testCase.preserves);
  }
}

// validatedForPreparation accepts only two journals. The first is one exactly equal to the
// committed journal. The second is one exactly equal to the last prepared journal, provided that
// one still preserves the committed originals. A reordered committed journal is refused although
// preservesOriginals allows reordering, because the match must be exact. The prepared journal that
// lost a committed snapshot is refused even when it is itself the last prepared one.
TEST(RecoveryJournalDerivation, OnlyTheCommittedOrLastPreparedJournalComesBack) {
  const RecoveryJournal committed = validJournal();
  const RecoveryJournal prepared = committed.addingSnapshots({snapshotOf(display("NEW"), 9)});
  RecoveryJournal reordered = committed;
  std::swap(reordered.snapshots[0], reordered.snapshots[1]);
  RecoveryJournal preparedWithoutCommitted = prepared;
  preparedWithoutCommitted.snapshots.erase(preparedWithoutCommitted.snapshots.begin());
  RecoveryJournal restorerChanged = committed.restoring({.pid = 12, .birthToken = "3:4"});

  struct Case {
    const char* name;
    RecoveryJournal sent;
    std::optional<RecoveryJournal> lastPrepared;
    bool accepted;
  };
  const Case cases[] = {
      {"committed itself", committed, std::nullopt, true},
      {"committed while a preparation is pending", committed, prepared, true},
      {"last prepared", prepared, prepared, true},
      {"prepared without a pending preparation", prepared, std::nullopt, false},
      {"committed in another snapshot order", reordered, std::nullopt, false},
      {"prepared that dropped a committed snapshot", preparedWithoutCommitted, preparedWithoutCommitted,
       false},
      {"committed with another restorer", restorerChanged, std::nullopt, false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    if (testCase.accepted) {
      // On acceptance the sent journal comes back unchanged.
      EXPECT_EQ(testCase.sent.validatedForPreparation(committed, testCase.lastPrepared), testCase.sent);
    } else {
      EXPECT_THROW(testCase.sent.validatedForPreparation(committed, testCase.lastPrepared), RecoveryError);
    }
  }
}

// resolve returns the display ID hint of the single snapshot with an equal identity, 3 for
// kExternal here. It refuses with unsafeIdentity in four cases: no match, two matches (hints 3 and
// 4), an absent uuid, or an empty uuid, even when a snapshot would match that identity.
TEST(RecoveryIdentityResolve, NeedsAUUIDAndExactlyOneMatch) {
  const auto builtIn = snapshotOf(kBuiltIn, 1);
  const auto external = snapshotOf(kExternal, 3);
  EXPECT_EQ(kExternal.resolve({builtIn, external}), 3u);

  RecoveryIdentity withoutUUID = kExternal;
  withoutUUID.uuid.reset();
  RecoveryIdentity emptyUUID = kExternal;
  emptyUUID.uuid = "";
  const std::pair<RecoveryIdentity, std::vector<RecoverySnapshot>> refused[] = {
      {kExternal, {builtIn}},
      {kExternal, {external, snapshotOf(kExternal, 4)}},
      {withoutUUID, {snapshotOf(withoutUUID, 5)}},
      {emptyUUID, {snapshotOf(emptyUUID, 5)}},
  };
  for (const auto& [identity, snapshots] : refused) {
    try {
      identity.resolve(snapshots);
      ADD_FAILURE() << "resolved " << platform::json::encodeText(identity);
    } catch (const RecoveryError& error) {
      EXPECT_EQ(error.errorCase(), RecoveryError::Case::unsafeIdentity);
    }
  }
}

// Candidates are pairs of a mode number and a mode, checked in order. The first one equal in all
// five fields wins, so 13 beats the identical 14. A refresh rate of 59.94 against 60 does not
// match, and neither do halved pixel dimensions. With no exact candidate the call throws
// unavailableMode.
TEST(RecoveryModeResolve, TakesTheFirstExactSignature) {
  const RecoveryMode wanted{
      .width = 1920, .height = 1080, .pixelWidth = 3840, .pixelHeight = 2160, .refreshRate = 60};
  RecoveryMode slower = wanted;
  slower.refreshRate = 59.94;
  RecoveryMode lowDensity = wanted;
  lowDensity.pixelWidth = 1920;
  lowDensity.pixelHeight = 1080;
  EXPECT_EQ(resolve(wanted, {{11, slower}, {12, lowDensity}, {13, wanted}, {14, wanted}}), 13);
  try {
    resolve(wanted, {{11, slower}, {12, lowDensity}});
    ADD_FAILURE();
  } catch (const RecoveryError& error) {
    EXPECT_EQ(error.errorCase(), RecoveryError::Case::unavailableMode);
  }
}

// The five inserted identities collapse to three. kBuiltIn is inserted twice, and
// display(*kBuiltIn.uuid, 1) equals it as well. An absent uuid and an empty uuid stay distinct, so
// hashing must separate them just as equality does.
TEST(RecoveryIdentityHashing, AgreesWithEquality) {
  RecoveryIdentity absent = kBuiltIn;
  absent.uuid.reset();
  RecoveryIdentity empty = kBuiltIn;
  empty.uuid = "";
  RecoveryIdentitySet set{kBuiltIn, absent, empty, kBuiltIn, display(*kBuiltIn.uuid, 1)};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(absent));
  EXPECT_TRUE(set.contains(empty));
  EXPECT_NE(absent, empty);
}

// The expected serials fit the formula (user & 0x7FFFFFF) * 16 + 1 + slot, plus 2^31 for fixtures.
// For user 501 that is 501 * 16 + 1 = 8017 for slot 0 and 8017 + 2147483648 = 2147491665 for the
// first fixture serial.
TEST(OwnDisplaySerialPool, GivesEachUserEightSerialsOfItsOwn) {
  const auto real = OwnDisplaySerial::pool(501, false);
  const auto fixtures = OwnDisplaySerial::pool(501, true);
  for (std::uint32_t slot = 0; slot < 8; ++slot) {
    EXPECT_EQ(real[slot], 8017u + slot);
    EXPECT_EQ(fixtures[slot], 2147491665u + slot);
  }
  // Only the low 27 bits of the user number count; no serial is ever 0.
  EXPECT_EQ(OwnDisplaySerial::pool(0xFFFFFFFFu, false)[7], 0x7FFFFFF8u);
  EXPECT_EQ(OwnDisplaySerial::pool(0, false)[0], 1u);
}

TEST(OwnDisplaySerialPool, ChoosesTheFirstFreeSerial) {
  EXPECT_EQ(OwnDisplaySerial::choose(501, false, {}), 8017u);
  // 8019 is the lowest real serial not in use. 2147491667 lies in the fixture pool and does not
  // block anything here.
  EXPECT_EQ(OwnDisplaySerial::choose(501, false, {8017, 8018, 8020, 2147491667u}), 8019u);
  // Taken real serials do not affect the fixture pool, so its first serial comes back.
  EXPECT_EQ(OwnDisplaySerial::choose(501, true, {8017, 8018}), 2147491665u);
  // All eight serials of the pool are taken, 8017 through 8024, so there is nothing to choose.
  EXPECT_EQ(OwnDisplaySerial::choose(501, false, {8017, 8018, 8019, 8020, 8021, 8022, 8023, 8024}),
            std::nullopt);
}

// Encoding is compact and follows a fixed key order, with absent optionals left out. The expected
// text must decode back to an equal journal, which also shows that a fractional refresh rate and a
// negative x survive the round trip.
TEST(RecoveryJournalJson, WritesCompactlyInKeyOrder) {
  RecoveryJournal journal = validJournal();
  journal.restorationProcess = RecoveryProcessIdentity{.pid = 77, .birthToken = "9:10"};
  journal.snapshots[1].mode.refreshRate = 59.94;
  journal.snapshots[1].x = -1512;
  const std::string expected =
      R"({"schemaVersion":1,"sessionID":"6A1B9F3E-0C44-4E1A-9C35-2B7D8E4F1A20",)"
      R"("ownDisplay":{"vendor":19286,"product":1,"serial":8017},)"
      R"("restorationProcess":{"pid":77,"birthToken":"9:10"},)"
      R"("ownerProcess":{"pid":4242,"birthToken":"1712:250000"},)"
      R"("originalMainDisplay":{"uuid":"37D8832A-2D66-02CA-B9F7-8F30A301B230","vendor":1552,"product":41011,"serial":1},)"
      R"("snapshots":[)"
      R"({"identity":{"uuid":"37D8832A-2D66-02CA-B9F7-8F30A301B230","vendor":1552,"product":41011,"serial":1},)"
      R"("displayIDHint":1,"mode":{"width":1512,"height":982,"pixelWidth":3024,"pixelHeight":1964,"refreshRate":120},)"
      R"("modeNumberHint":42,"x":0,"y":0},)"
      R"({"identity":{"uuid":"9C1F4E2B-5A6D-4B7C-8E9F-0A1B2C3D4E5F","vendor":1552,"product":41011,"serial":2},)"
      R"("displayIDHint":3,"mode":{"width":1512,"height":982,"pixelWidth":3024,"pixelHeight":1964,"refreshRate":59.94},)"
      R"("modeNumberHint":42,"x":-1512,"y":0,)"
      R"("mirrorSource":{"uuid":"37D8832A-2D66-02CA-B9F7-8F30A301B230","vendor":1552,"product":41011,"serial":1}}]})";
  EXPECT_EQ(platform::json::encodeText(journal), expected);
  EXPECT_EQ(platform::json::decodeText<RecoveryJournal>(expected), journal);
}

// Absent owner, restorer, main display and mirror source produce no key at all. Checking for the
// text mirrorSource":null ensures that an absent mirror source is not written as null, since the
// second snapshot does carry a real one.
TEST(RecoveryJournalJson, LeavesOutAbsentFieldsAndReadsNullAsAbsent) {
  RecoveryJournal journal = validJournal();
  journal.ownerProcess.reset();
  journal.originalMainDisplay.reset();
  const std::string text = platform::json::encodeText(journal);
  for (const char* key :
       {"ownerProcess", "restorationProcess", "originalMainDisplay", "mirrorSource\":null"}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  EXPECT_EQ(platform::json::decodeText<RecoveryJournal>(text), journal);

  // Decoding accepts keys in any order, ignores the unknown key, reads null as absent for optional
  // fields including the own display's uuid, and accepts a lowercase session UUID as equal to the
  // uppercase one.
  const RecoveryJournal withNulls = platform::json::decodeText<RecoveryJournal>(
      R"({"snapshots":[{"mirrorSource":null,"y":0,"x":0,"modeNumberHint":42,)"
      R"("mode":{"refreshRate":120,"pixelHeight":1964,"pixelWidth":3024,"height":982,"width":1512},)"
      R"("displayIDHint":1,"identity":{"serial":1,"product":41011,"vendor":1552,"uuid":"37D8832A-2D66-02CA-B9F7-8F30A301B230"}}],)"
      R"("originalMainDisplay":null,"ownerProcess":null,"restorationProcess":null,"unknown":[1,2],)"
      R"("ownDisplay":{"uuid":null,"serial":8017,"product":1,"vendor":19286},)"
      R"("sessionID":"6a1b9f3e-0c44-4e1a-9c35-2b7d8e4f1a20","schemaVersion":1})");
  RecoveryJournal expected = journal;
  // The text holds only the built-in snapshot, so the expected journal keeps just that one.
  expected.snapshots.resize(1);
  EXPECT_EQ(withNulls, expected);
}

// Each case starts from the valid journal's JSON and breaks one thing. Decoding must then throw
// DecodingError rather than produce a journal. Missing required keys, wrong JSON types, fractions
// for integers and values outside 32-bit or unsigned ranges are all refused, as is a journal that
// is not an object.
TEST(RecoveryJournalJson, DecodingEnforcesKeysTypesAndRanges) {
  using platform::json::Json;
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  const Case cases[] = {
      {"schemaVersion missing", [](Json& j) { j.erase("schemaVersion"); }},
      {"schemaVersion a fraction", [](Json& j) { j["schemaVersion"] = 1.5; }},
      {"sessionID missing", [](Json& j) { j.erase("sessionID"); }},
      {"sessionID not a UUID", [](Json& j) { j["sessionID"] = "session-1"; }},
      {"ownDisplay null", [](Json& j) { j["ownDisplay"] = nullptr; }},
      {"ownDisplay serial missing", [](Json& j) { j["ownDisplay"].erase("serial"); }},
      {"vendor negative", [](Json& j) { j["ownDisplay"]["vendor"] = -1; }},
      {"serial above 32 bits", [](Json& j) { j["ownDisplay"]["serial"] = 4294967296ll; }},
      {"uuid a number", [](Json& j) { j["snapshots"][0]["identity"]["uuid"] = 5; }},
      {"identity missing", [](Json& j) { j["snapshots"][0].erase("identity"); }},
      {"displayIDHint a string", [](Json& j) { j["snapshots"][0]["displayIDHint"] = "1"; }},
      {"modeNumberHint a fraction", [](Json& j) { j["snapshots"][0]["modeNumberHint"] = 4.5; }},
      {"x beyond 32 bits", [](Json& j) { j["snapshots"][0]["x"] = 2147483648ll; }},
      {"y missing", [](Json& j) { j["snapshots"][0].erase("y"); }},
      {"mode width negative", [](Json& j) { j["snapshots"][0]["mode"]["width"] = -1512; }},
      {"refreshRate a string", [](Json& j) { j["snapshots"][0]["mode"]["refreshRate"] = "120"; }},
      {"refreshRate a boolean", [](Json& j) { j["snapshots"][0]["mode"]["refreshRate"] = true; }},
      {"mirrorSource not an object", [](Json& j) { j["snapshots"][1]["mirrorSource"] = 1; }},
      {"pid beyond 32 bits", [](Json& j) { j["ownerProcess"]["pid"] = 4294967296ll; }},
      {"birthToken a number", [](Json& j) { j["ownerProcess"]["birthToken"] = 1712; }},
      {"birthToken missing", [](Json& j) { j["ownerProcess"].erase("birthToken"); }},
      {"snapshots an object", [](Json& j) { j["snapshots"] = Json::object(); }},
      {"snapshots null", [](Json& j) { j["snapshots"] = nullptr; }},
      {"journal an array", [](Json& j) { j = Json::array(); }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Json value = validJournal().toJson();
    testCase.change(value);
    // The broken JSON is streamed with the failure so a failing case shows exactly what was
    // decoded.
    EXPECT_THROW(platform::json::decode<RecoveryJournal>(value), DecodingError) << value.dump();
  }
}

// Encoding throws EncodingError for a NaN or infinite refresh rate, which would otherwise have no
// JSON number to write. This holds independently of validate(), which the test never calls.
TEST(RecoveryJournalJson, RefusesToWriteNaNOrInfinity) {
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    RecoveryJournal journal = validJournal();
    journal.snapshots[0].mode.refreshRate = bad;
    EXPECT_THROW(platform::json::encodeText(journal), EncodingError);
  }
}

}  // namespace
}  // namespace korvanite
