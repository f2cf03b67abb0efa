/*
 * Names the three update channels, ties each to a release environment, and reads per-channel feed
 * addresses and signature keys from Data/update-channels.json in a resource bundle. Both readers
 * share one template that decodes the whole file as a map from key to a one-field entry type. Each
 * read thus requires only its own field, but in every entry. The result keeps only entries whose
 * keys are channel raw values.
 */
#include "Product/UpdateChannel.h"

#include "Platform/Bundle/Bundle.h"
#include "Product/ProductResourceError.h"
#include "Product/ProductResources.h"

namespace korvanite {

using platform::json::Json;
using platform::json::ObjectReader;

namespace {

// One entry of the update-channel file, reduced to the field that one operation reads; each
// operation requires its own field in every entry.
struct FeedEntry {
  // Named value so that readChannelMap can take its type with decltype(Entry::value).
  platform::URL value;
  static FeedEntry fromJson(const Json& json, const std::string& path) {
    return {ObjectReader(json, path).required<platform::URL>("appcastURL")};
  }
  Json toJson() const { return platform::json::ObjectWriter().set("appcastURL", value).take(); }
};

struct PublicKeyEntry {
  std::string value;
  static PublicKeyEntry fromJson(const Json& json, const std::string& path) {
    return {ObjectReader(json, path).required<std::string>("updatePublicKey")};
  }
  Json toJson() const { return platform::json::ObjectWriter().set("updatePublicKey", value).take(); }
};

template <class Entry>
auto readChannelMap(const platform::Bundle& resources) {
  // Looked up in the bundle's "Data" subfolder.
  const auto file = resources.pathForResource("update-channels", "json", "Data");
  if (!file) {
    throw ProductResourceError::missing("update-channels");
  }
  // The whole map is decoded first, so one entry lacking the field fails the read before any
  // result is built.
  const auto entries =
      platform::json::decodeText<std::map<std::string, Entry>>(platform::readFileContents(*file));
  std::map<UpdateChannel, decltype(Entry::value)> result;
  // Keys that name no channel, such as "Beta", are dropped here once decoded.
  for (const UpdateChannel channel : UpdateChannel::allCases) {
    if (const auto found = entries.find(std::string(channel.rawValue())); found != entries.end()) {
      result.emplace(channel, found->second.value);
    }
  }
  return result;
}

}  // namespace

std::string_view UpdateChannel::rawValue() const {
  switch (value_) {
    case stable:
      return "stable";
    case beta:
      return "beta";
    case dev:
      return "dev";
  }
  // Reached only for a value outside the enumeration; it reads as "stable".
  return "stable";
}

std::optional<UpdateChannel> UpdateChannel::fromRawValue(std::string_view text) {
  for (const UpdateChannel channel : allCases) {
    if (channel.rawValue() == text) {
      return channel;
    }
  }
  return std::nullopt;
}

ReleaseEnvironment UpdateChannel::environment() const {
  // Only dev is a preview channel; stable and beta map to production.
  return value_ == dev ? ReleaseEnvironment::preview : ReleaseEnvironment::production;
}

std::map<UpdateChannel, platform::URL> UpdateChannel::feedURLs() {
  // Uses the process's product bundle, whose first lookup ends the process when the bundle is
  // missing.
  return feedURLs(productResources());
}

std::map<UpdateChannel, platform::URL> UpdateChannel::feedURLs(const platform::Bundle& resources) {
  return readChannelMap<FeedEntry>(resources);
}

std::map<UpdateChannel, std::string> UpdateChannel::publicKeys() {
  return publicKeys(productResources());
}

std::map<UpdateChannel, std::string> UpdateChannel::publicKeys(const platform::Bundle& resources) {
  return readChannelMap<PublicKeyEntry>(resources);
}

UpdateChannel UpdateChannel::fromJson(const Json& value, const std::string& path) {
  const auto text = platform::json::decode<std::string>(value, path);
  const auto channel = fromRawValue(text);
  if (!channel) {
    platform::json::detail::fail(path, "unknown update channel \"" + text + "\"");
  }
  return *channel;
}

}  // namespace korvanite
