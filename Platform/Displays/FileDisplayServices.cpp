/*
 * Display services over the world directory on disk; the first world() call creates the WorldStore
 * under the mutex, and later calls return that same store.
 */
#include "Platform/Displays/FileDisplayServices.h"

#include "Platform/Displays/WorldStore.h"

namespace korvanite::platform::displays {

FileDisplayServices::FileDisplayServices(std::filesystem::path worldDirectory, const LogSink& log)
    : DisplayServices(log), directory_(std::move(worldDirectory)) {}

FileDisplayServices::~FileDisplayServices() = default;

WorldAccess& FileDisplayServices::world() {
  const std::lock_guard guard(mutex_);
  if (!store_) {
    store_ = std::make_unique<WorldStore>(directory_);
  }
  return *store_;
}

}  // namespace korvanite::platform::displays
