// The file format of one user-defaults suite. A suite file is one JSON object:
//
//   {"format":1,"values":{"<key>":<value>, ...}}
//
// and every value is an object with exactly one key that names its type, so that no type is lost on
// the way through JSON (a double 60 stays a double, binary data stays data):
//
//   {"text":"dark"}  {"boolean":true}  {"integer":42}  {"double":1.5}
//   {"data":"<standard Base64 with padding>"}
//   {"array":[<value>, ...]}  {"dictionary":{"<key>":<value>, ...}}
//
// A document of another format number, with an unknown type key, a malformed Base64 text or nesting
// deeper than kMaximumDepth does not decode.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Defaults/DefaultsValue.h"
#include "Platform/Json/StrictJson.h"

namespace korvanite::platform::defaults {

inline constexpr std::int64_t kFormatVersion = 1;
inline constexpr int kMaximumDepth = 64;

using Values = std::map<std::string, DefaultsValue, std::less<>>;

// Compact JSON text of a whole suite; json::EncodingError for a non-finite double or invalid UTF-8.
std::string encodeDocument(const Values& values);
// json::DecodingError for anything but a well-formed document of this format.
Values decodeDocument(std::string_view text);

json::Json encodeValue(const DefaultsValue& value);
DefaultsValue decodeValue(const json::Json& value, const std::string& path, int depth = 0);

std::string base64Encode(const DefaultsValue::Data& bytes);
// Standard alphabet with "=" padding, no white space; anything else gives nothing.
std::optional<DefaultsValue::Data> base64Decode(std::string_view text);

}  // namespace korvanite::platform::defaults
