/*
 * Decides whether TeamViewer, Splashtop or RealVNC serves a remote session to the console user.
 * state fixes the deadline and runs probe on RemoteProbeWorker under a per-vendor key. probe picks
 * the vendor's census rows by executable role, requires the roles a session needs, and verifies
 * each row against the kernel identity, expected user and signature. It then reads the vendor's
 * evidence through VendorReaderDependencies and replays it with the vendor's parser. The parser's
 * result stands only if every identity and signature is unchanged afterwards, the user still holds
 * the console and the deadline has not passed.
 */
#include "Sources/AppServices/Remote/Readers/VendorConnectionReader.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>

#include "Sources/AppServices/Remote/Parsers/RealVNCConnectionParser.h"
#include "Sources/AppServices/Remote/Parsers/SplashtopConnectionParser.h"
#include "Sources/AppServices/Remote/Parsers/TeamViewerConnectionParser.h"
#include "Sources/AppServices/Remote/Readers/RemoteProbeWorker.h"

namespace korvanite {

namespace {

// Candidates and identities are pushed in the same order, so the final re-check pairs them by
// index.
struct Candidate {
  RemoteProcess row;
  VendorProcessRole role;
};

// Without a user the role matches any owner, which serves the root-side roles.
bool hasRole(const std::vector<Candidate>& candidates, VendorProcessRole role,
             std::optional<std::uint32_t> user) {
  return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& candidate) {
    return candidate.role == role && (!user || candidate.row.userID == *user);
  });
}

}  // namespace

RemoteSourceState VendorConnectionReader::state(
    RemoteVendor vendor, const std::vector<RemoteProcess>& processes, std::uint32_t userID,
    const VendorReaderDependencies& dependencies, std::chrono::steady_clock::duration timeout, RemoteDate now,
    RemoteTimeZone timeZone, std::optional<RemoteDate> observedSince) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The key "vendor." plus the raw vendor value lets one probe per vendor run at a time; arguments
  // are captured by value for the worker.
  return RemoteProbeWorker::run(
      "vendor." + std::string(RemoteVendors::rawValue(vendor)), deadline,
      [vendor, processes, userID, dependencies, now, timeZone, observedSince, deadline] {
        return probe(vendor, processes, userID, dependencies, now, timeZone, observedSince, deadline);
      });
}

RemoteSourceState VendorConnectionReader::probe(
    RemoteVendor vendor, const std::vector<RemoteProcess>& processes, std::uint32_t userID,
    const VendorReaderDependencies& dependencies, RemoteDate now, RemoteTimeZone timeZone,
    std::optional<RemoteDate> observedSince, std::chrono::steady_clock::time_point deadline) {
  const auto unknown = RemoteSourceState::unknown();
  // Checked between the costly steps; once the deadline passes every later check gives unknown.
  const auto before = [&] { return std::chrono::steady_clock::now() < deadline; };
  const auto& inspection = dependencies.inspection;
  if (!inspection.consoleGatePasses(userID)) {
    return unknown;
  }
  std::vector<Candidate> candidates;
  for (const auto& row : processes) {
    const auto role = VendorProcessRoles::role(row.executable);
    if (role && VendorProcessRoles::vendor(*role) == vendor) {
      candidates.push_back(Candidate{row, *role});
    }
  }
  // No process of the vendor at all proves the source inactive.
  if (candidates.empty()) {
    return RemoteSourceState::inactive();
  }
  // The root side alone serves nobody: without the user's own part no session can show this desktop.
  if (vendor == RemoteVendor::splashtop &&
      !(hasRole(candidates, VendorProcessRole::splashtopDaemon, std::nullopt) &&
        hasRole(candidates, VendorProcessRole::splashtopUser, userID))) {
    return RemoteSourceState::inactive();
  }
  if (vendor == RemoteVendor::realVNC &&
      !(hasRole(candidates, VendorProcessRole::realVNCServer, std::nullopt) &&
        hasRole(candidates, VendorProcessRole::realVNCAgent, userID))) {
    return RemoteSourceState::inactive();
  }
  std::set<std::int64_t> ids;
  for (const auto& candidate : candidates) {
    ids.insert(candidate.row.id);
  }
  // More than candidateLimit (16) rows, or two rows with the same ID, leaves the census unfit for
  // matching, so the result is unknown.
  if (candidates.size() > candidateLimit || ids.size() != candidates.size()) {
    return unknown;
  }
  std::vector<RustDeskProcessIdentity> identities;
  std::vector<RemoteProcess> verified;
  for (const auto& candidate : candidates) {
    const auto& row = candidate.row;
    // The ID must fit a positive 32-bit value before the cast below.
    if (!before() || row.id <= 0 || row.id > std::numeric_limits<std::int32_t>::max()) {
      return unknown;
    }
    const auto processID = static_cast<std::int32_t>(row.id);
    const auto identity = inspection.identity(processID);
    // Root-run roles must belong to user 0, the others to the console user; the census row's user
    // must agree with the kernel too.
    const std::uint32_t expectedUser = VendorProcessRoles::runsAsRoot(candidate.role) ? 0 : userID;
    if (!identity || identity->processID != processID || identity->userID != row.userID ||
        identity->userID != expectedUser || identity->executable != row.executable ||
        std::chrono::floor<std::chrono::seconds>(row.startedAt).time_since_epoch().count() !=
            identity->birthSeconds ||
        !dependencies.signatureIsValid(processID, candidate.role) || !before() ||
        identity->birthDate() > now) {
      return unknown;
    }
    identities.push_back(*identity);
    // The verified row carries the kernel's user and birth date instead of the census values.
    verified.push_back(RemoteProcess{.id = row.id,
                                     .userID = identity->userID,
                                     .startedAt = identity->birthDate(),
                                     .executable = row.executable});
  }
  const RemoteDeadline parseDeadline(deadline);
  RemoteSourceState result = unknown;
  switch (vendor) {
    case RemoteVendor::teamViewer: {
      // candidates is non-empty and each was verified, so min_element never returns end here.
      const auto oldest =
          std::min_element(verified.begin(), verified.end(), [](const auto& a, const auto& b) {
            return a.startedAt < b.startedAt;
          })->startedAt;
      // A service older than teamViewerAgeLimit (86,400 s) gives unknown; e.g. one started 25
      // hours ago is never read.
      if (now - oldest > teamViewerAgeLimit) {
        return unknown;
      }
      // The system log is read from the oldest verified start so every process's birth can be
      // proved.
      const auto events = dependencies.systemLog(verified, oldest, deadline);
      if (!events) {
        return unknown;
      }
      result = TeamViewerConnectionParser::state(*events, verified, userID, now, true, observedSince,
                                                 parseDeadline);
      break;
    }
    case RemoteVendor::splashtop: {
      const auto log = dependencies.fileLog(vendor, deadline);
      if (!log) {
        return unknown;
      }
      // The bundle's other, unverified processes: a line that fits one of them as well is ambiguous.
      std::vector<RemoteProcess> parserProcesses = verified;
      for (const auto& row : processes) {
        if (!ids.contains(row.id) && row.executable.starts_with(SplashtopConnectionParser::bundlePrefix)) {
          parserProcesses.push_back(row);
        }
      }
      result = SplashtopConnectionParser::state(*log, parserProcesses, userID, now, timeZone, observedSince,
                                                parseDeadline);
      break;
    }
    case RemoteVendor::realVNC: {
      const auto log = dependencies.fileLog(vendor, deadline);
      if (!log) {
        return unknown;
      }
      result = RealVNCConnectionParser::state(*log, verified, userID, now, observedSince, parseDeadline);
      break;
    }
  }
  // A process that exited, was replaced or changed code while its evidence was read voids the
  // result.
  for (std::size_t index = 0; index < identities.size(); ++index) {
    const auto again = inspection.identity(identities[index].processID);
    if (!before() || !again || *again != identities[index] ||
        !dependencies.signatureIsValid(identities[index].processID, candidates[index].role)) {
      return unknown;
    }
  }
  // The console must still belong to this user after the read, within the deadline.
  const auto console = inspection.consoleUserID();
  if (!console || *console != userID || !before()) {
    return unknown;
  }
  return result;
}

}  // namespace korvanite
