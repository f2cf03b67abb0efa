/*
 * Fetches small documents and downloads update archives over https with Qt's network manager,
 * awaited as coroutines. fetch gathers the body into a string up to a maximum size, and download
 * streams it into a descriptor and requires an exact length. Both go through transfer, which sets
 * up the request, watches redirects, announced lengths and arriving data through signal handlers,
 * waits for the reply to finish, and then checks the result. A handler that refuses aborts the
 * reply and records the reason, which transfer throws once the reply has finished.
 */
#include "Platform/Updates/UpdateTransport.h"

#include <QCoro/QCoroSignal>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <cstring>
#include <functional>
#include <memory>

#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Updates/HttpsAddress.h"

namespace korvanite::platform {

namespace {

// Ends a reply however the transfer ended; a reply its manager already took down is left alone.
class ReplyOwner {
 public:
  // QPointer turns null if the reply is deleted elsewhere, so the destructor then does nothing.
  explicit ReplyOwner(QNetworkReply* reply) : reply_(reply) {}
  ReplyOwner(const ReplyOwner&) = delete;
  ReplyOwner& operator=(const ReplyOwner&) = delete;
  // Runs however transfer leaves, including on a throw. It disconnects first, so that the abort
  // cannot call handlers whose captured locals are going away, and then deletes the reply on the
  // event loop.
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

}  // namespace

UpdateTransport::UpdateTransport(TransportSettings settings) : settings_(std::move(settings)) {
  // Peer verification is forced whatever settings were passed in.
  settings_.tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  network_.setStrictTransportSecurityEnabled(true);
}

QCoro::Task<std::string> UpdateTransport::fetch(std::string address, std::size_t maximumSize) {
  std::string body;
  // body outlives the sink because transfer is awaited to completion before body is returned.
  co_await transfer(address, maximumSize, false,
                    [&body](const QByteArray& bytes) { body.append(bytes.constData(), bytes.size()); });
  co_return body;
}

QCoro::Task<void> UpdateTransport::download(std::string address, std::uint64_t length, int fd) {
  // length is both the limit and, with exact set, the size the download must reach.
  co_await transfer(address, length, true, [fd, &address](const QByteArray& bytes) {
    if (const int error =
            writeAll(fd, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        error != 0) {
      // Thrown inside the sink; transfer's readyRead handler turns it into a refusal, because it
      // cannot leave a Qt signal handler.
      throw TransportError("the download of " + address + " cannot be stored: " + std::strerror(error));
    }
  });
}

QCoro::Task<void> UpdateTransport::transfer(const std::string& address, std::uint64_t maximumSize, bool exact,
                                            const std::function<void(const QByteArray&)>& sink) {
  if (!isHttpsAddress(address)) {
    throw TransportError("\"" + address + "\" is not an https address");
  }
  QNetworkRequest request(QUrl(QString::fromStdString(address), QUrl::StrictMode));
  request.setSslConfiguration(settings_.tls);
  // With this policy, each redirect waits until redirectAllowed is emitted, so the handler below
  // decides on each hop.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(settings_.maximumRedirects);
  request.setTransferTimeout(static_cast<int>(settings_.idleTimeout.count()));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QNetworkReply* raw = network_.get(request);
  const ReplyOwner owner(raw);

  std::string refusal;
  std::uint64_t received = 0;
  // Only the first reason is kept; abort ends the reply, and finished then resumes the coroutine.
  const auto refuse = [raw, &refusal](std::string why) {
    if (refusal.empty()) {
      refusal = std::move(why);
    }
    raw->abort();
  };
  QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, refuse](const QUrl& target) {
    if (target.scheme() != QLatin1String("https")) {
      refuse("a redirect to \"" + target.toString().toStdString() + "\" is not followed: only https is");
      return;
    }
    emit raw->redirectAllowed();
  });
  // Refuses before any body arrives. For example, a limit of 1000 and a Content-Length of 2000 end
  // the transfer at once.
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, refuse, maximumSize] {
    const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toULongLong() > maximumSize) {
      refuse("the server announces " + std::to_string(announced.toULongLong()) + " bytes, more than " +
             std::to_string(maximumSize));
    }
  });
  QObject::connect(raw, &QNetworkReply::readyRead, raw,
                   [raw, refuse, maximumSize, &received, &sink, &refusal] {
                     if (!refusal.empty()) {
                       return;
                     }
                     const QByteArray bytes = raw->readAll();
                     // received never exceeds maximumSize, so the subtraction cannot wrap.
                     // Example: limit 100, received 90, a chunk of 20; since 20 > 10, the transfer
                     // is refused before the sink sees the chunk.
                     if (static_cast<std::uint64_t>(bytes.size()) > maximumSize - received) {
                       refuse("the server sends more than " + std::to_string(maximumSize) + " bytes");
                       return;
                     }
                     received += static_cast<std::uint64_t>(bytes.size());
                     try {
                       sink(bytes);
                     } catch (const TransportError& error) {
                       refuse(error.what());
                     }
                   });
  // A reply that has already finished would never emit finished again, and waiting for it would
  // never resume.
  if (!raw->isFinished()) {
    co_await qCoro(raw, &QNetworkReply::finished);
  }
  // Checked before the reply's error, because the abort that a refusal causes also sets an error;
  // this way the real reason is reported.
  if (!refusal.empty()) {
    throw TransportError(refusal + " (" + address + ")");
  }
  if (raw->error() != QNetworkReply::NoError) {
    throw TransportError("the transfer of " + address + " failed: " + raw->errorString().toStdString());
  }
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 200) {
    throw TransportError("the server answers " + address + " with status " + std::to_string(status));
  }
  // Bytes that arrived with the end of the transfer.
  const QByteArray rest = raw->readAll();
  if (static_cast<std::uint64_t>(rest.size()) > maximumSize - received) {
    throw TransportError("the server sends more than " + std::to_string(maximumSize) + " bytes (" + address +
                         ")");
  }
  received += static_cast<std::uint64_t>(rest.size());
  if (!rest.isEmpty()) {
    sink(rest);
  }
  // Example: a download announced as 500 bytes that ends after 499 is an error, even with status
  // 200.
  if (exact && received != maximumSize) {
    throw TransportError("the download of " + address + " has " + std::to_string(received) +
                         " bytes instead of " + std::to_string(maximumSize));
  }
}

}  // namespace korvanite::platform
