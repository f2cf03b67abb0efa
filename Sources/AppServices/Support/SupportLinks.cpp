#include "Sources/AppServices/Support/SupportLinks.h"

#include <re2/re2.h>

#include "Platform/Desktop/DesktopOpener.h"

namespace korvanite {

namespace {

// Everything but the unreserved characters is encoded, so "&", "=", "?", "#", "%", line breaks and a
// second address inside a subject or body stay text of that one field.
std::string percentEncoded(std::string_view text, std::string_view alsoKept = {}) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size() * 3);
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                            byte == '~' || alsoKept.find(character) != std::string_view::npos;
    if (unreserved) {
      result.push_back(character);
    } else {
      result.push_back('%');
      result.push_back(hex[byte >> 4]);
      result.push_back(hex[byte & 0x0F]);
    }
  }
  return result;
}

std::optional<platform::URL> mailLink(const std::string& address, std::string_view query = {}) {
  std::string text = "mailto:" + percentEncoded(address, "@");
  if (!query.empty()) {
    text += "?";
    text += query;
  }
  return platform::URL::parse(text);
}

std::optional<platform::URL> openable(std::optional<platform::URL> url) {
  if (url && !platform::DesktopOpener::isOpenable(*url)) {
    return std::nullopt;
  }
  return url;
}

}  // namespace

bool SupportLinks::isPlainAddress(std::string_view text) {
  static const RE2 pattern(
      "[A-Za-z0-9`.!#$%&'*+/=_{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?\\.[A-Za-z]{2,}");
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), pattern);
}

SupportLinks::SupportLinks(std::optional<platform::URL> helpURL, std::optional<platform::URL> supportURL,
                           const std::optional<std::string>& supportEmail)
    : help_(openable(std::move(helpURL))) {
  if (supportEmail && isPlainAddress(*supportEmail)) {
    email_ = supportEmail;
  }
  support_ = openable(std::move(supportURL));
  if (!support_ && email_) {
    support_ = mailLink(*email_);
  }
}

std::optional<platform::URL> SupportLinks::applicationRequestURL(
    const RemoteApplicationRequest& request) const {
  return applicationRequestURL(request.subject, request.body);
}

std::optional<platform::URL> SupportLinks::applicationRequestURL(std::string_view subject,
                                                                 std::string_view body) const {
  if (!email_) {
    return support_;
  }
  return mailLink(*email_, "subject=" + percentEncoded(subject) + "&body=" + percentEncoded(body));
}

}  // namespace korvanite
