// The engine's only way onto the network: HTTPS with the peer's certificate verified, redirects
// followed only to https addresses and at most maximumRedirects of them, every body bounded (the feed by
// 1 MiB, a download by the length its feed item announced), and every transfer bounded in time both
// while no byte arrives and as a whole. Runs on the Qt main loop. No transfer outlives its transport:
// one still running when the transport goes is cancelled first.
#pragma once

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvanite::platform {

class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TransportSettings {
  // Peer verification is always switched on; the configuration only chooses the trusted authorities
  // (the system's by default, a test's own in its tests). Empty means the system's default, taken when
  // a request is made: reading it loads the TLS library, which a start that never updates does not need.
  std::optional<QSslConfiguration> tls;
  // Without a byte arriving for this long, a transfer fails.
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
  // However steadily bytes arrive, a transfer ends after this allowance plus the time its size takes at
  // minimumBytesPerSecond: a server that sends a byte now and then cannot hold a download for ever.
  std::chrono::milliseconds overallAllowance{std::chrono::minutes(2)};
  std::uint64_t minimumBytesPerSecond = 8 * 1024;
  int maximumRedirects = 5;
};

class UpdateTransport {
 public:
  explicit UpdateTransport(TransportSettings settings);
  UpdateTransport(const UpdateTransport&) = delete;
  UpdateTransport& operator=(const UpdateTransport&) = delete;
  ~UpdateTransport();

  // The feed at address, at most maximumSize bytes. Throws TransportError.
  QCoro::Task<std::string> fetch(std::string address, std::size_t maximumSize);

  // Downloads address into fd (at its current offset): exactly length bytes or a TransportError. A
  // body that announces or delivers more is cut off at once.
  QCoro::Task<void> download(std::string address, std::uint64_t length, int fd);

  // Ends every transfer in flight now: each one's caller resumes before this returns, with a
  // TransportError that says it was cancelled.
  void cancel();

 private:
  struct Transfer;
  class ReplyEnd;

  QCoro::Task<void> transfer(const std::string& address, std::uint64_t maximumSize, bool exact,
                             const std::function<void(const QByteArray&)>& sink);
  // One request of a transfer: the address a redirect leads to, or nothing once the body is in.
  QCoro::Task<std::optional<QUrl>> request(QUrl url, Transfer& transfer);

  TransportSettings settings_;
  QNetworkAccessManager network_;
  // The requests waiting for the end of their reply, which cancel() ends instead.
  std::vector<ReplyEnd*> waiting_;
};

}  // namespace korvanite::platform
