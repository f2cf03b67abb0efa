// Strict JSON coding for every record the system reads or writes.
//
// Readers enforce JSON types and value ranges, treat null like an absent key, and ignore keys they do
// not know. Writers keep the key order in which a record lists its fields, write integral doubles as
// integers and refuse NaN and infinity instead of writing null.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvanite::platform::json {

using Json = nlohmann::ordered_json;

// Input that is not valid JSON, or JSON that does not fit the record being read.
class DecodingError : public std::runtime_error {
 public:
  DecodingError(std::string path, const std::string& problem);
  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string path_;
  std::string problem_;
};

// A value that JSON cannot carry faithfully (NaN, infinity, invalid UTF-8).
class EncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects any input may have. Our records need fewer than ten
// levels; the bound keeps hostile input from exhausting the stack, both while a document is built and
// while it is destroyed, and is checked before anything deeper is built.
inline constexpr std::size_t maximumNestingDepth = 32;

// Parses one JSON text. Anything but exactly one JSON value (white space aside) is a DecodingError,
// and so is a NUL byte anywhere in the text or nesting deeper than maximumNestingDepth. Objects keep
// the order of their keys; a key that appears again keeps its first place and takes its last value.
// Reading time grows no faster than n log n in the length of the text, whatever keys it holds.
Json parse(std::string_view text);

// Compact text of a value; fails with EncodingError when the value holds NaN, infinity or invalid UTF-8.
std::string dump(const Json& value);

// The JSON value of a double: integral values become integers (60, not 60.0) so the text is the
// shortest that reads back the same number.
Json encodeDouble(double value);

std::string describeType(const Json& value);

// Codec<T> tells how one C++ type travels as JSON. Records do not specialise it; they provide
//   static T fromJson(const Json& value, const std::string& path);
//   Json toJson() const;
// and the generic codec below picks those up.
template <class T>
struct Codec;

template <class T>
concept JsonRecord = requires(const T& record, const Json& value, const std::string& path) {
  { T::fromJson(value, path) } -> std::same_as<T>;
  { record.toJson() } -> std::convertible_to<Json>;
};

template <class T>
T decode(const Json& value, const std::string& path = "$") {
  if constexpr (JsonRecord<T>) {
    return T::fromJson(value, path);
  } else {
    return Codec<T>::decode(value, path);
  }
}

template <class T>
Json encode(const T& value) {
  if constexpr (JsonRecord<T>) {
    return value.toJson();
  } else {
    return Codec<T>::encode(value);
  }
}

// Parses and decodes in one step; the path of errors starts at "$".
template <class T>
T decodeText(std::string_view text) {
  return decode<T>(parse(text));
}

template <class T>
std::string encodeText(const T& value) {
  return dump(encode(value));
}

namespace detail {
[[noreturn]] void fail(const std::string& path, const std::string& problem);
// The whole-valued number held by value as a long double, or a DecodingError.
long double wholeNumber(const Json& value, const std::string& path);
}  // namespace detail

template <>
struct Codec<bool> {
  static bool decode(const Json& value, const std::string& path);
  static Json encode(bool value) { return value; }
};

template <>
struct Codec<std::string> {
  static std::string decode(const Json& value, const std::string& path);
  static Json encode(const std::string& value) { return value; }
};

template <>
struct Codec<double> {
  static double decode(const Json& value, const std::string& path);
  static Json encode(double value) { return encodeDouble(value); }
};

// Integers: any finite, whole-valued JSON number inside the type's range (2752.0 passes as 2752;
// 2752.5, -1 for an unsigned field and true all fail).
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Codec<T> {
  static T decode(const Json& value, const std::string& path) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
      const auto number = value.get<std::int64_t>();
      if (!std::in_range<T>(number)) {
        detail::fail(path, "number out of range");
      }
      return static_cast<T>(number);
    }
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      if (!std::in_range<T>(number)) {
        detail::fail(path, "number out of range");
      }
      return static_cast<T>(number);
    }
    const long double number = detail::wholeNumber(value, path);
    if (number < static_cast<long double>(std::numeric_limits<T>::min()) ||
        number > static_cast<long double>(std::numeric_limits<T>::max())) {
      detail::fail(path, "number out of range");
    }
    return static_cast<T>(number);
  }
  static Json encode(T value) { return value; }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::vector<T> decode(const Json& value, const std::string& path) {
    if (!value.is_array()) {
      detail::fail(path, "expected an array, found " + describeType(value));
    }
    std::vector<T> result;
    result.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
      result.push_back(json::decode<T>(value[index], path + "[" + std::to_string(index) + "]"));
    }
    return result;
  }
  static Json encode(const std::vector<T>& values) {
    Json result = Json::array();
    for (const auto& element : values) {
      result.push_back(json::encode(element));
    }
    return result;
  }
};

// Objects with text keys whose values all have one type.
template <class T>
struct Codec<std::map<std::string, T>> {
  static std::map<std::string, T> decode(const Json& value, const std::string& path) {
    if (!value.is_object()) {
      detail::fail(path, "expected an object, found " + describeType(value));
    }
    std::map<std::string, T> result;
    for (const auto& [key, element] : value.items()) {
      result.insert_or_assign(key, json::decode<T>(element, path + "." + key));
    }
    return result;
  }
  static Json encode(const std::map<std::string, T>& values) {
    Json result = Json::object();
    for (const auto& [key, element] : values) {
      result[key] = json::encode(element);
    }
    return result;
  }
};

// Reads the fields of one JSON object. A key whose value is null counts as absent.
class ObjectReader {
 public:
  ObjectReader(const Json& value, std::string path);

  // The value under key, or nullptr when the key is missing or null.
  const Json* find(std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }
  std::string pathOf(std::string_view key) const;
  const std::string& path() const { return path_; }

  template <class T>
  T required(std::string_view key) const {
    return json::decode<T>(requiredValue(key), pathOf(key));
  }

  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) {
      return std::nullopt;
    }
    return json::decode<T>(*value, pathOf(key));
  }

  // The raw value under a required key; missing or null fails.
  const Json& requiredValue(std::string_view key) const;

  // Fails with the path of this object (or of key, when given).
  [[noreturn]] void fail(const std::string& problem) const;
  [[noreturn]] void fail(std::string_view key, const std::string& problem) const;

 private:
  const Json& object_;
  std::string path_;
};

// Builds one JSON object in the order its fields are added; absent optionals are left out.
class ObjectWriter {
 public:
  template <class T>
  ObjectWriter& set(std::string_view key, const T& value) {
    object_[std::string(key)] = json::encode(value);
    return *this;
  }

  template <class T>
  ObjectWriter& setOptional(std::string_view key, const std::optional<T>& value) {
    if (value.has_value()) {
      set(key, *value);
    }
    return *this;
  }

  ObjectWriter& setRaw(std::string_view key, Json value) {
    object_[std::string(key)] = std::move(value);
    return *this;
  }

  Json take() { return std::move(object_); }

 private:
  Json object_ = Json::object();
};

}  // namespace korvanite::platform::json
