// Which window opens when the application has started: in the interface preview the one its arguments
// name; otherwise the native-control window when asked for, the settings for a display problem, the
// setup assistant until it was completed, the settings with the install hint on a read-only location,
// else none (the application lives in the status menu).
#pragma once

#include <string>
#include <vector>

namespace korvanite {

enum class FirstWindow { none, setup, settings, preview, nativeControl, displayProblem };

struct FirstWindowChoice {
  bool isUIPreview = false;
  bool hasMenu = true;
  bool hasDisplayError = false;
  bool setupComplete = false;
  bool needsInstallHint = false;

  FirstWindow choose(const std::vector<std::string>& arguments) const;
};

}  // namespace korvanite
