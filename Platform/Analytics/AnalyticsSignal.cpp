/*
 * Turns one signal into a JSON object with seven keys, and joins signals already encoded as JSON
 * objects into the text of one JSON array.
 */
#include "Platform/Analytics/AnalyticsSignal.h"

namespace korvanite::platform {

json::Json AnalyticsSignal::toJson() const {
  json::Json parametersObject = json::Json::object();
  for (const auto& [key, value] : parameters) {
    parametersObject[key] = value;
  }
  json::Json result = json::Json::object();
  result["appID"] = appID;
  result["installationID"] = installationID;
  result["sessionID"] = sessionID;
  result["signal"] = name;
  result["parameters"] = std::move(parametersObject);
  result["appVersion"] = appVersion;
  result["testMode"] = testMode;
  return result;
}

std::string analyticsBatchBody(const std::vector<std::string>& encodedSignals) {
  // An empty list gives "[]". Elements are joined unchanged, so each one must already be a
  // complete JSON value.
  std::string body = "[";
  for (std::size_t index = 0; index < encodedSignals.size(); ++index) {
    if (index > 0) {
      body += ',';
    }
    body += encodedSignals[index];
  }
  body += ']';
  return body;
}

}  // namespace korvanite::platform
