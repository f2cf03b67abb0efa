// An inspection for the vendor sources' tests: the console user, the process users and the processes
// the kernel knows are plain data that a test sets and changes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "Sources/AppServices/Remote/Census/RemoteProcessInspection.h"

namespace korvanite::testsupport {

struct InspectionWorld {
  std::mutex mutex;
  std::optional<std::uint32_t> consoleUser;
  RemoteProcessInspection::ProcessUsers processUsers;
  std::map<std::int32_t, RustDeskProcessIdentity> processes;
  std::set<std::int32_t> signed_;
  int consoleQuestions = 0;
  int identityQuestions = 0;
};

inline RemoteProcessInspection inspectionOf(const std::shared_ptr<InspectionWorld>& world) {
  RemoteProcessInspection inspection;
  inspection.consoleUserID = [world] {
    const std::lock_guard lock(world->mutex);
    ++world->consoleQuestions;
    return world->consoleUser;
  };
  inspection.identity = [world](std::int32_t processID) -> std::optional<RustDeskProcessIdentity> {
    const std::lock_guard lock(world->mutex);
    ++world->identityQuestions;
    const auto found = world->processes.find(processID);
    if (found == world->processes.end()) {
      return std::nullopt;
    }
    return found->second;
  };
  inspection.signatureIsValid = [world](std::int32_t processID) {
    const std::lock_guard lock(world->mutex);
    return world->signed_.contains(processID);
  };
  inspection.processUsers = [world] {
    const std::lock_guard lock(world->mutex);
    return world->processUsers;
  };
  return inspection;
}

// A world in which user 1000 owns the console and runs this process.
inline std::shared_ptr<InspectionWorld> consoleWorld(std::uint32_t user = 1000) {
  auto world = std::make_shared<InspectionWorld>();
  world->consoleUser = user;
  world->processUsers = {.real = user, .effective = user};
  return world;
}

}  // namespace korvanite::testsupport
