/*
 * Converts a user-defaults suite to and from JSON in which every value is wrapped in a one-key
 * object that names its type, along with the Base64 codec used for binary data. encodeDocument
 * runs each entry through encodeValue recursively and dumps the result. decodeDocument checks the
 * format number and hands each entry to decodeValue, which recurses through arrays and
 * dictionaries while tracking depth and a growing location string for error messages. The Base64
 * decoder accepts only the one canonical padded text of each byte string.
 */
#include "Platform/Defaults/DefaultsFile.h"

#include <array>
#include <cmath>

namespace korvanite::platform::defaults {

namespace {

// The 64 symbols in value order; sextet below is its inverse.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char character) {
  if (character >= 'A' && character <= 'Z') {
    return character - 'A';
  }
  if (character >= 'a' && character <= 'z') {
    return character - 'a' + 26;
  }
  if (character >= '0' && character <= '9') {
    return character - '0' + 52;
  }
  if (character == '+') {
    return 62;
  }
  if (character == '/') {
    return 63;
  }
  // -1 marks a character outside the alphabet, including an '=' that the padding rules did not
  // accept.
  return -1;
}

}  // namespace

std::string base64Encode(const DefaultsValue::Data& bytes) {
  std::string text;
  // Each started group of three bytes takes four characters: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t index = 0;
  for (; index + 3 <= bytes.size(); index += 3) {
    // The bytes widen to int before shifting, so three bytes fill the low 24 bits. For example,
    // "Man" (0x4D 0x61 0x6E) gives 0x4D616E, which splits into 19, 22, 5 and 46, the text "TWFu".
    const std::uint32_t group = (bytes[index] << 16) | (bytes[index + 1] << 8) | bytes[index + 2];
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - index;
  // One leftover byte fills two sextets followed by "=="; two leftover bytes fill three followed
  // by "=". For example, the single byte 0x4D encodes as "TQ==".
  if (rest == 1) {
    const std::uint32_t group = bytes[index] << 16;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += "==";
  } else if (rest == 2) {
    const std::uint32_t group = (bytes[index] << 16) | (bytes[index + 1] << 8);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += '=';
  }
  return text;
}

std::optional<DefaultsValue::Data> base64Decode(std::string_view text) {
  // Only whole quartets are accepted, so unpadded text or text broken by white space fails; an
  // empty text decodes to no bytes.
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  DefaultsValue::Data bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t index = 0; index < text.size(); index += 4) {
    const bool last = index + 4 == text.size();
    std::array<int, 4> values{};
    int padding = 0;
    for (std::size_t offset = 0; offset < 4; ++offset) {
      const char character = text[index + offset];
      // '=' counts as padding only in the final quartet and only in its third or fourth place;
      // anywhere else it reaches sextet and is rejected.
      if (character == '=' && last && offset >= 2) {
        ++padding;
        values[offset] = 0;
        continue;
      }
      // Once a pad has been seen, any later character other than '=' fails, so "QQ=A" is refused
      // while "QQ==" is accepted.
      if (padding > 0) {
        return std::nullopt;  // data after padding
      }
      values[offset] = sextet(character);
      if (values[offset] < 0) {
        return std::nullopt;
      }
    }
    // The four sextets rebuild the 24-bit group, with padded places counting as zero.
    const std::uint32_t group = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
    // Bits below the last encoded byte must be zero, so every byte string has exactly one text.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    // Two pads leave one byte, one pad leaves two, and no pad leaves three.
    if (padding < 2) {
      bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    }
    if (padding < 1) {
      bytes.push_back(static_cast<std::uint8_t>(group));
    }
  }
  return bytes;
}

// Each Kind writes exactly one tag, so the result always has the single key that decodeValue
// requires.
json::Json encodeValue(const DefaultsValue& value) {
  json::Json tagged = json::Json::object();
  switch (value.kind()) {
    case DefaultsValue::Kind::text:
      tagged["text"] = *value.text();
      break;
    case DefaultsValue::Kind::boolean:
      tagged["boolean"] = *value.boolean();
      break;
    case DefaultsValue::Kind::integer:
      tagged["integer"] = *value.integer();
      break;
    case DefaultsValue::Kind::real:
      // JSON has no NaN or infinity, so such a value fails the whole encode instead of being
      // written.
      if (!std::isfinite(*value.real())) {
        throw json::EncodingError("a defaults value holds a non-finite number");
      }
      // The tag, not the spelling of the number, marks the kind, so a double such as 60.0 decodes
      // back as a double rather than an integer.
      tagged["double"] = json::encodeDouble(*value.real());
      break;
    case DefaultsValue::Kind::data:
      tagged["data"] = base64Encode(*value.data());
      break;
    case DefaultsValue::Kind::array: {
      json::Json elements = json::Json::array();
      for (const DefaultsValue& element : *value.array()) {
        elements.push_back(encodeValue(element));
      }
      tagged["array"] = std::move(elements);
      break;
    }
    case DefaultsValue::Kind::dictionary: {
      json::Json entries = json::Json::object();
      for (const auto& [key, element] : *value.dictionary()) {
        entries[key] = encodeValue(element);
      }
      tagged["dictionary"] = std::move(entries);
      break;
    }
  }
  return tagged;
}

// depth counts the nesting of arrays and dictionaries, starting at 0 for a top-level value;
// anything more than kMaximumDepth (64) levels down is refused before the recursion goes deeper.
DefaultsValue decodeValue(const json::Json& value, const std::string& path, int depth) {
  if (depth > kMaximumDepth) {
    json::detail::fail(path, "values nested too deeply");
  }
  // A bare scalar, or an object with zero or several keys, does not say which type it holds, so it
  // fails.
  if (!value.is_object() || value.size() != 1) {
    json::detail::fail(path, "expected an object with one type key, found " + json::describeType(value));
  }
  const auto only = value.begin();
  const std::string& tag = only.key();
  const json::Json& content = only.value();
  // Error locations grow as the decoder descends: ".tag" for each wrapper, "[index]" for array
  // elements and ".key" for dictionary entries.
  const std::string contentPath = path + "." + tag;
  if (tag == "text") {
    // Each branch returns through DefaultsValue's constructors; std::int64_t selects the integer
    // one and double the double one, so the tag alone decides the kind.
    return json::decode<std::string>(content, contentPath);
  }
  if (tag == "boolean") {
    return json::decode<bool>(content, contentPath);
  }
  if (tag == "integer") {
    return json::decode<std::int64_t>(content, contentPath);
  }
  if (tag == "double") {
    return json::decode<double>(content, contentPath);
  }
  if (tag == "data") {
    auto bytes = base64Decode(json::decode<std::string>(content, contentPath));
    if (!bytes) {
      json::detail::fail(contentPath, "malformed Base64 text");
    }
    return std::move(*bytes);
  }
  if (tag == "array") {
    if (!content.is_array()) {
      json::detail::fail(contentPath, "expected an array, found " + json::describeType(content));
    }
    DefaultsValue::Array elements;
    elements.reserve(content.size());
    // Each element is decoded one level deeper, so the depth limit covers arrays and dictionaries
    // nested in each other.
    for (std::size_t index = 0; index < content.size(); ++index) {
      elements.push_back(
          decodeValue(content[index], contentPath + "[" + std::to_string(index) + "]", depth + 1));
    }
    return elements;
  }
  if (tag == "dictionary") {
    if (!content.is_object()) {
      json::detail::fail(contentPath, "expected an object, found " + json::describeType(content));
    }
    DefaultsValue::Dictionary entries;
    for (const auto& [key, element] : content.items()) {
      entries.insert_or_assign(key, decodeValue(element, contentPath + "." + key, depth + 1));
    }
    return entries;
  }
  // An unrecognised tag, such as "date", is reported at the value's own location rather than at
  // the content's.
  json::detail::fail(path, "unknown value type \"" + tag + "\"");
}

// The document always carries format 1 around the values object; an encoding error in any value
// aborts the whole document, so no partial text is produced.
std::string encodeDocument(const Values& values) {
  json::Json entries = json::Json::object();
  for (const auto& [key, value] : values) {
    entries[key] = encodeValue(value);
  }
  json::Json document = json::Json::object();
  document["format"] = kFormatVersion;
  document["values"] = std::move(entries);
  return json::dump(document);
}

Values decodeDocument(std::string_view text) {
  const json::Json document = json::parse(text);
  const json::ObjectReader reader(document, "$");
  // Any format number other than kFormatVersion (1), such as 2, is refused instead of being read
  // by guesswork.
  if (reader.required<std::int64_t>("format") != kFormatVersion) {
    reader.fail("format", "unsupported format");
  }
  const json::Json& entries = reader.requiredValue("values");
  if (!entries.is_object()) {
    reader.fail("values", "expected an object, found " + json::describeType(entries));
  }
  Values values;
  for (const auto& [key, value] : entries.items()) {
    // A value that fails to decode fails the whole document; no partial suite is returned.
    values.insert_or_assign(key, decodeValue(value, reader.pathOf("values") + "." + key));
  }
  return values;
}

}  // namespace korvanite::platform::defaults
