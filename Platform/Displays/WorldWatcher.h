// Notices every change of the display world in its directory, whichever process made it: a world is
// only ever replaced as a whole ("world.json" renamed into place), so a rename into the directory, or
// a removal of the file, is one change. The watcher hands out a descriptor that becomes readable when
// changes wait; the caller's main loop watches it and calls takeChanges().
#pragma once

#include <filesystem>
#include <stdexcept>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform::displays {

class WorldWatcherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WorldWatcher {
 public:
  // Throws WorldWatcherError when the directory cannot be watched (missing, not a directory, no
  // watches left).
  explicit WorldWatcher(const std::filesystem::path& directory);

  // Readable while changes wait; never blocks.
  int descriptor() const { return descriptor_.get(); }
  // Consumes what waits; true when the world file changed.
  bool takeChanges();

 private:
  UniqueFd descriptor_;
};

}  // namespace korvanite::platform::displays
