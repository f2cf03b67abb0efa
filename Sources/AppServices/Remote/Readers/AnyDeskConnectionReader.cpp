/*
 * Determines the AnyDesk source's state under a time limit. state runs probe on a
 * RemoteProbeWorker thread. probe selects processes whose executable ends with AnyDesk's suffix,
 * verifies each through the inspection and reads the trace file in the user's home. It parses the
 * trace against the verified processes, then checks that those processes and the console user are
 * unchanged. Any failed step, or the deadline passing, yields unknown.
 */
#include "Sources/AppServices/Remote/Readers/AnyDeskConnectionReader.h"

#include "Platform/Foundation/GuardedFileWalk.h"
#include "Platform/Remote/VendorLocations.h"
#include "Sources/AppServices/Remote/Census/RemoteLiveInspection.h"
#include "Sources/AppServices/Remote/Parsers/AnyDeskConnectionParser.h"
#include "Sources/AppServices/Remote/Readers/RemoteProbeWorker.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {

RemoteSourceState AnyDeskConnectionReader::state(const std::vector<RemoteProcess>& processes,
                                                 std::uint32_t userID, const std::filesystem::path& home) {
  // A nullopt now makes probe use the wall clock when the trace is parsed.
  return state(processes, userID, home, RemoteLiveInspection::anyDesk(), std::chrono::seconds(1),
               std::nullopt);
}

RemoteSourceState AnyDeskConnectionReader::state(const std::vector<RemoteProcess>& processes,
                                                 std::uint32_t userID, const std::filesystem::path& home,
                                                 const RemoteProcessInspection& inspection,
                                                 std::chrono::steady_clock::duration timeout,
                                                 std::optional<RemoteDate> now) {
  // The deadline is fixed before the worker starts, so waiting for the thread counts against it.
  // The lambda captures its arguments by value because the detached worker can outlive this call.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  return RemoteProbeWorker::run("anyDesk", deadline, [processes, userID, home, inspection, deadline, now] {
    return probe(processes, userID, home, inspection, deadline, now);
  });
}

RemoteSourceState AnyDeskConnectionReader::probe(const std::vector<RemoteProcess>& processes,
                                                 std::uint32_t userID, const std::filesystem::path& home,
                                                 const RemoteProcessInspection& inspection,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 std::optional<RemoteDate> now) {
  const auto unknown = RemoteSourceState::unknown();
  const RemoteDeadline bound(deadline);
  // When the inspection's console gate fails for userID, no process or file is examined.
  if (!inspection.consoleGatePasses(userID)) {
    return unknown;
  }
  std::vector<const RemoteProcess*> candidates;
  for (const auto& row : processes) {
    if (row.executable.ends_with(AnyDeskConnectionParser::executableSuffix)) {
      candidates.push_back(&row);
    }
  }
  // No AnyDesk process means no connection.
  if (candidates.empty()) {
    return RemoteSourceState::inactive();
  }
  // Past the limit the verification cost is unbounded, so the answer is unknown.
  if (candidates.size() > candidateLimit) {
    return unknown;
  }
  std::vector<RustDeskProcessIdentity> identities;
  std::vector<RemoteProcess> verified;
  for (const auto* row : candidates) {
    // AnyDesk's service runs as root beside the user's own processes; anyone else's is a mystery.
    if (bound.passed() || (row->userID != userID && row->userID != 0)) {
      return unknown;
    }
    const auto identity = inspection.verify(*row);
    if (!identity || bound.passed()) {
      return unknown;
    }
    identities.push_back(*identity);
    // The parser sees the user ID and start time from the verified identity, not the census row.
    verified.push_back(RemoteProcess{.id = row->id,
                                     .userID = identity->userID,
                                     .startedAt = identity->birthDate(),
                                     .executable = row->executable});
  }
  const auto trace =
      platform::GuardedFileWalk::readInHome(home, platform::VendorLocations::anyDeskFolder,
                                            platform::VendorLocations::anyDeskTrace, userID, deadline);
  // The trace must be read completely through the walk and be valid UTF-8 before it is parsed.
  if (!trace || !RemoteLogFields::isValidUTF8(*trace)) {
    return unknown;
  }
  // An explicit now replaces the wall clock; the wall clock is truncated to microseconds.
  const RemoteDate current =
      now.value_or(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
  const auto result = AnyDeskConnectionParser::state(*trace, verified, userID, current, bound);
  const auto console = inspection.consoleUserID();
  // The parse result is kept only if the verified processes and the console user are unchanged
  // afterwards and time remains.
  if (!inspection.stillSame(identities, bound) || !console || *console != userID || bound.passed()) {
    return unknown;
  }
  return result;
}

}  // namespace korvanite
