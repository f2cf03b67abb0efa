// The update channels, each with its feed address and signature key from the product resource
// bundle's "Data/update-channels.json".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/URL.h"
#include "Platform/Json/StrictJson.h"
#include "Product/ReleaseEnvironment.h"

namespace korvanite {

namespace platform {
class Bundle;
}

class UpdateChannel {
 public:
  enum Value : std::uint8_t { stable, beta, dev };

  static constexpr std::array<Value, 3> allCases{stable, beta, dev};

  constexpr UpdateChannel(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  std::string_view rawValue() const;
  // Exact, case included ("Beta" names no channel); any other text gives nothing.
  static std::optional<UpdateChannel> fromRawValue(std::string_view text);

  // stable and beta are production channels, dev a preview channel.
  ReleaseEnvironment environment() const;

  // The feed address of every channel the update-channel file has an entry for. Read anew on every
  // call. Throws ProductResourceError::missing("update-channels") without the file, and passes
  // reading and decoding errors on: every entry, also one whose key names no channel, needs an
  // "appcastURL", and there is never a partial map.
  static std::map<UpdateChannel, platform::URL> feedURLs();
  static std::map<UpdateChannel, platform::URL> feedURLs(const platform::Bundle& resources);

  // The same for the Base64 texts of the signature keys ("updatePublicKey").
  static std::map<UpdateChannel, std::string> publicKeys();
  static std::map<UpdateChannel, std::string> publicKeys(const platform::Bundle& resources);

  static UpdateChannel fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const { return std::string(rawValue()); }

 private:
  Value value_;
};

}  // namespace korvanite
