/*
 * Queues each signal in memory as compact JSON text and uploads the whole queue as one batch when
 * a single-shot timer fires, with at most one upload in flight. signal() encodes and enqueues,
 * scheduleSend() arms the timer only while idle, sendBatch() moves the queue into a request, and
 * batchFinished() either drops the batch or puts it back at the front with a doubling retry delay.
 * All of these share the disabled flag, the queue, the running task, the timer and the retry
 * delay. batchFinished() must clear the running task before it schedules anything, or no later
 * batch could start.
 */
#include "Platform/Analytics/AnalyticsClient.h"

#include <QPointer>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Platform/Analytics/AnalyticsSignal.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Log/Logger.h"

namespace korvanite::platform {

namespace {

// Built on first use and shared by every message of this file.
const Logger& logger() {
  static const Logger instance = appLogger("Analytics");
  return instance;
}

// The installation identifier of the defaults, or a new one, stored there when possible. A store that
// cannot be written costs only the identifier's persistence: the next launch makes another.
std::string installationIdentifier(UserDefaults& defaults) {
  // A stored value that does not parse as a UUID is not reused; a new identifier replaces it
  // below.
  if (const auto stored = defaults.string(AnalyticsClient::installationIDKey)) {
    if (const auto uuid = UUID::parse(*stored)) {
      return uuid->text();
    }
  }
  const std::string created = UUID::random().text();
  try {
    defaults.set(AnalyticsClient::installationIDKey, created);
  } catch (const DefaultsError& error) {
    logger().error(std::string("installation identifier not stored: ") + error.what());
  }
  return created;
}

// Statuses that say the server will never take this batch; everything else may pass on a later try.
bool isRejection(int status) {
  // For example 400 and 404 drop the batch, while 408, 429 and every 5xx status fall through to a
  // retry.
  return status >= 400 && status < 500 && status != 408 && status != 429;
}

}  // namespace

AnalyticsClient::AnalyticsClient(AnalyticsConfiguration configuration, AnalyticsHost host)
    : configuration_(std::move(configuration)),
      host_(std::move(host)),
      retryDelay_(host_.timing.firstRetryDelay) {
  if (!configuration_.urlSession) {
    throw std::invalid_argument("The analytics client needs a URL session.");
  }
  if (host_.defaults == nullptr) {
    throw std::invalid_argument("The analytics client needs a user-defaults store.");
  }
  // Both identifiers must exist before the session-start signal below, because every record
  // carries them.
  installationID_ = installationIdentifier(*host_.defaults);
  sessionID_ = UUID::random().text();
  timer_.setSingleShot(true);
  // Binding the connection to this ends it when the client is destroyed.
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { sendBatch(); });
  if (configuration_.sendsSessionStartSignal) {
    // This only queues the signal and arms the timer; nothing is sent until the main loop runs.
    signal(std::string(sessionStartedSignal));
  }
}

AnalyticsClient::~AnalyticsClient() {
  // Cancelling means the completion is not called, so no callback reaches a half-destroyed client.
  if (const auto running = std::exchange(running_, nullptr)) {
    running->cancel();
  }
}

void AnalyticsClient::setAnalyticsDisabled(bool disabled) {
  disabled_ = disabled;
  if (disabled) {
    // An upload already running is not stopped, but batchFinished() ignores its result while
    // disabled; resetting the delay makes a re-enabled client start its backoff afresh.
    queue_.clear();
    timer_.stop();
    retryDelay_ = host_.timing.firstRetryDelay;
  }
}

void AnalyticsClient::signal(const std::string& name, const std::map<std::string, std::string>& parameters) {
  if (disabled_) {
    return;
  }
  const AnalyticsSignal record{configuration_.appID, installationID_,        sessionID_, name, parameters,
                               host_.appVersion,     configuration_.testMode};
  try {
    // If encoding throws, nothing has been added to the queue.
    queue_.push_back(json::dump(record.toJson()));
  } catch (const json::EncodingError& error) {
    logger().error("signal " + name + " dropped: " + error.what());
    return;
  }
  // Trimming here keeps the cap at every push: the 101st signal pushes out the oldest.
  trimQueue();
  scheduleSend(host_.timing.batchDelay);
}

void AnalyticsClient::scheduleSend(std::chrono::milliseconds delay) {
  // A running upload or an armed timer already covers the queue, so the first delay asked for
  // wins; after an upload finishes, batchFinished() calls this again for signals queued meanwhile.
  if (running_ || timer_.isActive() || queue_.empty()) {
    return;
  }
  timer_.start(delay);
}

void AnalyticsClient::sendBatch() {
  if (disabled_ || running_ || queue_.empty()) {
    return;
  }
  // The whole queue leaves at once, so one batch holds at most maximumQueuedSignals signals.
  std::vector<std::string> batch(std::make_move_iterator(queue_.begin()),
                                 std::make_move_iterator(queue_.end()));
  queue_.clear();
  UrlRequest request{host_.ingestAddress, QByteArrayLiteral("application/json"),
                     QByteArray::fromStdString(analyticsBatchBody(batch))};
  running_ = configuration_.urlSession->post(
      std::move(request), [client = QPointer<AnalyticsClient>(this), batch](const UrlResult& result) mutable {
        if (client) {
          client->batchFinished(std::move(batch), result);
        }
      });
}

void AnalyticsClient::batchFinished(std::vector<std::string> batch, const UrlResult& result) {
  // Cleared first, because scheduleSend() refuses to arm the timer while a task is recorded.
  running_.reset();
  if (disabled_) {
    return;
  }
  switch (result.kind) {
    case UrlResult::Kind::response:
      if (result.status >= 200 && result.status < 300) {
        retryDelay_ = host_.timing.firstRetryDelay;
        scheduleSend(host_.timing.batchDelay);
        return;
      }
      if (isRejection(result.status)) {
        logger().error("batch of " + std::to_string(batch.size()) + " signals rejected with HTTP status " +
                       std::to_string(result.status));
        // A rejected batch is lost, and the retry delay is left as it was.
        scheduleSend(host_.timing.batchDelay);
        return;
      }
      logger().notice("batch not taken, HTTP status " + std::to_string(result.status) +
                      "; trying again later");
      break;
    case UrlResult::Kind::failed:
      logger().notice("batch not sent (" + result.error.toStdString() + "); trying again later");
      break;
    case UrlResult::Kind::cancelled:
      // Refused on this machine: sending is not allowed now, so the batch goes.
      scheduleSend(host_.timing.batchDelay);
      return;
  }
  // Worked with the defaults: successive failures wait 30 s, 60 s, 120 s, 240 s, 480 s, 960 s and
  // then 1800 s, because 1920 s is capped to the 30-minute maximum.
  requeue(std::move(batch));
  const auto delay = retryDelay_;
  retryDelay_ = std::min(retryDelay_ * 2, host_.timing.maximumRetryDelay);
  scheduleSend(delay);
}

void AnalyticsClient::requeue(std::vector<std::string> batch) {
  // Putting the batch back at the front keeps older signals ahead of newer ones; with 80 put back
  // and 30 queued meanwhile, trimming drops the 10 oldest.
  queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  trimQueue();
}

void AnalyticsClient::trimQueue() {
  while (queue_.size() > maximumQueuedSignals) {
    queue_.pop_front();
  }
}

}  // namespace korvanite::platform
