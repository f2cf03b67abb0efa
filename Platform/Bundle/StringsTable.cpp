/*
 * Loads the flat JSON object in the bundle's resource "<table>.json" into a map, then answers each
 * lookup with the stored text or with the fallback the caller gives.
 */
#include "Platform/Bundle/StringsTable.h"

#include <exception>
#include <map>

#include "Platform/Json/StrictJson.h"
#include "Platform/Log/Logger.h"

namespace korvanite::platform {

StringsTable StringsTable::load(const Bundle& bundle, std::string_view table, const LogSink& log) {
  StringsTable result;
  const auto file = bundle.pathForResource(table, "json");
  if (!file) {
    return result;
  }
  try {
    // The whole file decodes before anything is inserted, so a failed parse leaves the table empty
    // rather than half filled.
    const auto texts = json::decodeText<std::map<std::string, std::string>>(readFileContents(*file));
    result.texts_.insert(texts.begin(), texts.end());
  } catch (const std::exception& error) {
    appLogger("Localization", log).error("strings table " + file->string() + " is unusable: " + error.what());
  }
  return result;
}

std::string StringsTable::localizedString(const std::string& key, const std::string& value) const {
  const auto found = texts_.find(key);
  return found == texts_.end() ? value : found->second;
}

}  // namespace korvanite::platform
