/*
 * Decides whether the user's RustDesk serves video connections by asking it over its per-user
 * local socket. The two-argument state fills in the live endpoint, the live inspection and one
 * second. The other state fixes a deadline and runs probe on RemoteProbeWorker with copies of its
 * arguments. probe opens the socket path, connects, ties the peer to a kernel identity and a
 * census row, asks for the count through askCount, then checks identity, console and path again. A
 * failed check yields unknown; inactive needs positive proof, namely a missing socket or no
 * listener with no RustDesk in the census, or a zero count.
 */
#include "Sources/AppServices/Remote/Readers/RustDeskConnectionReader.h"

#include <algorithm>
#include <variant>

#include "Platform/Remote/VendorLocations.h"
#include "Platform/Socket/LocalStreamSocket.h"
#include "Platform/Socket/PrivateSocketPath.h"
#include "Sources/AppServices/Remote/Census/RemoteLiveInspection.h"
#include "Sources/AppServices/Remote/Parsers/RustDeskStatusCodec.h"
#include "Sources/AppServices/Remote/Readers/RemoteProbeWorker.h"

namespace korvanite {

namespace {

// Matches by path suffix, so a bundle in any folder counts while a renamed or relocated executable
// does not.
bool isRustDesk(const std::string& executable) {
  return executable.ends_with(RustDeskConnectionReader::executableSuffix);
}

// Gives nothing on a failed send or receive, on a malformed response, or when bytes follow the
// decoded frame.
std::optional<std::int64_t> askCount(platform::LocalStreamSocket& socket,
                                     std::chrono::steady_clock::time_point deadline) {
  if (!socket.sendAll(RustDeskStatusCodec::query(), deadline)) {
    return std::nullopt;
  }
  // The decoder lives outside the loop so its state spans the reads; a frame split over several
  // receives still decodes.
  RustDeskStatusCodec::Decoder decoder;
  try {
    while (true) {
      const auto bytes = socket.receive(RustDeskConnectionReader::receiveSize, deadline);
      if (!bytes) {
        return std::nullopt;
      }
      if (const auto count = decoder.append(*bytes)) {
        // The answer must be exactly one frame.
        const auto rest = socket.peekRemainder();
        // A closed peer after the frame is accepted as well as an empty queue, since the answer is
        // already complete.
        if (rest == platform::LocalStreamSocket::Remainder::nothing ||
            rest == platform::LocalStreamSocket::Remainder::closed) {
          return count;
        }
        return std::nullopt;
      }
    }
  } catch (const RustDeskStatusCodec::InvalidResponse&) {
    return std::nullopt;
  }
}

}  // namespace

RemoteSourceState RustDeskConnectionReader::state(const std::vector<RemoteProcess>& processes,
                                                  std::uint32_t userID) {
  return state(processes, userID, platform::VendorLocations::live().rustDeskEndpoint(userID),
               RemoteLiveInspection::rustDesk(), std::chrono::seconds(1));
}

RemoteSourceState RustDeskConnectionReader::state(const std::vector<RemoteProcess>& processes,
                                                  std::uint32_t userID, const std::filesystem::path& endpoint,
                                                  const RemoteProcessInspection& inspection,
                                                  std::chrono::steady_clock::duration timeout) {
  // The deadline is fixed once and captured, so the worker's wait and the probe's own checks share
  // one limit.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  return RemoteProbeWorker::run("rustDesk", deadline, [processes, userID, endpoint, inspection, deadline] {
    return probe(processes, userID, endpoint, inspection, deadline);
  });
}

RemoteSourceState RustDeskConnectionReader::probe(const std::vector<RemoteProcess>& processes,
                                                  std::uint32_t userID, const std::filesystem::path& endpoint,
                                                  const RemoteProcessInspection& inspection,
                                                  std::chrono::steady_clock::time_point deadline) {
  const auto unknown = RemoteSourceState::unknown();
  const auto passed = [&] { return std::chrono::steady_clock::now() > deadline; };
  // The console gate comes before any file or socket work; without it nothing the probe learns is
  // used.
  if (!inspection.consoleGatePasses(userID)) {
    return unknown;
  }
  // The census sighting only decides below whether a missing socket or listener proves inactivity.
  const bool rustDeskSeen = std::any_of(processes.begin(), processes.end(),
                                        [](const auto& row) { return isRustDesk(row.executable); });
  auto opened = platform::PrivateSocketPath::open(endpoint, userID);
  if (const auto* problem = std::get_if<platform::PrivateSocketPath::Problem>(&opened)) {
    // Inactive only when the socket is missing and no RustDesk runs; any other path problem, or a
    // missing socket beside a running RustDesk, stays unknown.
    return *problem == platform::PrivateSocketPath::Problem::missing && !rustDeskSeen
               ? RemoteSourceState::inactive()
               : unknown;
  }
  const auto& path = std::get<platform::PrivateSocketPath>(opened);
  if (passed()) {
    return unknown;
  }
  auto connected = platform::LocalStreamSocket::connect(path.path(), deadline);
  if (const auto* failure = std::get_if<platform::LocalStreamSocket::Failure>(&connected)) {
    const auto console = inspection.consoleUserID();
    // No listener proves inactivity only with no RustDesk in the census and this user at the
    // console; with another user at the console it is unknown.
    return *failure == platform::LocalStreamSocket::Failure::noListener && !rustDeskSeen && console &&
                   *console == userID
               ? RemoteSourceState::inactive()
               : unknown;
  }
  auto& socket = std::get<platform::LocalStreamSocket>(connected);
  // The socket's peer credentials must name this user before its process is looked at.
  const auto peer = socket.peer();
  if (!peer || peer->userID != userID) {
    return unknown;
  }
  const auto identity = inspection.identity(peer->processID);
  if (!identity || identity->processID != peer->processID || identity->userID != userID ||
      !isRustDesk(identity->executable)) {
    return unknown;
  }
  // startedAt is floored to whole seconds to match birthSeconds, e.g. a start at 12.7 s compares
  // as 12, so a reused process ID with another birth time finds no row.
  const auto row = std::find_if(processes.begin(), processes.end(), [&](const RemoteProcess& candidate) {
    return candidate.id == peer->processID && candidate.userID == userID &&
           candidate.executable == identity->executable &&
           std::chrono::floor<std::chrono::seconds>(candidate.startedAt).time_since_epoch().count() ==
               identity->birthSeconds;
  });
  // The signature and the deadline are checked before the query is sent, so an unverified peer is
  // never asked.
  if (row == processes.end() || !inspection.signatureIsValid(peer->processID) || passed()) {
    return unknown;
  }
  const auto count = askCount(socket, deadline);
  if (!count) {
    return unknown;
  }
  const auto console = inspection.consoleUserID();
  // A swapped process, a console switch or a changed socket path during the exchange makes the
  // count unusable.
  if (!inspection.stillSame({*identity}, RemoteDeadline(deadline)) || !console || *console != userID ||
      !path.unchanged() || passed()) {
    return unknown;
  }
  if (*count > 0) {
    return RemoteSourceState::active(*count);
  }
  // A zero count is taken as inactive only when no RustDesk of another user is in the census;
  // otherwise it is unknown.
  const bool foreignRustDesk = std::any_of(
      processes.begin(), processes.end(),
      [&](const RemoteProcess& other) { return isRustDesk(other.executable) && other.userID != userID; });
  return foreignRustDesk ? unknown : RemoteSourceState::inactive();
}

}  // namespace korvanite
