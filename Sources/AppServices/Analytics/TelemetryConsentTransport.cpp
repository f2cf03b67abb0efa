/*
 * Owns the consent gate. session() hands the analytics client a session whose every post creates a
 * TelemetryConsentProtocol, and open() and close() create or tear down the network session those
 * protocols send through. While closed, send gives no task, so new requests are refused as
 * cancelled. Closing invalidates and cancels the network session with its running tasks. make
 * builds the transport in a shared pointer, which weak_from_this in session() needs.
 */
#include "Sources/AppServices/Analytics/TelemetryConsentTransport.h"

#include <utility>

#include "Sources/AppServices/Analytics/TelemetryConsentProtocol.h"

namespace korvanite {

namespace {

// The session the analytics client sends through: each request becomes one pass through the gate.
class GatedSession : public platform::UrlSession {
 public:
  explicit GatedSession(std::weak_ptr<TelemetryConsentTransport> transport)
      : transport_(std::move(transport)) {}

  std::shared_ptr<platform::UrlSessionTask> post(platform::UrlRequest request,
                                                 Completion completion) override {
    // Each post starts its protocol at once and returns it as the task, so the caller cancels
    // through stopLoading.
    auto protocol =
        std::make_shared<TelemetryConsentProtocol>(std::move(request), std::move(completion), transport_);
    protocol->startLoading();
    return protocol;
  }

 private:
  std::weak_ptr<TelemetryConsentTransport> transport_;
};

}  // namespace

std::shared_ptr<TelemetryConsentTransport> TelemetryConsentTransport::make(
    platform::UrlSessionConfiguration configuration) {
  // Held by a shared pointer from the start, so weak_from_this works later.
  return std::shared_ptr<TelemetryConsentTransport>(new TelemetryConsentTransport(std::move(configuration)));
}

TelemetryConsentTransport::TelemetryConsentTransport(platform::UrlSessionConfiguration configuration)
    : configuration_(std::move(configuration)) {}

TelemetryConsentTransport::~TelemetryConsentTransport() {
  // Destroying the transport cancels whatever its network session still runs.
  close();
}

std::shared_ptr<platform::UrlSession> TelemetryConsentTransport::session() {
  if (!session_) {
    // Created once, on first call; it holds the transport weakly, so posts after the transport is
    // gone are refused.
    session_ = std::make_shared<GatedSession>(weak_from_this());
  }
  return session_;
}

void TelemetryConsentTransport::open() {
  // Opening while already open keeps the existing network session.
  if (!networkSession_) {
    networkSession_ = std::make_unique<platform::NetworkUrlSession>(configuration_);
  }
}

void TelemetryConsentTransport::close() {
  // The member is cleared before cancelling, so a send made during the cancellation already finds
  // the transport closed.
  if (const auto closing = std::exchange(networkSession_, nullptr)) {
    closing->invalidateAndCancel();
  }
}

std::shared_ptr<platform::UrlSessionTask> TelemetryConsentTransport::send(
    platform::UrlRequest request, platform::UrlSession::Completion completion) {
  if (!networkSession_) {
    return nullptr;
  }
  // The completion goes straight to the network session; the protocol's own callback filters late
  // results.
  return networkSession_->post(std::move(request), std::move(completion));
}

}  // namespace korvanite
