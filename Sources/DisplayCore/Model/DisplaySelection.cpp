/*
 * Converts the user's choice to and from a JSON object with the keys "modelID" and "size".
 */
#include "Sources/DisplayCore/Model/DisplaySelection.h"

namespace korvanite {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

DisplaySelection DisplaySelection::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  // Braced initializers run in order, so a missing modelID is reported before a bad size.
  return DisplaySelection{
      .modelID = reader.required<std::string>("modelID"),
      .size = reader.required<DisplaySize>("size"),
  };
}

Json DisplaySelection::toJson() const {
  return ObjectWriter().set("modelID", modelID).set("size", size).take();
}

}  // namespace korvanite
