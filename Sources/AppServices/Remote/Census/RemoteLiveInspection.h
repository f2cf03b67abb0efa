// The inspections on this system: the console user from the login manager, identities from the
// kernel, and the pinned code-signing check, which no process passes here.
#pragma once

#include "Sources/AppServices/Remote/Census/RemoteProcessInspection.h"

namespace korvanite {

struct RemoteLiveInspection {
  static RemoteProcessInspection rustDesk();
  static RemoteProcessInspection anyDesk();
  // Console user, identity and this process's users; the signature check is the caller's.
  static RemoteProcessInspection withoutSignature();
};

}  // namespace korvanite
