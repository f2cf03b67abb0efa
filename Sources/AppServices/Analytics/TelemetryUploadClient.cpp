#include "Sources/AppServices/Analytics/TelemetryUploadClient.h"

#include <utility>

namespace korvanite {

TelemetryUploadClient::TelemetryUploadClient(platform::UrlSessionConfiguration sessionConfiguration,
                                             platform::AnalyticsHost host)
    : host_(std::move(host)), transport_(TelemetryConsentTransport::make(std::move(sessionConfiguration))) {}

TelemetryUploadClient::~TelemetryUploadClient() {
  // The library first, so that it lets go of its running request before the gate closes.
  sdk_.reset();
  transport_->close();
}

void TelemetryUploadClient::start(const TelemetryConfiguration& configuration) {
  if (sdk_) {
    return;
  }
  platform::AnalyticsConfiguration sdkConfiguration(configuration.appID);
  sdkConfiguration.testMode = configuration.testMode;
  sdkConfiguration.sendsSessionStartSignal = false;
  sdkConfiguration.urlSession = transport_->session();
  // The service starts the client only once the user has agreed.
  transport_->open();
  sdk_ = std::make_unique<platform::AnalyticsClient>(std::move(sdkConfiguration), host_);
}

void TelemetryUploadClient::setEnabled(bool enabled) {
  if (!sdk_ || sdk_->analyticsDisabled() == !enabled) {
    return;
  }
  sdk_->setAnalyticsDisabled(!enabled);
  if (enabled) {
    transport_->open();
  } else {
    transport_->close();
  }
}

void TelemetryUploadClient::signal(const std::string& name,
                                   const std::map<std::string, std::string>& parameters) {
  if (sdk_ && !sdk_->analyticsDisabled()) {
    sdk_->signal(name, parameters);
  }
}

}  // namespace korvanite
