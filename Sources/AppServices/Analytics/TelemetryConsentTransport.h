// The consent gate under usage analytics. The analytics client gets this transport's session; every
// request made through it is forwarded through a network session that exists only while the user's
// consent is given. The gate starts closed; closing it aborts the requests that are running (they end
// as cancelled), and every later request fails at once as cancelled without leaving the machine.
// Main thread only.
#pragma once

#include <memory>

#include "Platform/Analytics/NetworkUrlSession.h"
#include "Platform/Analytics/UrlSession.h"
#include "Platform/Analytics/UrlSessionConfiguration.h"

namespace korvanite {

class TelemetryConsentTransport : public std::enable_shared_from_this<TelemetryConsentTransport> {
 public:
  static std::shared_ptr<TelemetryConsentTransport> make(platform::UrlSessionConfiguration configuration);
  TelemetryConsentTransport(const TelemetryConsentTransport&) = delete;
  TelemetryConsentTransport& operator=(const TelemetryConsentTransport&) = delete;
  // Closes the gate; the session given out refuses every request from then on.
  ~TelemetryConsentTransport();

  // The session for the analytics client. It refers to the transport weakly, so it may outlive it.
  std::shared_ptr<platform::UrlSession> session();

  bool isOpen() const { return networkSession_ != nullptr; }
  // Creates the network session unless one exists.
  void open();
  // Invalidates the network session, cancelling its running requests, and lets it go.
  void close();

  // Starts a request on the network session; nothing (no task) while the gate is closed.
  std::shared_ptr<platform::UrlSessionTask> send(platform::UrlRequest request,
                                                 platform::UrlSession::Completion completion);

 private:
  explicit TelemetryConsentTransport(platform::UrlSessionConfiguration configuration);

  platform::UrlSessionConfiguration configuration_;
  std::unique_ptr<platform::NetworkUrlSession> networkSession_;
  std::shared_ptr<platform::UrlSession> session_;
};

}  // namespace korvanite
