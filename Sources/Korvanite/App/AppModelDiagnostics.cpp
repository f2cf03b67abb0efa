// The application model's diagnostics: the record of the moment, its export into a new folder and its
// copy to the clipboard.
#include <QPointer>
#include <exception>

#include "Sources/AppServices/Diagnostics/DiagnosticsExporter.h"
#include "Sources/DisplayCore/Model/RawValue.h"
#include "Sources/Korvanite/App/AppModel.h"

namespace korvanite {

// The signal fires only on a real change, so setting the same key twice notifies no one; nullopt
// clears the message.
void AppModel::setDiagnosticMessageKey(const std::optional<std::string>& key) {
  if (key != diagnosticMessageKey_) {
    diagnosticMessageKey_ = key;
    emit diagnosticMessageKeyChanged();
  }
}

void AppModel::setExportingDiagnostics(bool value) {
  if (value != exportingDiagnostics_) {
    exportingDiagnostics_ = value;
    emit exportingDiagnosticsChanged();
  }
}

// A pending cleanup is reported as restoreFailed and wins over an error message, which gives
// displayOperationFailed; with neither there is no code. Model ID and size come only with a
// selection, and a missing version reads "unknown".
DiagnosticsSnapshot AppModel::diagnosticsSnapshot() const {
  const auto selection = controller_->selectedSelection();
  std::optional<DiagnosticErrorCode> error;
  if (controller_->requiresCleanup()) {
    error = DiagnosticErrorCode::restoreFailed;
  } else if (controller_->errorMessage()) {
    error = DiagnosticErrorCode::displayOperationFailed;
  }
  std::optional<std::string> size;
  if (selection) {
    size = std::string(rawValue(selection->size));
  }
  // The catalog goes in as a callable capturing this, so whatever calls it reads the model's
  // catalog at that moment and needs the model still alive.
  return DiagnosticsSnapshot(
      shortVersion_.value_or("unknown"), bundleVersion_.value_or("unknown"),
      selection ? std::optional(selection->modelID) : std::nullopt, size,
      controller_->status().has_value() && controller_->phase() == DisplayPhase::active, error, std::nullopt,
      [this] { return catalog_; });
}

void AppModel::exportDiagnostics() {
  // The flag goes up when the panel opens, so that a second click cannot open a second panel.
  if (exportingDiagnostics_) {
    return;
  }
  setExportingDiagnostics(true);
  const SavePanelRequest request{copy_.text("help.exportDiagnostics"),
                                 catalog_.metadata.publicName + "-diagnostics"};
  // The QPointer turns a model destroyed while the panel is open into a no-op. Otherwise the flag
  // is always lowered: on cancel, on success and after a throw.
  savePanel_(request, [model = QPointer<AppModel>(this)](std::optional<std::filesystem::path> folder) {
    if (!model) {
      return;
    }
    // A cancelled panel gives nullopt or an empty path and leaves the message as it was.
    if (folder && !folder->empty()) {
      try {
        DiagnosticsExporter(model->diagnosticsSnapshot()).exportTo(*folder);
        model->setDiagnosticMessageKey("help.exported");
      } catch (const std::exception&) {
        model->setDiagnosticMessageKey("help.exportFailed");
      }
    }
    model->setExportingDiagnostics(false);
  });
}

void AppModel::copyDiagnostics() {
  std::string text;
  try {
    // Building the JSON can throw; that failure and a pasteboard that answers false both show
    // help.exportFailed.
    text = diagnosticsSnapshot().json();
  } catch (const std::exception&) {
    setDiagnosticMessageKey("help.exportFailed");
    return;
  }
  setDiagnosticMessageKey(pasteboard_(text) ? "help.copied" : "help.exportFailed");
}
}  // namespace korvanite
