// The update feed: an RSS document whose items each describe one published build. Every item carries
// its build number ("version"), optionally its user-visible version ("shortVersionString"), its
// channel, the oldest system it runs on and its release notes ("description", plain text), and exactly
// one enclosure: the https address of the signed archive, its length in bytes and its Ed25519
// signature in Base64 ("edSignature"). Element and attribute names are matched without their
// namespace prefix; elements the engine does not know are ignored. The parser loads no document type
// and expands no entities beyond XML's predefined five.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Updates/Feed/AppcastItem.h"

namespace korvanite::platform {

class AppcastError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AppcastEnclosure {
  std::string url;
  std::uint64_t length = 0;
  std::string edSignature;  // Base64 text as the feed carries it; checked when the download is verified
};

struct AppcastRelease {
  AppcastItem item;
  std::optional<std::string> channel;
  std::optional<std::string> minimumSystemVersion;
  std::string releaseNotes;
  AppcastEnclosure enclosure;
};

class AppcastFeed {
 public:
  // A feed larger than this is refused before it is parsed (the transport stops reading there too).
  static constexpr std::size_t maximumFeedSize = 1 << 20;
  // No archive of this application comes near this; a larger enclosure length is refused.
  static constexpr std::uint64_t maximumArchiveSize = std::uint64_t{512} << 20;

  // The items of the feed in document order. Throws AppcastError naming the item and the field when the
  // document is not well-formed, is no RSS channel, or an item lacks a build number or its one
  // enclosure, or the enclosure's address is not https, its length is not a number from 1 to
  // maximumArchiveSize, or its signature is missing.
  static std::vector<AppcastRelease> parse(std::string_view document);
};

}  // namespace korvanite::platform
