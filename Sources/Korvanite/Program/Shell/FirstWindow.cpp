/*
 * Picks the window to open first from the launch state and the arguments, checking the cases in a
 * fixed order so that the first match wins.
 */
#include "Sources/Korvanite/Program/Shell/FirstWindow.h"

#include <algorithm>

namespace korvanite {

FirstWindow FirstWindowChoice::choose(const std::vector<std::string>& arguments) const {
  const auto has = [&](const char* argument) {
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
  };
  if (isUIPreview) {
    if (has("--preview-window=settings")) {
      return FirstWindow::settings;
    }
    if (has("--preview-window=setup")) {
      return FirstWindow::setup;
    }
    return FirstWindow::preview;
  }
  // Checked before the display error and setup, so this argument overrides them; without a menu it
  // opens no window at all.
  if (has("--native-control-window")) {
    return hasMenu ? FirstWindow::nativeControl : FirstWindow::none;
  }
  if (hasDisplayError) {
    return FirstWindow::displayProblem;
  }
  if (!setupComplete) {
    return FirstWindow::setup;
  }
  if (needsInstallHint) {
    return FirstWindow::settings;
  }
  return FirstWindow::none;
}

}  // namespace korvanite
