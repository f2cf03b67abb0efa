// Builds the document of one JSON text from the parser's events, for json::parse.
//
// The library's own builder looks up every key of an ordered object with a linear search, which makes
// an object with many keys quadratic to read, and it nests as deep as the text does. This builder
// appends keys as they come and merges repeated keys once per object when it closes, so reading takes
// O(n log n) time in the number of keys whatever keys the text chooses; and it refuses an array or
// object that would open deeper than maximumNestingDepth before building any of it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Platform/Json/StrictJson.h"

namespace korvanite::platform::json {

class DocumentBuilder {
 public:
  // The document built; valid once the parser has reported the end of the text.
  Json take() { return std::move(root_); }

  // The parser's events (names as the library calls them). A refusal throws DecodingError.
  bool null() { return place(Json(nullptr)); }
  bool boolean(bool value) { return place(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return place(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return place(Json(value)); }
  bool string(Json::string_t& value) { return place(Json(std::move(value))); }
  bool binary(Json::binary_t& value);
  bool start_object(std::size_t);
  bool key(Json::string_t& key);
  bool end_object();
  bool start_array(std::size_t);
  bool end_array();
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error);

 private:
  void open(Json container);
  bool place(Json value);

  Json root_;
  // The arrays and objects still open, innermost last. An open container stays where it was placed
  // (only the innermost one grows), so these pointers stay valid.
  std::vector<Json*> open_;
  // The value of the key just read in the innermost open object.
  Json* slot_ = nullptr;
  Json* placed_ = nullptr;
};

}  // namespace korvanite::platform::json
