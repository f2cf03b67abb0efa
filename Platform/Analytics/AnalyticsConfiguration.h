// The analytics client's configuration: which application the signals belong to, whether they are test
// data, whether the client marks the start of a session by itself, and the URL session every upload
// goes through.
#pragma once

#include <memory>
#include <string>

#include "Platform/Analytics/UrlSession.h"

namespace korvanite::platform {

struct AnalyticsConfiguration {
  explicit AnalyticsConfiguration(std::string appID) : appID(std::move(appID)) {}

  std::string appID;
  bool testMode = false;
  // The client sends AnalyticsClient::sessionStartedSignal when it is initialised.
  bool sendsSessionStartSignal = true;
  // Required: the client has no network access of its own.
  std::shared_ptr<UrlSession> urlSession;
};

}  // namespace korvanite::platform
