// The analytics client: it collects named signals with text parameters and uploads them in batches to
// one ingest address through the URL session of its configuration (wire format: AnalyticsSignal.h).
//
// Signals live in memory only, at most maximumQueuedSignals of them (the oldest go first); they are
// never written to disk. A batch leaves after batchDelay; a batch that fails (no connection, a server
// error, too many requests) goes back to the queue and is tried again after a delay that doubles from
// firstRetryDelay up to maximumRetryDelay; a batch the server rejects, or that was cancelled on this
// machine, is dropped. Setting the analytics-disabled flag forgets every queued signal and ignores new
// ones until it is cleared. Nothing here blocks: sending runs on the main loop. Main thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Analytics/AnalyticsConfiguration.h"
#include "Platform/Analytics/UrlSession.h"
#include "Platform/Defaults/UserDefaults.h"

namespace korvanite::platform {

struct AnalyticsTiming {
  std::chrono::milliseconds batchDelay{std::chrono::seconds(10)};
  std::chrono::milliseconds firstRetryDelay{std::chrono::seconds(30)};
  std::chrono::milliseconds maximumRetryDelay{std::chrono::minutes(30)};
};

// What the client takes from the application it runs in.
struct AnalyticsHost {
  // The service's address for uploads.
  static constexpr std::string_view defaultIngestAddress = "https://ingest.korvanite.io/v1/signals";

  // Where the installation identifier is kept; outlives the client. Required.
  UserDefaults* defaults = nullptr;
  std::string appVersion = "unknown";
  QUrl ingestAddress = QUrl(
      QString::fromUtf8(defaultIngestAddress.data(), static_cast<qsizetype>(defaultIngestAddress.size())));
  AnalyticsTiming timing;
};

class AnalyticsClient : public QObject {
 public:
  static constexpr std::size_t maximumQueuedSignals = 100;
  // The user-defaults key of the installation identifier.
  static constexpr std::string_view installationIDKey = "analyticsInstallationID";
  static constexpr std::string_view sessionStartedSignal = "Analytics.sessionStarted";

  // Initialises the client: takes the installation identifier from the defaults (making and storing a
  // new one when there is none) and a new session identifier. Throws std::invalid_argument without a
  // URL session or defaults.
  AnalyticsClient(AnalyticsConfiguration configuration, AnalyticsHost host);
  ~AnalyticsClient() override;

  bool analyticsDisabled() const { return disabled_; }
  void setAnalyticsDisabled(bool disabled);

  // Queues one signal; nothing while analytics is disabled.
  void signal(const std::string& name, const std::map<std::string, std::string>& parameters = {});

  std::size_t queuedSignals() const { return queue_.size(); }
  const std::string& installationID() const { return installationID_; }
  const std::string& sessionID() const { return sessionID_; }

 private:
  void scheduleSend(std::chrono::milliseconds delay);
  void sendBatch();
  void batchFinished(std::vector<std::string> batch, const UrlResult& result);
  void requeue(std::vector<std::string> batch);
  void trimQueue();

  AnalyticsConfiguration configuration_;
  AnalyticsHost host_;
  std::string installationID_;
  std::string sessionID_;
  bool disabled_ = false;
  std::deque<std::string> queue_;
  std::shared_ptr<UrlSessionTask> running_;
  QTimer timer_;
  std::chrono::milliseconds retryDelay_;
};

}  // namespace korvanite::platform
