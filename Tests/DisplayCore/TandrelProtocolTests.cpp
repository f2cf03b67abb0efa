/*
 * Tests the protocol records TandrelCommand and TandrelReply. validate checks, for each operation,
 * which fields must be present or absent against the running configuration. toJson and encodeText
 * write compact JSON with keys in a fixed order. Decoding refuses wrong shapes with DecodingError
 * and inconsistent display content with DisplayConfigurationError. validCommand builds the minimal
 * valid command of each operation, and the table cases apply one change to it and name the
 * expected outcome. The DisplayCensus form, a flat array alternating display number and attribute
 * object, and the text of DisplayTopologyChanged are tested on their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"
#include "Sources/DisplayCore/Model/DisplayTopologyChanged.h"
#include "Sources/DisplayCore/Model/OwnDisplaySerial.h"
#include "Sources/DisplayCore/Protocol/TandrelCommand.h"
#include "Sources/DisplayCore/Protocol/TandrelProtocolError.h"
#include "Sources/DisplayCore/Protocol/TandrelReply.h"
#include "Tests/DisplayCore/JsonPrinting.h"

namespace korvanite {
namespace {

using platform::UUID;
using platform::json::DecodingError;
using platform::json::Json;
using Operation = TandrelCommand::Operation;

// Fixed identifiers, so that encoded text can be compared with literal strings.
const UUID kRequest = *UUID::parse("11111111-2222-4333-8444-555555555555");
const UUID kPreparation = *UUID::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const UUID kProtocolSession = *UUID::parse("0B7C1E55-3C2A-4F6B-9D1E-7A8B9C0D1E2F");
// The geometry behind kActive; its id "g" reappears in the MirrorStatus values of the reply tests.
const IPadGeometry kProtocolGeometry{
    .id = "g", .nativeWidth = 2752, .nativeHeight = 2064, .ppi = 264, .sources = {}};
const DisplayConfiguration kActive =
    DisplayConfiguration::make(kProtocolGeometry, DisplaySize::roomy, "iPad");
// A second geometry with another native size, whose modes and configuration do not belong to
// kActive.
const DisplayConfiguration kOtherGeometry = DisplayConfiguration::make(
    {.id = "h", .nativeWidth = 2360, .nativeHeight = 1640, .ppi = 264, .sources = {}}, DisplaySize::roomy,
    "iPad");

// One valid journal with a single snapshot; cases that need a broken journal clear its snapshots
// afterwards.
RecoveryJournal journal() {
  const RecoveryIdentity display{
      .uuid = "9C1F4E2B-5A6D-4B7C-8E9F-0A1B2C3D4E5F", .vendor = 1552, .product = 1, .serial = 2};
  return RecoveryJournal::create(
      kProtocolSession,
      {.uuid = std::nullopt, .vendor = ownDisplayVendor, .product = ownDisplayProduct, .serial = 8017},
      display,
      {RecoverySnapshot{
          .identity = display,
          .displayIDHint = 3,
          .mode = {.width = 1920, .height = 1080, .pixelWidth = 3840, .pixelHeight = 2160, .refreshRate = 60},
          .modeNumberHint = 12,
          .x = 0,
          .y = 0,
          .mirrorSource = std::nullopt}},
      RecoveryProcessIdentity{.pid = 4242, .birthToken = "1712:250000"}, std::nullopt);
}

// A command of the operation with exactly the fields its operation requires.
TandrelCommand validCommand(Operation operation) {
  // Every command starts with an empty census, because validate refuses a missing census for any
  // operation.
  TandrelCommand command{.requestID = kRequest, .operation = operation, .observedDisplays = DisplayCensus{}};
  switch (operation) {
    case Operation::prepare:
      command.configuration = kActive;
      command.recoverySessionID = kProtocolSession;
      break;
    case Operation::prepareReconcile:
    case Operation::restore:
      command.journal = journal();
      break;
    case Operation::activate:
      command.configuration = kActive;
      command.preparationID = kPreparation;
      break;
    case Operation::select:
      // Index 3 must exist among kActive's modes; select accepts any listed mode, not only the
      // selected one.
      command.mode = kActive.modes()[3];
      command.preparationID = kPreparation;
      break;
    case Operation::reconcile:
      command.preparationID = kPreparation;
      break;
    case Operation::stop:
      break;
  }
  return command;
}

// invalidCommand stands for a TandrelProtocolError and invalidJournal for a RecoveryError, as the
// catch blocks below check.
enum class Outcome { valid, invalidCommand, invalidJournal };

struct ProtocolValidationCase {
  const char* name;
  Operation operation;
  std::function<void(TandrelCommand&)> change;
  Outcome outcome;
  // When false, validate receives std::nullopt as the running configuration, which select refuses.
  bool hasActiveConfiguration = true;
};

void noChange(TandrelCommand&) {}
void dropCensus(TandrelCommand& c) {
  c.observedDisplays.reset();
}
void addConfiguration(TandrelCommand& c) {
  c.configuration = kActive;
}
void dropConfiguration(TandrelCommand& c) {
  c.configuration.reset();
}
void addMode(TandrelCommand& c) {
  c.mode = kActive.selectedMode();
}
void dropMode(TandrelCommand& c) {
  c.mode.reset();
}
void addPreparation(TandrelCommand& c) {
  c.preparationID = kPreparation;
}
void dropPreparation(TandrelCommand& c) {
  c.preparationID.reset();
}
void addJournal(TandrelCommand& c) {
  c.journal = journal();
}
void dropJournal(TandrelCommand& c) {
  c.journal.reset();
}
void emptyJournal(TandrelCommand& c) {
  // Dereferences the journal, so it may only follow a step that set one: prepareReconcile and
  // restore commands, or addJournal.
  c.journal->snapshots.clear();
}
void dropSession(TandrelCommand& c) {
  c.recoverySessionID.reset();
}
void addSession(TandrelCommand& c) {
  c.recoverySessionID = kProtocolSession;
}
void verifyOnly(TandrelCommand& c) {
  c.verifyOnly = true;
}

TEST(TandrelCommandValidation, FollowsTheRulesOfEachOperation) {
  // The cases also fix the order of the checks. A wrong version is refused as invalidCommand even
  // when the journal is empty. A forbidden mode beside an empty journal is likewise
  // invalidCommand, not invalidJournal, so field rules come before the journal's content. prepare
  // tolerates an extra preparationID, while activate and stop never look at a journal, even an
  // empty one.
  const ProtocolValidationCase cases[] = {
      // Every operation in its plain form, with and without a running configuration.
      {"prepare", Operation::prepare, noChange, Outcome::valid, false},
      {"prepareReconcile", Operation::prepareReconcile, noChange, Outcome::valid},
      {"activate", Operation::activate, noChange, Outcome::valid, false},
      {"select", Operation::select, noChange, Outcome::valid},
      {"reconcile", Operation::reconcile, noChange, Outcome::valid},
      {"stop", Operation::stop, noChange, Outcome::valid, false},
      {"restore", Operation::restore, noChange, Outcome::valid, false},
      // Version and census, whatever the operation.
      {"version 1", Operation::stop, [](TandrelCommand& c) { c.protocolVersion = 1; },
       Outcome::invalidCommand},
      {"version 3", Operation::restore, [](TandrelCommand& c) { c.protocolVersion = 3; },
       Outcome::invalidCommand},
      {"version 3 with a broken journal", Operation::restore,
       [](TandrelCommand& c) {
         // Version 3 is refused before the emptied journal is examined.
         c.protocolVersion = 3;
         emptyJournal(c);
       },
       Outcome::invalidCommand},
      {"stop without census", Operation::stop, dropCensus, Outcome::invalidCommand},
      {"activate without census", Operation::activate, dropCensus, Outcome::invalidCommand},
      // prepare
      {"prepare without configuration", Operation::prepare, dropConfiguration, Outcome::invalidCommand},
      {"prepare with a mode", Operation::prepare, addMode, Outcome::invalidCommand},
      {"prepare without session", Operation::prepare, dropSession, Outcome::invalidCommand},
      {"prepare with a journal", Operation::prepare, addJournal, Outcome::invalidCommand},
      {"prepare with a preparation identifier", Operation::prepare, addPreparation, Outcome::valid},
      // prepareReconcile
      {"prepareReconcile with a configuration", Operation::prepareReconcile, addConfiguration,
       Outcome::invalidCommand},
      {"prepareReconcile with a mode", Operation::prepareReconcile, addMode, Outcome::invalidCommand},
      {"prepareReconcile without journal", Operation::prepareReconcile, dropJournal, Outcome::invalidCommand},
      {"prepareReconcile with an empty journal", Operation::prepareReconcile, emptyJournal,
       Outcome::invalidJournal},
      {"prepareReconcile with an empty journal and a mode", Operation::prepareReconcile,
       [](TandrelCommand& c) {
         // The mode that prepareReconcile forbids wins over the empty journal.
         emptyJournal(c);
         addMode(c);
       },
       Outcome::invalidCommand},
      // activate
      {"activate without preparation identifier", Operation::activate, dropPreparation,
       Outcome::invalidCommand},
      {"activate without configuration", Operation::activate, dropConfiguration, Outcome::invalidCommand},
      {"activate with a mode", Operation::activate, addMode, Outcome::invalidCommand},
      {"activate with a journal is not looked at", Operation::activate,
       [](TandrelCommand& c) {
         // addJournal must come first because emptyJournal needs a journal to empty.
         addJournal(c);
         emptyJournal(c);
       },
       Outcome::valid},
      {"activate of another geometry than the running one", Operation::activate,
       [](TandrelCommand& c) { c.configuration = kOtherGeometry; }, Outcome::valid},
      // select
      {"select without a running configuration", Operation::select, noChange, Outcome::invalidCommand, false},
      {"select of a mode of another geometry", Operation::select,
       [](TandrelCommand& c) { c.mode = kOtherGeometry.selectedMode(); }, Outcome::invalidCommand},
      {"select of a non-selected mode of the configuration", Operation::select,
       [](TandrelCommand& c) { c.mode = kActive.modes()[0]; }, Outcome::valid},
      {"select with a configuration as well", Operation::select, addConfiguration, Outcome::invalidCommand},
      {"select without mode", Operation::select, dropMode, Outcome::invalidCommand},
      {"select without preparation identifier", Operation::select, dropPreparation, Outcome::invalidCommand},
      // reconcile
      {"reconcile without preparation identifier", Operation::reconcile, dropPreparation,
       Outcome::invalidCommand},
      {"reconcile with a mode", Operation::reconcile, addMode, Outcome::invalidCommand},
      {"reconcile with a configuration", Operation::reconcile, addConfiguration, Outcome::invalidCommand},
      // stop
      {"stop with a mode", Operation::stop, addMode, Outcome::invalidCommand},
      {"stop with a configuration", Operation::stop, addConfiguration, Outcome::invalidCommand},
      {"stop with a broken journal, an identifier and verifyOnly", Operation::stop,
       [](TandrelCommand& c) {
         // stop ignores the journal, both identifiers and verifyOnly alike.
         addJournal(c);
         emptyJournal(c);
         addPreparation(c);
         addSession(c);
         verifyOnly(c);
       },
       Outcome::valid},
      // restore
      {"restore with an empty journal", Operation::restore, emptyJournal, Outcome::invalidJournal},
      {"restore without journal", Operation::restore, dropJournal, Outcome::invalidCommand},
      {"restore verifying only", Operation::restore, verifyOnly, Outcome::valid},
      {"restore with a mode", Operation::restore, addMode, Outcome::invalidCommand},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TandrelCommand command = validCommand(c.operation);
    c.change(command);
    const std::optional<DisplayConfiguration> active =
        c.hasActiveConfiguration ? std::optional(kActive) : std::nullopt;
    // An exception of any other type escapes and fails the test, and returning normally means the
    // command was accepted.
    try {
      command.validate(active);
      EXPECT_EQ(c.outcome, Outcome::valid) << "accepted";
    } catch (const TandrelProtocolError& error) {
      EXPECT_EQ(c.outcome, Outcome::invalidCommand) << "refused with invalidCommand";
      EXPECT_EQ(error.errorCase(), TandrelProtocolError::Case::invalidCommand);
    } catch (const RecoveryError& error) {
      EXPECT_EQ(c.outcome, Outcome::invalidJournal) << "refused with " << error.what();
      EXPECT_EQ(error.errorCase(), RecoveryError::Case::invalidJournal);
    }
  }
}

TEST(TandrelCommandJson, WritesEveryKeyInWireOrder) {
  TandrelCommand command = validCommand(Operation::prepare);
  // Fields beyond what prepare requires are set so that every key appears in the written object.
  command.mode = kActive.modes()[0];
  command.preparationID = kPreparation;
  command.journal = journal();
  command.verifyOnly = false;
  // Display 5 is given before display 2, yet the encoded text lists 2 first: the census is written
  // in ascending display order.
  command.observedDisplays = DisplayCensus{{5, {{"vendor", 19286}, {"x", -1512}}}, {2, {}}};
  const Json written = command.toJson();
  std::vector<std::string> keys;
  // The expected vector fixes the wire order, which relies on items() giving keys in the order
  // they were written.
  for (const auto& [key, value] : written.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"protocolVersion", "requestID", "operation", "configuration",
                                            "mode", "preparationID", "journal", "recoverySessionID",
                                            "verifyOnly", "observedDisplays"}));
  const std::string text = platform::json::encodeText(command);
  // Compact encoding: no spaces or newlines anywhere.
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  EXPECT_NE(text.find(R"("observedDisplays":[2,{},5,{"vendor":19286,"x":-1512}])"), std::string::npos);
  // Decoding the text yields a command equal to the original, so no field is lost in the round
  // trip.
  EXPECT_EQ(platform::json::decodeText<TandrelCommand>(text), command);
}

TEST(TandrelCommandJson, AbsentFieldsAreLeftOutAndNullReadsAsAbsent) {
  // Only requestID and operation are set; the text shows protocolVersion defaults to 2 and absent
  // optionals are omitted.
  const TandrelCommand bare{.requestID = kRequest, .operation = Operation::stop};
  const std::string text = platform::json::encodeText(bare);
  EXPECT_EQ(text,
            R"({"protocolVersion":2,"requestID":"11111111-2222-4333-8444-555555555555","operation":"stop"})");
  // Every optional field given as null reads as absent, the unknown key "later" is ignored, and
  // key order does not matter.
  EXPECT_EQ(platform::json::decodeText<TandrelCommand>(
                R"({"operation":"stop","configuration":null,"mode":null,"preparationID":null,"journal":null,)"
                R"("recoverySessionID":null,"verifyOnly":null,"observedDisplays":null,"later":{"x":1},)"
                R"("requestID":"11111111-2222-4333-8444-555555555555","protocolVersion":2})"),
            bare);
}

TEST(TandrelCommandJson, DecodingRefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    bool configurationError = false;
  };
  // Each case damages the JSON of a valid prepare command. configurationError marks JSON of the
  // right shape whose configuration content fails its own consistency check.
  const Case cases[] = {
      {"unknown operation", [](Json& j) { j["operation"] = "Stop"; }},
      {"operation a number", [](Json& j) { j["operation"] = 5; }},
      {"requestID missing", [](Json& j) { j.erase("requestID"); }},
      {"requestID not a UUID", [](Json& j) { j["requestID"] = "11111111-2222-4333-8444-55555555555"; }},
      {"protocolVersion a string", [](Json& j) { j["protocolVersion"] = "2"; }},
      {"protocolVersion a fraction", [](Json& j) { j["protocolVersion"] = 2.5; }},
      {"verifyOnly a number", [](Json& j) { j["verifyOnly"] = 1; }},
      {"census of odd length", [](Json& j) { j["observedDisplays"] = Json::array({5}); }},
      {"census an object",
       [](Json& j) {
         // An object keyed by display number is refused; only the flat array form decodes.
         j["observedDisplays"] = Json::object({{"5", Json::object()}});
       }},
      {"inconsistent configuration", [](Json& j) { j["configuration"]["nativeWidth"] = 2753; }, true},
      {"invalid mode", [](Json& j) { j["configuration"]["selectedMode"]["refreshRate"] = 59.94; }, true},
      {"journal with a negative serial",
       [](Json& j) {
         j["journal"] = journal().toJson();
         // A negative serial in a journal is a shape error, DecodingError, not a configuration
         // error.
         j["journal"]["ownDisplay"]["serial"] = -1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json value = validCommand(Operation::prepare).toJson();
    c.change(value);
    // The two exception types keep shape errors apart from content errors.
    if (c.configurationError) {
      EXPECT_THROW(platform::json::decode<TandrelCommand>(value), DisplayConfigurationError);
    } else {
      EXPECT_THROW(platform::json::decode<TandrelCommand>(value), DecodingError);
    }
  }
}

TEST(DisplayCensusJson, ReadsPairsInAnyOrderAndKeepsTheLaterDuplicate) {
  struct Case {
    const char* text;
    std::optional<DisplayCensus> expected;  // nothing: fails to decode
  };
  // The table covers the limits. Display numbers run from 0 to 4294967295, the largest 32-bit
  // unsigned value, and values must be integers down to the smallest 64-bit signed value. Among
  // duplicate display numbers the later pair wins, so [5,{x:0},5,{x:1}] keeps x=1. Odd length,
  // strings, fractions, null, nested arrays and an object in place of the array are refused.
  const Case cases[] = {
      {"[]", DisplayCensus{}},
      {R"([5,{"x":0}])", DisplayCensus{{5, {{"x", 0}}}}},
      {R"([5,{"x":0},5,{"x":1}])", DisplayCensus{{5, {{"x", 1}}}}},
      {R"([7,{"main":1,"serial":7},5,{}])", DisplayCensus{{5, {}}, {7, {{"serial", 7}, {"main", 1}}}}},
      {R"([4294967295,{"serial":-9223372036854775808}])",
       DisplayCensus{{4294967295u, {{"serial", std::numeric_limits<std::int64_t>::min()}}}}},
      {"[5]", std::nullopt},
      {R"([5,{"x":0},6])", std::nullopt},
      {R"([-1,{"x":0}])", std::nullopt},
      {R"([4294967296,{"x":0}])", std::nullopt},
      {R"(["5",{"x":0}])", std::nullopt},
      {R"([5,{"x":0.5}])", std::nullopt},
      {R"([5,{"x":"0"}])", std::nullopt},
      {R"([5,{"x":null}])", std::nullopt},
      {R"([5,[0]])", std::nullopt},
      {R"({"5":{"x":0}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.expected) {
      EXPECT_EQ(platform::json::decodeText<DisplayCensus>(c.text), *c.expected);
    } else {
      EXPECT_THROW(platform::json::decodeText<DisplayCensus>(c.text), DecodingError);
    }
  }
  // Given display 5 first with keys out of order, the encoder writes display 1 before 5 and each
  // object's keys alphabetically: product, serial, vendor.
  const DisplayCensus census{{5, {{"serial", 7}, {"vendor", 19286}, {"product", 2}}}, {1, {{"main", 1}}}};
  EXPECT_EQ(platform::json::encodeText(census),
            R"([1,{"main":1},5,{"product":2,"serial":7,"vendor":19286}])");
  EXPECT_EQ(platform::json::decodeText<DisplayCensus>(platform::json::encodeText(census)), census);
}

TEST(TandrelReplyJson, WritesTheKeysInWireOrder) {
  // The error text is taken from DisplayTopologyChanged, so the reply carries exactly the text
  // that exception gives.
  TandrelReply failure{.success = false,
                       .error = DisplayTopologyChanged().what(),
                       .errorCode = TandrelErrorCode::topologyChanged};
  // Without requestID the key is left out; once set, it follows protocolVersion.
  EXPECT_EQ(platform::json::encodeText(failure),
            R"({"protocolVersion":2,"success":false,)"
            R"("error":"Die Display-Anordnung hat sich geändert. Neue Vorbereitung erforderlich.",)"
            R"("errorCode":"topologyChanged"})");
  failure.requestID = kRequest;
  EXPECT_EQ(platform::json::encodeText(failure),
            R"({"protocolVersion":2,"requestID":"11111111-2222-4333-8444-555555555555","success":false,)"
            R"("error":"Die Display-Anordnung hat sich geändert. Neue Vorbereitung erforderlich.",)"
            R"("errorCode":"topologyChanged"})");

  // Every optional field is set, so all eight keys appear in the written object.
  const TandrelReply full{.requestID = kRequest,
                          .success = true,
                          .status = MirrorStatus(9, "g", kActive.selectedMode(), {2, 3}),
                          .error = "x",
                          .errorCode = TandrelErrorCode::configurationChanged,
                          .journal = journal(),
                          .preparationID = kPreparation};
  const Json written = full.toJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"protocolVersion", "requestID", "success", "status", "error",
                                            "errorCode", "journal", "preparationID"}));
  EXPECT_EQ(platform::json::decodeText<TandrelReply>(platform::json::encodeText(full)), full);
}

TEST(TandrelReplyJson, DecodingRefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    bool configurationError = false;
  };
  const Case cases[] = {
      {"unknown error code", [](Json& j) { j["errorCode"] = "somethingElse"; }},
      {"success missing", [](Json& j) { j.erase("success"); }},
      {"success a number", [](Json& j) { j["success"] = 1; }},
      {"protocolVersion missing", [](Json& j) { j.erase("protocolVersion"); }},
      {"error a number", [](Json& j) { j["error"] = 3; }},
      {"status without geometry", [](Json& j) { j["status"].erase("geometryID"); }},
      {"status with an invalid mode", [](Json& j) { j["status"]["mode"]["pixelWidth"] = 1; }, true},
      {"preparationID not a UUID", [](Json& j) { j["preparationID"] = 7; }},
  };
  // The template reply every refusal case damages; each case changes exactly one key.
  const TandrelReply reply{.requestID = kRequest,
                           .success = true,
                           .status = MirrorStatus(9, "g", kActive.selectedMode(), {2}),
                           .error = "x",
                           .errorCode = TandrelErrorCode::topologyChanged,
                           .preparationID = kPreparation};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy of the template, so damages do not accumulate.
    Json value = reply.toJson();
    c.change(value);
    if (c.configurationError) {
      EXPECT_THROW(platform::json::decode<TandrelReply>(value), DisplayConfigurationError);
    } else {
      EXPECT_THROW(platform::json::decode<TandrelReply>(value), DecodingError);
    }
  }
  // A reply of another protocol version still decodes: the transport refuses it by its version.
  EXPECT_EQ(
      platform::json::decodeText<TandrelReply>(R"({"protocolVersion":3,"success":true,"requestID":null})"),
      (TandrelReply{.protocolVersion = 3, .success = true}));
}

TEST(TandrelProtocolRecords, RefuseToWriteNaN) {
  TandrelCommand command = validCommand(Operation::restore);
  // A NaN rate cannot be written as JSON, so encoding throws EncodingError instead of producing
  // text.
  command.journal->snapshots[0].mode.refreshRate = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(platform::json::encodeText(command), platform::json::EncodingError);
}

TEST(DisplayTopologyChangedText, IsTheGermanUserText) {
  // Pins the exact user text byte for byte, including its non-ASCII letter.
  EXPECT_STREQ(DisplayTopologyChanged().what(),
               "Die Display-Anordnung hat sich geändert. Neue Vorbereitung erforderlich.");
}

}  // namespace
}  // namespace korvanite
