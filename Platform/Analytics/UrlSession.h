// How the analytics client reaches the network: it hands each request to a URL session and hears back
// once. The application decides which session that is, so every request of the client passes
// through whatever the application puts in between (a consent gate, a test's loopback server).
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace korvanite::platform {

// One POST of a body to an address.
struct UrlRequest {
  QUrl url;
  QByteArray contentType;
  QByteArray body;
};

// How a request ended.
struct UrlResult {
  enum class Kind {
    // The server answered; status holds its HTTP status.
    response,
    // The request could not be completed (no connection, TLS refused, timeout); error says why.
    failed,
    // The request was refused or aborted on this machine, before or while it was sent.
    cancelled,
  };
  Kind kind = Kind::cancelled;
  int status = 0;
  QString error;

  static UrlResult response(int status) { return {Kind::response, status, {}}; }
  static UrlResult failed(QString error) { return {Kind::failed, 0, std::move(error)}; }
  static UrlResult cancelled() { return {Kind::cancelled, 0, {}}; }
};

// A request in flight.
class UrlSessionTask {
 public:
  virtual ~UrlSessionTask() = default;
  // Stops the request; its completion is not called afterwards.
  virtual void cancel() = 0;
};

class UrlSession {
 public:
  using Completion = std::function<void(const UrlResult&)>;

  virtual ~UrlSession() = default;
  // Starts sending. The completion runs at most once, on the main loop, never inside post() itself,
  // and never after the task was cancelled. The caller keeps the task while the request runs.
  virtual std::shared_ptr<UrlSessionTask> post(UrlRequest request, Completion completion) = 0;
};

}  // namespace korvanite::platform
