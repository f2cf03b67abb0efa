// The desktop's save dialog for the diagnostics export (the portal's where the desktop has one), and
// the clipboard for the diagnostics copy: what the application installs into its model.
#pragma once

#include <QString>

#include "Sources/Korvanite/App/AppModel.h"

namespace korvanite {

struct DiagnosticsSavePanel {
  // Opens a dialog without a parent window and answers once, when it closes. It starts in
  // startFolder().
  static void open(const AppModel::SavePanelRequest& request,
                   std::function<void(std::optional<std::filesystem::path>)> done);
  // The folder of the last export made in this run while it still exists, else the home folder.
  static QString startFolder();
  // Puts the text on the clipboard and reads it back: Qt reports no failure of its own.
  static bool copyToClipboard(const std::string& text);
};

}  // namespace korvanite
