/*
 * Decodes and encodes the census in its flat JSON form. Decoding reads each pair in turn, number
 * then attributes, and reports any element error under its own index, such as "census[3]".
 * Encoding walks the map in ascending display number, so the output is always sorted by number.
 */
#include "Sources/DisplayCore/Model/DisplayCensus.h"

namespace korvanite::platform::json {

korvanite::DisplayCensus Codec<korvanite::DisplayCensus>::decode(const Json& value, const std::string& path) {
  if (!value.is_array()) {
    detail::fail(path, "expected an array, found " + describeType(value));
  }
  if (value.size() % 2 != 0) {
    detail::fail(path, "expected pairs of display number and attributes, found an odd number of elements");
  }
  korvanite::DisplayCensus census;
  // Stepping by two is safe only because odd lengths were refused above.
  for (std::size_t index = 0; index < value.size(); index += 2) {
    const auto displayID =
        json::decode<std::uint32_t>(value[index], path + "[" + std::to_string(index) + "]");
    auto attributes = json::decode<std::map<std::string, std::int64_t>>(
        value[index + 1], path + "[" + std::to_string(index + 1) + "]");
    // A repeated display number replaces the earlier attributes instead of failing.
    census.insert_or_assign(displayID, std::move(attributes));
  }
  return census;
}

Json Codec<korvanite::DisplayCensus>::encode(const korvanite::DisplayCensus& census) {
  Json result = Json::array();
  for (const auto& [displayID, attributes] : census) {
    result.push_back(displayID);
    result.push_back(json::encode(attributes));
  }
  return result;
}

}  // namespace korvanite::platform::json
