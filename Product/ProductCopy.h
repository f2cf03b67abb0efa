// The interface texts of one language, looked up by key in the product resource bundle.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/StringsTable.h"
#include "Platform/Json/StrictJson.h"

namespace korvanite {

// "AppCopyMetadata.json" at the top of the product resource bundle: the locales that texts exist
// for (their order breaks ties when a locale is resolved) and every text key the tables define.
struct AppCopyMetadata {
  std::vector<std::string> locales;
  std::vector<std::string> keys;

  // The metadata of a bundle; both lists are empty when the file is missing, unreadable or invalid.
  static AppCopyMetadata load(const platform::Bundle& resources);
  // The metadata of the product resource bundle, read once per process on first use.
  static const AppCopyMetadata& shared();

  static AppCopyMetadata fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const AppCopyMetadata&, const AppCopyMetadata&) = default;
};

// A small immutable value, copied freely: the texts it reads were loaded once when it was built.
class ProductCopy {
 public:
  // The locales of the text metadata, in file order; empty when the metadata is unusable.
  static std::vector<std::string> supportedLocales();

  // The supported code that best fits the preferred languages (most preferred first); "en" when
  // none fits or there are no preferences.
  static std::string resolveLocale(const std::vector<std::string>& preferredLanguages,
                                   const std::vector<std::string>& supportedLocales);

  // The texts for a requested locale from the product resource bundle.
  explicit ProductCopy(const std::string& locale);
  // The same from a given bundle and metadata.
  ProductCopy(const std::string& locale, const platform::Bundle& resources, const AppCopyMetadata& metadata);

  // The text for key, or the key between "⟦" and "⟧" when it has none. Never fails.
  std::string text(const std::string& key) const;

  // The missing-text marker of a key.
  static std::string marker(const std::string& key);

  const std::string& locale() const { return locale_; }
  const std::unordered_set<std::string>& keys() const { return *keys_; }
  const std::optional<platform::Bundle>& localizedBundle() const { return localizedBundle_; }

 private:
  std::string locale_;
  std::shared_ptr<const std::unordered_set<std::string>> keys_;
  std::optional<platform::Bundle> localizedBundle_;
  std::shared_ptr<const platform::StringsTable> table_;
};

}  // namespace korvanite
