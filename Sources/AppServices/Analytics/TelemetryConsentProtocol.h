// One request of the analytics client on its way through the consent gate: forwarded through the
// transport's network session when the gate is open, else failed at once as cancelled. Every request
// ends stopped (completed, failed, refused or stopped by its caller), and nothing is reported after
// that. Results reach the caller on a later turn of the main loop. Main thread only.
#pragma once

#include <memory>

#include "Platform/Analytics/UrlSession.h"

namespace korvanite {

class TelemetryConsentTransport;

class TelemetryConsentProtocol : public platform::UrlSessionTask,
                                 public std::enable_shared_from_this<TelemetryConsentProtocol> {
 public:
  enum class Loading { sending, pending, stopped };

  TelemetryConsentProtocol(platform::UrlRequest request, platform::UrlSession::Completion client,
                           std::weak_ptr<TelemetryConsentTransport> transport);
  TelemetryConsentProtocol(const TelemetryConsentProtocol&) = delete;
  TelemetryConsentProtocol& operator=(const TelemetryConsentProtocol&) = delete;

  // Forwards the request once; a second call does nothing.
  void startLoading();
  // Stops the request; a forwarded one is cancelled and its late result dropped.
  void stopLoading();
  void cancel() override { stopLoading(); }

  Loading loading() const { return loading_; }

 private:
  void complete(const platform::UrlResult& result);
  void refuse();

  platform::UrlRequest request_;
  platform::UrlSession::Completion client_;
  std::weak_ptr<TelemetryConsentTransport> transport_;
  Loading loading_ = Loading::pending;
  std::shared_ptr<platform::UrlSessionTask> task_;
};

}  // namespace korvanite
