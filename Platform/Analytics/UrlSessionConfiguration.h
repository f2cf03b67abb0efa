// How a network session sends: the longest a request may take and the TLS settings (which
// certificate authorities it trusts). Sessions keep nothing: no cache, no cookies, no credentials.
#pragma once

#include <QSslConfiguration>
#include <chrono>

namespace korvanite::platform {

struct UrlSessionConfiguration {
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();

  // The system's trusted authorities and the default timeout; nothing is stored between requests.
  static UrlSessionConfiguration ephemeral() { return {}; }
};

}  // namespace korvanite::platform
