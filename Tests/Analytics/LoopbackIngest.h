// An HTTPS server on the loopback interface for the analytics uploads of a test: its certificate is
// made for the test (for 127.0.0.1) and trusted only by the client configuration it hands out. It
// counts the requests it reads and answers each with 200, or holds them open when told to.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Analytics/UrlSessionConfiguration.h"

namespace korvanite::testing {

// Runs the loop until the condition holds or a few seconds have passed since the call; says which.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // The condition is checked before the loop runs, so a condition that already holds returns true
  // at once.
  QElapsedTimer started;
  started.start();
  while (!condition()) {
    if (started.elapsed() > limit.count()) {
      return false;
    }
    // Each pass handles events for at most 20 ms, so the limit is overshot by little more than
    // that.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

struct LoopbackIdentity {
  QSslCertificate certificate;
  QSslKey key;

  // A fresh P-256 key and a self-signed certificate for IP 127.0.0.1, valid for a day.
  static LoopbackIdentity make() {
    // Every failure throws, so a test never runs with half a certificate.
    const auto fail = [](const char* what) {
      throw std::runtime_error(std::string("test certificate: ") + what);
    };
    // The key and certificate are freed on every exit, the throws included.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
    if (!key || !certificate) {
      fail("no key");
    }
    X509* x509 = certificate.get();
    // Version value 2 means X.509 v3, which the extensions below need.
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    // Valid from an hour before creation to a day after it, so clocks that differ a little still
    // accept it.
    X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509), 24 * 3600);
    X509_set_pubkey(x509, key.get());
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // The issuer is the subject itself, which makes the certificate self-signed.
    X509_set_issuer_name(x509, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
    for (const auto& [nid, value] : std::vector<std::pair<int, const char*>>{
             {NID_subject_alt_name, "IP:127.0.0.1"}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
      if (extension == nullptr || X509_add_ext(x509, extension, -1) != 1) {
        fail("extension");
      }
      // X509_add_ext keeps its own copy, so this one is freed after each addition.
      X509_EXTENSION_free(extension);
    }
    if (X509_sign(x509, key.get(), EVP_sha256()) == 0) {
      fail("signature");
    }
    // Writes PEM into a memory BIO and copies the bytes out before the BIO is freed; a failed
    // write only shows up as a null Qt object in the check below.
    const auto pem = [](const std::function<int(BIO*)>& write) {
      std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
      write(bio.get());
      char* data = nullptr;
      const long size = BIO_get_mem_data(bio.get(), &data);
      return QByteArray(data, static_cast<qsizetype>(size));
    };
    LoopbackIdentity identity;
    identity.certificate = QSslCertificate(pem([&](BIO* bio) { return PEM_write_bio_X509(bio, x509); }));
    identity.key =
        QSslKey(pem([&](BIO* bio) {
                  // The private key is written without a cipher or passphrase, so QSslKey can read
                  // it without one.
                  return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
                }),
                QSsl::Ec);
    if (identity.certificate.isNull() || identity.key.isNull()) {
      fail("PEM");
    }
    return identity;
  }
};

class LoopbackIngest {
 public:
  struct Request {
    QByteArray method;
    QByteArray path;
    std::map<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
  };

  LoopbackIngest() : identity_(LoopbackIdentity::make()) {
    // The server presents its own certificate, and VerifyNone means it never asks the client for
    // one.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity_.certificate);
    configuration.setPrivateKey(identity_.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
    QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, [this] { accept(); });
    // Counted when a handshake starts, so connections a client rejects over its certificate are
    // counted too.
    QObject::connect(&server_, &QSslServer::startedEncryptionHandshake, [this] { ++connections_; });
    // Port 0 lets the system choose a free port; address() reads the chosen port back.
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
      throw std::runtime_error("loopback server does not listen");
    }
  }

  QUrl address() const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1/v1/signals").arg(server_.serverPort()));
  }

  // A client configuration that trusts this server's certificate and nothing else.
  platform::UrlSessionConfiguration clientConfiguration() const {
    auto configuration = platform::UrlSessionConfiguration::ephemeral();
    configuration.tls = QSslConfiguration::defaultConfiguration();
    // The CA list is replaced, not extended, so this client trusts no system certificates.
    configuration.tls->setCaCertificates({identity_.certificate});
    return configuration;
  }

  // While holding, requests are read but never answered.
  void setHolding(bool holding) { holding_ = holding; }

  const std::vector<Request>& requests() const { return requests_; }
  // Held requests whose connection the client closed.
  int abortedHeld() const { return abortedHeld_; }
  // Connections that began a TLS handshake, whether it succeeded or not.
  int connections() const { return connections_; }

 private:
  // Each socket keeps the bytes it has not yet parsed, and whether one of its requests was held.
  struct Connection {
    QByteArray buffer;
    bool held = false;
  };

  void accept() {
    while (server_.hasPendingConnections()) {
      QTcpSocket* socket = server_.nextPendingConnection();
      // Both lambdas share the state, so it lives as long as either of them; with the socket as
      // context object they end along with it.
      auto connection = std::make_shared<Connection>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
        connection->buffer += socket->readAll();
        readRequests(*socket, *connection);
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, connection] {
        if (connection->held) {
          ++abortedHeld_;
        }
        socket->deleteLater();
      });
      // Bytes that arrived before readyRead was connected are read here, so the first request is
      // not missed.
      connection->buffer += socket->readAll();
      readRequests(*socket, *connection);
    }
  }

  // Parses every complete request in the buffer, so several pipelined requests on one connection
  // are each recorded and answered.
  void readRequests(QTcpSocket& socket, Connection& connection) {
    while (true) {
      const auto end = connection.buffer.indexOf("\r\n\r\n");
      if (end < 0) {
        return;
      }
      Request request;
      // Lines are split at '\n'; trimming removes each trailing '\r'.
      const auto lines = connection.buffer.left(end).split('\n');
      // "POST /v1/signals HTTP/1.1" gives method POST and path /v1/signals; a missing part becomes
      // empty.
      const auto start = lines.front().trimmed().split(' ');
      request.method = start.value(0);
      request.path = start.value(1);
      for (qsizetype index = 1; index < lines.size(); ++index) {
        const auto colon = lines[index].indexOf(':');
        // A line whose colon is missing or comes first is not a header and is skipped.
        if (colon > 0) {
          request.headers[lines[index].left(colon).trimmed().toLower()] =
              lines[index].mid(colon + 1).trimmed();
        }
      }
      // Without a content-length header, operator[] adds an empty value and toLongLong gives 0, so
      // the body is empty.
      const qsizetype length = request.headers["content-length"].toLongLong();
      // The body is not all in yet: with the header block ending at 120 and a length of 2, the
      // request needs 126 bytes in the buffer.
      if (connection.buffer.size() < end + 4 + length) {
        return;
      }
      request.body = connection.buffer.mid(end + 4, length);
      // Only the parsed request is removed, so the bytes of the next one stay buffered.
      connection.buffer.remove(0, end + 4 + length);
      requests_.push_back(std::move(request));
      // A held request is recorded but gets no answer, and parsing stops until more bytes arrive;
      // the connection stays marked as held until it closes.
      if (holding_) {
        connection.held = true;
        return;
      }
      // An empty 200 with a zero length leaves the connection open for the client's next request.
      socket.write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    }
  }

  LoopbackIdentity identity_;
  QSslServer server_;
  bool holding_ = false;
  std::vector<Request> requests_;
  int abortedHeld_ = 0;
  int connections_ = 0;
};

}  // namespace korvanite::testing
