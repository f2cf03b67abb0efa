// A small HTTPS server on the loopback interface for the update tests: a certificate made for it at
// start (P-256, for 127.0.0.1), trusted only by the transport settings it hands out, and a table of
// answers by path. One request per connection, answered and closed; an answer may also come slowly,
// a byte at a time, or stop and leave the connection open.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QByteArray>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Updates/Engine/UpdateTransport.h"

namespace korvanite::testsupport {

struct HttpAnswer {
  int status = 200;
  std::string body;
  std::string location;  // for a redirect
  // Sent as Content-Length when set; otherwise the body's length.
  std::optional<std::uint64_t> contentLength;
  // Further header lines, such as "Content-Encoding: gzip".
  std::vector<std::string> headers = {};
  // When set, the body goes out one byte per interval.
  std::chrono::milliseconds trickle{0};
  // After the body the connection stays open instead of being closed.
  bool keepOpen = false;
};

class LoopbackHttpsServer {
 public:
  LoopbackHttpsServer() {
    makeCertificate();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate_);
    tls.setPrivateKey(key_);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(tls);
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
      throw std::runtime_error("the test server cannot listen");
    }
  }

  std::string address(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }

  void answer(const std::string& path, HttpAnswer answer) { answers_[path] = std::move(answer); }
  // From now on path's body goes out one byte per interval, and the connection stays open after it.
  void trickle(const std::string& path, std::chrono::milliseconds interval) {
    answers_.at(path).trickle = interval;
    answers_.at(path).keepOpen = true;
  }
  int requests(const std::string& path) const { return requests_.count(path) ? requests_.at(path) : 0; }
  // The bytes of path's trickled bodies sent so far.
  std::size_t trickled(const std::string& path) const {
    return trickled_.count(path) ? trickled_.at(path) : 0;
  }

  // Settings under which the engine trusts this server's certificate and nothing else.
  platform::TransportSettings trustingSettings() const {
    platform::TransportSettings settings;
    settings.tls = QSslConfiguration::defaultConfiguration();
    settings.tls->setCaCertificates({certificate_});
    settings.idleTimeout = std::chrono::seconds(30);
    return settings;
  }

 private:
  void makeCertificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (key == nullptr || certificate == nullptr) {
      throw std::runtime_error("cannot make the test certificate");
    }
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
      X509_add_ext(certificate, extension, -1);
      X509_EXTENSION_free(extension);
    }
    X509_sign(certificate, key, EVP_sha256());
    certificate_ = QSslCertificate(pem([&](BIO* bio) { PEM_write_bio_X509(bio, certificate); }), QSsl::Pem);
    key_ = QSslKey(
        pem([&](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); }),
        QSsl::Ec, QSsl::Pem);
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (certificate_.isNull() || key_.isNull()) {
      throw std::runtime_error("the test certificate cannot be read back");
    }
  }

  template <class Write>
  static QByteArray pem(Write write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray bytes(data, static_cast<int>(size));
    BIO_free(bio);
    return bytes;
  }

  void accept() {
    while (QTcpSocket* next = server_.nextPendingConnection()) {
      auto* socket = qobject_cast<QSslSocket*>(next);
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) {
          return;
        }
        const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
        const std::string path = requestLine.size() > 1 ? requestLine[1].toStdString() : std::string();
        ++requests_[path];
        const auto found = answers_.find(path);
        const HttpAnswer answer =
            found != answers_.end() ? found->second : HttpAnswer{404, "missing", "", {}};
        std::string head = "HTTP/1.1 " + std::to_string(answer.status) +
                           (answer.status == 200 ? " OK" : " Other") +
                           "\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(answer.contentLength.value_or(answer.body.size())) + "\r\n";
        if (!answer.location.empty()) {
          head += "Location: " + answer.location + "\r\n";
        }
        for (const std::string& line : answer.headers) {
          head += line + "\r\n";
        }
        head += "\r\n";
        if (answer.trickle.count() == 0) {
          socket->write(QByteArray::fromStdString(head + answer.body));
          if (!answer.keepOpen) {
            socket->disconnectFromHost();
          }
          return;
        }
        socket->write(QByteArray::fromStdString(head));
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket,
                         [this, path, socket, timer, answer, sent = std::size_t{0}]() mutable {
                           if (sent < answer.body.size()) {
                             socket->write(answer.body.data() + sent, 1);
                             ++sent;
                             ++trickled_[path];
                             return;
                           }
                           timer->stop();
                           if (!answer.keepOpen) {
                             socket->disconnectFromHost();
                           }
                         });
        timer->start(answer.trickle);
      });
    }
  }

  QSslServer server_;
  QSslCertificate certificate_;
  QSslKey key_;
  std::map<std::string, HttpAnswer> answers_;
  std::map<std::string, int> requests_;
  std::map<std::string, std::size_t> trickled_;
};

}  // namespace korvanite::testsupport
