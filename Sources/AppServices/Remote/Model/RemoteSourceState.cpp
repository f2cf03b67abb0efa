/*
 * Prints a source state for logs and test output: an active state with its count in parentheses,
 * as in active(3), and otherwise the bare kind name.
 */
#include "Sources/AppServices/Remote/Model/RemoteSourceState.h"

namespace korvanite {

std::ostream& operator<<(std::ostream& out, const RemoteSourceState& state) {
  switch (state.kind()) {
    case RemoteSourceState::Kind::active:
      return out << "active(" << state.count() << ")";
    case RemoteSourceState::Kind::inactive:
      return out << "inactive";
    case RemoteSourceState::Kind::unknown:
      return out << "unknown";
  }
  return out << "invalid";
}

}  // namespace korvanite
