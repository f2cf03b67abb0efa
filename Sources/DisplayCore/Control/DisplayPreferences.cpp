/*
 * Loads, migrates and saves the user's display choices as one JSON record in user defaults,
 * checking each model against the product catalog. The constructor reads the store once: a
 * decodable record with schema version 1 replaces the in-memory defaults, and when the key is
 * absent a legacy size string is migrated to the legacy model and written back. Every read goes
 * through isKnown, so a model the catalog cannot build reads as no selection. Both save paths
 * build a copy, write it and only then adopt it.
 */
#include "Sources/DisplayCore/Control/DisplayPreferences.h"

#include "Platform/Log/Logger.h"
#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"

namespace korvanite {

using platform::DefaultsValue;
using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

// selectedModelID is the only field read as optional; the other three are read as required.
DisplayPreferences::Record DisplayPreferences::Record::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  return Record{
      .schemaVersion = reader.required<std::int64_t>("schemaVersion"),
      .selectedModelID = reader.optional<std::string>("selectedModelID"),
      .sizesByModelID = reader.required<std::map<std::string, DisplaySize>>("sizesByModelID"),
      .isOnboardingComplete = reader.required<bool>("isOnboardingComplete"),
  };
}

Json DisplayPreferences::Record::toJson() const {
  return ObjectWriter()
      .set("schemaVersion", schemaVersion)
      .setOptional("selectedModelID", selectedModelID)
      .set("sizesByModelID", sizesByModelID)
      .set("isOnboardingComplete", isOnboardingComplete)
      .take();
}

// The stored data value is the record's JSON text, byte for byte.
DefaultsValue::Data DisplayPreferences::encode(const Record& record) {
  const std::string text = platform::json::encodeText(record);
  return DefaultsValue::Data(text.begin(), text.end());
}

DisplayPreferences::DisplayPreferences(platform::UserDefaults& defaults, ProductCatalog catalog)
    : defaults_(defaults), catalog_(std::move(catalog)) {
  // The key's presence alone decides the path, so even an unreadable record prevents the legacy
  // migration.
  if (defaults_.contains(preferenceKey)) {
    // A record that cannot be used leaves the defaults in place; it is neither reported nor
    // rewritten, and the legacy setting is not consulted.
    if (const auto data = defaults_.data(preferenceKey)) {
      try {
        Record decoded = platform::json::decodeText<Record>(
            std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        // A record with another schema version is dropped like an undecodable one, leaving record_
        // at its defaults.
        if (decoded.schemaVersion == 1) {
          record_ = std::move(decoded);
        }
      } catch (const platform::json::DecodingError&) {
      }
    }
  } else if (const auto profile = defaults_.string(legacyProfileKey)) {
    // Migration needs both a size parsed from the legacy string and a catalog that can build the
    // legacy model; otherwise nothing is written.
    const auto size = fromRawValue<DisplaySize>(*profile);
    if (size && isKnown(legacyModelID)) {
      record_.selectedModelID = std::string(legacyModelID);
      record_.sizesByModelID[std::string(legacyModelID)] = *size;
      record_.isOnboardingComplete = true;
      // The legacy key stays; from now on "displayPreferences" exists and it is ignored.
      try {
        // If this write throws, the migrated values live only in memory; the key is still absent,
        // so the next start migrates again.
        defaults_.set(preferenceKey, encode(record_));
      } catch (const std::exception& error) {
        platform::appLogger("DisplayPreferences")
            .error(std::string("keeping the migrated display preferences in memory only: ") + error.what());
      }
    }
  }
  // This clears the flag when the stored model is unknown or has no stored size, so a stale record
  // never reports onboarding as complete.
  if (!selection()) {
    record_.isOnboardingComplete = false;  // written with the next save
  }
}

bool DisplayPreferences::isKnown(std::string_view modelID) const {
  const IPadGeometry* geometry = catalog_.geometryOfModel(modelID);
  if (!geometry) {
    return false;
  }
  // A model with a catalog geometry that still cannot yield a native configuration counts as
  // unknown.
  try {
    (void)DisplayConfiguration::make(*geometry, DisplaySize::native, std::string(modelID));
    return true;
  } catch (const DisplayConfigurationError&) {
    return false;
  }
}

std::optional<DisplaySelection> DisplayPreferences::selection() const {
  if (!record_.selectedModelID) {
    return std::nullopt;
  }
  const auto size = record_.sizesByModelID.find(*record_.selectedModelID);
  // Example: with "a" selected but sizes stored only for "b", the record names a model yet reads
  // as no selection.
  if (size == record_.sizesByModelID.end() || !isKnown(*record_.selectedModelID)) {
    return std::nullopt;
  }
  return DisplaySelection{.modelID = *record_.selectedModelID, .size = size->second};
}

std::optional<DisplaySelection> DisplayPreferences::selection(std::string_view modelID) const {
  if (!isKnown(modelID)) {
    return std::nullopt;
  }
  const auto size = record_.sizesByModelID.find(std::string(modelID));
  return DisplaySelection{.modelID = std::string(modelID),
                          .size = size == record_.sizesByModelID.end() ? DisplaySize::native : size->second};
}

bool DisplayPreferences::isOnboardingComplete() const {
  return record_.isOnboardingComplete && selection().has_value();
}

void DisplayPreferences::saveConfirmed(const DisplaySelection& selection) {
  save(selection, false);
}

void DisplayPreferences::completeOnboarding(const DisplaySelection& selection) {
  save(selection, true);
}

void DisplayPreferences::save(const DisplaySelection& selection, bool completesOnboarding) {
  if (!isKnown(selection.modelID)) {
    throw DisplayPreferencesError::unknownModel();
  }
  // Working on a copy keeps record_ unchanged when set() throws.
  Record next = record_;
  next.selectedModelID = selection.modelID;
  next.sizesByModelID[selection.modelID] = selection.size;
  // saveConfirmed passes false, so the flag keeps its in-memory value, which the constructor may
  // have cleared.
  if (completesOnboarding) {
    next.isOnboardingComplete = true;
  }
  defaults_.set(preferenceKey, encode(next));
  record_ = std::move(next);
}

}  // namespace korvanite
