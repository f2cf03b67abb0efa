/*
 * Tests DisplayPreferences, which reads a JSON record stored as data under "displayPreferences"
 * and checks it against a product catalog. When no record exists, it migrates a legacy
 * "displayProfile" size string into a new record, and it writes the record back on saves. The
 * tests use either an in-memory store or an on-disk store. In the on-disk tests, the backing file
 * is replaced by a non-empty directory so that writes fail. Each test makes its own store and
 * catalog, so no state carries between them.
 */
#include <gtest/gtest.h>

#include "Sources/DisplayCore/Control/DisplayPreferences.h"
#include "Tests/DisplayCore/JsonPrinting.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TestCatalog.h"

namespace korvanite {
namespace {

using platform::DefaultsError;
using platform::DefaultsValue;
using platform::UserDefaults;

// A small catalog: two usable models, one whose geometry cannot give a display, one whose geometry
// is missing. Later models with an id already listed are never looked at.
ProductCatalog testCatalog(bool withLegacyModel = true) {
  using testsupport::catalogGeometry;
  // Every model gets the same localized name and the same trailing argument, so models differ only
  // by id and geometry.
  const auto model = [](std::string id, std::string geometry) {
    return testsupport::catalogModel(std::move(id), std::move(geometry), {{"en", "iPad"}}, "1");
  };
  std::vector<IPadModel> models;
  // Passing false leaves the catalog without ipad-pro-13-legacy, so a legacy size has no model to
  // migrate to.
  if (withLegacyModel) {
    models.push_back(model("ipad-pro-13-legacy", "pro-13"));
  }
  models.push_back(model("ipad-air-11", "air-11"));
  models.push_back(model("ipad-broken", "portrait"));
  models.push_back(model("ipad-orphan", "missing"));
  models.push_back(model("ipad-air-11", "portrait"));
  // A second "air-11" geometry with zero size follows the real one. The tests below still treat
  // ipad-air-11 as selectable.
  return testsupport::testCatalog(
      {
          catalogGeometry("pro-13", 2752, 2064),
          catalogGeometry("air-11", 2360, 1640),
          catalogGeometry("portrait", 1640, 2360),
          IPadGeometry{.id = "air-11", .nativeWidth = 0, .nativeHeight = 0, .ppi = 0, .sources = {}},
      },
      std::move(models));
}

// Records must be stored as data. The same JSON stored as text is rejected as unusable.
DefaultsValue::Data bytes(std::string_view text) {
  return DefaultsValue::Data(text.begin(), text.end());
}

// Returns the stored bytes as text so tests can compare the exact JSON written, including key
// order. Returns nullopt when no data is stored under the key.
std::optional<std::string> storedRecord(const UserDefaults& defaults) {
  if (auto data = defaults.data("displayPreferences")) {
    return std::string(data->begin(), data->end());
  }
  return std::nullopt;
}

// kLegacyDense is what a legacy "dense" setting migrates to.
const DisplaySelection kLegacyDense{.modelID = "ipad-pro-13-legacy", .size = DisplaySize::dense};
const DisplaySelection kAirRoomy{.modelID = "ipad-air-11", .size = DisplaySize::roomy};

TEST(DisplayPreferencesReading, AnEmptyStoreGivesNoSelection) {
  auto defaults = UserDefaults::inMemory();
  const DisplayPreferences preferences(*defaults, testCatalog());
  EXPECT_EQ(preferences.selection(), std::nullopt);
  EXPECT_FALSE(preferences.isOnboardingComplete());
  // A usable model with no stored size falls back to native.
  EXPECT_EQ(preferences.selection("ipad-air-11"),
            (DisplaySelection{.modelID = "ipad-air-11", .size = DisplaySize::native}));
  // Lookup fails for a model whose geometry gives no display, one with missing geometry, one not
  // in the catalog, and the empty id.
  for (const char* unknown : {"ipad-broken", "ipad-orphan", "ipad-mini", ""}) {
    EXPECT_EQ(preferences.selection(unknown), std::nullopt) << unknown;
  }
  EXPECT_TRUE(defaults->keys().empty());  // reading writes nothing
}

// Keys arrive out of order, schemaVersion is written as 1.0, there is an unknown key, and there is
// a size for a model the catalog lacks. None of these makes the record unusable.
TEST(DisplayPreferencesReading, AStoredRecordIsAdoptedInAnyKeyOrder) {
  auto defaults = UserDefaults::inMemory();
  defaults->set(
      "displayPreferences",
      bytes(R"({"isOnboardingComplete":true,"sizesByModelID":{"ipad-air-11":"roomy","other":"maximum"},)"
            R"("selectedModelID":"ipad-air-11","schemaVersion":1.0,"unknown":[1]})"));
  const DisplayPreferences preferences(*defaults, testCatalog());
  EXPECT_EQ(preferences.selection(), kAirRoomy);
  EXPECT_TRUE(preferences.isOnboardingComplete());
}

// Each record is rejected as a whole and reads as a default Record. For example, one "huge" size
// discards the valid roomy entry too, and a schemaVersion of 1.5 fails where 1.0 passes.
TEST(DisplayPreferencesReading, AnyUnusableRecordReadsAsTheDefaultsAndStaysUntouched) {
  const std::pair<const char*, DefaultsValue> records[] = {
      {"text instead of data",
       DefaultsValue(R"({"schemaVersion":1,"sizesByModelID":{},"isOnboardingComplete":true})")},
      {"Boolean", DefaultsValue(true)},
      {"not JSON", DefaultsValue(bytes("{\"schemaVersion\":1,"))},
      {"not an object", DefaultsValue(bytes("[]"))},
      {"schema 2",
       DefaultsValue(bytes(R"({"schemaVersion":2,"selectedModelID":"ipad-air-11",)"
                           R"("sizesByModelID":{"ipad-air-11":"roomy"},"isOnboardingComplete":true})"))},
      {"missing flag", DefaultsValue(bytes(R"({"schemaVersion":1,"sizesByModelID":{}})"))},
      {"null sizes",
       DefaultsValue(bytes(R"({"schemaVersion":1,"sizesByModelID":null,"isOnboardingComplete":true})"))},
      {"one bad size",
       DefaultsValue(bytes(R"({"schemaVersion":1,"selectedModelID":"ipad-air-11",)"
                           R"("sizesByModelID":{"ipad-air-11":"roomy","ipad-pro-13-legacy":"huge"},)"
                           R"("isOnboardingComplete":true})"))},
      {"text flag",
       DefaultsValue(bytes(R"({"schemaVersion":1,"selectedModelID":"ipad-air-11",)"
                           R"("sizesByModelID":{"ipad-air-11":"roomy"},"isOnboardingComplete":"true"})"))},
      {"numeric model",
       DefaultsValue(bytes(
           R"({"schemaVersion":1,"selectedModelID":5,"sizesByModelID":{},"isOnboardingComplete":true})"))},
      {"fractional version",
       DefaultsValue(bytes(R"({"schemaVersion":1.5,"sizesByModelID":{},"isOnboardingComplete":true})"))},
  };
  for (const auto& [name, record] : records) {
    SCOPED_TRACE(name);
    auto defaults = UserDefaults::inMemory();
    defaults->set("displayPreferences", record);
    defaults->set("displayProfile", "dense");  // never consulted while a record exists
    const DisplayPreferences preferences(*defaults, testCatalog());
    EXPECT_EQ(preferences.record(), DisplayPreferences::Record{});
    EXPECT_EQ(preferences.selection(), std::nullopt);
    EXPECT_FALSE(preferences.isOnboardingComplete());
    // The rejected value stays in the store exactly as it was; reading never repairs it.
    EXPECT_EQ(defaults->object("displayPreferences"), record);
  }
}

// A selected model the catalog does not know yields no selection and reads the flag as false,
// although true is stored.
TEST(DisplayPreferencesReading, AModelTheCatalogNoLongerKnowsClearsTheSetupFlagOnTheNextSave) {
  auto defaults = UserDefaults::inMemory();
  const std::string stored = R"({"schemaVersion":1,"selectedModelID":"ipad-retired",)"
                             R"("sizesByModelID":{"ipad-retired":"dense"},"isOnboardingComplete":true})";
  defaults->set("displayPreferences", bytes(stored));
  DisplayPreferences preferences(*defaults, testCatalog());
  EXPECT_EQ(preferences.selection(), std::nullopt);
  EXPECT_FALSE(preferences.isOnboardingComplete());
  EXPECT_EQ(storedRecord(*defaults), stored);  // not written back at once

  // saveConfirmed keeps the loaded flag (false here) and keeps the retired model's size. Sizes are
  // written with "ipad-air-11" before "ipad-retired", even though the air entry was added later.
  preferences.saveConfirmed(kAirRoomy);
  EXPECT_EQ(storedRecord(*defaults),
            R"({"schemaVersion":1,"selectedModelID":"ipad-air-11","sizesByModelID":)"
            R"({"ipad-air-11":"roomy","ipad-retired":"dense"},"isOnboardingComplete":false})");
}

// The flag reads false even though true is stored, because it depends on there being a selection.
TEST(DisplayPreferencesReading, ASelectedModelWithoutASizeIsNoSelection) {
  auto defaults = UserDefaults::inMemory();
  defaults->set("displayPreferences", bytes(R"({"schemaVersion":1,"selectedModelID":"ipad-air-11",)"
                                            R"("sizesByModelID":{},"isOnboardingComplete":true})"));
  const DisplayPreferences preferences(*defaults, testCatalog());
  EXPECT_EQ(preferences.selection(), std::nullopt);
  EXPECT_FALSE(preferences.isOnboardingComplete());
  // The per-model lookup still falls back to native for the selected model.
  EXPECT_EQ(preferences.selection("ipad-air-11")->size, DisplaySize::native);
}

// A legacy "dense" setting with no record becomes the legacy model's dense size with setup marked
// complete.
TEST(DisplayPreferencesMigration, TheLegacySizeBecomesTheLegacyModelsCompletedChoice) {
  auto defaults = UserDefaults::inMemory();
  defaults->set("displayProfile", "dense");
  {
    const DisplayPreferences preferences(*defaults, testCatalog());
    EXPECT_EQ(preferences.selection(), kLegacyDense);
    EXPECT_TRUE(preferences.isOnboardingComplete());
  }
  // The record is written during construction, with schemaVersion 1 and keys in a fixed order.
  EXPECT_EQ(storedRecord(*defaults),
            R"({"schemaVersion":1,"selectedModelID":"ipad-pro-13-legacy",)"
            R"("sizesByModelID":{"ipad-pro-13-legacy":"dense"},"isOnboardingComplete":true})");
  // Migration leaves the legacy key in place.
  EXPECT_EQ(defaults->string("displayProfile"), "dense");

  // Once the record exists the legacy key is ignored, even when it changes.
  defaults->set("displayProfile", "maximum");
  const DisplayPreferences later(*defaults, testCatalog());
  EXPECT_EQ(later.selection(), kLegacyDense);
}

// Rows cover an absent setting, an unknown size, the wrong letter case, a value stored as data
// instead of text, and a catalog without the legacy model.
TEST(DisplayPreferencesMigration, NothingIsMigratedOrWrittenWhenTheLegacySettingCannotBeUsed) {
  struct Case {
    const char* name;
    std::optional<DefaultsValue> profile;
    bool withLegacyModel;
  };
  const Case cases[] = {
      {"no setting", std::nullopt, true},
      {"unknown size", DefaultsValue("huge"), true},
      {"upper case", DefaultsValue("Dense"), true},
      {"data", DefaultsValue(bytes("dense")), true},
      {"catalog without the model", DefaultsValue("dense"), false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto defaults = UserDefaults::inMemory();
    if (test.profile) {
      defaults->set("displayProfile", *test.profile);
    }
    const DisplayPreferences preferences(*defaults, testCatalog(test.withLegacyModel));
    EXPECT_EQ(preferences.selection(), std::nullopt);
    // A failed migration writes nothing, so the next construction tries again.
    EXPECT_FALSE(defaults->contains("displayPreferences"));
  }
  // The next start tries again, and succeeds with a catalog that knows the model.
  auto defaults = UserDefaults::inMemory();
  // The first construction, with a catalog lacking the model, writes nothing. The second, with the
  // full catalog, therefore still sees only the legacy key and migrates.
  defaults->set("displayProfile", "dense");
  (void)DisplayPreferences(*defaults, testCatalog(false));
  EXPECT_EQ(DisplayPreferences(*defaults, testCatalog(true)).selection(), kLegacyDense);
}

// A failed migration write does not throw from the constructor. The migrated choice is kept in
// memory only, and the store stays without a record.
TEST(DisplayPreferencesMigration, AMigrationTheStoreCannotWriteIsKeptInMemory) {
  testing::TemporaryDirectory temporary;
  auto defaults = UserDefaults::openUnshared(temporary.path(), "prefs");
  defaults->set("displayProfile", "roomy");
  std::filesystem::remove(temporary.path() / "prefs.json");
  // A directory with an entry in it now sits where the store's file was, so the store cannot write
  // that file.
  std::filesystem::create_directories(temporary.path() / "prefs.json" / "blocker");
  const DisplayPreferences preferences(*defaults, testCatalog());
  EXPECT_EQ(preferences.selection()->size, DisplaySize::roomy);
  EXPECT_FALSE(defaults->contains("displayPreferences"));
}

// completeOnboarding sets the flag. A later saveConfirmed keeps it and keeps the other model's
// size alongside the new one.
TEST(DisplayPreferencesSaving, SavesKeepTheFlagAndEveryModelsSize) {
  auto defaults = UserDefaults::inMemory();
  DisplayPreferences preferences(*defaults, testCatalog());
  preferences.completeOnboarding(kLegacyDense);
  EXPECT_TRUE(preferences.isOnboardingComplete());
  preferences.saveConfirmed(kAirRoomy);
  EXPECT_EQ(preferences.selection(), kAirRoomy);
  EXPECT_TRUE(preferences.isOnboardingComplete());
  EXPECT_EQ(preferences.selection("ipad-pro-13-legacy"), kLegacyDense);

  // A fresh instance reading the same store must rebuild an identical record, stored as data
  // rather than text.
  const DisplayPreferences reread(*defaults, testCatalog());
  EXPECT_EQ(reread.record(), preferences.record());
  EXPECT_EQ(defaults->object("displayPreferences")->kind(), DefaultsValue::Kind::data);
}

// Saving a model that cannot give a display must throw unknownModel from both saving methods,
// leaving the in-memory record and the stored bytes unchanged.
TEST(DisplayPreferencesSaving, AFailedSaveChangesNothing) {
  auto defaults = UserDefaults::inMemory();
  DisplayPreferences preferences(*defaults, testCatalog());
  preferences.saveConfirmed(kAirRoomy);
  const auto recordBefore = preferences.record();
  const auto storedBefore = storedRecord(*defaults);

  for (const char* unknown : {"ipad-orphan", "ipad-broken", "ipad-mini"}) {
    SCOPED_TRACE(unknown);
    for (const bool completes : {false, true}) {
      try {
        const DisplaySelection selection{.modelID = unknown, .size = DisplaySize::maximum};
        completes ? preferences.completeOnboarding(selection) : preferences.saveConfirmed(selection);
        // Reached only if the save did not throw.
        ADD_FAILURE() << "saved an unknown model";
      } catch (const DisplayPreferencesError& error) {
        EXPECT_EQ(error.errorCase(), DisplayPreferencesError::Case::unknownModel);
      }
      EXPECT_EQ(preferences.record(), recordBefore);
      EXPECT_EQ(storedRecord(*defaults), storedBefore);
    }
  }
}

// A store write error propagates as DefaultsError. The in-memory selection and flag keep their
// previous values, unlike a failed migration, which keeps its result in memory.
TEST(DisplayPreferencesSaving, AStoreThatCannotWriteFailsTheSaveAndChangesNothing) {
  testing::TemporaryDirectory temporary;
  auto defaults = UserDefaults::openUnshared(temporary.path(), "prefs");
  DisplayPreferences preferences(*defaults, testCatalog());
  preferences.saveConfirmed(kAirRoomy);
  std::filesystem::remove(temporary.path() / "prefs.json");
  std::filesystem::create_directories(temporary.path() / "prefs.json" / "blocker");
  EXPECT_THROW(preferences.completeOnboarding(kLegacyDense), DefaultsError);
  EXPECT_EQ(preferences.selection(), kAirRoomy);
  EXPECT_FALSE(preferences.isOnboardingComplete());
}

}  // namespace
}  // namespace korvanite
