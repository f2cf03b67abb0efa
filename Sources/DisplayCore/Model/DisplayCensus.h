// The census of the online displays: display number -> attribute name -> integer. A census helper writes
// it and the application copies its latest census into a command's observedDisplays.
//
// Because its keys are numbers, its JSON form is a flat array alternating a display number and that
// display's attribute object: [5,{"serial":7,"vendor":19286,...},6,{...}]. The order of the pairs and of
// the keys inside an attribute object carries no meaning; a number that occurs twice keeps the
// attributes of its later occurrence, and an array of odd length does not decode.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Platform/Json/StrictJson.h"

namespace korvanite {

using DisplayCensus = std::map<std::uint32_t, std::map<std::string, std::int64_t>>;

}  // namespace korvanite

namespace korvanite::platform::json {

template <>
struct Codec<korvanite::DisplayCensus> {
  static korvanite::DisplayCensus decode(const Json& value, const std::string& path);
  static Json encode(const korvanite::DisplayCensus& census);
};

}  // namespace korvanite::platform::json
