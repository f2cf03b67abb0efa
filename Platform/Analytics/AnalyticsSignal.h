// One usage signal as it travels to the analytics service, and the body of an upload.
//
// Wire format: every upload is one HTTPS POST of a JSON array (content type application/json) to the
// client's ingest address; each element is an object with exactly these keys:
//   "appID"           the analytics application identifier
//   "installationID"  a random UUID made when the user first agreed, kept in the user defaults
//   "sessionID"       a random UUID made once per launch
//   "signal"          the signal's name
//   "parameters"      an object of text values (empty when the signal has none)
//   "appVersion"      the application's version text
//   "testMode"        true for test data
// Nothing else about the machine, the user or the displays is sent.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Platform/Json/StrictJson.h"

namespace korvanite::platform {

struct AnalyticsSignal {
  std::string appID;
  std::string installationID;
  std::string sessionID;
  std::string name;
  std::map<std::string, std::string> parameters;
  std::string appVersion;
  bool testMode = false;

  json::Json toJson() const;
};

// The body of one upload from signals already written as compact JSON objects.
std::string analyticsBatchBody(const std::vector<std::string>& encodedSignals);

}  // namespace korvanite::platform
