// The request identifier of a line, read on its own so that an error reply can echo it even when the
// rest of the line is not a valid command.
#pragma once

#include <string>

#include "Platform/Foundation/UUID.h"
#include "Platform/Json/StrictJson.h"

namespace korvanite {

struct RequestIdentity {
  platform::UUID requestID{};  // key "requestID", required; other keys are ignored

  static RequestIdentity fromJson(const platform::json::Json& value, const std::string& path) {
    const platform::json::ObjectReader reader(value, path);
    return RequestIdentity{reader.required<platform::UUID>("requestID")};
  }
  platform::json::Json toJson() const {
    return platform::json::ObjectWriter().set("requestID", requestID).take();
  }
};

}  // namespace korvanite
