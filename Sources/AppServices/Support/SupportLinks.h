// The links of the help page (online guide and support contact) and the mail link with which a user
// asks for detection support of a further remote-desktop application. A support e-mail address is
// accepted only in plain address form; only web and mail links are ever handed out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/URL.h"
#include "Sources/AppServices/Remote/Applications/RemoteApplicationRequest.h"

namespace korvanite {

class SupportLinks {
 public:
  // A link the desktop may not open (DesktopOpener::isOpenable) is dropped.
  SupportLinks(std::optional<platform::URL> helpURL, std::optional<platform::URL> supportURL,
               const std::optional<std::string>& supportEmail);

  const std::optional<platform::URL>& help() const { return help_; }
  const std::optional<platform::URL>& support() const { return support_; }
  const std::optional<std::string>& email() const { return email_; }

  // With a support address: a mail link to it with the request's subject and body as query items;
  // without one, the support link (which may be absent).
  std::optional<platform::URL> applicationRequestURL(const RemoteApplicationRequest& request) const;
  // The same for any subject and body: every character outside the unreserved set is percent-encoded,
  // so nothing in them can add a recipient or another field to the link.
  std::optional<platform::URL> applicationRequestURL(std::string_view subject, std::string_view body) const;

  // Whether the whole text is a plain e-mail address.
  static bool isPlainAddress(std::string_view text);

 private:
  std::optional<platform::URL> help_;
  std::optional<platform::URL> support_;
  std::optional<std::string> email_;
};

}  // namespace korvanite
