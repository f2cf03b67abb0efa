// Why a display mode or configuration was refused. It has no text of its own: callers that show it map it
// to their own messages.
#pragma once

#include <stdexcept>

namespace korvanite {

class DisplayConfigurationError : public std::runtime_error {
 public:
  enum class Case { invalidGeometry, invalidMode, inconsistentModes };

  explicit DisplayConfigurationError(Case errorCase);

  Case errorCase() const { return case_; }

  static DisplayConfigurationError invalidGeometry() {
    return DisplayConfigurationError(Case::invalidGeometry);
  }
  static DisplayConfigurationError invalidMode() { return DisplayConfigurationError(Case::invalidMode); }
  static DisplayConfigurationError inconsistentModes() {
    return DisplayConfigurationError(Case::inconsistentModes);
  }

 private:
  Case case_;
};

}  // namespace korvanite
