/*
 * Carries one analytics request through a state machine. It is pending until startLoading, sending
 * while the transport's network task runs, and stopped once it completes, is refused or is
 * stopped. The transport is held weakly, and callbacks hold the protocol weakly, so neither keeps
 * the other alive. client_ is cleared before it is called, so at most one result reaches the
 * caller.
 */
#include "Sources/AppServices/Analytics/TelemetryConsentProtocol.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

#include "Sources/AppServices/Analytics/TelemetryConsentTransport.h"

namespace korvanite {

TelemetryConsentProtocol::TelemetryConsentProtocol(platform::UrlRequest request,
                                                   platform::UrlSession::Completion client,
                                                   std::weak_ptr<TelemetryConsentTransport> transport)
    : request_(std::move(request)), client_(std::move(client)), transport_(std::move(transport)) {}

void TelemetryConsentProtocol::startLoading() {
  if (loading_ != Loading::pending) {
    return;
  }
  // A transport that is gone and one whose send gives no task, because it is closed, both lead to
  // a refusal.
  if (const auto transport = transport_.lock()) {
    auto task =
        transport->send(std::move(request_), [weak = weak_from_this()](const platform::UrlResult& result) {
          if (const auto self = weak.lock()) {
            self->complete(result);
          }
        });
    if (task) {
      loading_ = Loading::sending;
      task_ = std::move(task);
      return;
    }
  }
  // Stopped before refusing, so complete ignores any late result.
  loading_ = Loading::stopped;
  refuse();
}

void TelemetryConsentProtocol::stopLoading() {
  const Loading was = std::exchange(loading_, Loading::stopped);
  // Clearing the client also silences a refusal that is still queued.
  client_ = nullptr;
  if (was == Loading::sending) {
    if (const auto task = std::exchange(task_, nullptr)) {
      task->cancel();
    }
  }
}

void TelemetryConsentProtocol::complete(const platform::UrlResult& result) {
  // A result arriving after a stop or an earlier completion is dropped.
  if (loading_ != Loading::sending) {
    return;
  }
  loading_ = Loading::stopped;
  task_.reset();
  if (const auto client = std::exchange(client_, nullptr)) {
    client(result);
  }
}

// Queued on the application object, so the cancelled result arrives on a later turn of its event
// loop.
void TelemetryConsentProtocol::refuse() {
  // Not inside the caller's own post: the result arrives on a later turn, unless stopped before.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
          if (const auto client = std::exchange(self->client_, nullptr)) {
            client(platform::UrlResult::cancelled());
          }
        }
      },
      Qt::QueuedConnection);
}

}  // namespace korvanite
