// The small, privacy-safe diagnostics record a user can export for a support request. Every field is
// sanitised when the record is made, whatever its source: a value that is not what it should be
// degrades to "unknown" or is left out, and no free text ever reaches the record.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Product/ProductCatalog.h"
#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

enum class DiagnosticErrorCode { restoreFailed, displayOperationFailed };

template <>
struct RawValues<DiagnosticErrorCode> {
  static constexpr std::array<std::pair<DiagnosticErrorCode, std::string_view>, 2> table{{
      {DiagnosticErrorCode::restoreFailed, "restore_failed"},
      {DiagnosticErrorCode::displayOperationFailed, "display_operation_failed"},
  }};
};

class DiagnosticsSnapshot {
 public:
  // Gives the catalog the model identifier is checked against; may throw (the identifier is dropped).
  using CatalogLoader = std::function<ProductCatalog()>;

  // Never fails. untrustedDetails is accepted and discarded. The catalog is loaded afresh (by default
  // the product's own).
  DiagnosticsSnapshot(const std::string& version, const std::string& build,
                      const std::optional<std::string>& modelID, const std::optional<std::string>& size,
                      bool confirmedActive, std::optional<DiagnosticErrorCode> error,
                      const std::optional<std::string>& untrustedDetails,
                      const CatalogLoader& loadCatalog = {});

  const std::string& version() const { return version_; }
  const std::string& build() const { return build_; }
  const std::optional<std::string>& modelID() const { return modelID_; }
  const std::optional<std::string>& size() const { return size_; }
  bool confirmedActive() const { return confirmedActive_; }
  std::optional<DiagnosticErrorCode> error() const { return error_; }

  // "diagnostics.json": pretty-printed, keys sorted, absent fields left out.
  std::string json() const;

 private:
  std::string version_;
  std::string build_;
  std::optional<std::string> modelID_;
  std::optional<std::string> size_;
  bool confirmedActive_ = false;
  std::optional<DiagnosticErrorCode> error_;
};

}  // namespace korvanite
