/*
 * The constructor keeps the case and gives the exception a fixed what() text naming it; any case
 * but invalidCommand reads invalidStatus.
 */
#include "Sources/DisplayCore/Protocol/TandrelProtocolError.h"

namespace korvanite {

TandrelProtocolError::TandrelProtocolError(Case errorCase)
    : std::runtime_error(errorCase == Case::invalidCommand ? "TandrelProtocolError.invalidCommand"
                                                           : "TandrelProtocolError.invalidStatus"),
      case_(errorCase) {}

}  // namespace korvanite
