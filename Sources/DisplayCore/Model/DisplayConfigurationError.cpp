/*
 * Gives each configuration error a fixed name, such as "DisplayConfigurationError.invalidMode",
 * which what() returns. A value outside the enum gets the bare class name. Callers should branch
 * on errorCase rather than on this text.
 */
#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"

namespace korvanite {

namespace {

const char* caseName(DisplayConfigurationError::Case errorCase) {
  switch (errorCase) {
    case DisplayConfigurationError::Case::invalidGeometry:
      return "DisplayConfigurationError.invalidGeometry";
    case DisplayConfigurationError::Case::invalidMode:
      return "DisplayConfigurationError.invalidMode";
    case DisplayConfigurationError::Case::inconsistentModes:
      return "DisplayConfigurationError.inconsistentModes";
  }
  return "DisplayConfigurationError";
}

}  // namespace

DisplayConfigurationError::DisplayConfigurationError(Case errorCase)
    : std::runtime_error(caseName(errorCase)), case_(errorCase) {}

}  // namespace korvanite
