// The desktop's save dialog for the diagnostics export (the portal's where the desktop has one), and
// the clipboard for the diagnostics copy: what the application installs into its model.
#pragma once

#include "Sources/Korvanite/App/AppModel.h"

namespace korvanite {

struct DiagnosticsSavePanel {
  // Opens a dialog without a parent window and answers once, when it closes.
  static void open(const AppModel::SavePanelRequest& request,
                   std::function<void(std::optional<std::filesystem::path>)> done);
  // Puts the text on the clipboard and reads it back: Qt reports no failure of its own.
  static bool copyToClipboard(const std::string& text);
};

}  // namespace korvanite
