// An open display configuration transaction: the changes collected between begin and complete or
// cancel. Nothing reaches the displays before complete, which applies all of them or none.
#pragma once

#include <vector>

#include "Platform/Displays/DisplayWorld.h"

namespace korvanite::platform::displays {

class DisplayConfiguration {
 public:
  DisplayConfiguration() = default;
  DisplayConfiguration(const DisplayConfiguration&) = delete;
  DisplayConfiguration& operator=(const DisplayConfiguration&) = delete;
  DisplayConfiguration(DisplayConfiguration&&) = default;
  DisplayConfiguration& operator=(DisplayConfiguration&&) = default;

  // Between a successful begin and the complete or cancel that ends it.
  bool isOpen() const { return open_; }
  const std::vector<ConfigurationChange>& changes() const { return changes_; }

 private:
  friend class DisplayServices;

  bool open_ = false;
  std::vector<ConfigurationChange> changes_;
};

}  // namespace korvanite::platform::displays
