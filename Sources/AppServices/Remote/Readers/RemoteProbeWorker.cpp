/*
 * Runs a source's probe on a detached thread and waits for its result no later than a deadline,
 * allowing one probe per source name at a time. While an earlier probe for the same name is still
 * running, run returns unknown at once, and busy reports that state. The thread and the caller
 * share the result through a reference-counted box.
 */
#include "Sources/AppServices/Remote/Readers/RemoteProbeWorker.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

namespace korvanite {

namespace {

struct InFlight {
  std::mutex mutex;
  std::set<std::string> sources;
};

// Never destroyed: a late probe may still clear its entry while the process exits.
InFlight& inFlight() {
  static auto* flight = new InFlight();
  return *flight;
}

// Shared ownership lets a thread that finishes after the caller gave up still write into live
// memory.
struct ResultBox {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<RemoteSourceState> state;
};

}  // namespace

bool RemoteProbeWorker::busy(const std::string& source) {
  auto& flight = inFlight();
  const std::lock_guard lock(flight.mutex);
  return flight.sources.contains(source);
}

RemoteSourceState RemoteProbeWorker::run(const std::string& source,
                                         std::chrono::steady_clock::time_point deadline,
                                         std::function<RemoteSourceState()> probe) {
  auto& flight = inFlight();
  {
    const std::lock_guard lock(flight.mutex);
    // A probe for this source still running means no second one starts.
    if (!flight.sources.insert(source).second) {
      return RemoteSourceState::unknown();
    }
  }
  auto box = std::make_shared<ResultBox>();
  try {
    std::thread([box, source, probe = std::move(probe)] {
      RemoteSourceState state = RemoteSourceState::unknown();
      try {
        state = probe();
      } catch (...) {
        // A probe that fails in an unforeseen way cannot tell.
      }
      {
        const std::lock_guard lock(inFlight().mutex);
        // The entry is cleared before the result is published, so a caller that sees the result
        // finds the source free.
        inFlight().sources.erase(source);
      }
      const std::lock_guard lock(box->mutex);
      box->state = state;
      box->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    const std::lock_guard lock(flight.mutex);
    flight.sources.erase(source);
    return RemoteSourceState::unknown();
  }
  std::unique_lock lock(box->mutex);
  box->done.wait_until(lock, deadline, [&] { return box->state.has_value(); });
  // A result that arrives just after the deadline still counts as unknown.
  if (!box->state || std::chrono::steady_clock::now() > deadline) {
    return RemoteSourceState::unknown();
  }
  return *box->state;
}

}  // namespace korvanite
