// The desktop's save dialog for the diagnostics export (the portal's where the desktop has one), and
// the clipboard for the diagnostics copy: what the application installs into the model's diagnostics.
#pragma once

#include <QString>

#include "Sources/Korvanite/Program/Model/DiagnosticsExport.h"

namespace korvanite {

struct DiagnosticsSavePanel {
  // Opens a dialog and answers once, when it closes. It starts in startFolder(), and belongs to the
  // window the person works in (the settings window, from which the export was asked for): it stays
  // in front of it and opens centred over it. Its texts are Qt's own, in the interface language.
  static void open(const DiagnosticsExport::SavePanelRequest& request,
                   std::function<void(std::optional<std::filesystem::path>)> done);
  // The folder of the last export made in this run while it still exists, else the home folder.
  static QString startFolder();
  // Puts the text on the clipboard and reads it back: Qt reports no failure of its own.
  static bool copyToClipboard(const std::string& text);
};

}  // namespace korvanite
