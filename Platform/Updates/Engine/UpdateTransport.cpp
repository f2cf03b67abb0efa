#include "Platform/Updates/Engine/UpdateTransport.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <cstring>
#include <functional>
#include <memory>

#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Updates/Feed/HttpsAddress.h"

namespace korvanite::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Ends a reply however the transfer ended; a reply its manager already took down is left alone.
class ReplyOwner {
 public:
  explicit ReplyOwner(QNetworkReply* reply) : reply_(reply) {}
  ReplyOwner(const ReplyOwner&) = delete;
  ReplyOwner& operator=(const ReplyOwner&) = delete;
  ~ReplyOwner() {
    if (reply_) {
      reply_->disconnect();
      reply_->abort();
      reply_->deleteLater();
    }
  }

 private:
  QPointer<QNetworkReply> reply_;
};

// Calls expired once the time that due() names has passed. Qt's timer may wake a little early; the
// wait then goes on for what is left, so expired never comes before its time. A due() that moves later
// needs no restart.
class Watch {
 public:
  Watch(std::function<Clock::time_point()> due, std::function<void()> expired)
      : due_(std::move(due)), expired_(std::move(expired)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
    check();
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  void check() {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_() - Clock::now());
    if (left.count() <= 0) {
      expired_();
      return;
    }
    timer_.start(std::min(left, std::chrono::milliseconds(std::chrono::hours(1))));
  }

  std::function<Clock::time_point()> due_;
  std::function<void()> expired_;
  QTimer timer_;
};

// "0.3", "60", "1.25": a duration in seconds as the errors give it.
std::string seconds(std::chrono::milliseconds duration) {
  std::string text = std::to_string(duration.count() / 1000);
  if (std::int64_t fraction = duration.count() % 1000; fraction != 0) {
    std::string digits = std::to_string(1000 + fraction).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct UpdateTransport::Transfer {
  const std::string& address;  // as asked for, for the errors
  std::uint64_t maximumSize;
  const std::function<void(const QByteArray&)>& sink;
  std::chrono::milliseconds limit;
  Clock::time_point end;
  std::uint64_t received = 0;
};

// The end of a request's reply, awaited through finished(): the request resumes on a later turn of the
// main loop once the reply has finished, never inside the reply's own signal, or at once when its
// transport cancels it.
class UpdateTransport::ReplyEnd {
 public:
  // Copied by the compiler's co_await; the state stays in the ReplyEnd, which lives in the request.
  struct Awaiter {
    ReplyEnd* end;
    bool await_ready() const { return end->reply_->isFinished(); }
    void await_suspend(std::coroutine_handle<> request) { end->wait(request); }
    // False when the transport cancelled the request.
    bool await_resume() const { return !end->cancelled_; }
  };

  ReplyEnd(QNetworkReply* reply, std::vector<ReplyEnd*>& waiting) : reply_(reply), waiting_(waiting) {}
  ReplyEnd(const ReplyEnd&) = delete;
  ReplyEnd& operator=(const ReplyEnd&) = delete;
  ~ReplyEnd() { std::erase(waiting_, this); }

  Awaiter finished() { return Awaiter{this}; }

  void cancel() {
    cancelled_ = true;
    resume();
  }

 private:
  void wait(std::coroutine_handle<> request) {
    request_ = request;
    waiting_.push_back(this);
    QObject::connect(
        reply_, &QNetworkReply::finished, &context_, [this] { resume(); }, Qt::QueuedConnection);
  }

  void resume() {
    if (!request_) {
      return;
    }
    std::erase(waiting_, this);
    // The request may end here and take this with it.
    std::exchange(request_, {}).resume();
  }

  QNetworkReply* reply_;
  std::vector<ReplyEnd*>& waiting_;
  // The receiver of the queued resumption: a resumption still queued goes with it.
  QObject context_;
  std::coroutine_handle<> request_;
  bool cancelled_ = false;
};

UpdateTransport::UpdateTransport(TransportSettings settings) : settings_(std::move(settings)) {
  network_.setStrictTransportSecurityEnabled(true);
  // Redirects are followed by transfer() itself, every hop checked and counted the same way.
  network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// Its replies go with the network manager: the requests waiting for them are ended first, so that
// nothing of a transfer (its timers, its callers' frames) is left waiting for a reply that is gone.
UpdateTransport::~UpdateTransport() {
  cancel();
}

void UpdateTransport::cancel() {
  // A caller that starts another transfer as its own ends is cancelled as well.
  while (!waiting_.empty()) {
    waiting_.front()->cancel();
  }
}

QCoro::Task<std::string> UpdateTransport::fetch(std::string address, std::size_t maximumSize) {
  std::string body;
  co_await transfer(address, maximumSize, false,
                    [&body](const QByteArray& bytes) { body.append(bytes.constData(), bytes.size()); });
  co_return body;
}

QCoro::Task<void> UpdateTransport::download(std::string address, std::uint64_t length, int fd) {
  co_await transfer(address, length, true, [fd, &address](const QByteArray& bytes) {
    if (const int error =
            writeAll(fd, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        error != 0) {
      throw TransportError("the download of " + address + " cannot be stored: " + std::strerror(error));
    }
  });
}

QCoro::Task<void> UpdateTransport::transfer(const std::string& address, std::uint64_t maximumSize, bool exact,
                                            const std::function<void(const QByteArray&)>& sink) {
  if (!isHttpsAddress(address)) {
    throw TransportError("\"" + address + "\" is not an https address");
  }
  // The whole transfer, redirects included, may take the allowance and the time its size takes at the
  // minimum rate; a year at most.
  const double sizeTime = static_cast<double>(maximumSize) * 1000.0 /
                          static_cast<double>(std::max<std::uint64_t>(settings_.minimumBytesPerSecond, 1));
  const auto limit = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(
      static_cast<double>(settings_.overallAllowance.count()) + sizeTime, 365.0 * 24 * 3600 * 1000)));
  Transfer state{address, maximumSize, sink, limit, Clock::now() + limit};
  QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  for (int redirects = 0;; ++redirects) {
    std::optional<QUrl> next = co_await request(url, state);
    if (!next) {
      break;
    }
    if (redirects == settings_.maximumRedirects) {
      throw TransportError("too many redirects: more than " + std::to_string(settings_.maximumRedirects) +
                           " (" + address + ")");
    }
    url = std::move(*next);
  }
  if (exact && state.received != maximumSize) {
    throw TransportError("the download of " + address + " has " + std::to_string(state.received) +
                         " bytes instead of " + std::to_string(maximumSize));
  }
}

QCoro::Task<std::optional<QUrl>> UpdateTransport::request(QUrl url, Transfer& transfer) {
  const std::uint64_t maximumSize = transfer.maximumSize;
  std::string refusal;
  std::optional<QUrl> redirect;
  int status = 0;
  Clock::time_point lastByte = Clock::now();

  QNetworkRequest request(url);
  QSslConfiguration tls = settings_.tls.value_or(QSslConfiguration::defaultConfiguration());
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(tls);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  QNetworkReply* raw = network_.get(request);
  const ReplyOwner owner(raw);

  // Stops the reply from the main loop rather than from inside one of its own signals; a reply already
  // gone is left alone.
  const auto stop = [reply = QPointer<QNetworkReply>(raw)] {
    if (reply) {
      QMetaObject::invokeMethod(
          reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    }
  };
  const auto refuse = [stop, &refusal](std::string why) {
    if (refusal.empty()) {
      refusal = std::move(why);
    }
    stop();
  };
  QObject::connect(
      raw, &QNetworkReply::metaDataChanged, raw,
      [raw, stop, refuse, maximumSize, &status, &redirect, &lastByte] {
        lastByte = Clock::now();
        status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isRedirect(status)) {
          const QByteArray location = raw->rawHeader("Location");
          if (location.isEmpty()) {
            refuse("the server redirects without a Location");
            return;
          }
          const QUrl target = raw->url().resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
          const std::string shown = target.toString(QUrl::FullyEncoded).toStdString();
          if (!target.isValid() || target.scheme() != QLatin1String("https") || !isHttpsAddress(shown)) {
            refuse("a redirect to \"" + (target.isValid() ? shown : location.toStdString()) +
                   "\" is not followed: only https is");
            return;
          }
          redirect = target;
          stop();
          return;
        }
        if (status != 200) {
          stop();  // the body of another answer is of no use
          return;
        }
        const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toULongLong() > maximumSize) {
          refuse("the server announces " + std::to_string(announced.toULongLong()) + " bytes, more than " +
                 std::to_string(maximumSize));
        }
      });
  const auto take = [refuse, &transfer, &status, &refusal, &redirect](const QByteArray& bytes) {
    if (!refusal.empty() || redirect || status != 200 || bytes.isEmpty()) {
      return;
    }
    if (static_cast<std::uint64_t>(bytes.size()) > transfer.maximumSize - transfer.received) {
      refuse("the server sends more than " + std::to_string(transfer.maximumSize) + " bytes");
      return;
    }
    transfer.received += static_cast<std::uint64_t>(bytes.size());
    try {
      transfer.sink(bytes);
    } catch (const TransportError& error) {
      refuse(error.what());
    }
  };
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, take, &lastByte] {
    lastByte = Clock::now();
    take(raw->readAll());
  });
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&lastByte] { lastByte = Clock::now(); });

  const std::chrono::milliseconds idleTimeout = settings_.idleTimeout;
  const Watch idle([&lastByte, idleTimeout] { return lastByte + idleTimeout; },
                   [refuse, idleTimeout] {
                     refuse("the transfer timed out after " + seconds(idleTimeout) + " s without data");
                   });
  const Watch whole(
      [&transfer] { return transfer.end; },
      [refuse, &transfer] { refuse("the transfer timed out after " + seconds(transfer.limit) + " s"); });

  ReplyEnd end(raw, waiting_);
  if (!co_await end.finished()) {
    throw TransportError("the transfer of " + transfer.address + " was cancelled");
  }
  if (!refusal.empty()) {
    throw TransportError(refusal + " (" + transfer.address + ")");
  }
  if (redirect) {
    co_return redirect;
  }
  if (status != 0 && status != 200) {
    throw TransportError("the server answers " + transfer.address + " with status " + std::to_string(status));
  }
  if (raw->error() != QNetworkReply::NoError) {
    const QByteArray encoding = raw->rawHeader("Content-Encoding").trimmed().toLower();
    // Qt decompresses what it asked to be compressed; an answer it cannot decompress ends with one of
    // these and a text without the reason.
    const bool undecodable =
        raw->error() == QNetworkReply::UnknownContentError || raw->error() == QNetworkReply::ProtocolFailure;
    if (status == 200 && undecodable && !encoding.isEmpty() && encoding != "identity") {
      throw TransportError("the transfer of " + transfer.address + " failed: the answer is compressed (" +
                           encoding.toStdString() + ") and cannot be decompressed");
    }
    throw TransportError("the transfer of " + transfer.address +
                         " failed: " + raw->errorString().toStdString());
  }
  if (status != 200) {
    throw TransportError("the transfer of " + transfer.address + " failed: the server gives no status");
  }
  // Bytes that arrived with the end of the transfer.
  take(raw->readAll());
  if (!refusal.empty()) {
    throw TransportError(refusal + " (" + transfer.address + ")");
  }
  co_return std::nullopt;
}

}  // namespace korvanite::platform
