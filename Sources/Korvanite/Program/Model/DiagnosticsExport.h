// The diagnostics of the help page: the record of the moment, taken from the display controller, its
// export into a new folder the user chooses and its copy to the clipboard, and the result of the last
// one as the key of its message. The application model owns it and hands it out; the application
// installs the desktop's save panel and clipboard. Main thread only.
//
// Both properties notify only when their value changes.
#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Product/ProductCatalog.h"
#include "Product/ProductCopy.h"
#include "Sources/AppServices/Diagnostics/DiagnosticsSnapshot.h"
#include "Sources/DisplayCore/Control/DisplayController.h"

namespace korvanite {

class DiagnosticsExport : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString diagnosticMessageKey READ diagnosticMessageKeyText NOTIFY diagnosticMessageKeyChanged)
  Q_PROPERTY(bool exportingDiagnostics READ exportingDiagnostics NOTIFY exportingDiagnosticsChanged)

 public:
  // What the save panel is asked for, and how it answers: a chosen place, or nothing when cancelled.
  struct SavePanelRequest {
    std::string title;
    std::string proposedName;
  };
  using SavePanel =
      std::function<void(const SavePanelRequest&, std::function<void(std::optional<std::filesystem::path>)>)>;
  // Puts a text on the clipboard; true only when the clipboard holds that text afterwards.
  using Pasteboard = std::function<bool(const std::string&)>;

  // The catalog and the interface texts are the model's and outlive this object, as does the controller.
  // The version and the build are the application's, when its Info.plist has them.
  DiagnosticsExport(const DisplayController& controller, const ProductCatalog& catalog,
                    const ProductCopy& copy, std::optional<std::string> shortVersion,
                    std::optional<std::string> bundleVersion, QObject* parent = nullptr);

  // Installed by the application; until then the panel answers as cancelled and copying fails.
  void setSavePanel(SavePanel panel) { savePanel_ = std::move(panel); }
  void setPasteboard(Pasteboard pasteboard) { pasteboard_ = std::move(pasteboard); }

  const std::optional<std::string>& diagnosticMessageKey() const { return diagnosticMessageKey_; }
  bool exportingDiagnostics() const { return exportingDiagnostics_; }
  void setDiagnosticMessageKey(const std::optional<std::string>& key);
  void setExportingDiagnostics(bool value);

  // The record the export writes and the copy puts on the clipboard, taken now.
  DiagnosticsSnapshot diagnosticsSnapshot() const;
  // Asks for a new folder and writes the diagnostics there; one panel at a time, ignored while an
  // export runs. The result shows as diagnosticMessageKey.
  Q_INVOKABLE void exportDiagnostics();
  Q_INVOKABLE void copyDiagnostics();

 signals:
  void diagnosticMessageKeyChanged();
  void exportingDiagnosticsChanged();

 private:
  QString diagnosticMessageKeyText() const {
    return QString::fromStdString(diagnosticMessageKey_.value_or(std::string()));
  }

  const DisplayController& controller_;
  const ProductCatalog& catalog_;
  const ProductCopy& copy_;
  std::optional<std::string> shortVersion_;
  std::optional<std::string> bundleVersion_;
  std::optional<std::string> diagnosticMessageKey_;
  bool exportingDiagnostics_ = false;
  SavePanel savePanel_ = [](const SavePanelRequest&,
                            std::function<void(std::optional<std::filesystem::path>)> done) {
    done(std::nullopt);
  };
  Pasteboard pasteboard_ = [](const std::string&) { return false; };
};

}  // namespace korvanite
