// The application's analytics client: it configures the analytics client library (application
// identifier, test mode, no session-start signal of its own) to send through the consent gate, and
// switches the library's disabled flag and the gate together with the user's consent. The library is
// made at the first start and never before; the gate opens with it and closes at every opt-out.
// Main thread only.
#pragma once

#include <memory>

#include "Platform/Analytics/AnalyticsClient.h"
#include "Platform/Analytics/UrlSessionConfiguration.h"
#include "Sources/AppServices/Analytics/TelemetryClient.h"
#include "Sources/AppServices/Analytics/TelemetryConsentTransport.h"

namespace korvanite {

class TelemetryUploadClient : public TelemetryClient {
 public:
  // host: what the library takes from the application (defaults, version, ingest address, timing).
  TelemetryUploadClient(platform::UrlSessionConfiguration sessionConfiguration, platform::AnalyticsHost host);
  ~TelemetryUploadClient() override;

  // Only the first call does anything.
  void start(const TelemetryConfiguration& configuration) override;
  // Nothing before start or when the library already is in that state.
  void setEnabled(bool enabled) override;
  void signal(const std::string& name, const std::map<std::string, std::string>& parameters) override;

  // The library, once started; for tests.
  const platform::AnalyticsClient* library() const { return sdk_.get(); }
  bool gateIsOpen() const { return transport_->isOpen(); }

 private:
  platform::AnalyticsHost host_;
  std::unique_ptr<platform::AnalyticsClient> sdk_;
  std::shared_ptr<TelemetryConsentTransport> transport_;
};

}  // namespace korvanite
