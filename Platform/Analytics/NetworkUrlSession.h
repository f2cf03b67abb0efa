// A URL session that really sends, over its own QNetworkAccessManager: HTTPS only, no redirects, no
// cache and no cookies. Invalidating it aborts every running request (each completes as cancelled)
// and refuses every later one. Main thread only.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "Platform/Analytics/UrlSession.h"
#include "Platform/Analytics/UrlSessionConfiguration.h"

class QNetworkAccessManager;

namespace korvanite::platform {

class NetworkUrlSession : public UrlSession {
 public:
  explicit NetworkUrlSession(UrlSessionConfiguration configuration);
  ~NetworkUrlSession() override;

  std::shared_ptr<UrlSessionTask> post(UrlRequest request, Completion completion) override;

  void invalidateAndCancel();
  bool isInvalidated() const { return invalidated_; }

  class Task;

 private:
  UrlSessionConfiguration configuration_;
  std::unique_ptr<QNetworkAccessManager> manager_;
  std::vector<std::weak_ptr<Task>> running_;
  bool invalidated_ = false;
};

}  // namespace korvanite::platform
