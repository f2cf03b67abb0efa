// The one build of each vendor process the vendor reader trusts: signing identifier, team identifier
// and code-directory hash, enforced through a signing requirement. A role whose team or build is not
// pinned has no requirement, and no process of it passes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Sources/AppServices/Remote/Census/VendorProcessRole.h"

namespace korvanite {

struct VendorCodePin {
  std::string_view signingIdentifier;
  std::string_view teamIdentifier;     // empty: not pinned
  std::string_view codeDirectoryHash;  // 40 lowercase hexadecimal digits; empty: not pinned

  static VendorCodePin of(VendorProcessRole role);
  // "anchor apple generic and identifier "…" and certificate leaf[subject.OU] = "…" and cdhash H"…"";
  // nothing for a role that is not fully pinned.
  static std::optional<std::string> requirement(VendorProcessRole role);
  // Whether the running process is the pinned build of the role.
  static bool validRunningCode(std::int32_t processID, VendorProcessRole role);
};

}  // namespace korvanite
