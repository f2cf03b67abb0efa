// A telemetry client that writes down every call it gets, one line per call.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Sources/AppServices/Analytics/TelemetryClient.h"

namespace korvanite::testing {

// Each call becomes one string, so tests compare whole call sequences as string vectors.
class RecordingTelemetryClient : public TelemetryClient {
 public:
  void start(const TelemetryConfiguration& configuration) override {
    calls_.push_back("start " + configuration.appID + (configuration.testMode ? " test" : " live"));
  }
  void setEnabled(bool enabled) override {
    calls_.push_back(enabled ? "setEnabled true" : "setEnabled false");
  }
  void signal(const std::string& name, const std::map<std::string, std::string>& parameters) override {
    std::string line = "signal " + name;
    // std::map iterates its keys in sorted order, so parameters always appear alphabetically, as
    // in "displaySize=roomy iPadModel=pro".
    for (const auto& [key, value] : parameters) {
      line += " " + key + "=" + value;
    }
    calls_.push_back(line);
  }

  // Returns the calls recorded so far and empties the list, so each take sees only the calls made
  // since the previous one.
  std::vector<std::string> take() { return std::exchange(calls_, {}); }

 private:
  std::vector<std::string> calls_;
};

}  // namespace korvanite::testing
