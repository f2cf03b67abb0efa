// What the analytics service drives: the component that really sends usage signals.
#pragma once

#include <map>
#include <string>

#include "Sources/AppServices/Analytics/TelemetryConfiguration.h"

namespace korvanite {

class TelemetryClient {
 public:
  virtual ~TelemetryClient() = default;

  // Prepares the client to send.
  virtual void start(const TelemetryConfiguration& configuration) = 0;
  // Allows or forbids sending.
  virtual void setEnabled(bool enabled) = 0;
  // Sends one signal.
  virtual void signal(const std::string& name, const std::map<std::string, std::string>& parameters) = 0;
};

}  // namespace korvanite
