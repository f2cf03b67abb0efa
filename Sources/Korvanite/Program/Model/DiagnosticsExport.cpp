/*
 * Builds a diagnostics record from the display controller and the catalog and delivers it in one
 * of two ways. exportDiagnostics writes it into a folder chosen through the installed save panel.
 * copyDiagnostics puts its JSON on the installed pasteboard. Both report their outcome through
 * diagnosticMessageKey. exportingDiagnostics stays up from the moment the panel is requested until
 * its answer arrives.
 */
#include "Sources/Korvanite/Program/Model/DiagnosticsExport.h"

#include <QPointer>
#include <exception>
#include <utility>

#include "Sources/AppServices/Diagnostics/DiagnosticsExporter.h"
#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

DiagnosticsExport::DiagnosticsExport(const DisplayController& controller, const ProductCatalog& catalog,
                                     const ProductCopy& copy, std::optional<std::string> shortVersion,
                                     std::optional<std::string> bundleVersion, QObject* parent)
    : QObject(parent),
      controller_(controller),
      catalog_(catalog),
      copy_(copy),
      shortVersion_(std::move(shortVersion)),
      bundleVersion_(std::move(bundleVersion)) {}

void DiagnosticsExport::setDiagnosticMessageKey(const std::optional<std::string>& key) {
  // Both setters compare first, so each signal fires only on a real change.
  if (key != diagnosticMessageKey_) {
    diagnosticMessageKey_ = key;
    emit diagnosticMessageKeyChanged();
  }
}

void DiagnosticsExport::setExportingDiagnostics(bool value) {
  if (value != exportingDiagnostics_) {
    exportingDiagnostics_ = value;
    emit exportingDiagnosticsChanged();
  }
}

DiagnosticsSnapshot DiagnosticsExport::diagnosticsSnapshot() const {
  const auto selection = controller_.selectedSelection();
  std::optional<DiagnosticErrorCode> error;
  // Owed cleanup takes precedence: with both cleanup and a message present, the code is
  // restoreFailed.
  if (controller_.requiresCleanup()) {
    error = DiagnosticErrorCode::restoreFailed;
  } else if (controller_.errorMessage()) {
    error = DiagnosticErrorCode::displayOperationFailed;
  }
  std::optional<std::string> size;
  if (selection) {
    size = std::string(rawValue(selection->size));
  }
  // Missing versions appear as "unknown". The display is reported active only when a status exists
  // and the phase is active. The catalog is handed over as a lambda that reads catalog_ through
  // this.
  return DiagnosticsSnapshot(shortVersion_.value_or("unknown"), bundleVersion_.value_or("unknown"),
                             selection ? std::optional(selection->modelID) : std::nullopt, size,
                             controller_.status().has_value() && controller_.phase() == DisplayPhase::active,
                             error, std::nullopt, [this] { return catalog_; });
}

void DiagnosticsExport::exportDiagnostics() {
  // The flag goes up when the panel opens, so that a second click cannot open a second panel.
  if (exportingDiagnostics_) {
    return;
  }
  setExportingDiagnostics(true);
  const SavePanelRequest request{copy_.text("help.exportDiagnostics"),
                                 catalog_.metadata.publicName + "-diagnostics"};
  // The answer may come after this object is gone; the QPointer turns the callback into a no-op
  // then.
  savePanel_(request,
             [self = QPointer<DiagnosticsExport>(this)](std::optional<std::filesystem::path> folder) {
               if (!self) {
                 return;
               }
               // A cancel or an empty path leaves the message key as it was, but the flag below
               // still comes down.
               if (folder && !folder->empty()) {
                 try {
                   DiagnosticsExporter(self->diagnosticsSnapshot()).exportTo(*folder);
                   self->setDiagnosticMessageKey("help.exported");
                 } catch (const std::exception&) {
                   self->setDiagnosticMessageKey("help.exportFailed");
                 }
               }
               self->setExportingDiagnostics(false);
             });
}

void DiagnosticsExport::copyDiagnostics() {
  std::string text;
  // Both a snapshot that fails to serialise and a false answer from the pasteboard report
  // exportFailed.
  try {
    text = diagnosticsSnapshot().json();
  } catch (const std::exception&) {
    setDiagnosticMessageKey("help.exportFailed");
    return;
  }
  setDiagnosticMessageKey(pasteboard_(text) ? "help.copied" : "help.exportFailed");
}

}  // namespace korvanite
