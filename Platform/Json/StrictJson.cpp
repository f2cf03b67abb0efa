/*
 * Parses and writes JSON text strictly and decodes the basic types, reporting every decoding
 * failure as a DecodingError that carries a path. parse refuses NUL bytes and then feeds the
 * parser's events to DocumentBuilder. dump first walks the value for non-finite numbers and turns
 * the library's type errors into EncodingError. ObjectReader wraps one object whose value it only
 * references: a null member counts as missing, and each member's path is its own path plus ".key".
 */
#include "Platform/Json/StrictJson.h"

#include "Platform/Json/DocumentBuilder.h"

namespace korvanite::platform::json {

namespace {

// Example: path "$.size" and problem "expected a whole number" give "$.size: expected a whole
// number"; syntax errors carry an empty path, so their message is the bare problem.
std::string joinMessage(const std::string& path, const std::string& problem) {
  return path.empty() ? problem : path + ": " + problem;
}

// Walks a value and refuses what the text form could not carry back.
void checkEncodable(const Json& value) {
  // Floats are the only kind checked here, recursing through every array element and object member
  // value; invalid UTF-8 in strings is left to the library's own check inside dump.
  switch (value.type()) {
    case Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) {
        throw EncodingError("JSON cannot carry NaN or infinity");
      }
      break;
    case Json::value_t::array:
    case Json::value_t::object:
      for (const auto& element : value) {
        checkEncodable(element);
      }
      break;
    default:
      break;
  }
}

}  // namespace

DecodingError::DecodingError(std::string path, const std::string& problem)
    : std::runtime_error(joinMessage(path, problem)), path_(std::move(path)), problem_(problem) {}

Json parse(std::string_view text) {
  // The library's reader takes a NUL byte for the end of the input and would ignore what follows it.
  // JSON has no place for a raw NUL (inside strings it must be escaped), so any NUL makes the text
  // invalid.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    throw DecodingError("", "invalid JSON: NUL byte at offset " + std::to_string(nul));
  }
  DocumentBuilder builder;
  // The builder throws DecodingError for syntax errors, binary data and nesting beyond
  // maximumNestingDepth, so sax_parse's own result is not examined.
  Json::sax_parse(text.begin(), text.end(), &builder);
  return builder.take();
}

std::string dump(const Json& value) {
  checkEncodable(value);
  try {
    return value.dump();
  } catch (const Json::type_error& error) {
    throw EncodingError(std::string("cannot write JSON: ") + error.what());
  }
}

Json encodeDouble(double value) {
  if (!std::isfinite(value)) {
    throw EncodingError("JSON cannot carry NaN or infinity");
  }
  // Integral values inside the exactly representable range are written as integers.
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  // 60.0 becomes the integer 60, 0.5 and 1e20 (beyond 2^53) stay doubles; the limit bounds the
  // magnitude, so the cast to int64 cannot overflow.
  if (std::trunc(value) == value && std::fabs(value) <= kExactLimit) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

std::string describeType(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::discarded:
      return "nothing";
    // All three number kinds (signed, unsigned and float) fall here.
    default:
      return "a number";
  }
}

namespace detail {

void fail(const std::string& path, const std::string& problem) {
  throw DecodingError(path, problem);
}

long double wholeNumber(const Json& value, const std::string& path) {
  if (!value.is_number()) {
    fail(path, "expected a number, found " + describeType(value));
  }
  const double number = value.get<double>();
  // trunc(infinity) equals infinity, so without isfinite an infinite value would pass as whole;
  // NaN already fails the trunc comparison.
  if (!std::isfinite(number) || std::trunc(number) != number) {
    fail(path, "expected a whole number");
  }
  return static_cast<long double>(number);
}

}  // namespace detail

bool Codec<bool>::decode(const Json& value, const std::string& path) {
  if (!value.is_boolean()) {
    detail::fail(path, "expected a boolean, found " + describeType(value));
  }
  return value.get<bool>();
}

std::string Codec<std::string>::decode(const Json& value, const std::string& path) {
  if (!value.is_string()) {
    detail::fail(path, "expected a string, found " + describeType(value));
  }
  return value.get<std::string>();
}

double Codec<double>::decode(const Json& value, const std::string& path) {
  if (!value.is_number()) {
    detail::fail(path, "expected a number, found " + describeType(value));
  }
  const double number = value.get<double>();
  if (!std::isfinite(number)) {
    detail::fail(path, "number out of range");
  }
  return number;
}

// object_ is a reference, so value must outlive this reader.
ObjectReader::ObjectReader(const Json& value, std::string path) : object_(value), path_(std::move(path)) {
  if (!value.is_object()) {
    detail::fail(path_, "expected an object, found " + describeType(value));
  }
}

const Json* ObjectReader::find(std::string_view key) const {
  const auto found = object_.find(std::string(key));
  // A key present with null is treated exactly like an absent one, so optional fields may be
  // written either way.
  if (found == object_.end() || found->is_null()) {
    return nullptr;
  }
  return &*found;
}

std::string ObjectReader::pathOf(std::string_view key) const {
  // A reader at "$" gives "$.name"; a nested reader built with this path gives "$.name.inner".
  return path_ + "." + std::string(key);
}

const Json& ObjectReader::requiredValue(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) {
    detail::fail(pathOf(key), "required key is missing or null");
  }
  return *value;
}

void ObjectReader::fail(const std::string& problem) const {
  detail::fail(path_, problem);
}

void ObjectReader::fail(std::string_view key, const std::string& problem) const {
  detail::fail(pathOf(key), problem);
}

}  // namespace korvanite::platform::json
