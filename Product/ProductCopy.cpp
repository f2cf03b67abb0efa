/*
 * Resolves a requested locale against the shared text metadata, opens that locale's lproj folder
 * in the resource bundle and answers text lookups from its "AppCopy" strings table. The metadata
 * gives the supported locales and the known keys, is read once, and is empty when unusable. A
 * locale first matches a supported code exactly, ignoring case and treating "_" as "-". Otherwise
 * it falls back to the codes with the same first piece, chosen by the platform or by list order. A
 * lookup gives the key's marker when the key is unknown, the folder is absent or the text is
 * empty.
 */
#include "Product/ProductCopy.h"

#include <algorithm>
#include <exception>

#include "Platform/Bundle/Localization.h"
#include "Product/ProductResources.h"

namespace korvanite {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

namespace {

constexpr const char* kTextTable = "AppCopy";

std::string lowerCased(std::string text) {
  // Only A–Z are lowered; every other byte, including UTF-8 bytes, passes through unchanged, and
  // the unsigned char parameter keeps bytes above 0x7F from turning negative.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char character) {
    return static_cast<char>(character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character);
  });
  return text;
}

// The first piece of a code split at "-", empty pieces dropped; nothing when it has no piece.
std::optional<std::string> languageOf(const std::string& code) {
  // Example: "-de-AT" skips the empty piece before the first dash and gives "de"; "" and "---"
  // give nothing.
  std::size_t start = 0;
  while (start < code.size()) {
    // find gives npos when no dash is left, which min clamps to the end of the text.
    const std::size_t end = std::min(code.find('-', start), code.size());
    if (end > start) {
      return code.substr(start, end - start);
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> resolveOne(const std::string& preferred,
                                      const std::vector<std::string>& supported) {
  // Example: "en_GB" becomes "en-gb" before comparing.
  std::string normalised = preferred;
  std::replace(normalised.begin(), normalised.end(), '_', '-');
  normalised = lowerCased(std::move(normalised));

  // Compared in lower case but returned exactly as the supported list spells it.
  for (const auto& code : supported) {
    if (lowerCased(code) == normalised) {
      return code;
    }
  }
  // A preferred code with no piece gives nothing here, and then only supported codes that also
  // have no piece count as candidates.
  const auto language = languageOf(normalised);
  std::vector<std::string> candidates;
  for (const auto& code : supported) {
    if (languageOf(lowerCased(code)) == language) {
      candidates.push_back(code);
    }
  }
  if (candidates.empty()) {
    return std::nullopt;
  }
  // Gets the preferred text as the caller wrote it, not the normalised one.
  if (auto chosen = platform::preferredLocalization(candidates, preferred)) {
    return chosen;
  }
  // When the platform picks none, the first candidate in supported order wins.
  return candidates.front();
}

}  // namespace

// Both lists are required; load treats any exception from decoding as unusable metadata.
AppCopyMetadata AppCopyMetadata::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  return {reader.required<std::vector<std::string>>("locales"),
          reader.required<std::vector<std::string>>("keys")};
}

Json AppCopyMetadata::toJson() const {
  return ObjectWriter().set("locales", locales).set("keys", keys).take();
}

AppCopyMetadata AppCopyMetadata::load(const platform::Bundle& resources) {
  // Looked up at the top of the bundle, with no subfolder.
  const auto file = resources.pathForResource("AppCopyMetadata", "json");
  if (!file) {
    // With empty lists, every locale resolves to "en" and every text is its marker.
    return {};
  }
  try {
    return platform::json::decodeText<AppCopyMetadata>(platform::readFileContents(*file));
  } catch (const std::exception&) {
    // Without usable metadata every text shows its marker, which makes the fault visible.
    return {};
  }
}

const AppCopyMetadata& AppCopyMetadata::shared() {
  // Read once, on first use; productResources ends the process when the bundle cannot be found.
  static const AppCopyMetadata metadata = load(productResources());
  return metadata;
}

std::vector<std::string> ProductCopy::supportedLocales() {
  return AppCopyMetadata::shared().locales;
}

std::string ProductCopy::resolveLocale(const std::vector<std::string>& preferredLanguages,
                                       const std::vector<std::string>& supportedLocales) {
  for (const auto& preferred : preferredLanguages) {
    if (auto resolved = resolveOne(preferred, supportedLocales)) {
      return *std::move(resolved);
    }
  }
  // "en" is returned even when the supported list lacks it.
  return "en";
}

ProductCopy::ProductCopy(const std::string& locale)
    : ProductCopy(locale, productResources(), AppCopyMetadata::shared()) {}

ProductCopy::ProductCopy(const std::string& locale, const platform::Bundle& resources,
                         const AppCopyMetadata& metadata)
    : locale_(resolveLocale({locale}, metadata.locales)),
      keys_(std::make_shared<const std::unordered_set<std::string>>(metadata.keys.begin(),
                                                                    metadata.keys.end())) {
  // The resolved code names the folder, e.g. "fr.lproj"; without it the bundle stays empty and the
  // table is an empty one.
  if (const auto folder = resources.pathForResource(locale_, "lproj")) {
    localizedBundle_ = platform::Bundle::open(*folder);
  }
  table_ = std::make_shared<const platform::StringsTable>(
      localizedBundle_ ? platform::StringsTable::load(*localizedBundle_, kTextTable)
                       : platform::StringsTable());
}

std::string ProductCopy::marker(const std::string& key) {
  return "\u27E6" + key + "\u27E7";
}

std::string ProductCopy::text(const std::string& key) const {
  std::string missing = marker(key);
  // A key the metadata does not list gives its marker even when the table holds a text for it.
  if (!keys_->contains(key) || !localizedBundle_) {
    return missing;
  }
  // The marker is the table's default, and an empty text is treated as missing too.
  std::string answer = table_->localizedString(key, missing);
  return answer.empty() ? missing : answer;
}

}  // namespace korvanite
