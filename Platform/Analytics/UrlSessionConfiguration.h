// How a network session sends: the longest a request may take and the TLS settings (which
// certificate authorities it trusts). Sessions keep nothing: no cache, no cookies, no credentials.
#pragma once

#include <QSslConfiguration>
#include <chrono>
#include <optional>

namespace korvanite::platform {

struct UrlSessionConfiguration {
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // Empty means the system's default, taken when a request is made: reading it loads the TLS library,
  // which a start that sends nothing does not need.
  std::optional<QSslConfiguration> tls;

  // The system's trusted authorities and the default timeout; nothing is stored between requests.
  static UrlSessionConfiguration ephemeral() { return {}; }
};

}  // namespace korvanite::platform
