#include "Sources/AppServices/Support/SupportLinks.h"

#include <algorithm>
#include <cstring>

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

// An address is a local part of the characters mail allows unquoted, "@", and a domain whose last label
// (after its last dot) is two letters or more and whose rest starts and ends with a letter or digit and
// holds letters, digits, dots and hyphens. Checked by hand: the model checks its address while the program
// starts, which no regular expression engine need be set up for.
bool SupportLinks::isPlainAddress(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto alphanumeric = [&](char c) { return letter(c) || (c >= '0' && c <= '9'); };
  const auto all = [](std::string_view part, const auto& allowed) {
    return std::all_of(part.begin(), part.end(), allowed);
  };
  const auto at = text.find('@');
  if (at == std::string_view::npos) {
    return false;
  }
  const std::string_view local = text.substr(0, at);
  const std::string_view domain = text.substr(at + 1);
  const auto dot = domain.rfind('.');
  if (local.empty() || dot == std::string_view::npos || dot == 0) {
    return false;
  }
  const std::string_view name = domain.substr(0, dot);
  const std::string_view top = domain.substr(dot + 1);
  return all(local,
             [&](char c) {
               return alphanumeric(c) || (c != '\0' && std::strchr("`.!#$%&'*+/=_{|}~-", c));
             }) &&
         alphanumeric(name.front()) && alphanumeric(name.back()) &&
         all(name, [&](char c) { return alphanumeric(c) || c == '.' || c == '-'; }) && top.size() >= 2 &&
         all(top, letter);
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
