/*
 * Applies the shared rules over the replaceable operations. consoleGatePasses checks a user
 * against root, this process's users and the console owner. verify matches a census row against
 * the kernel and the signature, and stillSame repeats that check under a deadline.
 */
#include "Sources/AppServices/Remote/Census/RemoteProcessInspection.h"

#include <limits>

namespace korvanite {

bool RemoteProcessInspection::consoleGatePasses(std::uint32_t userID) const {
  if (userID == 0) {
    return false;
  }
  const ProcessUsers users = processUsers();
  if (users.real != userID || users.effective != userID) {
    return false;
  }
  const auto console = consoleUserID();
  return console && *console == userID;
}

std::optional<RustDeskProcessIdentity> RemoteProcessInspection::verify(const RemoteProcess& row) const {
  // A row id that is not positive or is beyond the signed 32-bit range is rejected before the
  // narrowing cast below.
  if (row.id <= 0 || row.id > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  const auto processID = static_cast<std::int32_t>(row.id);
  auto found = identity(processID);
  if (!found || found->processID != processID || found->userID != row.userID ||
      found->executable != row.executable) {
    return std::nullopt;
  }
  // The census carries whole seconds only.
  const auto startSecond = std::chrono::floor<std::chrono::seconds>(row.startedAt).time_since_epoch().count();
  if (startSecond != found->birthSeconds || !signatureIsValid(processID)) {
    return std::nullopt;
  }
  return found;
}

bool RemoteProcessInspection::stillSame(const std::vector<RustDeskProcessIdentity>& identities,
                                        const RemoteDeadline& deadline) const {
  // An empty list passes without consulting the deadline. Otherwise the deadline is checked before
  // each identity, and once it has passed the whole check fails.
  for (const auto& recorded : identities) {
    if (deadline.passed()) {
      return false;
    }
    const auto now = identity(recorded.processID);
    if (!now || *now != recorded || !signatureIsValid(recorded.processID)) {
      return false;
    }
  }
  return true;
}

}  // namespace korvanite
