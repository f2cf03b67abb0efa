/*
 * Sends each POST through one QNetworkAccessManager owned by the session and gives the caller a
 * shared Task that wraps the reply. The Task holds the completion; whichever of finishing, cancel,
 * abort or destruction comes first clears it, so the completion runs at most once and always on a
 * queued turn of the main loop. The session keeps only weak references to running tasks, so that
 * invalidateAndCancel() can reach them. How long a task lives is decided by the caller's shared
 * pointer.
 */
#include "Platform/Analytics/NetworkUrlSession.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <algorithm>
#include <utility>

namespace korvanite::platform {

class NetworkUrlSession::Task : public UrlSessionTask, public std::enable_shared_from_this<Task> {
 public:
  explicit Task(Completion completion) : completion_(std::move(completion)) {}
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  // A task its caller let go of sends nothing more.
  ~Task() override { abortReply(); }

  void cancel() override {
    completion_ = nullptr;
    abortReply();
  }

  void attach(QNetworkReply* reply) {
    reply_ = reply;
    // The reply is the context, so the connection ends with it; if the task has been released, the
    // reply is still deleted later and its result is dropped.
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak = weak_from_this(), reply] {
      reply->deleteLater();
      if (const auto task = weak.lock()) {
        // Cleared before delivery so a later cancel or destructor does not abort a reply that has
        // already finished.
        task->reply_ = nullptr;
        task->deliver(task->resultOf(*reply));
      }
    });
  }

  // The session was invalidated: the request ends as cancelled, whatever the reply says.
  void abortAsCancelled() {
    abortReply();
    deliver(UrlResult::cancelled());
  }

  // Hands the result to the caller on a later turn of the main loop, once.
  void deliver(UrlResult result) {
    // Taking the completion out makes every later call a no-op.
    auto completion = std::exchange(completion_, nullptr);
    if (!completion) {
      return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this(), completion = std::move(completion), result = std::move(result)] {
          // Holds only a weak reference: if the caller released the task before this turn, the
          // completion is not run.
          if (weak.lock()) {
            completion(result);
          }
        },
        Qt::QueuedConnection);
  }

  // True until the result is delivered or the task is cancelled; post() prunes tasks for which
  // this is false.
  bool isRunning() const { return completion_ != nullptr; }

 private:
  static UrlResult resultOf(QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any HTTP status, including 4xx and 5xx, counts as a response; without one (no connection,
    // TLS refused, timeout) Qt's error text is passed on.
    if (status.isValid()) {
      return UrlResult::response(status.toInt());
    }
    return UrlResult::failed(reply.errorString());
  }

  void abortReply() {
    // Taken with exchange so a second call does nothing, and the QPointer is null if Qt has
    // already deleted the reply; disconnecting first keeps the finished signal from abort() from
    // reaching the handler in attach().
    if (const QPointer<QNetworkReply> reply = std::exchange(reply_, nullptr)) {
      reply->disconnect();
      reply->abort();
      reply->deleteLater();
    }
  }

  Completion completion_;
  QPointer<QNetworkReply> reply_;
};

NetworkUrlSession::NetworkUrlSession(UrlSessionConfiguration configuration)
    : configuration_(std::move(configuration)), manager_(std::make_unique<QNetworkAccessManager>()) {
  // Responses are never kept: the manager has no cache unless one is set, and none is.
  manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkUrlSession::~NetworkUrlSession() {
  invalidateAndCancel();
}

std::shared_ptr<UrlSessionTask> NetworkUrlSession::post(UrlRequest request, Completion completion) {
  auto task = std::make_shared<Task>(std::move(completion));
  if (invalidated_) {
    // Even a refusal is delivered on a later turn, so the completion never runs inside post().
    task->deliver(UrlResult::cancelled());
    return task;
  }
  // What is sent must not be readable on its way, nor go anywhere but the address given.
  if (request.url.scheme() != QStringLiteral("https") || request.url.host().isEmpty()) {
    // An "http" address, or one without a host, ends as failed rather than cancelled, so the
    // analytics client keeps the batch and retries it with backoff.
    task->deliver(UrlResult::failed(
        QStringLiteral("Only HTTPS addresses are allowed: %1").arg(request.url.toDisplayString())));
    return task;
  }
  QNetworkRequest networkRequest(request.url);
  networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
  // The system default is read only here, when a request is actually made.
  networkRequest.setSslConfiguration(configuration_.tls.value_or(QSslConfiguration::defaultConfiguration()));
  // The default 30-second timeout becomes 30000 ms.
  networkRequest.setTransferTimeout(static_cast<int>(configuration_.timeout.count()));
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::ManualRedirectPolicy);
  networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  task->attach(manager_->post(networkRequest, request.body));

  // Pruning on each post drops tasks that were released or have finished, so the list only grows
  // with concurrent requests.
  std::erase_if(running_, [](const std::weak_ptr<Task>& entry) {
    const auto running = entry.lock();
    return !running || !running->isRunning();
  });
  running_.push_back(task);
  return task;
}

void NetworkUrlSession::invalidateAndCancel() {
  invalidated_ = true;
  // The list is emptied before aborting; each task then delivers its cancelled result on a later
  // turn.
  for (const auto& entry : std::exchange(running_, {})) {
    if (const auto task = entry.lock()) {
      task->abortAsCancelled();
    }
  }
}

}  // namespace korvanite::platform
