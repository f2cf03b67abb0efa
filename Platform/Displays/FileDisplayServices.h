// The display services on the world on disk that every process of the user shares (WorldStore): what
// the helper and the application use.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "Platform/Displays/DisplayServices.h"

namespace korvanite::platform::displays {

class WorldStore;

class FileDisplayServices final : public DisplayServices {
 public:
  // The world directory is opened (and created when missing) at the first call.
  // Why the world cannot be used goes to log, which must outlive the services.
  explicit FileDisplayServices(std::filesystem::path worldDirectory, const LogSink& log = systemLogSink());
  ~FileDisplayServices() override;

 protected:
  WorldAccess& world() override;

 private:
  std::filesystem::path directory_;
  std::mutex mutex_;
  std::unique_ptr<WorldStore> store_;
};

}  // namespace korvanite::platform::displays
