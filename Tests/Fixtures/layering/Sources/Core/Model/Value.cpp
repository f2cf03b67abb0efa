#include "Sources/Core/Model/Value.h"

// Banned for all of Sources.
#include <sys/stat.h>

// A relative name reaches the same file.
#include "../Control/Controller.h"
// Generated while building, so never in the tree.
#include "Value.moc"
