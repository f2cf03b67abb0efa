/*
 * Assembles inspections wired to this system. withoutSignature fills the console-user,
 * kernel-identity and process-user operations, and adds a signature check that rejects every
 * process. rustDesk and anyDesk copy that base and replace only the signature check with their
 * vendor's pinned requirement.
 */
#include "Sources/AppServices/Remote/Census/RemoteLiveInspection.h"

#include "Platform/CodeSigning/RunningCodeSignature.h"
#include "Platform/Process/KernelProcessIdentity.h"
#include "Platform/Session/ConsoleUser.h"
#include "Platform/Session/UserAccount.h"
#include "Sources/AppServices/Remote/Census/RemoteCodePin.h"

namespace korvanite {

RemoteProcessInspection RemoteLiveInspection::withoutSignature() {
  RemoteProcessInspection inspection;
  inspection.consoleUserID = [] { return platform::consoleUserID(); };
  // Copies the kernel's record field by field into the identity type. A process the kernel does
  // not report yields nothing, which makes verify and stillSame reject it.
  inspection.identity = [](std::int32_t processID) -> std::optional<RustDeskProcessIdentity> {
    const auto found = platform::kernelProcessIdentity(processID);
    if (!found) {
      return std::nullopt;
    }
    return RustDeskProcessIdentity{.processID = found->processID,
                                   .userID = found->userID,
                                   .birthSeconds = found->birthSeconds,
                                   .birthMicroseconds = found->birthMicroseconds,
                                   .executable = found->executable};
  };
  inspection.processUsers = [] {
    const auto users = platform::processUserIDs();
    return RemoteProcessInspection::ProcessUsers{.real = users.real, .effective = users.effective};
  };
  // Rejecting by default means that a caller who forgets to set its own check never verifies any
  // process.
  inspection.signatureIsValid = [](std::int32_t) { return false; };
  return inspection;
}

RemoteProcessInspection RemoteLiveInspection::rustDesk() {
  auto inspection = withoutSignature();
  inspection.signatureIsValid = [](std::int32_t processID) {
    return platform::RunningCodeSignature::satisfies(processID, RemoteCodePin::rustDesk().requirement());
  };
  return inspection;
}

RemoteProcessInspection RemoteLiveInspection::anyDesk() {
  auto inspection = withoutSignature();
  inspection.signatureIsValid = [](std::int32_t processID) {
    return platform::RunningCodeSignature::satisfies(processID, RemoteCodePin::anyDesk().requirement());
  };
  return inspection;
}

}  // namespace korvanite
