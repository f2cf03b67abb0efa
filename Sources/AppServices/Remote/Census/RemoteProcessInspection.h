// The three questions a vendor source asks the system about processes, as replaceable operations:
// who owns the console, what the kernel says about a process, and whether its running code is the
// vendor's pinned build. Each may be called from any thread, also concurrently with itself. The
// rules built on them (the console-user gate, the census row check, the re-check after reading) are
// here as well, so that every source applies them alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Sources/AppServices/Remote/Census/RustDeskProcessIdentity.h"
#include "Sources/AppServices/Remote/Model/RemoteDeadline.h"
#include "Sources/AppServices/Remote/Model/RemoteProcess.h"

namespace korvanite {

struct RemoteProcessInspection {
  struct ProcessUsers {
    std::uint32_t real = 0;
    std::uint32_t effective = 0;
  };

  std::function<std::optional<std::uint32_t>()> consoleUserID;
  std::function<std::optional<RustDeskProcessIdentity>(std::int32_t)> identity;
  std::function<bool(std::int32_t)> signatureIsValid;
  // The real and effective user ids of this process.
  std::function<ProcessUsers()> processUsers;

  // A source acts only for the user who owns the console, never for root, and only when this process
  // runs as that user without a privilege change.
  bool consoleGatePasses(std::uint32_t userID) const;

  // The kernel's identity of the census row's process, when it matches the row (same user, same
  // executable, same start second) and its code passes the signature check; otherwise none.
  std::optional<RustDeskProcessIdentity> verify(const RemoteProcess& row) const;

  // Each recorded identity, in order, is still the same process with valid code, within the deadline.
  bool stillSame(const std::vector<RustDeskProcessIdentity>& identities,
                 const RemoteDeadline& deadline) const;
};

}  // namespace korvanite
