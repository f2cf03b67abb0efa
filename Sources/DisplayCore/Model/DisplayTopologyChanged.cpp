/*
 * Gives the topology change its one fixed German message for the user.
 */
#include "Sources/DisplayCore/Model/DisplayTopologyChanged.h"

namespace korvanite {

DisplayTopologyChanged::DisplayTopologyChanged()
    : std::runtime_error("Die Display-Anordnung hat sich geändert. Neue Vorbereitung erforderlich.") {}

}  // namespace korvanite
