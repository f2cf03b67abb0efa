/*
 * Pins down MirrorStatus, the record of a virtual display and the physical displays it mirrors.
 * matches() accepts a status only for the exact display, geometry, requested mode and set of
 * targets, and equality is stricter still about target order and the session. JSON encoding has a
 * fixed key order and drops an absent session, and decoding splits its failures: broken keys and
 * types throw DecodingError, while an invalid mode throws DisplayConfigurationError. The file also
 * covers the accessors of DisplayBackendFailure and the equality of BackendEvent.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Sources/DisplayCore/Control/BackendEvent.h"
#include "Sources/DisplayCore/Control/DisplayBackendFailure.h"
#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"
#include "Sources/DisplayCore/Model/MirrorStatus.h"
#include "Tests/DisplayCore/JsonPrinting.h"

namespace korvanite {
namespace {

using platform::UUID;
using platform::json::DecodingError;
using platform::json::Json;

const IPadGeometry kGeometry{
    .id = "ipad-13", .nativeWidth = 2752, .nativeHeight = 2064, .ppi = 264, .sources = {}};
// One configuration built from this geometry in the roomy size; its modes supply the two modes
// used below.
const DisplayConfiguration kConfiguration = DisplayConfiguration::make(kGeometry, DisplaySize::roomy, "iPad");
// The encoding test shows this mode as 1600 × 1200 points on 3200 × 2400 pixels at 60 Hz.
const DisplayMode kRoomy = kConfiguration.modes()[1];
const DisplayMode kDense = kConfiguration.modes()[2];
// Dereferenced without a check, so the literal must parse as a UUID.
const UUID kSession = *UUID::parse("0B7C1E55-3C2A-4F6B-9D1E-7A8B9C0D1E2F");

// A status without a session that defaults to display 9, kRoomy and "ipad-13", so each case
// changes only one thing.
MirrorStatus status(std::vector<std::uint32_t> targets, std::uint32_t displayID = 9,
                    DisplayMode mode = kRoomy, std::string geometryID = "ipad-13") {
  return MirrorStatus(displayID, std::move(geometryID), mode, std::move(targets));
}

TEST(MirrorStatusMatching, AcceptsOnlyExactlyWhatWasRequested) {
  const DisplayMode foreignMode(1000, 700, 2000, 1400, 60);
  struct Case {
    const char* name;
    MirrorStatus candidate;
    DisplayMode requested;
    std::set<std::uint32_t> targets;
    bool matches;
  };
  // Target order is the only thing matches() ignores; display number 0, an empty target list, the
  // virtual display among its own targets, duplicates, a case change in the geometry and any mode
  // other than the configuration's requested one are all refused.
  const Case cases[] = {
      {"mirrored in another order", status({3, 2}), kRoomy, {2, 3}, true},
      {"with a session identifier", MirrorStatus(9, "ipad-13", kRoomy, {2}, kSession), kRoomy, {2}, true},
      {"display number 0", status({2, 3}, 0), kRoomy, {2, 3}, false},
      {"other geometry", status({2, 3}, 9, kRoomy, "ipad-11"), kRoomy, {2, 3}, false},
      {"geometry differs in case", status({2, 3}, 9, kRoomy, "iPad-13"), kRoomy, {2, 3}, false},
      {"a mode of the configuration but not the requested one",
       status({2, 3}, 9, kDense),
       kRoomy,
       {2, 3},
       false},
      {"requested mode not of the configuration", status({2}, 9, foreignMode), foreignMode, {2}, false},
      {"no targets requested", status({}), kRoomy, {}, false},
      {"targets include the virtual display", status({2, 9}), kRoomy, {2, 9}, false},
      {"one target twice", status({2, 2}), kRoomy, {2}, false},
      {"twice against two targets", status({2, 2}), kRoomy, {2, 3}, false},
      {"other target", status({2, 3}), kRoomy, {2, 4}, false},
      {"a target missing", status({2}), kRoomy, {2, 3}, false},
      {"an extra target", status({2, 3, 4}), kRoomy, {2, 3}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The requested targets come as a set, yet {2, 2} fails against {2}, so matches() counts the
    // status's targets instead of collapsing them.
    EXPECT_EQ(c.candidate.matches(kConfiguration, c.requested, c.targets), c.matches);
  }
}

TEST(MirrorStatusEquality, CoversOrderAndSession) {
  EXPECT_EQ(status({2, 3}), status({2, 3}));
  // Unlike matches(), equality is sensitive to the order of the targets.
  EXPECT_NE(status({2, 3}), status({3, 2}));
  // A status that carries a session never equals the same status without one.
  EXPECT_NE(status({2}), MirrorStatus(9, "ipad-13", kRoomy, {2}, kSession));
  EXPECT_NE(status({2}), status({2}, 9, kDense));
}

TEST(MirrorStatusJson, WritesCompactlyInKeyOrder) {
  const MirrorStatus withSession(9, "ipad-13", kRoomy, {3, 2}, kSession);
  // Compact output with no spaces, keys in the order sessionID, displayID, geometryID, mode,
  // mirroredTargetIDs, and targets in the order given (3 then 2).
  const std::string text =
      R"({"sessionID":"0B7C1E55-3C2A-4F6B-9D1E-7A8B9C0D1E2F","displayID":9,"geometryID":"ipad-13",)"
      R"("mode":{"width":1600,"height":1200,"pixelWidth":3200,"pixelHeight":2400,"refreshRate":60},)"
      R"("mirroredTargetIDs":[3,2]})";
  EXPECT_EQ(platform::json::encodeText(withSession), text);
  EXPECT_EQ(platform::json::decodeText<MirrorStatus>(text), withSession);

  const MirrorStatus withoutSession = status({});
  const std::string bare = platform::json::encodeText(withoutSession);
  // An absent session leaves the key out instead of writing null.
  EXPECT_EQ(bare.find("sessionID"), std::string::npos);
  EXPECT_EQ(platform::json::decodeText<MirrorStatus>(bare), withoutSession);
  // Display number 0 and an empty target list decode; matches() decides whether they are acceptable.
  EXPECT_EQ(platform::json::decode<MirrorStatus>(status({}, 0).toJson()), status({}, 0));
}

TEST(MirrorStatusJson, DecodingEnforcesKeysTypesAndTheMode) {
  struct Case {
    const char* name;
    // Breaks one field of an otherwise valid encoding in place.
    std::function<void(Json&)> change;
    bool modeError;
  };
  const Case cases[] = {
      {"geometryID missing", [](Json& j) { j.erase("geometryID"); }, false},
      {"displayID negative", [](Json& j) { j["displayID"] = -9; }, false},
      {"displayID null", [](Json& j) { j["displayID"] = nullptr; }, false},
      {"sessionID not a UUID", [](Json& j) { j["sessionID"] = "abc"; }, false},
      {"target beyond 32 bits", [](Json& j) { j["mirroredTargetIDs"] = Json::array({4294967296ll}); }, false},
      {"targets not an array", [](Json& j) { j["mirroredTargetIDs"] = 2; }, false},
      {"mode missing", [](Json& j) { j.erase("mode"); }, false},
      {"mode at 30 Hz", [](Json& j) { j["mode"]["refreshRate"] = 30; }, true},
      {"mode not doubled", [](Json& j) { j["mode"]["pixelWidth"] = 1600; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh, valid encoding that carries a session.
    Json value = MirrorStatus(9, "ipad-13", kRoomy, {2}, kSession).toJson();
    c.change(value);
    // Only a mode that fails its own rules (30 Hz, or a pixel width that is not twice the width)
    // throws DisplayConfigurationError; a mode that is missing entirely throws DecodingError like
    // every other structural fault.
    if (c.modeError) {
      EXPECT_THROW(platform::json::decode<MirrorStatus>(value), DisplayConfigurationError);
    } else {
      EXPECT_THROW(platform::json::decode<MirrorStatus>(value), DecodingError);
    }
  }
  // An explicit null session decodes the same as a missing key.
  Json nullSession = status({2}).toJson();
  nullSession["sessionID"] = nullptr;
  EXPECT_EQ(platform::json::decode<MirrorStatus>(nullSession), status({2}));
}

TEST(DisplayBackendFailureRecord, DescribesItselfByItsMessage) {
  const DisplayFailure classified{DisplayFailureReason::noAttachedDisplay,
                                  DisplayFailureDisposition::retryAllowed};
  // The verified status and the classification travel alongside the message.
  const DisplayBackendFailure failure("No attached display", status({2}), classified);
  // what() returns the message text itself.
  EXPECT_STREQ(failure.what(), "No attached display");
  EXPECT_EQ(failure.message(), "No attached display");
  EXPECT_EQ(failure.verifiedStatus(), status({2}));
  EXPECT_EQ(failure.failure(), classified);
}

TEST(BackendEventEquality, ComparesCaseAndPayload) {
  EXPECT_EQ(BackendEvent::helperExited(kSession), BackendEvent::helperExited(kSession));
  // helperExited compares its session, and a default UUID differs from kSession.
  EXPECT_NE(BackendEvent::helperExited(kSession), BackendEvent::helperExited(UUID()));
  // recoveryRequired compares its text.
  EXPECT_NE(BackendEvent::recoveryRequired("a"), BackendEvent::recoveryRequired("b"));
}

}  // namespace
}  // namespace korvanite
