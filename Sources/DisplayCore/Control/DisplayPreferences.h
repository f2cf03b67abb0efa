// The user's display choices: the iPad model chosen last, the size chosen for each model and whether
// the setup assistant was completed. Kept as one JSON record (binary data) under the user-defaults
// key "displayPreferences"; every model is checked against the product catalog. Reading never fails:
// a record that cannot be used reads as the defaults and stays in the store untouched until the next
// successful save. Not thread-safe: used on the application's main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Json/StrictJson.h"
#include "Product/ProductCatalog.h"
#include "Sources/DisplayCore/Model/DisplaySelection.h"
#include "Sources/DisplayCore/Model/DisplaySize.h"

namespace korvanite {

// A selection names a model the catalog does not know (or cannot build a display for). No text of
// its own: the display controller reports it in its own words.
class DisplayPreferencesError : public std::runtime_error {
 public:
  enum class Case { unknownModel };

  explicit DisplayPreferencesError(Case errorCase)
      : std::runtime_error("display preferences: unknown model"), case_(errorCase) {}
  static DisplayPreferencesError unknownModel() { return DisplayPreferencesError(Case::unknownModel); }
  Case errorCase() const { return case_; }

 private:
  Case case_;
};

class DisplayPreferences {
 public:
  static constexpr std::string_view preferenceKey = "displayPreferences";
  // An earlier version kept only a size, for the one model it knew.
  static constexpr std::string_view legacyProfileKey = "displayProfile";
  static constexpr std::string_view legacyModelID = "ipad-pro-13-legacy";

  // The stored record; its JSON form is the persisted format.
  struct Record {
    std::int64_t schemaVersion = 1;
    std::optional<std::string> selectedModelID;
    std::map<std::string, DisplaySize> sizesByModelID;
    bool isOnboardingComplete = false;

    static Record fromJson(const platform::json::Json& value, const std::string& path);
    platform::json::Json toJson() const;
    friend bool operator==(const Record&, const Record&) = default;
  };

  // Reads the record (or migrates the legacy setting once); never fails. The store must outlive the
  // preferences.
  DisplayPreferences(platform::UserDefaults& defaults, ProductCatalog catalog);

  // The stored choice, present only when a model is selected, a size is stored for it and the
  // catalog knows the model.
  std::optional<DisplaySelection> selection() const;
  // The model with its stored size, or native when none is stored; nothing for an unknown model.
  std::optional<DisplaySelection> selection(std::string_view modelID) const;
  // True only when the stored flag is set and selection() is present.
  bool isOnboardingComplete() const;

  // Store the selection as the current choice (the setup flag is kept, or set by
  // completeOnboarding). Throw DisplayPreferencesError::unknownModel, json::EncodingError, or
  // platform::DefaultsError when the store cannot write; on any failure nothing changes.
  void saveConfirmed(const DisplaySelection& selection);
  void completeOnboarding(const DisplaySelection& selection);

  const Record& record() const { return record_; }

 private:
  bool isKnown(std::string_view modelID) const;
  void save(const DisplaySelection& selection, bool completesOnboarding);
  static platform::DefaultsValue::Data encode(const Record& record);

  platform::UserDefaults& defaults_;
  ProductCatalog catalog_;
  Record record_;
};

}  // namespace korvanite
