/*
 * Builds a diagnostics record in which each field is checked against a pattern, the catalog or an
 * enumeration before it is kept, then writes the record as JSON. The constructor does all the
 * sanitising, and json writes only the fields that survived.
 */
#include "Sources/AppServices/Diagnostics/DiagnosticsSnapshot.h"

#include <re2/re2.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Sources/DisplayCore/Model/DisplaySize.h"

namespace korvanite {

namespace {

bool fullMatch(const std::string& text, const RE2& pattern) {
  return RE2::FullMatch(text, pattern);
}

// Returns the identifier only when the loaded catalog lists it exactly. No identifier, no match,
// or any exception from loading gives nullopt. The product's own catalog is used when no loader is
// injected.
std::optional<std::string> listedModel(const std::optional<std::string>& modelID,
                                       const DiagnosticsSnapshot::CatalogLoader& loadCatalog) {
  if (!modelID) {
    return std::nullopt;
  }
  try {
    const ProductCatalog catalog = loadCatalog ? loadCatalog() : ProductCatalog::load();
    const bool listed = std::any_of(catalog.models.begin(), catalog.models.end(),
                                    [&](const IPadModel& model) { return model.id == *modelID; });
    return listed ? modelID : std::nullopt;
  } catch (...) {
    return std::nullopt;  // without a catalog nothing can vouch for the identifier
  }
}

}  // namespace

DiagnosticsSnapshot::DiagnosticsSnapshot(const std::string& version, const std::string& build,
                                         const std::optional<std::string>& modelID,
                                         const std::optional<std::string>& size, bool confirmedActive,
                                         std::optional<DiagnosticErrorCode> error,
                                         const std::optional<std::string>&, const CatalogLoader& loadCatalog)
    : confirmedActive_(confirmedActive), error_(error) {
  // Compiled once per process. For example, "2.4.1-beta.3" is kept and "2.4" becomes "unknown".
  // Builds allow one to three dot-separated numbers, so "512" and "512.1.0" are kept.
  static const RE2 versionPattern("[0-9]+\\.[0-9]+\\.[0-9]+(?:-[A-Za-z0-9.-]+)?");
  static const RE2 buildPattern("[0-9]+(?:\\.[0-9]+){0,2}");
  version_ = fullMatch(version, versionPattern) ? version : "unknown";
  build_ = fullMatch(build, buildPattern) ? build : "unknown";
  modelID_ = listedModel(modelID, loadCatalog);
  if (size) {
    // Unrecognised size text leaves the size out. Recognised text is stored as the raw value of
    // the parsed case.
    if (const auto known = fromRawValue<DisplaySize>(*size)) {
      size_ = std::string(rawValue(*known));
    }
  }
}

std::string DiagnosticsSnapshot::json() const {
  // nlohmann's default object keeps its keys sorted.
  nlohmann::json object = nlohmann::json::object();
  object["version"] = version_;
  object["build"] = build_;
  object["confirmedActive"] = confirmedActive_;
  if (modelID_) {
    object["modelID"] = *modelID_;
  }
  if (size_) {
    object["size"] = *size_;
  }
  if (error_) {
    object["error"] = std::string(rawValue(*error_));
  }
  // Indents by two spaces and ends the file with a newline.
  return object.dump(2) + "\n";
}

}  // namespace korvanite
